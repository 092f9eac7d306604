// The key script's waits on the program itself: `idle` waits for the state a
// picture shows, not for a time, so one script gives the same pictures
// however busy the machine is; a key goes in once the unit has taken the one
// before it; a deadline that passes ends the run with a message saying what
// the script waited for, and no picture is taken after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <csignal>

#include "support/gps_player.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "foundation/streams.h"
#include "position/gps/gps_time.h"
#include "userdata/data_store.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The status bar along the bottom: without a fix its position blinks.
constexpr int32_t kStatusBarTop = 448;

// The pixels of a screenshot above the status bar, with the boat mark (which
// blinks "?" without a fix) set to 0.
std::vector<uint8_t> ScreenWithoutBoat(const std::string& path)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(path, w, h, pixels) || w != 640 || h != 480) return {};
    for (int32_t y = kScreenBoatMark.top; y < kScreenBoatMark.bottom; ++y)
        for (int32_t x = kScreenBoatMark.left; x < kScreenBoatMark.right; ++x) pixels[static_cast<size_t>(y * w + x)] = 0;
    pixels.resize(static_cast<size_t>(kStatusBarTop * w));
    return pixels;
}

TEST(KeyScriptWaits, CopiesRunAtOnceTakeTheSamePictures)
{
    // Two units at once on this machine: each waits for its own screen.
    constexpr int kCopies = 2;
    const std::string folder = MakeScratchFolder("idle");
    ASSERT_FALSE(folder.empty());
    std::vector<pid_t> runs;
    for (int i = 0; i < kCopies; ++i) {
        const std::string dir = folder + "/" + std::to_string(i);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        // The start-up notice over the map; the map after the two notices;
        // the page chooser on the map's own row (the rows below preview
        // pages of live values, which the sonar log feeds in real time).
        const std::string keys = "idle; shot " + dir + "/start.png; press EXIT; press EXIT; idle; shot " +
                                 dir + "/map.png; press PAGES; idle; shot " + dir + "/pages.png";
        runs.push_back(StartProgram({kProgram, "--headless", "--data-dir", dir, "--http", "off", "--ftp", "off",
                                     "--keys", keys},
                                    dir + "/run.txt"));
    }
    for (pid_t pid : runs) EXPECT_EQ(WaitProgram(pid, 150000), 0);
    for (const char* name : {"start.png", "map.png", "pages.png"}) {
        const std::vector<uint8_t> first = ScreenWithoutBoat(folder + "/0/" + name);
        ASSERT_FALSE(first.empty()) << name;
        // Not a blank screen: the notice, the map and its texts.
        std::vector<bool> seen(256);
        int colours = 0;
        for (uint8_t p : first) colours += seen[p] ? 0 : (seen[p] = true, 1);
        EXPECT_GE(colours, 8) << name;
        for (int i = 1; i < kCopies; ++i)
            EXPECT_TRUE(ScreenWithoutBoat(folder + "/" + std::to_string(i) + "/" + name) == first) << name << " of copy " << i;
    }
    // The three pictures differ: each shows the state after its keys.
    EXPECT_FALSE(ScreenWithoutBoat(folder + "/0/start.png") == ScreenWithoutBoat(folder + "/0/map.png"));
    EXPECT_FALSE(ScreenWithoutBoat(folder + "/0/map.png") == ScreenWithoutBoat(folder + "/0/pages.png"));
    if (HasFailure()) std::fprintf(stderr, "pictures kept in %s\n", folder.c_str());
    else RemoveScratchFolder(folder);
}

// With a slow drawing (every map picture waits two seconds before it is
// drawn, the drawing task blocked meanwhile), `idle` after a run of ZOOMINs
// returns once the picture of the new range is on the screen, not while the
// last picture drawn stands still under the new range text: each ZOOMIN
// cancels the picture being drawn, and the next one is asked for only when
// the cancelled one has ended. The map then is the one the same unit shows
// at that range after a restart, where it is the map page's first picture.
TEST(KeyScriptWaits, IdleWaitsForTheMapPictureOfTheNewRangeWhenTheDrawingIsSlow)
{
    const std::string folder = MakeScratchFolder("slowdraw");
    ASSERT_FALSE(folder.empty());
    const std::string start = "idle; press EXIT; press EXIT; idle; ";
    std::string zoom;
    for (int i = 0; i < 6; ++i) zoom += "press ZOOMIN; ";
    const std::vector<std::string> program = {kProgram, "--headless", "--data-dir", folder, "--keys"};
    ASSERT_EQ(::setenv("UNITSIM_MAP_DRAW_DELAY_MS", "2000", 1), 0);
    auto run = [&](const std::string& keys, const std::string& output) {
        std::vector<std::string> argv = program;
        argv.push_back(keys);
        return RunProgram(argv, folder + "/" + output);
    };
    const int zoomed = run(start + "shot " + folder + "/before.png; " + zoom + "idle; shot " + folder + "/zoomed.png",
                           "zoomed.txt");
    const int restarted = run(start + "shot " + folder + "/restarted.png", "restarted.txt");
    (void)::unsetenv("UNITSIM_MAP_DRAW_DELAY_MS");
    ASSERT_EQ(zoomed, 0) << folder;
    ASSERT_EQ(restarted, 0) << folder;
    const std::vector<uint8_t> before = ScreenWithoutBoat(folder + "/before.png");
    const std::vector<uint8_t> after = ScreenWithoutBoat(folder + "/zoomed.png");
    ASSERT_FALSE(after.empty());
    EXPECT_FALSE(after == before) << "the zoom shows: " << folder;
    EXPECT_TRUE(after == ScreenWithoutBoat(folder + "/restarted.png")) << "the picture of the new range: " << folder;
    if (HasFailure()) std::fprintf(stderr, "pictures kept in %s\n", folder.c_str());
    else RemoveScratchFolder(folder);
}

TEST(KeyScriptWaits, AMissedDeadlineEndsTheRunSayingWhatItWaitedFor)
{
    // The tuning page's trace follows the simulated echoes, so the whole
    // screen never stands still; its title bar does.
    const std::string folder = MakeScratchFolder("deadline");
    ASSERT_FALSE(folder.empty());
    const std::string output = folder + "/run.txt";
    const int code = WaitProgram(StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp",
                                               "off", "TUNINGTEST", "--keys",
                                               "idle 0 0 640 22; shot " + folder + "/title.png\nidle 1500; shot " +
                                                   folder + "/never.png"},
                                              output),
                                 150000);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(Exists(folder + "/title.png"));
    EXPECT_FALSE(Exists(folder + "/never.png"));
    EXPECT_NE(ReadWholeFile(output).find(
                  "key script line 2: the unit was not idle within 1500 ms: waited for the screen to stop changing"),
              std::string::npos)
        << ReadWholeFile(output);
    RemoveScratchFolder(folder);
}

TEST(KeyScriptWaits, FixWaitsForTheReceiversFirstFix)
{
    if (!HaveCommand("socat")) ORACLE_MISSING() << "socat needed";
    const std::string folder = MakeScratchFolder("fix");
    ASSERT_FALSE(folder.empty());
    // Without a receiver no fix comes, and the run says so.
    const std::string output = folder + "/none.txt";
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder + "/none", "--http", "off", "--ftp", "off",
                          "--keys", "fix 1500; shot " + folder + "/never.png"},
                         output),
              1);
    EXPECT_NE(ReadWholeFile(output).find("key script line 1: the unit took no position fix within 1500 ms"),
              std::string::npos)
        << ReadWholeFile(output);
    EXPECT_FALSE(Exists(folder + "/never.png"));

    // With a live receiver the fix comes, and "Position Acquired" with it.
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer"));
    tGpsPlayerOptions options;
    const pid_t player = StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea");
    ASSERT_GT(player, 0);
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder + "/live", "--http", "off", "--ftp", "off",
                          "--serial", "1=" + folder + "/gps", "--keys", "fix; idle; shot " + folder + "/fix.png"}),
              0);
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    // The status bar shows the position in white once there is a fix (without
    // one it holds only a few white pixels).
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(folder + "/fix.png", w, h, pixels));
    int white = 0;
    for (int32_t y = 452; y < 478; ++y)
        for (int32_t x = 0; x < 500; ++x) white += pixels[static_cast<size_t>(y * w + x)] == 15;
    EXPECT_GT(white, 1500);
    RemoveScratchFolder(folder);
}

// The share of the top rows (where a page's title bar stands) in a title
// bar's colours, active (1) or under another pop-up (8); -1 when the shot
// cannot be read.
double TitleBarShare(const std::string& path)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(path, w, h, pixels) || w != 640 || h != 480) return -1;
    int all = 0, bar = 0;
    for (int32_t y = 6; y < 20; ++y) {
        for (int32_t x = 10; x < 430; ++x, ++all) {
            const uint8_t p = pixels[static_cast<size_t>(y * w + x)];
            bar += p == 1 || p == 8;
        }
    }
    return double(bar) / all;
}

// Whether the data file a run left holds the saved-time record: the
// first-fix page, filled from a fix dated 2005 or later, set the clock.
bool SavedTimeStored(const std::string& dataFile)
{
    tDataStore store;
    if (!store.StartStore(dataFile.c_str())) return false;
    tMemoryStream record;
    return store.ReadRecord(kSavedTimeGroup, 0, record) == 0;
}

// `fix` returns once the unit has acted on the first fix, whatever the
// receiver's sentence order and date. A three-dimensional fix dated past
// 2001 opens the first-fix Time Settings page, which is open (beneath the
// two start-up notices) when `fix` returns: also when the receiver sends its
// fix type (GSA) after its position (RMC), so that the page opens with its
// second fix. A receiver whose fixes cannot open the page ends the wait
// without it once it has fallen silent (these play three epochs):
// two-dimensional fixes, fixes dated 2000 or 2001 (a fix so dated that opens
// the page before the clock has its date finds the year bad and closes it
// at once), one fix whose type comes after it followed by void ones; and so
// does one that gives no fix type (no GSA) with its second fix, playing on.
// The page, when it opened, has set the unit's clock (the saved-time record
// of the data file). Every receiver gives a fix every four seconds, so each
// follow-up of the first fix that waits for a later one comes seconds after
// it.
TEST(KeyScriptWaits, FixReturnsOnceTheFirstFixHasOpenedItsPage)
{
    if (!HaveCommand("socat")) ORACLE_MISSING() << "socat needed";
    const std::string data = UNITSIM_SOURCE_DIR "/tests/app/data/";
    const struct {
        const char* name;
        std::string capture;
        bool asCaptured;      // the receiver's own sentence order (else the player's GGA ... RMC)
        const char* fixType;  // the GSA's fix type field (null: as captured)
        bool page;            // the page opens
        int epochs;           // epochs played, then silence (0: until stopped)
    } cases[] = {
        {"three-dimensional", data + "solent.nmea", false, "A,3", true, 0},
        {"two-dimensional", data + "solent.nmea", false, "A,2", false, 3},
        {"RMC, GGA, GSA", data + "first_fix_rmc_gga_gsa.nmea", true, nullptr, true, 0},
        {"GSA after RMC", data + "first_fix_gga_rmc_gsa.nmea", true, nullptr, true, 0},
        {"dated 2000", data + "first_fix_2000.nmea", true, nullptr, false, 3},
        {"dated 2001", data + "first_fix_2001.nmea", true, nullptr, false, 3},
        {"dated 2001, GGA, GSA, RMC", data + "first_fix_2001_gga_first.nmea", true, nullptr, false, 3},
        {"one fix, then void ones", data + "first_fix_then_void.nmea", true, nullptr, false, 3},
        {"no fix type", data + "copenhagen.nmea", true, nullptr, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = MakeScratchFolder("fixpage");
        ASSERT_FALSE(folder.empty());
        std::string capture = ReadWholeFile(c.capture);
        ASSERT_FALSE(capture.empty());
        if (c.fixType != nullptr) {
            for (size_t at = capture.find("$GPGSA,A,3"); at != std::string::npos; at = capture.find("$GPGSA,A,3", at + 1))
                capture.replace(at + 7, 3, c.fixType);
        }
        {
            std::FILE* out = std::fopen((folder + "/capture.nmea").c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs(capture.c_str(), out);
            std::fclose(out);
        }
        tPtyPair pair;
        ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer"));
        tGpsPlayerOptions options;
        options.rate = 0.25;
        options.asCaptured = c.asCaptured;
        options.count = c.epochs;
        options.afterHello = c.epochs > 0;
        const pid_t player = StartGpsPlayer(folder + "/peer", options, folder + "/capture.nmea");
        ASSERT_GT(player, 0);
        // The shot right after `fix`, then the notices and the page closed.
        const std::string keys = "fix; shot " + folder + "/fix.png; idle; press EXIT; press EXIT; press EXIT; " +
                                 "press EXIT; idle; shot " + folder + "/closed.png";
        const int code = RunProgram({kProgram, "--headless", "--data-dir", folder + "/unit", "--serial",
                                     "1=" + folder + "/gps", "--keys", keys},
                                    folder + "/run.txt");
        (void)::kill(player, SIGTERM);
        (void)WaitProgram(player, 5000);
        ASSERT_EQ(code, 0) << folder;
        if (c.page) EXPECT_GT(TitleBarShare(folder + "/fix.png"), 0.7) << "the time page when fix returned: " << folder;
        else EXPECT_LT(TitleBarShare(folder + "/fix.png"), 0.1) << "no time page: " << folder;
        EXPECT_LT(TitleBarShare(folder + "/closed.png"), 0.1) << "the map after four EXITs: " << folder;
        EXPECT_EQ(SavedTimeStored(folder + "/unit/unitsim.dat"), c.page) << folder;
        if (!HasFailure()) RemoveScratchFolder(folder);
    }
}

// `idle` returns on every kind of page that shows the sonar, with the
// shipped chart log playing from power-up: the picture scrolls with every
// ping and the readouts of depth, water speed and distance follow the pings,
// so the whole screen never stands still; the wait compares the rest of it
// (the title bars, the map beside a sonar pane, a menu's place) and returns,
// and the shot after it is written.
struct tSonarPageWalk {
    const char* name;
    const char* keys;  // from the map, the start-up notices closed
};

const tSonarPageWalk kSonarPageWalks[] = {
    {"FullSonarChart", "press PAGES; press RIGHT; press ENTER"},
    {"SplitZoomSonarChart", "press PAGES; press RIGHT; press DOWN; press ENTER"},
    {"SplitFrequencySonarChart", "press PAGES; press RIGHT; press DOWN; press DOWN; press ENTER"},
    // Depth, water speed and distance boxes beside the chart.
    {"DigitalData", "press PAGES; press RIGHT; press DOWN; press DOWN; press DOWN; press ENTER"},
    // The flasher beside a narrow chart.
    {"Pulsedial", "press PAGES; press RIGHT; press DOWN; press DOWN; press DOWN; press DOWN; press ENTER"},
    // The chooser open over the chart it shows.
    {"PageChooserOnTheSonarTab", "press PAGES; press RIGHT"},
    {"NavigationWithSonar", "press PAGES; press LEFT; press DOWN; press ENTER"},
    {"MapWithSonar", "press PAGES; press DOWN; press DOWN; press DOWN; press DOWN; press ENTER"},
    // System Setup, "Hide GPS Features": the menus close on the sonar chart.
    {"HideGpsFeatures", "press MENU; press MENU; idle; press DOWN; press DOWN; press DOWN; press DOWN; press DOWN; "
                        "press DOWN; press DOWN; press DOWN; press DOWN; press RIGHT; idle; press DOWN; press DOWN; "
                        "press DOWN; press DOWN; press DOWN; press DOWN; press ENTER"},
    // The chart's menu, "Sonar Features...": the set-up page over the chart.
    {"SonarFeaturesSetUp", "press PAGES; press RIGHT; press ENTER; idle; press MENU; idle; press DOWN; press DOWN; "
                           "press DOWN; press DOWN; press DOWN; press DOWN; press DOWN; press DOWN; press DOWN; "
                           "press DOWN; press ENTER"},
    // The chart's menu, "Sensitivity...": its level bar over the chart.
    {"SensitivitySetUp", "press PAGES; press RIGHT; press ENTER; idle; press MENU; idle; press ENTER"},
};

class IdleOnSonarPages : public ::testing::TestWithParam<tSonarPageWalk> {};

TEST_P(IdleOnSonarPages, ReturnsAndTheShotIsTaken)
{
    const tSonarPageWalk& walk = GetParam();
    const std::string folder = MakeScratchFolder("sonaridle");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/page.png";
    const std::string keys = std::string("idle; press EXIT; press EXIT; idle; ") + walk.keys + "; idle; shot " + shot;
    const std::string output = folder + "/run.txt";
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder + "/unit", "--keys", keys}, output), 0)
        << ReadWholeFile(output);
    EXPECT_TRUE(Exists(shot)) << folder;
    if (HasFailure()) std::fprintf(stderr, "kept in %s\n", folder.c_str());
    else RemoveScratchFolder(folder);
}

INSTANTIATE_TEST_SUITE_P(EachKind, IdleOnSonarPages, ::testing::ValuesIn(kSonarPageWalks),
                         [](const ::testing::TestParamInfo<tSonarPageWalk>& info) { return std::string(info.param.name); });

}  // namespace
