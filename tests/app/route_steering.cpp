// A route made by keys on the running unit and followed on the Steering page:
// Route Planning from the main menu, a new route, one waypoint added from the
// map a little east of the present position ("001"), navigation started from
// the waypoint's row, then Navigation With Digital Data from the page chooser.
// The Steering pane's bottom line reads "Going To 001" in the dark text colour
// of the other pages' plain texts, compared with a reviewed picture of that
// line. UNITSIM_UPDATE_GOLDEN=1 writes the golden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/resource_manager.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 15;

// The Steering pane's bottom line on Navigation With Digital Data.
constexpr int32_t kLineLeft = 242;
constexpr int32_t kLineTop = 436;
constexpr int32_t kLineRight = 638;   // exclusive
constexpr int32_t kLineBottom = 474;  // exclusive
constexpr int32_t kShots = 4;

const std::string kMakeAndFollowARoute =
    // The start-up notices closed; the main menu; Route Planning (fifth row).
    "idle; press EXIT; press EXIT; press MENU; press MENU; idle; "
    "press DOWN; press DOWN; press DOWN; press DOWN; press ENTER; idle; "
    // New Route; the add row; Add From Map; the cursor moved off the boat
    // (RIGHT and UP held for a stated time) and ENTER: waypoint 001 is added.
    "press ENTER; idle; press DOWN; press DOWN; press DOWN; press ENTER; idle; "
    "press ENTER; idle; press RIGHT 600; idle; press UP 400; idle; press ENTER; idle; "
    // Back on Edit Route, the waypoint's row: Direct To Waypoint.
    "press EXIT; idle; press EXIT; idle; press ENTER; idle; press ENTER; idle; "
    // Out to the map, then Navigation With Digital Data.
    "press EXIT; press EXIT; press EXIT; idle; "
    "press PAGES; idle; press LEFT; press ENTER";

std::vector<uint8_t> Line(const std::string& path)
{
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    if (!ReadPng(path, width, height, pixels) || width != 640 || height != 480) return {};
    std::vector<uint8_t> line;
    for (int32_t y = kLineTop; y < kLineBottom; ++y) {
        for (int32_t x = kLineLeft; x < kLineRight; ++x) line.push_back(pixels[static_cast<size_t>(y * 640 + x)]);
    }
    return line;
}

TEST(RouteSteering, AFollowedRouteShowsGoingToItsWaypointInTheDarkTextColour)
{
    const std::string folder = MakeScratchFolder("routesteer");
    ASSERT_FALSE(folder.empty());
    std::string keys = kMakeAndFollowARoute;
    // Each shot once the line has stood still.
    const std::string line = " " + std::to_string(kLineLeft) + " " + std::to_string(kLineTop) + " " +
                             std::to_string(kLineRight - kLineLeft) + " " + std::to_string(kLineBottom - kLineTop);
    for (int32_t k = 0; k < kShots; ++k)
        keys += "; idle" + line + "; shot " + folder + "/line" + std::to_string(k) + ".png";
    ASSERT_EQ(WaitProgram(StartProgram({kProgram, "--headless", "--data-dir", folder + "/data", "--keys", keys},
                                       folder + "/run.txt")),
              0);

    // The first line its successor repeats: the page has settled.
    std::vector<uint8_t> settled;
    std::vector<uint8_t> previous = Line(folder + "/line0.png");
    ASSERT_FALSE(previous.empty()) << folder;
    for (int32_t k = 1; k < kShots && settled.empty(); ++k) {
        std::vector<uint8_t> next = Line(folder + "/line" + std::to_string(k) + ".png");
        if (next == previous) settled = next;
        previous = std::move(next);
    }
    ASSERT_FALSE(settled.empty()) << "the Steering pane did not settle; shots in " << folder;

    int32_t dark = 0;
    int32_t white = 0;
    for (const uint8_t p : settled) {
        dark += p == kBlack ? 1 : 0;
        white += p == kWhite ? 1 : 0;
    }
    EXPECT_GT(dark, 150) << folder;
    EXPECT_LT(white, 10) << folder;
    (void)ResourceManager();  // the firmware's colours for the pictures written
    EXPECT_EQ(CompareGoldenPicture("app", "route_steering_going_to", kLineRight - kLineLeft, kLineBottom - kLineTop,
                                   settled.data()),
              "")
        << folder;
    if (!HasFailure()) RemoveScratchFolder(folder);
}

// The road of the same route on the Steering pane: the track runs from lower
// left to upper right through the compass centre, and the lane edges shade
// the map beside the road on both sides alike (the track's red, palette
// index 12): above the road and below it.
TEST(RouteSteering, TheRoadIsShadedAlikeOnBothSides)
{
    const std::string folder = MakeScratchFolder("routeroad");
    ASSERT_FALSE(folder.empty());
    const std::string keys = kMakeAndFollowARoute + "; idle " + std::to_string(kLineLeft) + " " +
                             std::to_string(kLineTop) + " " + std::to_string(kLineRight - kLineLeft) + " " +
                             std::to_string(kLineBottom - kLineTop) + "; shot " + folder + "/road.png";
    ASSERT_EQ(WaitProgram(StartProgram({kProgram, "--headless", "--data-dir", folder + "/data", "--keys", keys},
                                       folder + "/run.txt")),
              0);
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(ReadPng(folder + "/road.png", width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    constexpr uint8_t kTrackRed = 12;
    const auto red = [&](int32_t top, int32_t bottom) {
        int32_t n = 0;
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = 300; x < 580; ++x) n += pixels[static_cast<size_t>(y * 640 + x)] == kTrackRed ? 1 : 0;
        }
        return n;
    };
    const int32_t above = red(100, 190);
    const int32_t below = red(290, 380);
    EXPECT_GT(above, 3000) << folder;
    EXPECT_GT(below, 3000) << folder;
    if (!HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
