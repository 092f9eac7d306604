// For tests that start the whole firmware with its screen in their own
// process (OWN_PROCESS) and work its keys from the test: the start, and key
// scripts run to their end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "host/emulator_control.h"
#include "host/key_script.h"
#include "host/lcd.h"
#include "end_after_tests.h"
#include "servers_off.h"

// Starts the unit with its LCD, the web and file servers off; the program
// path, ports and devices are set before. False when the system did not start.
inline bool StartUnitHere()
{
    LcdInstallGraphicsPort();
    LcdCreate();
    ServersOff();
    EmulatorBeginRun();
    EndProcessAfterTests();
    return StartOperatingSystem();
}

// Runs a key script on the running unit to its end; whether every step was
// done (a missed deadline ends it early).
inline bool RunKeyScript(const std::string& script)
{
    std::vector<tScriptStep> steps;
    std::string error;
    if (!ParseKeyScript(script, steps, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    tKeyScriptRunner runner;
    runner.Start(steps, false);
    runner.Join();
    return runner.Succeeded();
}
