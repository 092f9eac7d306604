// The key script language: statements, key names, times, the held-key rules
// and the messages for mistakes.
#include "host/key_script.h"

#include "faces/key_server.h"
#include "host/emulator_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds an expected step. Statements that name no key carry key -1, and those without a file
// carry an empty name.
tScriptStep Step(tScriptOp op, int key, int ms, const char* file, int line)
{
    tScriptStep s;
    s.op = op;
    s.key = key;
    s.ms = ms;
    s.file = file;
    s.line = line;
    return s;
}

// Adds a screen part to a step. The last two numbers are a width and a height, not a right and
// bottom edge, so 0 0 640 480 is the whole screen.
tScriptStep Region(tScriptStep s, int x, int y, int w, int h)
{
    s.region[0] = x;
    s.region[1] = y;
    s.region[2] = w;
    s.region[3] = h;
    return s;
}

// One accepted script and the exact steps it must give, in order.
struct tGoodCase {
    const char* script;
    std::vector<tScriptStep> steps;
};

TEST(KeyScript, ParsesStatements)
{
    using O = tScriptOp;
    const tGoodCase cases[] = {
        {"", {}},
        {" ; ;\n# only a comment\n", {}},
        {"press ENTER", {Step(O::kPress, kKeyEnter, 0, "", 1)}},
        {"PRESS zout 0;press zoomin 250",
         {Step(O::kPress, kKeyZoomOut, 0, "", 1), Step(O::kPress, kKeyZoomIn, 250, "", 1)}},
        {"press ENTER; wait 200; hold MENU 1500; shot menu.png; release",
         {Step(O::kPress, kKeyEnter, 0, "", 1), Step(O::kWait, -1, 200, "", 1),
          Step(O::kHold, kKeyMenu, 1500, "", 1), Step(O::kShot, -1, 0, "menu.png", 1),
          Step(O::kReleaseAll, -1, 0, "", 1)}},
        {"hold pwr\nwait 10 # a comment; not a statement\nrelease POWER\n",
         {Step(O::kHold, kKeyPower, 0, "", 1), Step(O::kWait, -1, 10, "", 2),
          Step(O::kRelease, kKeyPower, 0, "", 3)}},
        {"shot  my shots/first one.png  ;exit",
         {Step(O::kShot, -1, 0, "my shots/first one.png", 1), Step(O::kExit, -1, 0, "", 1)}},
        {"hold UP; hold down; release up; release DOWN; press up",
         {Step(O::kHold, kKeyUp, 0, "", 1), Step(O::kHold, kKeyDown, 0, "", 1),
          Step(O::kRelease, kKeyUp, 0, "", 1), Step(O::kRelease, kKeyDown, 0, "", 1),
          Step(O::kPress, kKeyUp, 0, "", 1)}},
        {"wait 3600000", {Step(O::kWait, -1, 3600000, "", 1)}},
        {"idle; IDLE 2000", {Step(O::kIdle, -1, 120000, "", 1), Step(O::kIdle, -1, 2000, "", 1)}},
        {"idle 10 20 30 40\nidle 0 0 640 480 500",
         {Region(Step(O::kIdle, -1, 120000, "", 1), 10, 20, 30, 40),
          Region(Step(O::kIdle, -1, 500, "", 2), 0, 0, 640, 480)}},
        {"fix; FIX 9000", {Step(O::kFix, -1, 120000, "", 1), Step(O::kFix, -1, 9000, "", 1)}},
    };
    for (const tGoodCase& c : cases) {
        std::vector<tScriptStep> steps;
        std::string error;
        // A refused script ends the test here, because comparing its steps would say nothing more.
        ASSERT_TRUE(ParseKeyScript(c.script, steps, error)) << c.script << ": " << error;
        EXPECT_EQ(steps, c.steps) << c.script;
    }
}

// --help lists every statement the README's "Running headless" names, as it
// names them, and each is one the script reader takes.
TEST(KeyScript, TheHelpListsEveryStatement)
{
    // The README is read from the source tree when the test runs, so the tree must still be there.
    std::ifstream readme(UNITSIM_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    const std::string all = text.str();
    // The list is whatever stands between these two marks. If either is reworded the test fails
    // instead of checking the wrong text.
    const size_t from = all.find("Script statements");
    ASSERT_NE(from, std::string::npos);
    const size_t to = all.find("Keys:", from);
    ASSERT_NE(to, std::string::npos);
    const std::string list = all.substr(from, to - from);
    const std::string usage = kEmulatorUsage;
    int statements = 0;
    for (size_t open = list.find('`'); open != std::string::npos; open = list.find('`', open)) {
        const size_t close = list.find('`', open + 1);
        ASSERT_NE(close, std::string::npos);
        const std::string statement = list.substr(open + 1, close - open - 1);
        // Moves past the closing quote before the option check below. Otherwise the next search
        // would take a closing quote for an opening one, or find the same quote again after the
        // continue.
        open = close + 1;
        if (statement.rfind("--", 0) == 0) continue;  // an option, not a statement
        ++statements;
        EXPECT_NE(usage.find(statement), std::string::npos) << statement << " is missing from:\n" << usage;
        std::vector<tScriptStep> steps;
        std::string error;
        // Without a space, find gives npos and substr keeps the whole statement.
        const std::string word = statement.substr(0, statement.find(' '));
        // Adds the least argument each statement needs. The words not named here must parse on
        // their own.
        const std::string example = word == "press" || word == "hold" ? word + " ENTER"
                                    : word == "wait"                  ? word + " 10"
                                    : word == "shot"                  ? word + " a.png"
                                                                      : word;
        EXPECT_TRUE(ParseKeyScript(example, steps, error)) << example << ": " << error;
    }
    // Keeps the test from passing when few or no quoted statements were found.
    EXPECT_GE(statements, 8);
}

TEST(KeyScript, KeyNames)
{
    // Case does not matter and some keys have several names, but a near miss such as POWR is no
    // match. An unknown or empty name gives -1.
    const struct {
        const char* name;
        int key;
    } names[] = {{"up", kKeyUp},         {"DOWN", kKeyDown},       {"Left", kKeyLeft},
                 {"RIGHT", kKeyRight},   {"menu", kKeyMenu},       {"EXIT", kKeyExit},
                 {"ENT", kKeyEnter},     {"WPT", kKeyWaypoint},    {"waypoint", kKeyWaypoint},
                 {"PAGES", kKeyPages},   {"ZOUT", kKeyZoomOut},    {"ZIN", kKeyZoomIn},
                 {"power", kKeyPower},   {"POWR", -1},             {"", -1},
                 {"F1", -1}};
    for (const auto& n : names)
        EXPECT_EQ(KeyScriptKeyFromName(n.name), n.key) << n.name;
}

TEST(KeyScript, RejectsMistakesNamingTheLine)
{
    // The parser follows which keys are held while it reads, so a double hold or a stray release
    // is refused before a run. A bare release clears them all, which is why the later release UP
    // fails. Times for press start at 0, but deadlines start at 1. A part is checked by its far
    // edge too: 600 + 50 = 650 is beyond 640. Blank and comment lines count towards the line
    // number.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"jump", "line 1: unknown command 'JUMP'"},
        {"press", "line 1: usage: press KEY [MS]"},
        {"press FOO", "line 1: unknown key 'FOO'"},
        {"\n\npress MENU x", "line 3: bad time 'x' (0 to 3600000 ms)"},
        {"press MENU -5", "line 1: bad time '-5' (0 to 3600000 ms)"},
        {"wait 3600001", "line 1: usage: wait MS (0 to 3600000)"},
        {"wait", "line 1: usage: wait MS (0 to 3600000)"},
        {"wait 1 2", "line 1: usage: wait MS (0 to 3600000)"},
        {"hold MENU; press MENU", "line 1: key 'MENU' is already held"},
        {"hold MENU\nhold menu", "line 2: key 'menu' is already held"},
        {"release MENU", "line 1: key 'MENU' is not held"},
        {"hold UP; release; release UP", "line 1: key 'UP' is not held"},
        {"shot", "line 1: usage: shot FILE"},
        {"shot   ", "line 1: usage: shot FILE"},
        {"exit now", "line 1: usage: exit"},
        {"exit; wait 1", "line 1: nothing may follow 'exit'"},
        {"# c\npress UP\nrelease A B", "line 3: usage: release [KEY]"},
        {"idle 1 2", "line 1: usage: idle [X Y W H] [MS]"},
        {"idle 1 2 3 4 5 6", "line 1: usage: idle [X Y W H] [MS]"},
        {"idle 0", "line 1: bad deadline '0' (1 to 3600000 ms)"},
        {"idle 1 2 3 x", "line 1: bad number 'x'"},
        {"idle 0 0 641 10", "line 1: the part X Y W H must lie on the 640 x 480 screen"},
        {"idle 600 0 50 10", "line 1: the part X Y W H must lie on the 640 x 480 screen"},
        {"idle 0 0 0 10", "line 1: the part X Y W H must lie on the 640 x 480 screen"},
        {"fix 1 2", "line 1: usage: fix [MS]"},
        {"fix 0", "line 1: bad deadline '0' (1 to 3600000 ms)"},
    };
    for (const auto& c : cases) {
        std::vector<tScriptStep> steps;
        std::string error;
        EXPECT_FALSE(ParseKeyScript(c.script, steps, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        // The statements before the mistake must not be handed out either: in "hold MENU; press
        // MENU" the first one is good, yet no step may remain.
        EXPECT_TRUE(steps.empty()) << c.script;
    }
}

TEST(KeyScript, ScreenshotFilesAreCheckedBeforeARun)
{
    // mkdtemp writes the name over the X's, so this must be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/unitsim-shots-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::ofstream(folder + "/plain") << "x";
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    // The folder part of the name decides most rows: it must exist and be a folder. A name that is
    // itself a folder is refused with or without a trailing slash.
    const struct {
        std::string file;
        std::string error;  // empty: the file can be written
    } cases[] = {
        {folder + "/a.png", ""},
        {folder + "/sub/a.png", ""},
        {"a.png", ""},  // in the current folder
        {folder + "/none/a.png", "cannot write '" + folder + "/none/a.png': folder '" + folder +
                                     "/none': No such file or directory"},
        {folder + "/plain/a.png", "cannot write '" + folder + "/plain/a.png': '" + folder + "/plain' is not a folder"},
        {folder + "/sub", "cannot write '" + folder + "/sub': it is a folder"},
        {folder + "/sub/", "cannot write '" + folder + "/sub/': it is a folder"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The expected result follows from the text: true exactly where the row's error is empty.
        EXPECT_EQ(CheckScreenshotFile(c.file, error), c.error.empty()) << c.file;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    // rmdir removes only empty folders, so the plain file and sub must go before the folder that
    // holds them.
    std::remove((folder + "/plain").c_str());
    ::rmdir((folder + "/sub").c_str());
    ::rmdir(folder.c_str());
}

} // namespace
