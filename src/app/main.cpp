// unitsim: the emulated unit's entry point.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::puts("unitsim: firmware not yet started");
    return 0;
}
