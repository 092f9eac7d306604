// The factory test pages in the running program, opened by their real words
// and keys: LCDTEST's Contrast page and its patterns, TUNINGTEST's Sonar Test
// page, the page chooser's hidden keys to Sonar Debug, the serial test with
// loop-back plugs (socat echoing the line back), and the card test's final
// step, which erases the user data and switches the unit off.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host_thread.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

struct tShot {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

bool Load(const std::string& path, tShot& shot)
{
    return ReadPng(path, shot.width, shot.height, shot.pixels) && shot.width == 640 && shot.height == 480;
}

// The rectangle [left, right) x [top, bottom) of a shot.
std::vector<uint8_t> Region(const tShot& shot, int left, int top, int right, int bottom)
{
    std::vector<uint8_t> out;
    for (int y = top; y < bottom; ++y) {
        out.insert(out.end(), shot.pixels.begin() + y * shot.width + left, shot.pixels.begin() + y * shot.width + right);
    }
    return out;
}

std::string CompareRegion(const std::string& name, const tShot& shot, int left, int top, int right, int bottom)
{
    const std::vector<uint8_t> region = Region(shot, left, top, right, bottom);
    return CompareGoldenPicture("app", name, right - left, bottom - top, region.data());
}

// A loop-back plug: socat echoing whatever the unit sends on the line back.
class tLoopbackPlug {
public:
    bool Start(const std::string& link)
    {
        mPid = StartProgram({"/usr/bin/socat", "pty,raw,echo=0,link=" + link, "exec:cat"});
        for (int i = 0; i < 50 && mPid > 0; ++i) {
            if (::access(link.c_str(), F_OK) == 0) return true;
            HostSleepMs(100);
        }
        return false;
    }
    ~tLoopbackPlug()
    {
        if (mPid > 0) {
            ::kill(mPid, SIGTERM);
            (void)WaitProgram(mPid, 5000);
        }
    }

private:
    pid_t mPid = -1;
};

// From the chain's first page to the serial test: LCD, keys, backlight,
// sonar. The Sonar Test page's trace follows the simulated echoes; its title
// bar settles. The serial test listens on each port as its page opens; the
// unit counts that as work, so idle waits for it.
constexpr const char* kToSerialPage =
    "idle; press EXIT; idle; press EXIT; idle; press EXIT; idle 0 0 640 22; press EXIT; idle; ";

TEST(FactoryPages, LcdTestWordOpensTheContrastPageWithItsPatterns)
{
    const std::string folder = MakeScratchFolder("contrast");
    ASSERT_FALSE(folder.empty());
    const std::string s = folder + "/";
    // Pattern 4 moves with the redraw timer: its first shot waits for the
    // Contrast slider's label drawn over it, the second is 450 ms of
    // movement later.
    const std::string keys = "idle; shot " + s + "p2.png; press MENU; idle; shot " + s +
                             "p1.png; press DOWN; press DOWN; idle; shot " + s +
                             "p3.png; press DOWN; idle 12 138 96 16; shot " + s + "p4a.png; wait 450; shot " + s +
                             "p4b.png; press EXIT; idle; shot " + s + "closed.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "LCDTEST",
                          "--keys", keys}),
              0);
    tShot shot;
    ASSERT_TRUE(Load(s + "p2.png", shot));
    EXPECT_EQ(CompareGoldenPicture("app", "factory_lcd", 640, 480, shot.pixels.data()), "");
    for (const char* name : {"p1", "p3"}) {
        ASSERT_TRUE(Load(s + name + ".png", shot)) << name;
        EXPECT_EQ(CompareGoldenPicture("app", std::string("contrast_") + name, 640, 480, shot.pixels.data()), "")
            << name;
    }
    // Pattern 4 moves with the redraw timer: two shots apart differ.
    tShot a, b;
    ASSERT_TRUE(Load(s + "p4a.png", a));
    ASSERT_TRUE(Load(s + "p4b.png", b));
    EXPECT_NE(Region(a, 0, 300, 640, 400), Region(b, 0, 300, 640, 400));
    // EXIT closes the Contrast page: the map is back.
    ASSERT_TRUE(Load(s + "closed.png", shot));
    EXPECT_NE(Region(shot, 0, 300, 640, 400), Region(a, 0, 300, 640, 400));
    RemoveScratchFolder(folder);
}

// A mistyped test word starts the normal unit, and standard error says the
// word was not taken.
TEST(FactoryPages, AnUnknownWordIsNamedOnStandardError)
{
    const std::string folder = MakeScratchFolder("unknownword");
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "TSET",
                          "--keys", "idle"},
                         folder + "/said.txt"),
              0);
    const std::string said = ReadWholeFile(folder + "/said.txt");
    EXPECT_NE(said.find("unitsim: unknown word 'TSET' ignored: the words the unit knows are TEST, LCDTEST and "
                        "TUNINGTEST\n"),
              std::string::npos)
        << said;
    RemoveScratchFolder(folder);
}

TEST(FactoryPages, TuningTestWordOpensTheSonarTestPage)
{
    const std::string folder = MakeScratchFolder("tuning");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/tuning.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "TUNINGTEST",
                          "--keys", "idle 0 0 640 22; idle 428 38 197 53; shot " + shot}),
              0);
    tShot s;
    ASSERT_TRUE(Load(shot, s));
    // The title bar and the duty field of the tuning screen (the shot waits
    // for both to settle); the trace below follows the simulated echoes.
    EXPECT_EQ(CompareRegion("sonar_test_title", s, 0, 0, 640, 22), "");
    EXPECT_EQ(CompareRegion("sonar_test_duty", s, 428, 38, 625, 91), "");
    RemoveScratchFolder(folder);
}

TEST(FactoryPages, PageChooserHiddenKeysOpenSonarDebug)
{
    const std::string folder = MakeScratchFolder("sonardebug");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/debug.png";
    // The page shows the ping values the sonar set at its last ping. With the
    // digital depth on they follow the simulated bottom, which changes from
    // ping to ping, so the first visit ticks "Disable Digital": the pings
    // then take their values from the chart's range, and the page opened
    // again shows those (and the box kept ticked) from the next ping on.
    const std::string open = "press PAGES; idle; press ZIN; press ZOUT; press WAYPOINT; idle; ";
    const std::string keys = "idle; press EXIT; press EXIT; press EXIT; idle; " + open +
                             "press DOWN; press DOWN; press DOWN; press ENTER; press EXIT; idle; " + open + "shot " +
                             shot;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--keys",
                          keys}),
              0);
    tShot s;
    ASSERT_TRUE(Load(shot, s));
    // The page, 429 x 377 centred; the map shows through it around the
    // boat mark.
    const std::vector<uint8_t> page = Region(s, 105, 51, 534, 428);
    EXPECT_EQ(CompareGoldenPictureOutside("app", "sonar_debug", 105, 51, 429, 377, page.data(), kScreenBoatMark), "");
    RemoveScratchFolder(folder);
}

TEST(FactoryPages, SerialTestPassesWithLoopbackPlugs)
{
    if (!HaveCommand("socat")) ORACLE_MISSING() << "socat needed";
    const std::string folder = MakeScratchFolder("loopback");
    ASSERT_FALSE(folder.empty());
    tLoopbackPlug port0, port1;
    ASSERT_TRUE(port0.Start(folder + "/port0"));
    ASSERT_TRUE(port1.Start(folder + "/port1"));
    const std::string shot = folder + "/serial.png";
    // The unit wants its bytes back within 250 ms, as the factory's plug
    // gives them; the plug here is socat and cat, which a busy machine may
    // hold up longer now and then. A port that fails in every one of three
    // runs fails the test.
    std::string verdict;
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off",
                              "--serial", "1=" + folder + "/port0", "--serial", "2=" + folder + "/port1", "TEST",
                              "--keys", std::string(kToSerialPage) + "shot " + shot}),
                  0);
        tShot s;
        ASSERT_TRUE(Load(shot, s));
        verdict = CompareGoldenPicture("app", "factory_serial_passed", 640, 480, s.pixels.data());
        if (verdict.empty()) break;
    }
    EXPECT_EQ(verdict, "");
    RemoveScratchFolder(folder);
}

// The card tests on the unit as shipped: the hard drive test passes on the
// unit's own new card (its write-and-read-back test and the list of the
// installed files with their CRCs, which the card carries); the card-slot
// test, with no card slot in the unit, checks nothing and says so instead
// of passing (reviewed goldens of the verdicts).
TEST(FactoryPages, CardTestsReportWhatTheyFound)
{
    const std::string folder = MakeScratchFolder("cardtests");
    ASSERT_FALSE(folder.empty());
    const std::string s = folder + "/";
    // From the serial test past the Ethernet test to the hard drive test;
    // UP runs it (it also runs by itself on a blink after its first paint:
    // both runs pass alike and write the same first rows).
    const std::string keys = std::string(kToSerialPage) + "press EXIT; idle; press EXIT; idle; press UP; idle; shot " +
                             s + "hd.png; press EXIT; idle; shot " + s + "mmc.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "TEST",
                          "--keys", keys}),
              0);
    tShot shot;
    ASSERT_TRUE(Load(s + "hd.png", shot));
    // "Hard drive 1" and the first two rows of "Status".
    EXPECT_EQ(CompareRegion("factory_hd_test_passed", shot, 30, 50, 612, 196), "");
    ASSERT_TRUE(Load(s + "mmc.png", shot));
    EXPECT_EQ(CompareRegion("factory_mmc_no_card_slot", shot, 64, 196, 570, 254), "");
    RemoveScratchFolder(folder);
}

TEST(FactoryPages, FinalStepErasesTheUserDataAndSwitchesTheUnitOff)
{
    const std::string folder = MakeScratchFolder("finalstep");
    ASSERT_FALSE(folder.empty());
    // To the card test (this model has the hard drive page, no CAN page),
    // then ZOOM OUT: the program ends by itself.
    const std::string keys = std::string(kToSerialPage) +
                             "press EXIT; idle; press EXIT; idle; press EXIT; idle; press ZOUT; idle; "
                             "shot " + folder + "/late.png";
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "TEST",
                          "--keys", keys}),
              0);
    const std::string data = ReadWholeFile(folder + "/unitsim.dat");
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(data.size() % 16384, 0u);
    int written = 0;
    for (size_t block = 0; block < data.size(); block += 16384) {
        bool erased = true;
        for (size_t i = block; i < block + 16384 && erased; ++i) erased = static_cast<uint8_t>(data[i]) == 0xFF;
        written += erased ? 0 : 1;
    }
    // Only the block of the committed demo-mode record.
    EXPECT_EQ(written, 1);
    // The program switched off before the unit was idle again and the
    // script's shot.
    EXPECT_NE(::access((folder + "/late.png").c_str(), F_OK), 0);
    RemoveScratchFolder(folder);
}

}  // namespace
