// Key scripts: a way for a user, a test or CI to work the unit's keys and take
// screenshots of its screen without a keyboard.
//
// A script is a list of statements separated by ';' or line ends; '#' starts
// a comment that runs to the end of the line. Key names ignore case. Times
// are milliseconds (0 to 3600000).
//
//   press KEY [MS]   press KEY, keep it down MS, release it; without MS the
//                    press and release go in together, so the unit takes a
//                    short press (no hold time, no auto-repeat) however late
//                    the script's thread runs on a busy machine
//   hold KEY [MS]    press KEY and keep it down; then wait MS (default 0)
//   release [KEY]    release KEY, or every held key (in the order pressed)
//   wait MS          wait
//   idle [X Y W H] [MS]
//                    wait until the unit is idle (unit_idle.h): powered up,
//                    no map picture or screen redraw asked for still to
//                    come, every task blocked and the screen, or its part
//                    X Y W H, unchanged for 300 ms but for the parts that
//                    move by themselves (a sonar picture); at most MS
//                    (default 120000)
//   fix [MS]         wait until the unit has taken a valid position fix from
//                    its receiver (since it started) and a periodic screen
//                    refresh has come after it; at most MS (default 120000)
//   shot FILE        write the screen as it is now to the PNG file FILE
//   exit             shut the unit down (the script ends here)
//
// A key goes in only once the unit has taken the one before it (every task
// blocked). A key or an idle wait that the unit does not allow within its
// deadline (60 s for a key, MS for idle and fix) ends the script with a message
// saying what it waited for, and the run fails: a later shot is not taken.
//
// Keys: UP DOWN LEFT RIGHT MENU EXIT ENTER (ENT) WAYPOINT (WPT) PAGES
// ZOUT (ZOOMOUT) ZIN (ZOOMIN) POWER (PWR).
//
// Example:  press ENTER; wait 200; hold MENU 1500; shot menu.png; release
//
// A key that is already held cannot be pressed or held again, and only held
// keys can be released, so every key down is matched by exactly one key up;
// keys still held when the script ends are released then.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

enum class tScriptOp { kPress, kHold, kRelease, kReleaseAll, kWait, kIdle, kFix, kShot, kExit };

struct tScriptStep {
    tScriptOp op = tScriptOp::kWait;
    int key = -1;      // tKeyCode for key steps
    int ms = 0;        // hold time, wait, or the deadline of idle and fix
    int region[4] = {0, 0, 0, 0};  // kIdle: x, y, width, height (width 0: whole screen)
    std::string file;  // for kShot
    int line = 0;      // where the statement starts, for messages
    bool operator==(const tScriptStep&) const = default;
};

// The key code of a key name, or -1.
int KeyScriptKeyFromName(const std::string& name);

// Parses a script. Returns false with a message naming the line in error.
bool ParseKeyScript(const std::string& text, std::vector<tScriptStep>& steps, std::string& error);

// Writes the LCD's current picture to a PNG file. Returns false (with a
// message in error) when there is no picture or the file cannot be written.
bool WriteScreenshot(const std::string& file, std::string& error);

// Whether a screenshot can go to file, checked before a run: its folder
// exists and takes new files, and file names no folder. False with a
// message in error.
bool CheckScreenshotFile(const std::string& file, std::string& error);

// Runs a parsed script on a host thread of its own: key events enter the
// firmware inside emulated interrupts, waits are real time and end early when
// the emulator exits. When endWithShutdown is set, the end of the script
// posts the shutdown request. A screenshot that cannot be written is
// reported on standard error and in the debug log, and the script goes on;
// a missed deadline is reported the same way and ends the script.
class tKeyScriptRunner {
public:
    tKeyScriptRunner() = default;
    ~tKeyScriptRunner() { Join(); }
    tKeyScriptRunner(const tKeyScriptRunner&) = delete;
    tKeyScriptRunner& operator=(const tKeyScriptRunner&) = delete;

    void Start(std::vector<tScriptStep> steps, bool endWithShutdown);
    void Join();
    // False when a screenshot could not be written or a deadline passed.
    bool Succeeded() const { return ok_.load(); }

private:
    void Run(std::vector<tScriptStep> steps, bool endWithShutdown);
    void Fail(int line, const std::string& what);
    std::thread thread_;
    std::atomic<bool> ok_{true};
};
