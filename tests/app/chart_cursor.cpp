// The cursor on a vector chart in the running unit: a receiver (pty GPS)
// puts the boat just south of the demo set's lateral buoy, the Map Data page
// (from the map page's menu) switches the map to the demo vector charts,
// the keys zoom in and move the cursor onto the buoy, whose name the map's
// pop-up shows; WAYPOINT opens its Object Information page with the
// buoy's attribute lines (the page asks the Database, which asks the
// chart adapter). On both demo sets (second and first format); the
// pictures against reviewed goldens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/resource_manager.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

std::string Sentence(const std::string& body)
{
    uint8_t sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum = uint8_t(sum ^ uint8_t(body[i]));
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return body + tail + "\n";
}

std::string Repeat(const std::string& key, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += "; press " + key;
    return out;
}

// The picture's rows y0..y1 and columns x0..x1 (exclusive ends).
std::vector<uint8_t> Cut(const std::vector<uint8_t>& pixels, int32_t width, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1)
{
    std::vector<uint8_t> out;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) out.push_back(pixels[size_t(y * width + x)]);
    return out;
}

// Runs the unit (a model with a GPS receiver port) with the boat 0.2' south
// of the demo buoy "Red Pile" (50 51.180 N, 1 21.720 W), at rest, and the
// keys: the two start-up notices; once the fix has come, its pop-ups:
// "Position Acquired" over Time Settings (the alarm also goes by itself 5 s
// after the fix, and the one EXIT on the fresh map page then only beeps);
// the map's menu, down to "Map Data..."; "Vector Chart" as the map data
// set; the chart choice list, its first set (the classic demo chart of the
// first format) or its second (the demo charts of the second format). Then
// in to the harbour, the cursor 24 steps north onto the buoy (its search
// done), and WAYPOINT.
int RunCursorOnBuoy(const std::string& folder, bool classic, const std::string& cursorShot,
                    const std::string& infoShot, const std::string& boat = "5050.980,N,00121.720,W",
                    int zoomIns = 19)
{
    const std::string program = folder + "/Chart320";
    if (::symlink(kProgram.c_str(), program.c_str()) != 0) return -1;
    {
        std::ofstream capture(folder + "/buoy.nmea");
        for (int i = 0; i < 4; ++i) {
            const std::string t = "1230" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000";
            capture << Sentence("$GPRMC," + t + ",A," + boat + ",0.00,0.00,150624,,")
                    << Sentence("$GPGGA," + t + "," + boat + ",1,08,0.9,3.000,M,0.0,M,,")
                    << Sentence("$GPVTG,0.000,T,0,M,0.000,N,0.000,K") << Sentence("$GPGSA,A,3,,,,,,,,,,,,,1.5,0.9,1.2");
        }
    }
    tPtyPair pair;
    if (!pair.Start(folder + "/gps", folder + "/peer")) return -2;  // socat is needed
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player = StartGpsPlayer(folder + "/peer", options, folder + "/buoy.nmea");
    if (player <= 0) return -3;
    std::string keys = "idle" + Repeat("EXIT", 2) + "; fix; idle; press EXIT; idle; press EXIT; idle; press MENU; " +
                       "idle" + Repeat("DOWN", 8) +
                       "; press ENTER; idle; press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle" +
                       Repeat("DOWN", 3) + "; press ENTER; idle; " + (classic ? "" : "press DOWN; ") +
                       "press ENTER; idle" + Repeat("EXIT", 3) + "; idle" + Repeat("ZOOMIN", zoomIns) + "; idle" +
                       Repeat("UP", 24) + "; idle; shot " + cursorShot + "; press WAYPOINT; idle; shot " + infoShot;
    const int rc = RunProgram(
        {program, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps", "--keys", keys},
        folder + "/run.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    return rc;
}

// On each demo set the cursor pop-up names the buoy and WAYPOINT opens its
// Object Information page. Second format: the pop-up names the buoy's class
// ("Buoy, lateral...") with its distance; the page lists the buoy and the
// area it lies in, the buoy's attributes below, each named. First format:
// the buoy is one of the named objects of the chart's object directory; the
// pop-up's first line names it ("Red Pile..."), and the page shows it with
// its name as its attribute.
TEST(ChartCursor, CursorNamesTheDemoBuoyAndWaypointOpensItsObjectInformation)
{
    const struct {
        const char* name;
        bool classic;
        int32_t popupWidth, popupHeight;  // of the pop-up's inside from (344, 150)
        const char* popupGolden;
        const char* pageGolden;
    } cases[] = {
        {"second format", false, 182, 44, "chart_cursor_buoy", "chart_object_information"},
        {"first format", true, 138, 21, "chart_cursor_buoy_classic", "chart_object_information_classic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = MakeScratchFolder("chartcursor");
        ASSERT_FALSE(folder.empty());
        const std::string cursorShot = folder + "/cursor.png";
        const std::string infoShot = folder + "/info.png";
        ASSERT_EQ(RunCursorOnBuoy(folder, c.classic, cursorShot, infoShot), 0) << folder;
        (void)ResourceManager();  // the firmware's colours for the pictures written
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ReadPng(cursorShot, width, height, pixels)) << folder;
        ASSERT_EQ(width, 640);
        const std::vector<uint8_t> popup = Cut(pixels, width, 344, 150, 344 + c.popupWidth, 150 + c.popupHeight);
        EXPECT_EQ(CompareGoldenPicture("app", c.popupGolden, c.popupWidth, c.popupHeight, popup.data()), "")
            << folder;
        ASSERT_TRUE(ReadPng(infoShot, width, height, pixels)) << folder;
        EXPECT_EQ(CompareGoldenPicture("app", c.pageGolden, 640, 480, pixels.data()), "") << folder;
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
    }
}

// The cursor on a sounding of the second-format set (the same walk, zoomed
// in to 2 miles where the harbour chart's full sounding grid shows, from a
// boat 0.065' south of it, 50 51.199 N 1 21.632 W): its Object Information
// page lists its depth first among its properties, in the unit's depth
// unit (16.6 m shown as 54.46 feet).
TEST(ChartCursor, ASoundingsObjectInformationShowsItsDepth)
{
    const std::string folder = MakeScratchFolder("chartsounding");
    ASSERT_FALSE(folder.empty());
    const std::string infoShot = folder + "/info.png";
    ASSERT_EQ(RunCursorOnBuoy(folder, false, folder + "/cursor.png", infoShot, "5051.134,N,00121.632,W", 23), 0)
        << folder;
    (void)ResourceManager();  // the firmware's colours for the pictures written
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(infoShot, width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    // The Properties list.
    constexpr int32_t kLeft = 18, kTop = 266, kRight = 622, kBottom = 342;
    const std::vector<uint8_t> properties = Cut(pixels, width, kLeft, kTop, kRight, kBottom);
    EXPECT_EQ(CompareGoldenPicture("app", "chart_object_information_sounding", kRight - kLeft, kBottom - kTop,
                                   properties.data()),
              "")
        << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
