// The street and exit finders on the running unit with the demo card and a
// GPS on a pseudo-terminal holding the boat in Copenhagen (55.680 N
// 12.570 E, course north). Highway Exits opens Find Exit on the card's
// "Coast Highway": the exits at Koege, Copenhagen and Helsingoer in highway
// order, the next one ahead (Helsingoer, north of the boat's nearest exit)
// chosen; DOWN and ENTER open its information page. Find Streets with the first
// street chosen through Find By Name ("Church Street", the first of the
// card's streets) finds it in Koege, and ENTER on the row shows the map
// with the cursor on the street's first point (55 27.3 N 12 10.5 E).
//
// The map cursor on a highway exit of the demo card: with the boat in the
// Sound east of the Helsingoer exit (56 01.200 N 12 39.000 E) and the map
// at 80 mi, the cursor goes west onto the exit mark on the coast highway's
// road: the callout names the exit and shows its one service (lodging) as
// the service picture in a row below the text, and WAYPOINT opens the
// exit's information page with that service listed.
//
// Go To Exit from the same place: the exit lies due west of the boat, which
// lies still heading north, so the Steering pane's road runs across the
// compass from east to west; the lane edges shade the water above and below
// the road and leave the road itself clear.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "graphics/palette_bitmap.h"
#include "plotter/pages/exit_service_icons.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

uint8_t At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
{
    return pixels[static_cast<size_t>(y * kWidth + x)];
}

// Pixels of colour in the band of rows y0..y1 between x0 and x1.
int32_t Count(const std::vector<uint8_t>& pixels, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t colour)
{
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) n += At(pixels, x, y) == colour;
    }
    return n;
}

bool Shot(const std::string& path, std::vector<uint8_t>& pixels)
{
    int32_t width = 0;
    int32_t height = 0;
    return ReadPng(path, width, height, pixels) && width == kWidth && height == kHeight;
}

// Runs the unit, as a model with a GPS receiver port, in folder with the
// key script, the GPS player feeding the capture (tests/app/data) to it on
// a pseudo-terminal; the program's exit status, -1 when the pseudo-terminal
// or the player could not be started.
int RunWithGps(const std::string& folder, const std::string& capture, const std::string& keys)
{
    const std::string program = folder + "/Chart320";
    if (::symlink(kProgram.c_str(), program.c_str()) != 0) return -1;
    tPtyPair pair;
    if (!pair.Start(folder + "/gps", folder + "/peer")) {
        ADD_FAILURE() << "socat is missing";
        return -1;
    }
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player = StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/" + capture);
    if (player <= 0) return -1;
    const int rc = RunProgram({program, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps",
                               "--keys", keys},
                              folder + "/run.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    return rc;
}

TEST(StreetExitFinders, FindExitAndFindStreetsWithALiveGps)
{
    const std::string folder = MakeScratchFolder("street_exit");
    ASSERT_FALSE(folder.empty());

    const std::string exits = folder + "/find_exit.png";
    const std::string exitInfo = folder + "/exit_info.png";
    const std::string streets = folder + "/streets_found.png";
    const std::string map = folder + "/map.png";
    // Past the start-up pop-ups and the first fix's "Position Acquired"
    // (gone by itself 5 s after the fix; the one EXIT on the fresh map then
    // only beeps); the map menu's fifth row is Highway Exits (after Find
    // Address), its third Find Streets.
    const std::string keys =
        "idle; press EXIT; press EXIT; fix; idle; press EXIT; idle; press MENU; idle; press DOWN; press DOWN; "
        "press DOWN; press DOWN; press ENTER; idle; shot " + exits +
        "; press DOWN; press ENTER; idle; shot " + exitInfo +
        "; press EXIT; press EXIT; press EXIT; press EXIT; idle; press MENU; idle; press DOWN; press DOWN; "
        "press ENTER; idle; press ENTER; idle; press ENTER; idle; press ENTER; idle; press DOWN; press DOWN; "
        "press DOWN; press ENTER; idle; shot " + streets + "; press ENTER; idle; shot " + map;
    ASSERT_EQ(RunWithGps(folder, "copenhagen.nmea", keys), 0);

    std::vector<uint8_t> pixels;
    // Find Exit: three rows in the white list, the third (Helsingoer)
    // selected; the rows before it are not.
    ASSERT_TRUE(Shot(exits, pixels));
    const uint8_t listWhite = At(pixels, 300, 300);
    const uint8_t selection = At(pixels, 500, 194);
    EXPECT_NE(selection, listWhite);
    EXPECT_GT(Count(pixels, 400, 600, 186, 202, selection), 2500);
    EXPECT_EQ(Count(pixels, 400, 600, 137, 177, selection), 0);
    EXPECT_GT(Count(pixels, 30, 300, 137, 177, listWhite), 5000);

    // Its information page: the Services list holds one row (Lodging),
    // its first row selected, the rest of the list white.
    ASSERT_TRUE(Shot(exitInfo, pixels));
    const uint8_t row = At(pixels, 500, 248);
    EXPECT_NE(row, listWhite);
    EXPECT_GT(Count(pixels, 400, 600, 240, 256, row), 2500);
    EXPECT_GT(Count(pixels, 30, 600, 270, 440, listWhite), 25000);

    // Streets Found: one row, selected in the active colour.
    ASSERT_TRUE(Shot(streets, pixels));
    const uint8_t active = At(pixels, 600, 47);
    EXPECT_NE(active, At(pixels, 300, 200));
    EXPECT_GT(Count(pixels, 500, 600, 38, 56, active), 1500);
    EXPECT_EQ(Count(pixels, 30, 600, 70, 440, active), 0);

    // The map with the cursor at the centre: the dashed cross through
    // (325, 267) in one colour, well apart from the map's fill.
    ASSERT_TRUE(Shot(map, pixels));
    uint8_t line = 0;
    for (int32_t y = 40; y < 440; ++y) {
        if (At(pixels, 325, y) != At(pixels, 200, 100)) {
            line = At(pixels, 325, y);
            break;
        }
    }
    EXPECT_GT(Count(pixels, 325, 325, 30, 440, line), 150);
    EXPECT_GT(Count(pixels, 10, 630, 267, 267, line), 250);
    EXPECT_LT(Count(pixels, 200, 200, 30, 440, line), 5);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

struct tFound {
    int32_t x = 0;
    int32_t y = 0;
};

// Every place where the picture lies whole on the screen (its colour 255 is
// not drawn, so any pixel matches there).
std::vector<tFound> FindPicture(const std::vector<uint8_t>& pixels, const tPaletteBitmap& picture)
{
    std::vector<tFound> out;
    for (int32_t y = 0; y + picture.height <= kHeight; ++y) {
        for (int32_t x = 0; x + picture.width <= kWidth; ++x) {
            bool same = true;
            for (int32_t py = 0; py < picture.height && same; ++py) {
                for (int32_t px = 0; px < picture.width && same; ++px) {
                    const uint8_t want = picture.Data()[py * picture.width + px];
                    same = want == 255 || At(pixels, x + px, y + py) == want;
                }
            }
            if (same) out.push_back({x, y});
        }
    }
    return out;
}

TEST(StreetExitFinders, TheMapCursorOnADemoExitShowsItsServicesAndWaypointOpensIt)
{
    const std::string folder = MakeScratchFolder("map_exit_cursor");
    ASSERT_FALSE(folder.empty());

    const std::string callout = folder + "/exit_callout.png";
    const std::string page = folder + "/exit_page.png";
    // Past the start-up pop-ups and the first-fix alarm (gone by itself 5 s
    // after the fix; the one EXIT on the fresh map then only beeps); eleven
    // steps in from 3000 mi to 80 mi, then fifteen steps west onto the exit,
    // the cursor's search done.
    std::string keys = "idle; press EXIT; press EXIT; fix; idle; press EXIT; idle";
    for (int i = 0; i < 11; ++i) keys += "; press ZIN";
    keys += "; idle";
    for (int i = 0; i < 15; ++i) keys += "; press LEFT";
    keys += "; idle; shot " + callout + "; press WAYPOINT; idle; shot " + page;
    ASSERT_EQ(RunWithGps(folder, "helsingor_exit.nmea", keys), 0);

    std::vector<uint8_t> pixels;
    ASSERT_TRUE(Shot(callout, pixels));
    // The exit's only service group is lodging: its picture once, no other
    // service's, up and right of the screen's centre where the cursor is.
    struct tCase {
        uint32_t category;
        size_t count;
    };
    const tCase cases[] = {{kServiceLodging, 1}, {kServiceFood, 0}, {kServiceFuel, 0}, {kServiceRepairs, 0}};
    for (const tCase& c : cases) {
        tPaletteBitmap picture;
        ASSERT_TRUE(ServiceIcon(c.category, picture));
        const std::vector<tFound> found = FindPicture(pixels, picture);
        ASSERT_EQ(found.size(), c.count) << "category " << c.category;
        for (const tFound& f : found) {
            EXPECT_GT(f.x, 300) << "category " << c.category;
            EXPECT_LT(f.x, 400) << "category " << c.category;
            EXPECT_GT(f.y, 150) << "category " << c.category;
            EXPECT_LT(f.y, 240) << "category " << c.category;
            // Inside the callout: its fill around the picture.
            const uint8_t fill = At(pixels, f.x - 2, f.y + kServiceIconSize / 2);
            EXPECT_EQ(At(pixels, f.x + kServiceIconSize + 1, f.y + kServiceIconSize / 2), fill);
            EXPECT_EQ(At(pixels, f.x + kServiceIconSize / 2, f.y - 2), fill);
        }
    }

    // WAYPOINT on the exit: its information page, the Services list holding
    // one row (lodging), selected, the rest of the list white.
    ASSERT_TRUE(Shot(page, pixels));
    const uint8_t listWhite = At(pixels, 300, 400);
    const uint8_t row = At(pixels, 500, 248);
    EXPECT_NE(row, listWhite);
    EXPECT_GT(Count(pixels, 400, 600, 240, 256, row), 2500);
    EXPECT_GT(Count(pixels, 30, 600, 270, 440, listWhite), 25000);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

TEST(StreetExitFinders, GoToAnExitDueWestShowsItsRoadAcrossTheSteeringPane)
{
    const std::string folder = MakeScratchFolder("exit_steering");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/steering.png";
    // Highway Exits, the exit chosen (Helsingoer), Go To Exit; then
    // Navigation With Digital Data from the page chooser.
    const std::string keys =
        "idle; press EXIT; press EXIT; fix; idle; press EXIT; idle; press MENU; idle; press DOWN; press DOWN; "
        "press DOWN; press DOWN; press ENTER; idle; press DOWN; press ENTER; idle; press ENTER; idle; "
        "press PAGES; idle; press LEFT; press ENTER; idle; shot " + shot;
    ASSERT_EQ(RunWithGps(folder, "helsingor_exit.nmea", keys), 0);

    std::vector<uint8_t> pixels;
    ASSERT_TRUE(Shot(shot, pixels));
    // The compass centre at (439, 241); the lane edges a quarter of the
    // lane's width (71 pixels) above and below it. Beside the track line
    // the road is clear of the shade; beyond the edges the shade covers the
    // water.
    constexpr uint8_t kTrackRed = 12;
    EXPECT_EQ(Count(pixels, 360, 520, 185, 232, kTrackRed), 0) << folder;
    EXPECT_EQ(Count(pixels, 360, 520, 250, 300, kTrackRed), 0) << folder;
    EXPECT_EQ(Count(pixels, 400, 480, 120, 160, kTrackRed), 81 * 41) << folder;
    EXPECT_EQ(Count(pixels, 400, 480, 322, 345, kTrackRed), 81 * 24) << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
