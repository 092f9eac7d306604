#include "faces/tests_client.h"
#include "host/emulator_control.h"
#include "storage/drive_manager.h"
#include "ui/services/audio_client.h"

void TestsPowerOff()
{
    // What the cards still hold back (files being written, their tables) goes
    // to the media before the power does.
    TheDriveManager().FlushAllDrives();
    // Let a sound being handed to the output finish first, then end.
    tAudioClient().Synchronize();
    RequestEmulatorExit();
}
