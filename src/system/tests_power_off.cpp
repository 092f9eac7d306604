#include "faces/tests_client.h"
#include "host/emulator_control.h"
#include "ui/services/audio_client.h"

void TestsPowerOff()
{
    // Let a sound being handed to the output finish first, then end.
    tAudioClient().Synchronize();
    RequestEmulatorExit();
}
