// Go To on a place found on the demo card, with a GPS on a pseudo-terminal
// holding the boat in Copenhagen harbour, heading north (about 6 kn):
//
// A town, a marina and a port chosen in Find (nearest first) and Go To on
// its information page, and Go To Exit on the exit that Highway Exits
// offers: the navigation state the unit keeps (the follower's destination)
// then holds the place's own position and name, as the demo map's tables
// place them (tools/maps/make_demo_maps.py; the towns come from the world
// map's city list).
//
// Going to the town, which lies behind the boat, the boat moves away from
// its destination and has no travel time: on Navigation With Digital Data
// the Closing Speed reads below zero, and the Arrival Time box reads as the
// Travel Time and Total Travel boxes ("99:99"), not as a clock time. Going
// to the marina ahead, Total Travel reads as Travel Time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "position/navigation/nav_route_legs.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/string_text.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Past the start-up notices and, once the first fix has come, its
// "Position Acquired" and the Time Settings page it opens (the alarm may
// have gone by itself: an EXIT too many only beeps on the map).
const std::string kPastTheFirstFix =
    "idle; press EXIT; press EXIT; fix; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; ";

// WAYPOINT, the category's row of Find... (My Waypoints is row 0), Find
// By, Nearest, the first (nearest) row's information, its Go To.
std::string FindNearestAndGoTo(int32_t row)
{
    std::string keys = "press WAYPOINT; idle; ";
    for (int32_t i = 0; i < row; ++i) keys += "press DOWN; ";
    return keys + "press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle; press ENTER; idle; press ENTER; idle";
}

// Runs the unit in folder with the keys, the GPS player feeding
// copenhagen_north.nmea to it on a pseudo-terminal; the program's exit
// status (-1 when the feed could not be started).
int RunWithGps(const std::string& folder, const std::string& keys)
{
    tPtyPair pair;
    if (!pair.Start(folder + "/gps", folder + "/peer")) {
        ADD_FAILURE() << "socat is needed";
        return -1;
    }
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player =
        StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen_north.nmea");
    if (player <= 0) return -1;
    const int code = RunProgram({kProgram, "--headless", "--http", "off", "--ftp", "off", "--data-dir", folder,
                                 "--serial", "1=" + folder + "/gps", "--keys", keys},
                                folder + "/run.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    return code;
}

struct tCase {
    const char* what;
    std::string keys;
    const char* name;
    double latitude, longitude;  // degrees
};

TEST(GoToFoundPlaces, TheDestinationIsThePlacesPositionAndName)
{
    const tCase cases[] = {
        {"town", FindNearestAndGoTo(1), "Copenhagen", 55.0 + 40.0 / 60.0, 12.0 + 35.0 / 60.0},
        {"marina", FindNearestAndGoTo(4), "Tuborg Havn", 55.7270, 12.5850},
        {"port", FindNearestAndGoTo(5), "Copenhagen", 55.690, 12.600},
        // The map menu's fifth row, Highway Exits: the exit ahead chosen,
        // DOWN to the list and ENTER open its information, ENTER on Go To
        // Exit.
        {"highway exit",
         "press MENU; idle; press DOWN; press DOWN; press DOWN; press DOWN; press ENTER; idle; press DOWN; "
         "press ENTER; idle; press ENTER; idle",
         "Exit 47", 56.020, 12.580},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = MakeScratchFolder("go_to_found");
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(RunWithGps(folder, kPastTheFirstFix + c.keys), 0) << folder;

        tDataStore store;
        ASSERT_TRUE(store.StartStore((folder + "/unitsim.dat").c_str()));
        tMemoryStream record;
        ASSERT_EQ(store.ReadRecord(kNavigationStateGroup, 0, record), 0);
        tNavigationState state;
        ReadNavigationState(record, state);
        EXPECT_EQ(state.active, 1) << folder;
        EXPECT_EQ(Text(state.targetName), c.name) << folder;
        // Within a few metres: the map holds its points in whole Mercator
        // units.
        EXPECT_NEAR(state.target.latitude / kDegree, c.latitude, 1e-4) << folder;
        EXPECT_NEAR(state.target.longitude / kDegree, c.longitude, 1e-4) << folder;
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
    }
}

// The value area of a box of Navigation With Digital Data's right column
// (row 0 at the top): its white value field and the unit field beside it.
std::vector<uint8_t> RightValueBox(const std::vector<uint8_t>& pixels, int32_t row)
{
    constexpr int32_t kLeft = 126, kRight = 238, kFirstTop = 27, kHeight = 29, kRowPitch = 60;
    std::vector<uint8_t> box;
    for (int32_t y = kFirstTop + kRowPitch * row; y < kFirstTop + kRowPitch * row + kHeight; ++y) {
        for (int32_t x = kLeft; x < kRight; ++x) box.push_back(pixels[static_cast<size_t>(y * 640 + x)]);
    }
    return box;
}

// The columns of the leftmost glyph in the Closing Speed box's value field
// (left column, row 1): the rows its ink spans, and those the whole value's
// ink spans.
struct tInkRows {
    int32_t glyphTop = 0, glyphBottom = -1, valueTop = 0, valueBottom = -1;
};
tInkRows ClosingSpeedInk(const std::vector<uint8_t>& pixels)
{
    constexpr int32_t kLeft = 6, kRight = 89, kTop = 87, kBottom = 116;
    int32_t first = kRight;
    for (int32_t y = kTop; y < kBottom; ++y) {
        for (int32_t x = kLeft; x < kRight; ++x) {
            if (pixels[static_cast<size_t>(y * 640 + x)] == 0) first = std::min(first, x);
        }
    }
    tInkRows rows{kBottom, kTop - 1, kBottom, kTop - 1};
    for (int32_t y = kTop; y < kBottom; ++y) {
        for (int32_t x = kLeft; x < kRight; ++x) {
            if (pixels[static_cast<size_t>(y * 640 + x)] != 0) continue;
            rows.valueTop = std::min(rows.valueTop, y);
            rows.valueBottom = std::max(rows.valueBottom, y);
            if (x < first + 3) {
                rows.glyphTop = std::min(rows.glyphTop, y);
                rows.glyphBottom = std::max(rows.glyphBottom, y);
            }
        }
    }
    return rows;
}

TEST(GoToFoundPlaces, MovingAwayClosingSpeedIsNegativeAndArrivalHasNoClockTime)
{
    const std::string folder = MakeScratchFolder("go_to_away");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/digital.png";
    // Go To the town, then the page chooser's Navigation tab (left of the
    // map's) and its first page; the shot after the next fix's refresh.
    ASSERT_EQ(RunWithGps(folder, kPastTheFirstFix + FindNearestAndGoTo(1) +
                                     "; press PAGES; idle; press LEFT; press ENTER; fix; fix; shot " + shot),
              0)
        << folder;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(shot, width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    // Rows 3, 4 and 5 of the right column: Travel Time, Arrival Time and
    // Total Travel, all without a unit.
    const std::vector<uint8_t> travel = RightValueBox(pixels, 3);
    EXPECT_EQ(RightValueBox(pixels, 4), travel) << "Arrival Time differs from Travel Time: " << shot;
    EXPECT_EQ(RightValueBox(pixels, 5), travel) << "Total Travel differs from Travel Time: " << shot;
    // The travel box shows a text (ink of colour 0), not an empty field.
    int32_t ink = 0;
    for (const uint8_t p : travel) ink += p == 0 ? 1 : 0;
    EXPECT_GT(ink, 100) << shot;
    // The closing speed's text starts with a minus: a short bar in the
    // middle of the digits' height, where a digit spans all of it.
    const tInkRows closing = ClosingSpeedInk(pixels);
    EXPECT_GE(closing.valueBottom - closing.valueTop, 10) << shot;
    EXPECT_LE(closing.glyphBottom - closing.glyphTop, 4) << shot;
    EXPECT_GT(closing.glyphTop, closing.valueTop + 3) << shot;
    EXPECT_LT(closing.glyphBottom, closing.valueBottom - 3) << shot;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// Going to the marina ahead of the boat (one leg, no route after it), the
// time to the route's end is the time to the waypoint: Total Travel reads as
// Travel Time. The route distance the total is made of comes from the fix
// before, so a shot may catch the two a minute apart: one of three shots
// has them alike.
TEST(GoToFoundPlaces, OnOneLegTotalTravelIsTheTravelTime)
{
    const std::string folder = MakeScratchFolder("go_to_ahead");
    ASSERT_FALSE(folder.empty());
    constexpr int32_t kShots = 3;
    std::string keys = kPastTheFirstFix + FindNearestAndGoTo(4) + "; press PAGES; idle; press LEFT; press ENTER; fix";
    for (int32_t k = 0; k < kShots; ++k) {
        keys += "; idle 126 207 112 149; shot " + folder + "/digital" + std::to_string(k) + ".png";
    }
    ASSERT_EQ(RunWithGps(folder, keys), 0) << folder;
    int32_t alike = 0;
    for (int32_t k = 0; k < kShots; ++k) {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ReadPng(folder + "/digital" + std::to_string(k) + ".png", width, height, pixels)) << folder;
        ASSERT_EQ(width, 640);
        // Rows 3 and 5 of the right column: Travel Time and Total Travel.
        alike += RightValueBox(pixels, 5) == RightValueBox(pixels, 3) ? 1 : 0;
    }
    EXPECT_GT(alike, 0) << "Total Travel differs from Travel Time in every shot: " << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
