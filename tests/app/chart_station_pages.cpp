// The demo chart set's tide and current stations on the running unit: with
// a GPS on a pseudo-terminal putting the boat 380 m west of a station, the
// vector charts chosen on the Map Data page (the map page's menu), zoomed
// in, the cursor moved onto the station names it, and WAYPOINT opens the
// tide or current station page, whose day the chart's tables answer
// (DataSearch requests 69 and 72). The page is compared with a reviewed
// golden picture, the columns of the running clock's marker masked.
// UNITSIM_UPDATE_GOLDEN=1 writes the goldens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

struct tRegion {
    int32_t x0, y0, x1, y1;  // inclusive
};

std::string Repeat(const std::string& step, int32_t n)
{
    std::string out;
    for (int32_t i = 0; i < n; ++i) out += step;
    return out;
}

// Start-up notices closed, and "Position Acquired" once the fix has come
// (that alarm also goes by itself 5 s after the fix; the one EXIT on the
// fresh map page then only beeps); the map page's menu, "Map Data..." (its
// eighth entry); "Vector Chart" as the map data set; the chart list opened
// and its second entry, "Solent Demo Charts", chosen; back to the map.
const std::string kChooseCharts = "idle; press EXIT; press EXIT; fix; idle; press EXIT; idle; press MENU; idle; " +
                                  Repeat("press DOWN; ", 8) +
                                  "press ENTER; idle; press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle; " +
                                  Repeat("press DOWN; ", 3) +
                                  "press ENTER; idle; press DOWN; press ENTER; idle; press EXIT; press EXIT; "
                                  "press EXIT; idle; ";
// Zoomed in to 4 miles, the cursor 33 pixels east (about 380 m) onto the
// station once the map is drawn, then WAYPOINT once the cursor's search is
// done.
const std::string kOntoStation =
    Repeat("press ZIN; ", 21) + "idle; " + Repeat("press RIGHT; ", 33) + "idle; press WAYPOINT; idle";

// The same walk waiting for the unit instead of for set times: once the
// fix has come and each pop-up has gone, and after each step, the unit is
// idle; the page is waited for by its texts below the graph (the graph's
// clock marker moves on).
const std::string kChooseChartsIdle =
    "fix; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; press MENU; idle; " + Repeat("press DOWN; ", 8) +
    "press ENTER; idle; press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle; " + Repeat("press DOWN; ", 3) +
    "press ENTER; idle; press DOWN; press ENTER; idle; press EXIT; press EXIT; press EXIT; idle; ";
const std::string kOntoStationIdle =
    Repeat("press ZIN; ", 21) + "idle; " + Repeat("press RIGHT; ", 33) + "idle; press WAYPOINT; idle 0 150 464 270";

// Runs the unit with the capture played from the start time (by default
// noon universal time) and the key script (by default onto the station and
// into its page), and returns the page's region (masked) of the
// screenshot; empty on failure.
std::vector<uint8_t> PageShot(const std::string& capture, const tRegion& page, const std::vector<tRegion>& masks,
                              const std::string& keys = kChooseCharts + kOntoStation,
                              const std::string& start = "2026-06-21T12:00:00")
{
    const std::string folder = MakeScratchFolder("chartstation");
    if (folder.empty()) return {};
    std::vector<uint8_t> region;
    {
        tPtyPair pair;
        if (pair.Start(folder + "/gps", folder + "/peer")) {
            tGpsPlayerOptions options;
            options.rate = 1.0;
            options.start = start;
            options.zda = true;
            const pid_t player =
                StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/" + capture);
            if (player > 0) {
                const std::string shot = folder + "/shot.png";
                (void)RunProgram({kProgram, "--headless", "--data-dir", folder + "/data", "--serial",
                                  "1=" + folder + "/gps", "--keys", keys + "; shot " + shot},
                                 folder + "/said.txt");
                (void)::kill(player, SIGTERM);
                (void)WaitProgram(player, 5000);
                int32_t w = 0, h = 0;
                std::vector<uint8_t> pixels;
                if (ReadPng(shot, w, h, pixels) && w == 640 && h == 480) {
                    for (int32_t y = page.y0; y <= page.y1; ++y) {
                        for (int32_t x = page.x0; x <= page.x1; ++x) {
                            bool masked = false;
                            for (const tRegion& m : masks) masked |= x >= m.x0 && x <= m.x1 && y >= m.y0 && y <= m.y1;
                            region.push_back(masked ? 0 : pixels[size_t(y * 640 + x)]);
                        }
                    }
                }
            }
        }
    }
    RemoveScratchFolder(folder);
    return region;
}

// The page against its golden by colour: from run to run the unit may
// paint one colour from another palette slot (the shaded copies of the
// transparent page), so the slots are compared through the firmware's
// palette. Empty when every pixel's colour agrees.
std::string CompareByColour(const std::string& name, const std::vector<uint8_t>& shot)
{
    const std::string message = CompareGoldenPicture("app", name, 464, 480, shot.data());
    if (message.empty()) return message;
    std::vector<uint8_t> golden;
    int32_t w = 0, h = 0;
    if (!ReadPng(UNITSIM_SOURCE_DIR "/tests/app/golden/" + name + ".png", w, h, golden) || w != 464 || h != 480 ||
        golden.size() != shot.size()) {
        return message;
    }
    size_t differ = 0;
    for (size_t i = 0; i < golden.size(); ++i) {
        uint8_t r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
        (void)PaletteGetEntry(shot[i], r1, g1, b1);
        (void)PaletteGetEntry(golden[i], r2, g2, b2);
        differ += r1 != r2 || g1 != g2 || b1 != b2 ? 1 : 0;
    }
    return differ == 0 ? std::string() : message;
}

class ChartStationPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PathExists("/usr/bin/socat") && !PathExists("/bin/socat")) GTEST_SKIP() << "socat needed";
        (void)ResourceManager();  // the firmware's colours for the pictures written
    }
};

TEST_F(ChartStationPages, TheCursorOnTheDemoTideStationOpensItsChartDay)
{
    // The page (464 pixels wide); the time marker's columns masked.
    const tRegion page{0, 0, 463, 479};
    const std::vector<uint8_t> shot = PageShot("northwood_quay.nmea", page, {{186, 40, 204, 125}});
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(CompareByColour("chart_tide_station_page", shot), "");
}

// The current station's day is the same page whatever time of the day it
// is opened at: slack before flood at 0:41 and 12:57, the maximum flood at
// 4:06, as the chart's constants give them, listed from 0:00 (opened at
// noon the times stood 12 hours late, at 6:00 six). The columns of both
// clock markers are masked.
TEST_F(ChartStationPages, TheCursorOnTheDemoCurrentStationOpensItsChartDay)
{
    const tRegion page{0, 0, 463, 479};
    const std::vector<tRegion> markers{{170, 30, 195, 115}, {250, 30, 280, 115}};
    for (const char* start : {"2026-06-21T12:00:00", "2026-06-21T06:00:00"}) {
        SCOPED_TRACE(start);
        const std::vector<uint8_t> shot =
            PageShot("mid_channel.nmea", page, markers, kChooseChartsIdle + kOntoStationIdle, start);
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(CompareByColour("chart_current_station_page", shot), "");
    }
}

// The demo set's four-constituent tide stations, one of each kind of record
// (0x80 fixed layout, 0x90 varying layout with the M2 amplitude by month
// and the mean level by the age of the tide, 0x20 varying layout): the
// cursor moved onto each names it and WAYPOINT opens its tide day, which the
// four-constituent predictor answers from the chart's constants.
TEST_F(ChartStationPages, TheCursorOnTheDemoFourConstituentStationsOpensTheirChartDays)
{
    const tRegion page{0, 0, 463, 479};
    const struct {
        const char* capture;
        const char* golden;
    } cases[] = {
        {"yarmouth_roads.nmea", "chart_four_tide_fixed_page"},
        {"spithead.nmea", "chart_four_tide_varying_page"},
        {"lepe.nmea", "chart_four_tide_varying20_page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        const std::vector<uint8_t> shot =
            PageShot(c.capture, page, {{186, 40, 204, 125}}, kChooseChartsIdle + kOntoStationIdle);
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(CompareByColour(c.golden, shot), "");
    }
}

// The demo set's secondary current station (its times and speeds from the
// Mid Channel stream's by its differences and ratios) and its tidal-stream
// table (13 hourly rates around high water at the fixed-layout
// four-constituent port, mixed between springs and neaps by the moon's
// phase): each one's current day.
TEST_F(ChartStationPages, TheCursorOnTheDemoSecondaryCurrentAndTidalStreamOpensTheirChartDays)
{
    const tRegion page{0, 0, 463, 479};
    const struct {
        const char* capture;
        const char* golden;
    } cases[] = {
        {"hurst_narrows.nmea", "chart_secondary_current_page"},
        {"ryde_sands.nmea", "chart_tidal_stream_page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        const std::vector<uint8_t> shot =
            PageShot(c.capture, page, {{170, 30, 195, 115}, {250, 30, 280, 115}}, kChooseChartsIdle + kOntoStationIdle);
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(CompareByColour(c.golden, shot), "");
    }
}

// The boat 33 pixels west of where the demo marina's port icon stands (12
// pixels right of and above the port): the cursor moved onto the icon opens
// the Port Information page with the marina's services.
TEST_F(ChartStationPages, TheCursorOnTheDemoMarinaOpensItsPortInformation)
{
    const tRegion page{0, 0, 639, 479};
    const std::vector<uint8_t> shot = PageShot("northwood_marina.nmea", page, {});
    ASSERT_EQ(shot.size(), size_t(640 * 480));
    EXPECT_EQ(CompareGoldenPicture("app", "chart_port_information", 640, 480, shot.data()), "");
}

// Zoomed in to 0.8 miles the boat's station, 380 m east, shows the map's
// own tide gauge (its state now: the bar and the rising or falling arrow)
// or current arrow (its direction and speed) on its position, in place of
// its symbol. The map window (without the status bar, where the clock may
// tick) is compared with a reviewed golden, once it has settled.
TEST_F(ChartStationPages, CloseViewsShowTheStationsBoxes)
{
    const struct {
        const char* capture;
        const char* golden;
    } cases[] = {
        {"northwood_quay.nmea", "chart_tide_box_on_map"},
        {"mid_channel.nmea", "chart_current_box_on_map"},
    };
    const std::string closeIn = kChooseCharts + Repeat("press ZIN; ", 26) + "idle 0 0 640 444";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        const std::vector<uint8_t> shot = PageShot(c.capture, {0, 0, 639, 443}, {}, closeIn);
        ASSERT_EQ(shot.size(), size_t(640 * 444));
        EXPECT_EQ(CompareGoldenPicture("app", c.golden, 640, 444, shot.data()), "");
    }
}

}  // namespace
