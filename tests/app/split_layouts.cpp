// The map and split-screen page layouts on the running unit with a live GPS:
// a receiver on a pseudo-terminal plays a fixed capture (a boat leaving
// Copenhagen north up the Sound, or one lying still in the harbour for
// pictures that must not move), the keys close the start-up notices and the
// first-fix alarm, then walk the page chooser to a layout and act on it. The
// screenshots are read as palette indexes and checked region by region.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// Palette indexes of the day scheme.
constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 15;
constexpr uint8_t kTitleBlue = 1;
constexpr uint8_t kLand = 20;
constexpr uint8_t kWater = 16;

const std::string kNorthTrack = UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen_north.nmea";
const std::string kStillBoat = UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea";

struct tRegion {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// The key script's wait until the unit is idle and the region has stood still.
std::string IdleOver(const tRegion& r)
{
    return "idle " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           " " + std::to_string(r.bottom - r.top) + "; ";
}

struct tShot {
    std::vector<uint8_t> pixels;

    [[nodiscard]] bool Valid() const { return pixels.size() == 640u * 480u; }
    [[nodiscard]] uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * 640 + x)]; }

    // Pixels of the region with colour c.
    [[nodiscard]] int32_t Count(const tRegion& r, uint8_t c) const
    {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) n += At(x, y) == c ? 1 : 0;
        }
        return n;
    }

    // Pixels of the region that differ from other's.
    [[nodiscard]] int32_t Differences(const tShot& other, const tRegion& r) const
    {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) n += At(x, y) != other.At(x, y) ? 1 : 0;
        }
        return n;
    }
};

// The start-up notices of the maps, then the first-fix alarm ("Position
// Acquired"), once the fix is in. The alarm clears itself 5 s after the fix;
// when it has, the last EXIT reaches the map, which leaves the picture as it
// is.
const std::string kCloseStartNotices = "idle; fix; idle; press EXIT; press EXIT; press EXIT; idle";
// The boat under way has also opened the Time Settings page beneath them,
// with the first fix that trusts its course (a later one than the first: the
// receiver's GSA follows its RMC). The wait is for the feed to deliver those
// fixes; one more EXIT closes the page.
const std::string kCloseStartNoticesUnderWay =
    "idle; fix; wait 3000; idle; press EXIT; press EXIT; press EXIT; press EXIT; idle";

class SplitLayoutRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("split");
        ASSERT_FALSE(folder.empty());
        // The model must have a GPS receiver port: the program runs as a Chart320.
        program = folder + "/Chart320";
        ASSERT_EQ(::symlink(kProgram.c_str(), program.c_str()), 0);
        ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer"));
    }
    void TearDown() override
    {
        if (player > 0) {
            (void)::kill(player, SIGTERM);
            (void)WaitProgram(player, 5000);
        }
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    // Runs the unit with the keys after the start notices are closed, the
    // receiver playing capture from before the start.
    int Run(const std::string& keys, const std::string& capture = kNorthTrack)
    {
        return RunKeys((capture == kNorthTrack ? kCloseStartNoticesUnderWay : kCloseStartNotices) + "; " + keys,
                       capture);
    }
    int RunKeys(const std::string& keys, const std::string& capture = kNorthTrack)
    {
        if (!capture.empty()) {
            tGpsPlayerOptions options;
            options.rate = 1.0;
            player = StartGpsPlayer(folder + "/peer", options, capture);
            if (player <= 0) return -1;
        }
        // Each run starts from a fresh data folder (the unit remembers the
        // last layout shown); the first is the program's own.
        const std::string data = runs++ == 0 ? folder : folder + "/data" + std::to_string(runs);
        if (data != folder && ::mkdir(data.c_str(), 0700) != 0) return -1;
        return RunProgram({program, "--headless", "--data-dir", data, "--serial", "1=" + folder + "/gps", "--keys",
                           keys},
                          data + "/run.txt");
    }

    [[nodiscard]] std::string ShotPath(const std::string& name) const { return folder + "/" + name + ".png"; }

    tShot Shot(const std::string& name) const
    {
        tShot shot;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(ReadPng(ShotPath(name), width, height, shot.pixels)) << name;
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        if (!shot.Valid()) shot.pixels.assign(640u * 480u, 0);
        return shot;
    }

    std::string folder;
    std::string program;
    tPtyPair pair;
    pid_t player = -1;
    int runs = 0;
};

// Navigation With Digital Data: the number pages and the position page beside
// the steering page show their values (black figures in the white boxes).
TEST_F(SplitLayoutRun, NavigationWithDigitalDataShowsItsValues)
{
    // The panes above the position change only with the minute of the clock;
    // the position below them moves every second.
    ASSERT_EQ(Run("press PAGES; press LEFT; press ENTER; idle 0 0 240 360; shot " + ShotPath("nav")), 0);
    const tShot nav = Shot("nav");
    struct tBox {
        const char* what;
        tRegion inside;
    };
    const tBox boxes[] = {
        {"Ground Speed", {7, 28, 86, 54}},
        {"Voltage", {7, 328, 86, 354}},
        {"Local Time", {7, 268, 114, 294}},
        {"Latitude", {8, 400, 230, 420}},
        {"Longitude", {8, 460, 230, 476}},
    };
    for (const tBox& box : boxes) {
        EXPECT_GT(nav.Count(box.inside, kBlack), 20) << box.what << " in " << folder;
        EXPECT_GT(nav.Count(box.inside, kWhite), 20) << box.what << " in " << folder;
    }
}

// On the split layouts with a map, the zoom keys reach the map: the value
// panes beside it take no keys, so the map has the focus from the start; a
// gauge pane takes keys too, and PAGES pressed again with the page chooser
// open moves the focus to the map. The range shown changes with the key.
TEST_F(SplitLayoutRun, ZoomKeysReachTheSplitMap)
{
    struct tCase {
        const char* layout;
        int downs;               // DOWN presses in the chooser from Full Map
        const char* focusKeys;   // after the layout is shown
        tRegion map;             // the map pane, waited for (a value pane beside it may blink)
        tRegion range;           // where the map pane shows its range
    };
    const tCase cases[] = {
        {"Digital Data", 1, "", {120, 0, 640, 480}, {528, 452, 637, 477}},
        {"Two Position Formats", 2, "", {236, 0, 640, 480}, {528, 452, 637, 477}},
        {"Map With Custom Gauges", 5, "press PAGES; idle 318 0 322 480; press PAGES; ", {318, 0, 640, 480},
         {324, 452, 440, 477}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.layout);
        std::string keys = "press PAGES; ";
        for (int k = 0; k < c.downs; ++k) keys += "press DOWN; ";
        keys += "press ENTER; " + IdleOver(c.map) + c.focusKeys + IdleOver(c.map) + "shot " + ShotPath("before") +
                "; press ZOOMIN; " + IdleOver(c.map) + "shot " + ShotPath("after");
        ASSERT_EQ(Run(keys, kStillBoat), 0);
        const tShot before = Shot("before");
        const tShot after = Shot("after");
        EXPECT_GT(after.Differences(before, c.range), 50) << folder;
        (void)::kill(player, SIGTERM);
        (void)WaitProgram(player, 5000);
        player = -1;
    }
}

// Map With Sonar: the map half shows the map (land and water) once the page
// has opened, not a white pane with the boat alone, and still does seconds
// later while the sonar half scrolls beside it.
TEST_F(SplitLayoutRun, MapWithSonarDrawsTheMapHalf)
{
    const std::string mapHalf = IdleOver({0, 0, 318, 480});
    // The wait: the map half must stay drawn for that long.
    ASSERT_EQ(Run("press PAGES; press DOWN; press DOWN; press DOWN; press DOWN; press ENTER; " + mapHalf + "shot " +
                      ShotPath("opened") + "; wait 5000; " + mapHalf + "shot " + ShotPath("later"),
                  kStillBoat),
              0);
    for (const char* name : {"opened", "later"}) {
        const tShot shot = Shot(name);
        const tRegion mapHalf{10, 30, 310, 440};
        EXPECT_GT(shot.Count(mapHalf, kLand) + shot.Count(mapHalf, kWater), 60000) << name << " in " << folder;
    }
}

// Without a fix the map shows the present position the position pages show
// (the last known one, here the simulator's start in Oklahoma): the full map
// is centred on land there, not on the sea at 0 N 0 E.
TEST_F(SplitLayoutRun, WithoutAFixTheMapShowsThePresentPosition)
{
    ASSERT_EQ(RunKeys("idle; press EXIT; press EXIT; idle; shot " + ShotPath("map"), ""), 0);
    const tShot map = Shot("map");
    const tRegion around{280, 200, 360, 280};
    EXPECT_GT(map.Count(around, kLand), map.Count(around, kWater)) << folder;
}

// A zoom keeps the last picture on the map until the new one is drawn: every
// screen in the first tenths of a second after ZOOM IN shows land and water,
// none a blank map.
TEST_F(SplitLayoutRun, ZoomKeepsThePictureUntilTheNextIsDrawn)
{
    constexpr int kShots = 8;
    // The map is drawn once the notices are closed; then the shots follow
    // the key by fixed times: what is on the screen then is the test.
    std::string keys = "press ZOOMIN";
    for (int k = 0; k < kShots; ++k) keys += "; wait 10; shot " + ShotPath("zoom" + std::to_string(k));
    ASSERT_EQ(Run(keys, kStillBoat), 0);
    for (int k = 0; k < kShots; ++k) {
        const tShot shot = Shot("zoom" + std::to_string(k));
        const tRegion area{10, 10, 630, 440};
        EXPECT_GT(shot.Count(area, kLand) + shot.Count(area, kWater), 100000) << "shot " << k << " in " << folder;
    }
}

// The first fix with a 3D position and the date raises nothing that the unit
// cannot show yet: once the two start-up notices are closed, no empty
// "Time Settings" box is left over the map (its title band across the middle).
TEST_F(SplitLayoutRun, FirstFixRaisesNoEmptyBox)
{
    // The wait: the feed delivers the fixes after the first, up to the one
    // that trusts its course (the Time Settings page opens with it). The
    // band is waited for, the rest of the screen follows the moving boat.
    ASSERT_EQ(RunKeys("idle; fix; wait 3000; idle; press EXIT; press EXIT; idle 142 162 356 22; shot " +
                      ShotPath("map")),
              0);
    const tShot map = Shot("map");
    EXPECT_LT(map.Count({142, 162, 498, 184}, kTitleBlue), 500) << folder;
}

// The sonar panes: the depth and temperature readouts stand left of the depth
// scale's labels and leave its column free. The column is read off the
// picture: from the left edge of the widest label (the bottom one) to the
// scale line (the pane's most inked column), in the rows below the top
// label "0" and above the first tick label. Only stray echo dots may fall
// there; a readout's unit that reaches in brings dozens of pixels.
TEST_F(SplitLayoutRun, SonarReadoutsLeaveTheDepthScaleFree)
{
    struct tCase {
        const char* layout;
        const char* chooserKeys;  // from Full Map
        int32_t left, right;      // the pane's columns, right exclusive
    };
    const tCase cases[] = {
        {"Sonar Chart", "press RIGHT; ", 0, 640},
        {"Split Frequency, 50 kHz pane", "press RIGHT; press DOWN; press DOWN; ", 0, 316},
        {"Split Frequency, 200 kHz pane", "press RIGHT; press DOWN; press DOWN; ", 320, 640},
        {"Navigation With Sonar", "press LEFT; press DOWN; ", 0, 200},
    };
    constexpr int32_t kBelowTopLabel = 54;
    constexpr int32_t kAboveTickLabel = 110;
    constexpr int32_t kStrayDots = 12;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.layout);
        // The charts scroll all the time: the title bar, drawn with the page,
        // is what stands still.
        ASSERT_EQ(Run(std::string("press PAGES; ") + c.chooserKeys + "press ENTER; idle 0 0 640 22; shot " +
                          ShotPath("sonar"),
                      kStillBoat),
                  0);
        (void)::kill(player, SIGTERM);
        (void)WaitProgram(player, 5000);
        player = -1;
        const tShot shot = Shot("sonar");
        const auto ink = [&](int32_t x, int32_t y) { return shot.At(x, y) == kBlack ? 1 : 0; };
        // The scale line.
        int32_t line = -1;
        int32_t most = 0;
        for (int32_t x = c.left + 8; x < c.right - 8; ++x) {
            int32_t n = 0;
            for (int32_t y = 130; y < 440; ++y) n += ink(x, y);
            if (n > most) {
                most = n;
                line = x;
            }
        }
        ASSERT_GT(most, 200) << folder;
        // The bottom label: the rightmost run of inked columns (gaps between
        // its digits under 9 pixels) at least 15 pixels wide.
        int32_t labelLeft = -1;
        int32_t runStart = -1;
        int32_t previous = -100;
        for (int32_t x = c.left + 8; x < c.right; ++x) {
            int32_t n = 0;
            for (int32_t y = 448; y < 477; ++y) n += ink(x, y);
            if (n < 2) continue;
            if (x - previous > 8) runStart = x;
            if (x - runStart >= 15) labelLeft = runStart;
            previous = x;
        }
        ASSERT_GT(labelLeft, c.left) << folder;
        ASSERT_LT(labelLeft, line) << folder;
        // Rows crossed by a drawn line (the surface) are left out.
        int32_t readout = 0;
        for (int32_t y = kBelowTopLabel; y < kAboveTickLabel; ++y) {
            int32_t run = 0;
            int32_t longest = 0;
            for (int32_t x = c.left; x < c.right; ++x) {
                run = ink(x, y) != 0 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest >= 60) continue;
            for (int32_t x = labelLeft; x < line - 3; ++x) readout += ink(x, y);
        }
        EXPECT_LE(readout, kStrayDots) << "scale column " << labelLeft << ".." << line - 4 << "; " << folder;
    }
}

}  // namespace
