// unitsim: the emulated unit's entry point.
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "app/wiring/start_hooks.h"
#include "host/emulator_main.h"
#include "host/emulator_options.h"
#include "host/lcd.h"
#include "host/product_model.h"
#include "host/program_paths.h"
#include "host/test_frame.h"
#include "platform/wave_out.h"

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
    // The data folder first: screenshots may go into it.
    if (!HostSetProgramPath(argc > 0 ? argv[0] : nullptr, options.dataDir.c_str(), error)) {
        std::fprintf(stderr, "unitsim: %s\n", error.c_str());
        return 2;
    }
    if (!CheckEmulatorRun(options, error)) {
        std::fprintf(stderr, "unitsim: %s\n", error.c_str());
        return 2;
    }
    if (!ApplyHostPorts(options, error)) {
        std::fprintf(stderr, "unitsim: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& note : SerialLinesLeftClosed(options, GetModelFeature4()))
        std::fprintf(stderr, "unitsim: %s\n", note.c_str());
    // The sound device is opened now, while no other thread runs; without
    // one the unit runs silently.
    if (!HostWaveOutput().Prepare(tWaveFormat{}))
        std::fputs("unitsim: no sound device: the unit runs silently\n", stderr);
    for (const std::string& note : UnknownWordNotes(options.firmwareArgs))
        std::fprintf(stderr, "unitsim: %s\n", note.c_str());
    ApplyTestWords(options.firmwareArgs);
    LcdInstallGraphicsPort();
    // Until the firmware draws, the screen shows the test frame. Its palette
    // goes to the LCD before the firmware starts, so that the firmware's
    // palette, written once its graphics come up, is the one that stays.
    TestFrameStart();
    InstallFirmwareStartProbe();
    if (!StartOperatingSystem()) {
        std::fputs("unitsim: the kernel could not be started\n", stderr);
        EndProcess(1);
    }
    EndProcess(EmulatorRun(options));
}
