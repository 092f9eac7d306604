#include "host/emulator_control.h"
#include "system/tests_state.h"

void TestsPowerOff()
{
    RequestEmulatorExit();
}
