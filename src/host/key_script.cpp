/*
 * Turns a text script into checked steps and plays them against the running unit on a separate
 * thread. ParseKeyScript follows which keys are down, so it refuses impossible presses and
 * releases before anything runs. tKeyScriptRunner::Run relies on those checks: it sends key events
 * inside interrupt brackets, waits for times, idleness or a fix, and writes screenshots. Most
 * waits also end when the emulator exits, and keys still held are released before the run ends.
 */
#include "host/key_script.h"

#include "host/emulator_control.h"
#include "host/lcd.h"
#include "host/unit_idle.h"
#include "kernel/debug_log.h"
#include "kernel/interrupts.h"
#include "platform/png_writer.h"
#include "faces/key_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also the upper limit for the idle coordinates, which go through ParseMs too.
constexpr int kMaxMs = 3600000;

struct tKeyName {
    const char* name;
    int key;
};

// Names are in upper case because the lookup converts its input first. Several names may share a
// key, and the held-key checks compare key codes, so after "hold ENT" a "press ENTER" is refused.
const tKeyName kKeyNames[] = {
    {"UP", kKeyUp},        {"DOWN", kKeyDown},         {"LEFT", kKeyLeft},
    {"RIGHT", kKeyRight},  {"MENU", kKeyMenu},         {"EXIT", kKeyExit},
    {"ENTER", kKeyEnter},  {"ENT", kKeyEnter},         {"WAYPOINT", kKeyWaypoint},
    {"WPT", kKeyWaypoint}, {"PAGES", kKeyPages},       {"ZOUT", kKeyZoomOut},
    {"ZOOMOUT", kKeyZoomOut}, {"ZIN", kKeyZoomIn},     {"ZOOMIN", kKeyZoomIn},
    {"POWER", kKeyPower},  {"PWR", kKeyPower},
};

std::string Upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Accepts plain digits only, so signs and blanks are refused, and leaves ms unchanged on failure.
// Seven characters at most keep stol in range; leading zeros count, so "00000001" is refused.
bool ParseMs(const std::string& word, int& ms)
{
    if (word.empty() || word.size() > 7 ||
        !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    long v = std::stol(word);
    if (v > kMaxMs)
        return false;
    ms = static_cast<int>(v);
    return true;
}

// Delivers one key change between InterruptEnter and InterruptExit, as a keyboard interrupt would.
void KeyEvent(int key, bool down)
{
    InterruptEnter();
    if (down)
        KeyServerKeyDown(static_cast<tKeyCode>(key));
    else
        KeyServerKeyUp(static_cast<tKeyCode>(key));
    InterruptExit();
}

// A short press: both events in one interrupt, so that the release is queued
// before the unit can see the key held (a hold timer or auto-repeat runs
// from the press's handling, in the unit's time).
void KeyPressAndRelease(int key)
{
    InterruptEnter();
    KeyServerKeyDown(static_cast<tKeyCode>(key));
    KeyServerKeyUp(static_cast<tKeyCode>(key));
    InterruptExit();
}

// Waits ms; returns false when the emulator exits meanwhile.
bool Wait(int ms)
{
    return !EmulatorWaitForExit(ms);
}

} // namespace

// Case does not matter. An unknown name gives -1, which the parser tests as a negative key.
int KeyScriptKeyFromName(const std::string& name)
{
    std::string upper = Upper(name);
    for (const tKeyName& k : kKeyNames)
        if (upper == k.name)
            return k.key;
    return -1;
}

bool ParseKeyScript(const std::string& text, std::vector<tScriptStep>& steps, std::string& error)
{
    steps.clear();
    std::vector<int> held;  // keys down at this point of the script, in order
    int line = 1;
    std::size_t pos = 0;
    bool ended = false;
    // The last statement leaves pos at size + 1, which ends the loop. Empty text is one blank
    // statement and succeeds with no steps.
    while (pos <= text.size()) {
        // One statement: up to ';', a line end or the end of the text.
        std::size_t end = text.find_first_of(";\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string statement = text.substr(pos, end - pos);
        std::size_t hash = statement.find('#');
        if (hash != std::string::npos) {
            statement.erase(hash);
            // A comment runs to the end of the line, across any ';'.
            std::size_t lineEnd = text.find('\n', pos);
            end = lineEnd == std::string::npos ? text.size() : lineEnd;
        }
        const int statementLine = line;
        for (std::size_t i = pos; i < end && i < text.size(); ++i)
            if (text[i] == '\n')
                ++line;
        // The newline that ends this statement belongs to it, so only the next one gets the higher
        // number; statements parted by ';' share a line number.
        if (end < text.size() && text[end] == '\n')
            ++line;
        pos = end + 1;

        std::istringstream in(statement);
        std::string command;
        if (!(in >> command))
            continue;
        // Clearing the steps means a failed parse never hands back the first part of a script.
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(statementLine) + ": " + what;
            steps.clear();
            return false;
        };
        // Blank statements and comments were skipped above, so they may still follow 'exit'.
        if (ended)
            return fail("nothing may follow 'exit'");
        command = Upper(command);
        std::vector<std::string> args;
        for (std::string word; in >> word;)
            args.push_back(word);
        tScriptStep step;
        step.op = tScriptOp::kWait;
        step.line = statementLine;

        if (command == "PRESS" || command == "HOLD") {
            if (args.empty() || args.size() > 2)
                return fail(command == "PRESS" ? "usage: press KEY [MS]" : "usage: hold KEY [MS]");
            step.key = KeyScriptKeyFromName(args[0]);
            if (step.key < 0)
                return fail("unknown key '" + args[0] + "'");
            step.ms = 0;
            if (args.size() == 2 && !ParseMs(args[1], step.ms))
                return fail("bad time '" + args[1] + "' (0 to 3600000 ms)");
            // Applies to press as well as hold: the release at the end of a press would otherwise
            // let go of a key the script still holds.
            if (std::find(held.begin(), held.end(), step.key) != held.end())
                return fail("key '" + args[0] + "' is already held");
            step.op = command == "PRESS" ? tScriptOp::kPress : tScriptOp::kHold;
            // Only hold leaves a key down after its step; a press sends its own release and is not
            // tracked.
            if (step.op == tScriptOp::kHold)
                held.push_back(step.key);
        } else if (command == "RELEASE") {
            if (args.size() > 1)
                return fail("usage: release [KEY]");
            if (args.empty()) {
                step.op = tScriptOp::kReleaseAll;
                held.clear();
            } else {
                step.op = tScriptOp::kRelease;
                step.key = KeyScriptKeyFromName(args[0]);
                if (step.key < 0)
                    return fail("unknown key '" + args[0] + "'");
                auto it = std::find(held.begin(), held.end(), step.key);
                if (it == held.end())
                    return fail("key '" + args[0] + "' is not held");
                held.erase(it);
            }
        } else if (command == "WAIT") {
            if (args.size() != 1 || !ParseMs(args[0], step.ms))
                return fail("usage: wait MS (0 to 3600000)");
            step.op = tScriptOp::kWait;
        } else if (command == "IDLE") {
            // idle [X Y W H] [MS]: the part of the screen to watch, and the deadline.
            if (args.size() != 0 && args.size() != 1 && args.size() != 4 && args.size() != 5)
                return fail("usage: idle [X Y W H] [MS]");
            step.op = tScriptOp::kIdle;
            step.ms = kIdleDeadlineMs;
            // One or five arguments carry a deadline, and both leave 1 when divided by 4. "idle 0
            // 0 640 480 5000" thus takes 5000 as the deadline and the first four as the region.
            if (args.size() % 4 == 1 && (!ParseMs(args.back(), step.ms) || step.ms == 0))
                return fail("bad deadline '" + args.back() + "' (1 to 3600000 ms)");
            if (args.size() >= 4) {
                for (std::size_t i = 0; i < 4; ++i)
                    if (!ParseMs(args[i], step.region[i]))
                        return fail("bad number '" + args[i] + "'");
                // ParseMs has limited each number to 0 to 3600000, so the sums cannot overflow. X
                // = 600 with W = 40 just fits a width of 640; W = 41 is refused.
                if (step.region[2] == 0 || step.region[3] == 0 || step.region[0] + step.region[2] > kLcdScreenWidth ||
                    step.region[1] + step.region[3] > kLcdScreenHeight)
                    return fail("the part X Y W H must lie on the 640 x 480 screen");
            }
        } else if (command == "FIX") {
            if (args.size() > 1)
                return fail("usage: fix [MS]");
            step.op = tScriptOp::kFix;
            step.ms = kFixDeadlineMs;
            if (args.size() == 1 && (!ParseMs(args[0], step.ms) || step.ms == 0))
                return fail("bad deadline '" + args[0] + "' (1 to 3600000 ms)");
        } else if (command == "SHOT") {
            // The file is the rest of the statement, so names may hold blanks.
            std::size_t start = statement.find_first_not_of(" \t\r");
            // Cuts the name from the raw statement, because args has lost the original blanks:
            // "shot  my pic.png " gives "my pic.png". Names cannot hold ';' or '#', which have
            // already ended the statement.
            std::size_t after = statement.find_first_of(" \t\r", start);
            std::string file = after == std::string::npos ? "" : statement.substr(after);
            std::size_t a = file.find_first_not_of(" \t\r");
            std::size_t b = file.find_last_not_of(" \t\r");
            if (a == std::string::npos)
                return fail("usage: shot FILE");
            step.op = tScriptOp::kShot;
            step.file = file.substr(a, b - a + 1);
        } else if (command == "EXIT") {
            if (!args.empty())
                return fail("usage: exit");
            step.op = tScriptOp::kExit;
            ended = true;
        } else {
            return fail("unknown command '" + command + "'");
        }
        // Keys still held at the end of the text are no error; the runner releases them.
        steps.push_back(step);
    }
    return true;
}

bool WriteScreenshot(const std::string& file, std::string& error)
{
    std::vector<std::uint8_t> pixels;
    std::uint8_t rgb[768];
    LcdSync(0);
    if (!LcdReadPicture(pixels, rgb)) {
        error = "no screen to take a picture of";
        return false;
    }
    // The whole picture is encoded in memory first, so a failure here leaves the target file
    // untouched.
    std::vector<std::uint8_t> png;
    if (!PngEncodeIndexed(kLcdScreenWidth, kLcdScreenHeight, pixels.data(), kLcdScreenWidth, rgb, png)) {
        error = "cannot make the picture for '" + file + "'";
        return false;
    }
    // Cleared so that an older error is not reported for this write; if the writer sets no errno,
    // the message falls back to EIO.
    errno = 0;
    if (!PngWriteFile(file, png)) {
        error = "cannot write '" + file + "': " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// Finds an unusable target without creating the file. The later write can still fail, for example
// when the folder changes meanwhile.
bool CheckScreenshotFile(const std::string& file, std::string& error)
{
    const std::string what = "cannot write '" + file + "': ";
    const std::size_t slash = file.find_last_of('/');
    // "x.png" gives ".", "/x.png" gives "/" and "a/b.png" gives "a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        error = what + "folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = what + "'" + folder + "' is not a folder";
        return false;
    }
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = what + std::strerror(errno);
        return false;
    }
    // A name ending in '/' is refused here. Without a slash, npos + 1 wraps to 0, so the first
    // test then matches only an empty name.
    if (slash + 1 == file.size() || (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        error = what + "it is a folder";
        return false;
    }
    return true;
}

void tKeyScriptRunner::Start(std::vector<tScriptStep> steps, bool endWithShutdown)
{
    // Assigning to a thread that is still joinable would terminate the program. Joining first also
    // means ok_ is reset only after the earlier run has finished, so Start blocks until then.
    Join();
    ok_ = true;
    // The thread gets its own copy of the steps but uses this object, which must therefore outlive
    // the run.
    thread_ = std::thread(&tKeyScriptRunner::Run, this, std::move(steps), endWithShutdown);
}

void tKeyScriptRunner::Join()
{
    if (thread_.joinable())
        thread_.join();
}

// Records the failure but does not stop the script; Run decides that for each step.
void tKeyScriptRunner::Fail(int line, const std::string& what)
{
    LogMessage("key script line %d: %s", line, what.c_str());
    std::fprintf(stderr, "unitsim: key script line %d: %s\n", line, what.c_str());
    ok_ = false;
}

void tKeyScriptRunner::Run(std::vector<tScriptStep> steps, bool endWithShutdown)
{
    std::vector<int> held;
    bool shutdown = endWithShutdown;
    bool running = true;
    bool stopped = false;  // a deadline passed: the script ends, the unit shuts down
    for (const tScriptStep& step : steps) {
        if (stopped)
            break;
        // When the emulator is already exiting, the run must not ask for a shutdown of its own, so
        // the request is dropped.
        if (!running || EmulatorExitRequested()) {
            shutdown = false;
            break;
        }
        // A new press waits until the unit has taken the earlier key, up to the deadline; releases
        // are sent without this wait. On a timeout the script ends with shutdown still as the
        // caller chose.
        if ((step.op == tScriptOp::kPress || step.op == tScriptOp::kHold) && !WaitForKeyTaken(kKeyTakenDeadlineMs)) {
            if (!EmulatorExitRequested())
                Fail(step.line, "the unit did not take the key before it within " +
                                    std::to_string(kKeyTakenDeadlineMs / 1000) + " s");
            break;
        }
        switch (step.op) {
        case tScriptOp::kPress:
            if (step.ms == 0) {
                KeyPressAndRelease(step.key);
                break;
            }
            KeyEvent(step.key, true);
            // The result is ignored so that the key goes up even when the emulator exits during
            // the press; the check at the top of the loop then ends the run.
            Wait(step.ms);
            KeyEvent(step.key, false);
            break;
        case tScriptOp::kHold:
            KeyEvent(step.key, true);
            held.push_back(step.key);
            running = Wait(step.ms);
            break;
        case tScriptOp::kRelease:
            KeyEvent(step.key, false);
            // The parser accepts a release only for a held key, so find always succeeds for parsed
            // steps. Steps built another way must keep that rule, as erasing end() is undefined.
            held.erase(std::find(held.begin(), held.end(), step.key));
            break;
        case tScriptOp::kReleaseAll:
            for (int key : held)
                KeyEvent(key, false);
            held.clear();
            break;
        case tScriptOp::kWait:
            running = Wait(step.ms);
            break;
        case tScriptOp::kIdle: {
            const tScreenRegion region{step.region[0], step.region[1], step.region[2], step.region[3]};
            std::string waitedFor;
            if (!WaitForUnitIdle(region, kIdleSettleMs, step.ms, waitedFor)) {
                if (!EmulatorExitRequested())
                    Fail(step.line, "the unit was not idle within " + std::to_string(step.ms) +
                                        " ms: waited for " + waitedFor);
                // Ends the loop before the exit check above can clear shutdown, so the caller's
                // endWithShutdown still decides.
                stopped = true;
            }
            break;
        }
        case tScriptOp::kFix: {
            std::string waitedFor;
            if (!WaitForFirstFix(step.ms, waitedFor)) {
                if (!EmulatorExitRequested())
                    Fail(step.line, "the unit " + waitedFor + " within " + std::to_string(step.ms) + " ms");
                stopped = true;
            }
            break;
        }
        case tScriptOp::kShot: {
            std::string error;
            // A failed screenshot marks the run as failed, but the steps after it still run.
            if (!WriteScreenshot(step.file, error))
                Fail(step.line, error);
            break;
        }
        case tScriptOp::kExit:
            shutdown = true;
            // This works because the parser makes 'exit' the last step: another pass through the
            // loop would see running as false and clear shutdown again.
            running = false;
            break;
        }
    }
    // Reached from every way out of the loop, so no key stays down after the script, even when it
    // stopped early.
    for (int key : held)
        KeyEvent(key, false);
    if (shutdown && !EmulatorExitRequested())
        PostShutdownRequest();
}
