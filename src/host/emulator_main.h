// The emulator shell's main line: the window, or the headless run without
// one, with the key script and the screenshots the options ask for.
#pragma once

#include "host/emulator_options.h"
#include "host/emulator_window.h"

#include <string>

// Checks before the unit starts what the run is asked to do of the host:
// the key script parses, and every screenshot it or the options name can be
// written. False with a message in error.
bool CheckEmulatorRun(const tEmulatorOptions& options, std::string& error);

// Runs the shell until the exit flag is set and returns the exit code: 0, or
// 1 when a screenshot could not be written, 2 for a bad key script. Opens the
// window unless options.headless is set or no display can be opened.
int EmulatorRun(const tEmulatorOptions& options);

// Runs the shell and ends the process with its exit code. Tasks and host
// threads still running are not stopped, and no static destructors run under
// them.
[[noreturn]] void EmulatorMain(const tEmulatorOptions& options);

// Headless: no window; the screen exists only as the LCD's picture. The run
// ends when the key script ends, when the firmware asks to exit, or on SIGINT
// or SIGTERM (which post the shutdown request).
int EmulatorRunHeadless(const tEmulatorOptions& options, const tEmulatorHooks& hooks);
