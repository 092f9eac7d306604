// Pages on the running unit with their live feeds: the shipped sonar chart
// log that plays from power-up, the sonar simulator switched on from its
// set-up page, and a receiver on a pseudo-terminal playing a boat lying still
// in Copenhagen harbour. The screenshots are read as palette indexes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

const std::string kStillBoat = UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea";

// The sonar's echo colours: the 65 palette entries it owns.
constexpr uint8_t kFirstEchoColour = 188;
constexpr uint8_t kLastEchoColour = 252;
constexpr uint8_t kTitleBlue = 1;
constexpr uint8_t kBlack = 0;

struct tArea {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

class LiveFeedPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("livefeed");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        StopPlayer();
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    void StopPlayer()
    {
        if (player <= 0) return;
        (void)::kill(player, SIGTERM);
        (void)WaitProgram(player, 5000);
        player = -1;
    }

    // Runs the unit (the full plotter and sonar model, two frequencies) with
    // the keys; with a receiver, the capture plays on serial port 1 from
    // before the start.
    int Run(const std::string& keys, bool receiver)
    {
        std::vector<std::string> argv{kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off"};
        if (receiver) {
            if (!pair.Start(folder + "/gps", folder + "/peer")) return -1;
            tGpsPlayerOptions options;
            player = StartGpsPlayer(folder + "/peer", options, kStillBoat);
            if (player <= 0) return -1;
            argv.insert(argv.end(), {"--serial", "1=" + folder + "/gps"});
        }
        argv.insert(argv.end(), {"--keys", keys});
        return RunProgram(argv, folder + "/run.txt");
    }

    [[nodiscard]] std::string ShotPath(const std::string& name) const { return folder + "/" + name + ".png"; }

    // The pixels of the area whose palette index lies in [low, high].
    [[nodiscard]] int32_t Count(const std::string& name, const tArea& a, uint8_t low, uint8_t high) const
    {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(ReadPng(ShotPath(name), width, height, pixels)) << name;
        if (width != 640 || height != 480) return -1;
        int32_t n = 0;
        for (int32_t y = a.top; y < a.bottom; ++y) {
            for (int32_t x = a.left; x < a.right; ++x) {
                const uint8_t p = pixels[static_cast<size_t>(y * width + x)];
                n += p >= low && p <= high ? 1 : 0;
            }
        }
        return n;
    }

    std::string folder;
    tPtyPair pair;
    pid_t player = -1;
};

// MENU MENU, Sonar Setup, Sonar Simulator; ENTER ticks "Sonar Simulator On"
// ("Simulate Position" is ticked, "Demo Sonar Chart.blg" chosen).
const std::string kSonarSimulatorOn =
    "press MENU; press MENU; idle 0 0 300 22; press DOWN; press DOWN; press DOWN; press DOWN; press DOWN; "
    "press DOWN; press DOWN; press RIGHT; idle 0 0 300 22; press DOWN; press DOWN; press DOWN; press DOWN; "
    "press ENTER; idle; press ENTER; idle 0 0 380 200; ";

// Switching the sonar simulator on while the receiver gives its fixes keeps
// the boat's live position: no "Position Lost" alarm comes up in the seconds
// after (its pop-up's blue title band across the middle of the screen).
TEST_F(LiveFeedPages, SonarSimulatorLeavesTheLiveFixAlone)
{
    constexpr int32_t kShots = 4;
    std::string keys = "idle; fix; idle; press EXIT; press EXIT; press EXIT; idle; " + kSonarSimulatorOn;
    // The waits: the log plays on and would take the position over within
    // them; the alarm stays up longer than they last.
    for (int32_t k = 0; k < kShots; ++k) keys += "wait 1000; shot " + ShotPath("on" + std::to_string(k)) + "; ";
    ASSERT_EQ(Run(keys, true), 0) << folder;
    const tArea alarmTitle{205, 200, 435, 218};
    for (int32_t k = 0; k < kShots; ++k) {
        EXPECT_LT(Count("on" + std::to_string(k), alarmTitle, kTitleBlue, kTitleBlue), 200)
            << "shot " << k << " in " << folder;
    }
}

// Split Frequency shows both frequencies: with the shipped chart log playing,
// the 200 kHz pane (left) and the 50 kHz pane (right) both fill with echoes.
TEST_F(LiveFeedPages, SplitFrequencyFillsBothPanes)
{
    // The wait lets both panes' histories grow from the page's opening.
    ASSERT_EQ(Run("idle; press EXIT; press EXIT; idle; press PAGES; press RIGHT; press DOWN; press DOWN; "
                  "press ENTER; idle 0 0 640 22; wait 6000; idle 0 0 640 22; shot " +
                      ShotPath("split"),
                  false),
              0)
        << folder;
    const tArea pane200{5, 25, 290, 470};
    const tArea pane50{325, 25, 585, 470};
    EXPECT_GT(Count("split", pane200, kFirstEchoColour, kLastEchoColour), 1500) << folder;
    EXPECT_GT(Count("split", pane50, kFirstEchoColour, kLastEchoColour), 1500) << folder;
}

// The sonar chart keeps its history while another layout is up: shown
// again, it holds at least the echoes it showed when the map took its place
// (the sonar went on pinging meanwhile), not an empty chart.
TEST_F(LiveFeedPages, SonarChartKeepsItsHistoryWhileTheMapIsUp)
{
    // The waits: the history grows on the chart, then while the map is up;
    // the shot is taken once the page's title band has settled after them.
    ASSERT_EQ(Run("idle; press EXIT; press EXIT; idle; press PAGES; press RIGHT; press ENTER; idle 0 0 640 22; "
                  "wait 5000; idle 0 0 640 22; shot " +
                      ShotPath("before") +
                      "; press PAGES; press LEFT; press ENTER; idle; wait 5000; press PAGES; press RIGHT; "
                      "press ENTER; idle 0 0 640 22; shot " +
                      ShotPath("again"),
                  false),
              0)
        << folder;
    const tArea chart{5, 25, 560, 470};
    const int32_t before = Count("before", chart, kFirstEchoColour, kLastEchoColour);
    ASSERT_GT(before, 3000) << folder;
    EXPECT_GE(Count("again", chart, kFirstEchoColour, kLastEchoColour), before) << folder;
}

// Navigation With Sonar: the depth box stands at the top of the 200-pixel
// sonar pane, where the surface clutter scrolls under it. Its figures read
// over the echoes: outlined, no figure's edge meets an echo colour. Rows the
// surface line crosses (a black line over the clutter, meeting it all along)
// are left out.
TEST_F(LiveFeedPages, NavigationWithSonarDepthFiguresReadOverTheClutter)
{
    // The wait lets the clutter scroll in under the figures from the right.
    ASSERT_EQ(Run("idle; press EXIT; press EXIT; idle; press PAGES; press LEFT; press DOWN; press ENTER; "
                  "idle 0 0 640 22; wait 6000; idle 0 0 640 22; shot " +
                      ShotPath("nav"),
                  false),
              0)
        << folder;
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(ReadPng(ShotPath("nav"), width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    const auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y * 640 + x)]; };
    const auto echo = [&](int32_t x, int32_t y) { return at(x, y) >= kFirstEchoColour && at(x, y) <= kLastEchoColour; };
    constexpr int32_t kLineRow = 20;  // more edges than figures give one row
    int32_t edges = 0;
    int32_t clutter = 0;
    for (int32_t y = 25; y < 90; ++y) {
        int32_t row = 0;
        for (int32_t x = 5; x < 150; ++x) {
            clutter += echo(x, y) ? 1 : 0;
            if (at(x, y) != kBlack) continue;
            if (echo(x - 1, y) || echo(x + 1, y) || echo(x, y - 1) || echo(x, y + 1)) ++row;
        }
        if (row < kLineRow) edges += row;
    }
    ASSERT_GT(clutter, 500) << "no clutter under the figures; " << folder;
    EXPECT_LT(edges, 20) << folder;
}

// Two Maps: the overview pane (left) and the map (right) at 3000 mi, each
// centred on the boat at Copenhagen, where a sea's name would print through
// the boat mark ("North S", mark, "a"). Names keep clear of the mark: the
// row of the mark beside it, left of the overview frame around it, holds no
// name's letters (black) in either pane.
TEST_F(LiveFeedPages, TwoMapsNamesKeepClearOfTheBoat)
{
    ASSERT_EQ(Run("idle; fix; idle; press EXIT; press EXIT; press EXIT; press PAGES; idle; press DOWN; press DOWN; "
                  "press DOWN; press ENTER; idle; shot " +
                      ShotPath("maps"),
                  true),
              0)
        << folder;
    for (const int32_t boatX : {160, 480}) {
        const tArea besideTheMark{boatX - 60, 226, boatX - 20, 244};
        EXPECT_EQ(Count("maps", besideTheMark, kBlack, kBlack), 0) << "pane at " << boatX << " in " << folder;
    }
}

}  // namespace
