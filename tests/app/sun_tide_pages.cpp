// The sun and moon, tide station and timer pages on the running unit, with a
// GPS on a pseudo-terminal giving a chosen clock: each page opened by its
// real keys or by the map cursor on a demo station, its screenshot compared
// with a golden picture region by region, the regions that show the running
// clock masked. UNITSIM_UPDATE_GOLDEN=1 writes the goldens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/stored_menu.h"

namespace {

struct tRegion {
    int32_t x0, y0, x1, y1;  // inclusive
};

// Runs the unit in a fresh folder (holding the user's menus given, if any)
// with the capture played from the given universal time, runs the keys and
// returns the screenshot's palette indexes (empty on failure).
std::vector<uint8_t> RunAndShoot(const std::string& capture, const std::string& start, const std::string& keys,
                                 const std::vector<tStoredMenu>& menus = {})
{
    const std::string folder = MakeScratchFolder("suntide");
    if (folder.empty()) return {};
    std::vector<uint8_t> pixels;
    if (menus.empty() || WriteStoredMenus(folder + "/data", menus)) {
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
                if (!ReadPng(shot, w, h, pixels) || w != 640 || h != 480) pixels.clear();
            }
        }
    }
    RemoveScratchFolder(folder);
    return pixels;
}

// Compares the regions of a shot with the golden picture, the masked
// rectangles left out; an empty text when they agree.
std::string CompareRegions(const std::string& name, const std::vector<uint8_t>& shot,
                           const std::vector<tRegion>& regions, const std::vector<tRegion>& masks)
{
    const std::string golden = UNITSIM_SOURCE_DIR "/tests/app/golden/" + name + ".png";
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        return WritePng(golden, 640, 480, shot.data()) ? "" : "cannot write " + golden;
    }
    int32_t w = 0, h = 0;
    std::vector<uint8_t> expected;
    if (!ReadPng(golden, w, h, expected) || w != 640 || h != 480) return "no golden " + golden;
    auto masked = [&](int32_t x, int32_t y) {
        for (const tRegion& m : masks) {
            if (x >= m.x0 && x <= m.x1 && y >= m.y0 && y <= m.y1) return true;
        }
        return false;
    };
    std::string out;
    for (const tRegion& r : regions) {
        int32_t differ = 0;
        for (int32_t y = r.y0; y <= r.y1; ++y) {
            for (int32_t x = r.x0; x <= r.x1; ++x) {
                if (!masked(x, y) && shot[y * 640 + x] != expected[y * 640 + x]) ++differ;
            }
        }
        if (differ != 0) {
            out += "region " + std::to_string(r.x0) + "," + std::to_string(r.y0) + ": " + std::to_string(differ) +
                   " pixels differ; ";
        }
    }
    return out;
}

std::string Repeat(const std::string& step, int32_t n)
{
    std::string out;
    for (int32_t i = 0; i < n; ++i) out += step;
    return out;
}

// The two start-up notices closed, then "Position Acquired" once the fix has
// come (the map page is the first page). That alarm also goes by itself 5 s
// after the fix; the one EXIT on the fresh map page then only beeps.
const std::string kStarted = "idle; press EXIT; press EXIT; fix; idle; press EXIT; idle; ";
// MENU twice: the main menu; Sun/Moon Calculations is its eleventh item,
// Timers its thirteenth.
const std::string kMainMenu = "press MENU; idle; press MENU; idle; ";
// Zoomed in to 5 miles, the cursor 30 pixels east of the boat; the map
// picture and the cursor's search done.
const std::string kOntoStation = Repeat("press ZIN; ", 21) + "idle; " + Repeat("press RIGHT; ", 30) + "idle; ";

class SunTidePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PathExists("/usr/bin/socat") && !PathExists("/bin/socat")) GTEST_SKIP() << "socat needed";
    }
};

TEST_F(SunTidePages, SunMoonCalculationsFromTheMainMenuAndADateChange)
{
    const std::string open = kStarted + kMainMenu + Repeat("press DOWN; ", 10) + "press ENTER; idle";
    const std::vector<uint8_t> shot = RunAndShoot("copenhagen.nmea", "2026-06-21T05:29:40", open);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(CompareRegions("sun_moon_page", shot, {{0, 0, 639, 479}}, {}), "");
    // The Day selector one day on: ENTER edits it, DOWN steps, ENTER takes it.
    const std::vector<uint8_t> next = RunAndShoot(
        "copenhagen.nmea", "2026-06-21T05:29:40",
        open + "; press RIGHT; press ENTER; press DOWN; press ENTER; idle");
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(CompareRegions("sun_moon_page_next_day", next, {{0, 0, 639, 479}}, {}), "");
}

// A summer evening's moonset in Boston: the first fix (a receiver giving
// its fix type, at noon local on 19 July 2026) opens the Time Settings page
// with the zone 4:45 behind and the United States' summer time, so the unit
// keeps 3:45 behind; the Sun/Moon page of that day shows the moonset
// python3-ephem gives at 23:16:14 as 23:17 (the unit's lunar theory is
// within two minutes), where it showed none. Compared with the reviewed
// picture of the moon's Set time.
TEST_F(SunTidePages, SunMoonPageShowsBostonsMoonsetOnASummerEvening)
{
    const std::string keys = "idle; press EXIT; press EXIT; fix; idle; press EXIT; idle; press EXIT; idle; " +
                             kMainMenu + Repeat("press DOWN; ", 10) + "press ENTER; idle";
    const std::vector<uint8_t> shot = RunAndShoot("first_fix_boston.nmea", "2026-07-19T16:00:00", keys);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(CompareRegions("sun_moon_page_boston_july", shot, {{320, 248, 408, 272}}, {}), "");
}

TEST_F(SunTidePages, TheCursorOnADemoStationAndWaypointOpenTheTidePage)
{
    // The boat 380 m west of the Boston station: zoomed in to 5 miles the
    // cursor goes 30 pixels east onto it.
    const std::string keys = kStarted + kOntoStation + "press WAYPOINT; idle";
    const std::vector<uint8_t> shot = RunAndShoot("boston.nmea", "2026-06-21T12:00:00", keys);
    ASSERT_FALSE(shot.empty());
    // The page (464 pixels wide), the time marker's columns (12:00 to 12:10)
    // masked.
    EXPECT_EQ(CompareRegions("tide_station_page", shot, {{0, 0, 463, 479}}, {{190, 44, 200, 121}}), "");
}

TEST_F(SunTidePages, TheCursorOnADemoCurrentStationAndWaypointOpenTheCurrentPage)
{
    // The boat 380 m west of the Pollock Rip station, as for the tide page.
    const std::string keys = kStarted + kOntoStation + "press WAYPOINT; idle";
    const std::vector<uint8_t> shot = RunAndShoot("pollock_rip.nmea", "2026-06-21T12:00:00", keys);
    ASSERT_FALSE(shot.empty());
    // The time marker's columns (12:00 to 12:10) masked.
    EXPECT_EQ(CompareRegions("current_station_page", shot, {{0, 0, 463, 479}}, {{260, 34, 270, 111}}), "");
}

TEST_F(SunTidePages, TimersAlarmClockAndDownTimer)
{
    const std::string timers = kStarted + kMainMenu + Repeat("press DOWN; ", 12) + "press RIGHT; idle; ";
    const std::vector<uint8_t> down =
        RunAndShoot("copenhagen.nmea", "2026-06-21T05:29:40", timers + "press DOWN; press ENTER; idle");
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(CompareRegions("down_timer_page", down, {{140, 70, 499, 414}}, {}), "");
    // The page above the Local Time field, drawn with it, settles; the field
    // shows the running clock.
    const std::vector<uint8_t> alarm =
        RunAndShoot("copenhagen.nmea", "2026-06-21T05:29:40",
                    timers + "press DOWN; press DOWN; press ENTER; idle 172 158 296 120");
    ASSERT_FALSE(alarm.empty());
    EXPECT_EQ(CompareRegions("alarm_clock_page", alarm, {{172, 158, 467, 321}}, {{320, 278, 460, 310}}), "");
}

TEST_F(SunTidePages, TidesInformationAndSelectedItemFromAStoredMenu)
{
    // Neither item is in a factory menu: the user's main menu holds them as
    // its first two rows.
    const std::vector<tStoredMenu> menus = {{1, {2056, 2050}}};
    const std::string first = kMainMenu + "press ENTER; idle";
    const std::string second = kMainMenu + "press DOWN; press ENTER; idle";
    const tRegion page = {0, 0, 463, 479};
    const tRegion marker = {190, 44, 200, 121};  // the time marker, 12:00 to 12:10
    struct tCase {
        const char* golden;
        std::string keys;
    };
    const tCase cases[] = {
        // The cursor off: the station nearest the boat, Boston, 380 m east.
        {"tides_information_boat", kStarted + first},
        // The cursor 13 km east of the boat at the 15-mile range: Boston
        // Light is the nearer station.
        {"tides_information_cursor",
         kStarted + Repeat("press ZIN; ", 17) + "idle; " + Repeat("press RIGHT 20; ", 220) + "idle; " + first},
        // The cursor on the Boston station (as for WAYPOINT): Selected Item
        // opens the station's page over the map and its callout.
        {"selected_item_tide_station", kStarted + kOntoStation + second},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::vector<uint8_t> shot = RunAndShoot("boston.nmea", "2026-06-21T12:00:00", c.keys, menus);
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(CompareRegions(c.golden, shot, {page}, {marker}), "");
    }
}

}  // namespace
