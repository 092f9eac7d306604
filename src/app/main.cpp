// unitsim: the emulated unit's entry point.
#include "host/emulator_main.h"
#include "host/emulator_options.h"
#include "host/lcd.h"
#include "host/program_paths.h"
#include "host/test_frame.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    tEmulatorOptions options;
    std::string error;
    if (!ParseEmulatorOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "unitsim: %s\n%s", error.c_str(), kEmulatorUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kEmulatorUsage, stdout);
        return 0;
    }
    if (!HostSetProgramPath(argc > 0 ? argv[0] : nullptr, options.dataDir.c_str(), error)) {
        std::fprintf(stderr, "unitsim: %s\n", error.c_str());
        return 2;
    }
    LcdInstallGraphicsPort();
    // Until the firmware draws, the screen shows the test frame.
    TestFrameStart();
    EmulatorMain(options);
}
