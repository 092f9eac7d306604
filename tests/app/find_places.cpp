// On a fresh unit with the demo card, WAYPOINT opens "Find...", the towns
// of the "Cities" category open Find By, and Nearest lists the towns nearest
// the present position, found through the maps' sorted search indexes: the
// list fills with rows of names, distances and bearings instead of the
// "No items found" message; the list's help pop-up leaves its column
// headings readable. My Waypoints, from a main menu the user stored with it,
// opens Find By over the user's waypoints. "Go To Waypoint" in the
// information of a name found by Find By Name returns to the map. The demo
// card's ports, marinas, highway exits and tide and current stations are
// categories of Find, and a marina's information shows its title, second
// text and category. A found tide or current station opens its tide or
// current page, as the map cursor on it does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "foundation/map_coordinates.h"
#include "graphics/resource_manager.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/stored_menu.h"
#include "userdata/data_store.h"

namespace {

constexpr uint8_t kTextColour = 0;
// The result rows of Find By Nearest: 25 pixels each, below the heading
// row; the name column's text.
constexpr int32_t kFirstRowTop = 125;
constexpr int32_t kRowHeight = 25;
constexpr int32_t kRows = 12;
constexpr int32_t kNameLeft = 50;
constexpr int32_t kNameRight = 380;

// The colours of the find pages' title bar and of a help pop-up's box.
constexpr uint8_t kTitleBarColour = 1;
constexpr uint8_t kHelpBoxColour = 14;

// How many pixels of a rectangle (right and bottom exclusive) have colour.
int32_t CountColour(const std::vector<uint8_t>& pixels, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    uint8_t colour)
{
    int32_t n = 0;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) n += pixels[static_cast<size_t>(y * 640 + x)] == colour;
    }
    return n;
}

// How many of the rows carry text in the name column.
int32_t RowsWithText(const std::vector<uint8_t>& pixels)
{
    int32_t rows = 0;
    for (int32_t r = 0; r < kRows; ++r) {
        const int32_t top = kFirstRowTop + r * kRowHeight;
        rows += CountColour(pixels, kNameLeft, top, kNameRight, top + kRowHeight, kTextColour) >= 30;
    }
    return rows;
}

// Past the start-up pop-ups, WAYPOINT, the "Cities" row, its "Towns"
// subcategory: Find By.
const std::string kFindTowns =
    "idle; press EXIT; press EXIT; idle; press WAYPOINT; idle; press DOWN; press RIGHT; press ENTER; idle; ";

// The pixels of a screenshot of the unit; false when it is not one.
bool ShotPixels(const std::string& file, std::vector<uint8_t>& pixels)
{
    int32_t width = 0;
    int32_t height = 0;
    return ReadPng(file, width, height, pixels) && width == 640 && height == 480;
}

// The rectangle [left, right) x [top, bottom) of a screenshot's pixels.
std::vector<uint8_t> Cut(const std::vector<uint8_t>& pixels, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    std::vector<uint8_t> region;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) region.push_back(pixels[static_cast<size_t>(y * 640 + x)]);
    }
    return region;
}

TEST(FindPlaces, NearestTownsOfTheDemoCardFillTheList)
{
    const std::string folder = MakeScratchFolder("find_places");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/nearest.png";
    // Past the start-up pop-ups; WAYPOINT, the "Cities" row, its "Towns"
    // subcategory, Find By, Nearest once the list is filled; EXIT, which
    // also closes the list's help pop-up when it has come by then (three
    // seconds without a key): the list looks the same either way.
    const std::string keys = kFindTowns + "press DOWN; press ENTER; idle; press EXIT; idle; shot " + shot;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ShotPixels(shot, pixels));
    EXPECT_GE(RowsWithText(pixels), 10);
    RemoveScratchFolder(folder);
}

TEST(FindPlaces, TheNearestListsHelpLeavesTheHeadingsReadable)
{
    const std::string folder = MakeScratchFolder("nearest_help");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/help.png";
    // The help pop-up comes after three seconds without a key, and stays
    // until the next key: the wait is that time.
    const std::string keys = kFindTowns + "press DOWN; press ENTER; idle; wait 4000; idle; shot " + shot;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ShotPixels(shot, pixels));
    EXPECT_GE(RowsWithText(pixels), 10);
    // The help is up, and none of it lies on the heading row (Name,
    // Distance, Bearing) above the first result row.
    EXPECT_GT(CountColour(pixels, 0, 0, 640, 480, kHelpBoxColour), 1000);
    EXPECT_EQ(CountColour(pixels, 18, kFirstRowTop - kRowHeight, 620, kFirstRowTop, kHelpBoxColour), 0);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

TEST(FindPlaces, GoToFromAFoundNamesInformationReturnsToTheMap)
{
    const std::string folder = MakeScratchFolder("find_name_go_to");
    ASSERT_FALSE(folder.empty());
    const std::string info = folder + "/info.png", after = folder + "/after.png";
    // "Cities", Find By, Name; ENTER moves from the name to the list,
    // ENTER on the list opens the first town's information; ENTER on its
    // "Go To Waypoint".
    const std::string keys = kFindTowns + "press ENTER; idle; press ENTER; idle; press ENTER; idle; shot " + info +
                             "; press ENTER; idle; shot " + after;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    for (const std::string& file : {info, after}) {
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ShotPixels(file, pixels)) << file;
        // A page's title bar runs across the top; the map has none.
        const int32_t bar = CountColour(pixels, 0, 4, 640, 12, kTitleBarColour);
        if (file == info) EXPECT_GT(bar, 8 * 400) << file;
        else EXPECT_LT(bar, 8 * 100) << file;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// How many 25-pixel text lines from top down to the bottom carry ink in
// the columns left to right.
int32_t InkedLines(const std::vector<uint8_t>& pixels, int32_t left, int32_t right, int32_t top, int32_t lines)
{
    int32_t n = 0;
    for (int32_t k = 0; k < lines; ++k) {
        n += CountColour(pixels, left, top + 25 * k, right, top + 25 * (k + 1), kTextColour) >= 300;
    }
    return n;
}

TEST(FindPlaces, TheDemoCardsHarboursAndExitsAreFoundWithTheirTexts)
{
    const std::string folder = MakeScratchFolder("find_marina");
    ASSERT_FALSE(folder.empty());
    const std::string find = folder + "/find.png", info = folder + "/info.png";
    // Find...: My Waypoints (selected), then Cities, Current stations,
    // Highway exits, Marinas, Ports and Tide stations in black. Marinas,
    // Find By, Name; ENTER moves to the list, DOWN to "Køge Marina", ENTER
    // opens its information.
    const std::string keys = "idle; press EXIT; press EXIT; idle; press WAYPOINT; idle; shot " + find +
                             "; press DOWN; press DOWN; press DOWN; press DOWN; press RIGHT; press ENTER; idle; "
                             "press ENTER; idle; press ENTER; idle; press DOWN; idle; press ENTER; idle; shot " + info;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ShotPixels(find, pixels));
    EXPECT_EQ(InkedLines(pixels, 25, 300, 61, 8), 6);
    // Name, "(Marina 700 berths)", "Yacht harbour", the position's two
    // lines, distance, bearing, "Marinas", "Harbour services".
    ASSERT_TRUE(ShotPixels(info, pixels));
    EXPECT_EQ(InkedLines(pixels, 10, 395, 30, 17), 9);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

TEST(FindPlaces, AFoundStationOpensItsTideOrCurrentPage)
{
    // From Find By: Nearest, ENTER on the first (nearest) row; or Name,
    // ENTER from the name to the list, ENTER on the first name. Without a
    // fix the unit stands far from the demo stations: "Boston" is both
    // the nearest tide station and the first by name.
    const std::string nearest = "press DOWN; press ENTER; idle; press ENTER; idle; ";
    const std::string byName = "press ENTER; idle; press ENTER; idle; press ENTER; idle; ";
    struct tCase {
        const char* what;
        int32_t row;  // the category's row in Find... (My Waypoints is row 0)
        std::string find;
        const char* golden;
    };
    const tCase cases[] = {
        {"tide station, nearest", 6, nearest, "find_tide_station_title"},
        {"tide station, by name", 6, byName, "find_tide_station_title"},
        {"current station, nearest", 2, nearest, "find_current_station_title"},
    };
    (void)ResourceManager();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = MakeScratchFolder("find_station");
        ASSERT_FALSE(folder.empty());
        const std::string shot = folder + "/station.png";
        std::string keys = "idle; press EXIT; press EXIT; idle; press WAYPOINT; idle; ";
        for (int32_t i = 0; i < c.row; ++i) keys += "press DOWN; ";
        keys += "press RIGHT; press ENTER; idle; " + c.find + "shot " + shot;
        ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ShotPixels(shot, pixels)) << folder;
        // The station page is 464 pixels wide; its title bar holds the
        // station's name (what lies below follows the clock).
        constexpr int32_t kPageWidth = 464, kTitleHeight = 25;
        const std::vector<uint8_t> title = Cut(pixels, 0, 0, kPageWidth, kTitleHeight);
        EXPECT_EQ(CompareGoldenPictureOutside("app", c.golden, 0, 0, kPageWidth, kTitleHeight, title.data(), {}), "")
            << folder;
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
    }
}

// With a live GPS on a pseudo-terminal putting the boat in the demo chart
// area (south of the Isle of Wight), Nearest lists that area's tide and
// current stations and its ports first, nearest first, before the far ones
// (Boston, Pollock Rip, the Danish ports): the demo card's station library
// carries them. The first four rows (names, distances, bearings) are
// compared with reviewed goldens.
TEST(FindPlaces, InTheChartAreaNearestListsThatAreasStationsAndPortsFirst)
{
    if (!PathExists("/usr/bin/socat") && !PathExists("/bin/socat")) GTEST_SKIP() << "socat needed";
    struct tCase {
        const char* what;
        int32_t row;  // the category's row in Find... (My Waypoints is row 0)
        const char* golden;
    };
    const tCase cases[] = {
        {"tide stations", 6, "find_nearest_chart_area_tide_stations"},
        {"current stations", 2, "find_nearest_chart_area_current_stations"},
        {"ports", 5, "find_nearest_chart_area_ports"},
    };
    (void)ResourceManager();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = MakeScratchFolder("find_chart_area");
        ASSERT_FALSE(folder.empty());
        const std::string shot = folder + "/nearest.png";
        // Once the fix has come, the start-up notices, the time settings and
        // "Position Acquired" closed; WAYPOINT, the category, Find By,
        // Nearest.
        std::string keys = "fix; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; "
                           "press WAYPOINT; idle; ";
        for (int32_t i = 0; i < c.row; ++i) keys += "press DOWN; ";
        keys += "press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle; press EXIT; idle; shot " + shot;
        {
            tPtyPair pair;
            ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer"));
            tGpsPlayerOptions options;
            options.rate = 1.0;
            options.start = "2026-06-21T12:00:00";
            options.zda = true;
            const pid_t player =
                StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/solent.nmea");
            ASSERT_GT(player, 0);
            EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder + "/data", "--http", "off", "--ftp",
                                  "off", "--serial", "1=" + folder + "/gps", "--keys", keys},
                                 folder + "/run.txt"),
                      0);
            (void)::kill(player, SIGTERM);
            (void)WaitProgram(player, 5000);
        }
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ShotPixels(shot, pixels)) << folder;
        constexpr int32_t kLeft = 16, kRight = 624, kBottom = kFirstRowTop + 4 * kRowHeight;
        const std::vector<uint8_t> rows = Cut(pixels, kLeft, kFirstRowTop, kRight, kBottom);
        EXPECT_EQ(CompareGoldenPictureOutside("app", c.golden, kLeft, kFirstRowTop, kRight - kLeft,
                                              kBottom - kFirstRowTop, rows.data(), {}),
                  "")
            << folder;
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
    }
}

TEST(FindPlaces, MyWaypointsFromAStoredMenuOpensFindByOverTheUsersWaypoints)
{
    const std::string folder = MakeScratchFolder("my_waypoints");
    ASSERT_FALSE(folder.empty());
    // Item 2043 is in no factory menu: the user's main menu holds it first.
    ASSERT_TRUE(WriteStoredMenus(folder, {{1, {2043}}}));
    {
        tDataStore store;
        ASSERT_TRUE(store.StartStore((folder + "/unitsim.dat").c_str()));
        constexpr double kDegree = 3.14159265358979323846 / 180.0;
        const char* names[] = {"HARBOUR", "ANCHORAGE", "MARINA"};
        for (int32_t i = 0; i < 3; ++i) {
            tWaypointRecord waypoint;
            waypoint.name = tString(names[i]);
            waypoint.position = LatLonToMercator(tLatLon{(42.35 + 0.01 * i) * kDegree, -71.0 * kDegree});
            int16_t slot = 0;
            ASSERT_EQ(store.AddWaypoint(waypoint, slot), 0);
        }
        ASSERT_EQ(store.CommitAll(), 0);
    }
    // The menu item, then Name: the waypoints in alphabetical order.
    const std::string findBy = folder + "/find_by.png", byName = folder + "/by_name.png";
    const std::string keys = "idle; press EXIT; press EXIT; idle; press MENU; idle; press MENU; idle; press ENTER; "
                             "idle; shot " + findBy + "; press ENTER; idle; shot " + byName;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    (void)ResourceManager();
    struct tCut {
        const char* golden;
        std::string shot;
        int32_t left, top, right, bottom;  // right and bottom exclusive
        tPictureRect skip;                 // the map showing between Find By's buttons
    };
    // Find By's two buttons; the name list (below the name being entered).
    const tCut cuts[] = {{"my_waypoints_find_by", findBy, 208, 168, 432, 312, kScreenBoatMark},
                         {"my_waypoints_by_name", byName, 16, 112, 624, 464, {}}};
    for (const tCut& c : cuts) {
        SCOPED_TRACE(c.golden);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ShotPixels(c.shot, pixels)) << folder;
        const std::vector<uint8_t> region = Cut(pixels, c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(CompareGoldenPictureOutside("app", c.golden, c.left, c.top, c.right - c.left, c.bottom - c.top,
                                              region.data(), c.skip),
                  "")
            << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
