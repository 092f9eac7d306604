#include "host/emulator_control.h"
#include "faces/tests_state.h"

void TestsPowerOff()
{
    RequestEmulatorExit();
}
