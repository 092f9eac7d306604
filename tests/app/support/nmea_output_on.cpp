/*
 * Runs the program once without a screen, its serial port 2 on one end of a pseudo-terminal pair,
 * and lets a key script work the menus. A second process empties the other end during the run.
 */
#include "nmea_output_on.h"

#include <csignal>

#include "support/gps_player.h"
#include "program_run.h"

bool SwitchNmeaOutputOn(const std::string& scratch, const std::string& dataDir)
{
    tPtyPair port;
    if (!port.Start(scratch + "/port", scratch + "/portpeer")) return false;
    const std::string keys = "idle; press EXIT; press EXIT; idle; press MENU; press MENU; idle; " + Presses("DOWN", 9) +
                             "press RIGHT; idle; " + Presses("DOWN", 2) +
                             "press ENTER; idle; press DOWN; press ENTER; idle; press EXIT; press EXIT; idle";
    // What the port sends meanwhile is read away.
    const pid_t drain = StartProgram({"/bin/cat", scratch + "/portpeer"});
    // The exit code is kept until the reader, which is stopped by signal, has been ended and
    // reaped.
    const int code = RunProgram(
        {kProgram, "--headless", "--data-dir", dataDir, "--serial", "2=" + scratch + "/port", "--keys", keys},
        scratch + "/settings.txt");
    (void)kill(drain, SIGTERM);
    (void)WaitProgram(drain, 5000);
    return code == 0;
}
