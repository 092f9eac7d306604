// The clock and position set-up pages on the running unit. With a GPS on a
// pseudo-terminal the first fix opens Time Settings, which shows the fix's
// date and the local time the unit keeps from it and has chosen the
// daylight-saving rule of the position; its "Configure DST" opens the
// daylight-saving page, where "DST Off" is chosen. Configure Map Fix opens
// from the coordinate system page with "Map Fix" chosen, takes a scale and
// leaves the format as it was. What was chosen is read back from the data
// file the program leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/time_settings.h"
#include "position/geodesy/coordinate_settings.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "userdata/data_store.h"

namespace {

// The palette indexes of a screenshot's rectangle (right and bottom
// exclusive); empty when the shot is unreadable.
std::vector<uint8_t> Cut(const std::string& shot, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels, cut;
    if (!ReadPng(shot, width, height, pixels) || width != 640 || height != 480) return cut;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) cut.push_back(pixels[static_cast<size_t>(y * width + x)]);
    }
    return cut;
}

// Runs the unit with a receiver on a pseudo-terminal in folder, the player
// playing capture, and the key script keys; the unit's exit code (-1 when
// the receiver could not be set up).
int RunWithReceiver(const std::string& folder, const tGpsPlayerOptions& options, const std::string& capture,
                    const std::string& keys)
{
    tPtyPair pair;
    if (!pair.Start(folder + "/gps", folder + "/peer")) {
        ADD_FAILURE() << "socat is needed";
        return -1;
    }
    const pid_t player = StartGpsPlayer(folder + "/peer", options, capture);
    if (player <= 0) return -1;
    const int code = RunProgram(
        {kProgram, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps", "--keys", keys},
        folder + "/run.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    return code;
}

TEST(TimeSettings, TheFirstFixOpensThePageAndDaylightSavingIsSwitchedOffThroughIt)
{
    const std::string folder = MakeScratchFolder("timesettings");
    ASSERT_FALSE(folder.empty());
    tGpsPlayerOptions options;
    options.rate = 2.0;

    // The fix comes in the English Channel: the United Kingdom's rule. The
    // two start-up notices and "Position Acquired" cover the page until they
    // are closed. On the page, DOWN four times reaches "Configure DST"; in
    // its country list "DST Off" is four rows above the United Kingdom. The
    // page's clock and the status bar change every second: the waits watch
    // the screen below the clock and above the status bar, on the
    // daylight-saving page its title bar, country and list.
    const std::string chosen = folder + "/chosen.png", off = folder + "/off.png", dst = folder + "/dst.png";
    const std::string page = "idle 0 96 441 356; ";
    const std::string keys = "fix; idle 0 96 640 356; press EXIT; press EXIT; press EXIT; " + page + "shot " + chosen +
                             "; " + Presses("DOWN", 4) + "press ENTER; idle 0 30 441 100; shot " + dst +
                             "; press ENTER; idle 0 30 441 220; " + Presses("UP", 4) + "press ENTER; press EXIT; " +
                             page + "shot " + off + "; press EXIT; idle 0 0 640 452";
    ASSERT_EQ(RunWithReceiver(folder, options, GpsPlayerCapture(), keys), 0);

    // The status texts of the page: the region's name, then "DST is off".
    const std::vector<uint8_t> before = Cut(chosen, 200, 396, 421, 441);
    ASSERT_FALSE(before.empty());
    EXPECT_NE(before, Cut(off, 200, 396, 421, 441)) << folder;
    // The daylight-saving page covers the time page's title bar.
    EXPECT_NE(Cut(chosen, 0, 30, 441, 50), Cut(dst, 0, 30, 441, 50)) << folder;

    tDataStore store;
    ASSERT_TRUE(store.StartStore((folder + "/unitsim.dat").c_str()));
    tMemoryStream settings;
    ASSERT_EQ(store.ReadRecord(kTimeSettingsGroup, 0, settings), 0);
    int32_t region = -1;
    settings.ReadI32(region);
    EXPECT_EQ(region, kDstRegionNone);
    tMemoryStream formats;
    EXPECT_EQ(store.ReadRecord(kDateTimeFormatGroup, 0, formats), 0);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// The first fix opens the page with the fix's date and the local time of its
// longitude, not the computer's: a receiver in Boston harbour whose
// first fix is 00:00:00 UTC on 15 Dec 2026 (71 03.294 W: local mean time
// 19:15:47 on 14 Dec, 19:15 in the zone it rounds to) while the computer's
// clock is days later. The receiver's first fix (GGA and GSA before its RMC)
// is three-dimensional, so it opens the page at once, before the unit's
// once-a-second time has taken the fix's. Right after `fix` the Local Time
// reads 19:15 (its seconds, which run on, left out); with the notices and
// "Position Acquired" closed, the date reads December 14 2026. Both are
// compared with reviewed pictures of those texts (UNITSIM_UPDATE_GOLDEN=1
// writes them).
TEST(TimeSettings, TheFirstFixPageShowsTheFixsDateAndLocalMeanTime)
{
    // The computer's clock must be a day or more past the feed's first fix
    // (1797292800 s since 1970): its date is then not the page's.
    const time_t feedSeconds = 1797292800;
    ASSERT_GT(::time(nullptr), feedSeconds + 86400) << "the computer's clock must be days past 15 Dec 2026";
    const std::string folder = MakeScratchFolder("firstfixtime");
    ASSERT_FALSE(folder.empty());
    tGpsPlayerOptions options;
    options.asCaptured = true;
    const std::string time = folder + "/time.png", date = folder + "/date.png";
    const std::string keys = "fix; shot " + time + "; idle 0 96 640 356; " + Presses("EXIT", 3) +
                             "idle 0 96 441 356; shot " + date;
    ASSERT_EQ(RunWithReceiver(folder, options, UNITSIM_SOURCE_DIR "/tests/app/data/first_fix_boston.nmea", keys), 0);

    // Local Time's hours and minutes; the Month, Day and Year boxes.
    const std::vector<uint8_t> hoursMinutes = Cut(time, 34, 60, 98, 86);
    ASSERT_FALSE(hoursMinutes.empty());
    EXPECT_EQ(CompareGoldenPicture("app", "first_fix_local_time", 64, 26, hoursMinutes.data()), "") << folder;
    const std::vector<uint8_t> dateBoxes = Cut(date, 32, 168, 410, 200);
    ASSERT_FALSE(dateBoxes.empty());
    EXPECT_EQ(CompareGoldenPicture("app", "first_fix_date", 378, 32, dateBoxes.data()), "") << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// Receivers whose first fixes cannot open the first-fix Time Settings page,
// in their own sentence order and taken from their first epoch: `fix`
// returns once the first three-dimensional fix has opened it, not at a fix
// before (four two-dimensional fixes and a void epoch; fixes of mode 3
// without the altitude, which comes with the GGA of the third fix). The
// page shows from its first paint the time the unit keeps from then on:
// the fix's UTC plus the local mean time offset of its longitude rounded to
// a quarter hour, plus an hour where the region it chose keeps summer time.
// Its Local Time (hours and minutes; the seconds run on) reads the same
// right after `fix` as two seconds later, and as the reviewed picture of
// that time (UNITSIM_UPDATE_GOLDEN=1 writes them): 12:30 in the Solent at
// 12:30 UTC on 15 Dec (local mean time 12:25); 12:15 at 87 04 W at 18:00
// UTC on 23 Dec (local mean time 12:11); 12:45 at 122 32 W at 20:00 UTC on
// 21 Apr, in the United States' summer time (local mean time 11:49). A
// receiver gives a fix every two seconds from the capture's first epoch
// on, so the page opens seconds after the first fix and the clock is still
// in the capture's first minute when the second shot is taken.
TEST(TimeSettings, FixWaitsForTheFirstThreeDimensionalFixAndThePageShowsTheTimeItKeeps)
{
    const std::string data = UNITSIM_SOURCE_DIR "/tests/app/data/";
    const struct {
        const char* name;
        const char* capture;
        const char* time;  // the golden picture of the Local Time's hours and minutes
    } cases[] = {
        {"four 2D fixes, a void epoch, then 3D", "first_fix_2d_then_3d.nmea", "first_fix_kept_time_solent"},
        {"GSA mode 3, the altitude from the third fix", "first_fix_late_altitude.nmea", "first_fix_kept_time_solent"},
        {"87 04 W on 23 Dec", "first_fix_pensacola.nmea", "first_fix_kept_time_87w"},
        {"122 32 W on 21 Apr, summer time", "first_fix_san_francisco.nmea", "first_fix_kept_time_122w_summer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = MakeScratchFolder("fixkept");
        ASSERT_FALSE(folder.empty());
        tGpsPlayerOptions options;
        options.rate = 0.5;
        options.asCaptured = true;
        options.afterHello = true;
        // The page beneath the start-up notices; its Local Time stands above
        // them. The second shot once the unit is idle below the clock.
        const std::string first = folder + "/fix.png", later = folder + "/later.png";
        const std::string keys = "fix; shot " + first + "; wait 2000; idle 0 96 441 356; shot " + later;
        ASSERT_EQ(RunWithReceiver(folder, options, data + c.capture, keys), 0) << folder;
        const std::vector<uint8_t> shown = Cut(first, 34, 60, 98, 86);
        ASSERT_FALSE(shown.empty()) << folder;
        EXPECT_EQ(shown, Cut(later, 34, 60, 98, 86)) << "the Local Time two seconds later: " << folder;
        EXPECT_EQ(CompareGoldenPicture("app", c.time, 64, 26, shown.data()), "") << folder;
        if (!HasFailure()) RemoveScratchFolder(folder);
    }
}

TEST(TimeSettings, MapFixOpensFromTheCoordinateSystemPageAndKeepsItsFormat)
{
    const std::string folder = MakeScratchFolder("mapfix");
    ASSERT_FALSE(folder.empty());
    // Main menu, GPS Setup, Coordinate System; "Map Fix" is five rows below
    // Degrees/Minutes in the first list, "Setup Map Fix" two steps down.
    // On Configure Map Fix the scale's first digit goes up to 1.
    const std::string shot = folder + "/mapfix.png";
    const std::string keys = "idle; press EXIT; press EXIT; idle; press MENU; press MENU; idle; " +
                             Presses("DOWN", 8) +
                             "press RIGHT; idle; press DOWN; press ENTER; idle; press ENTER; idle; " +
                             Presses("DOWN", 5) + "press ENTER; idle; " + Presses("DOWN", 2) +
                             "press ENTER; idle; press ENTER; press UP; press ENTER; idle; shot " + shot +
                             "; press EXIT; press EXIT; idle";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    EXPECT_FALSE(Cut(shot, 0, 0, 640, 480).empty());

    tDataStore store;
    ASSERT_TRUE(store.StartStore((folder + "/unitsim.dat").c_str()));
    tMemoryStream record;
    ASSERT_EQ(store.ReadRecord(kCoordinateSettingsGroup, 0, record), 0);
    int16_t format = -1, second = -1, datum = -1;
    int32_t y = 0, x = 0, scale = 0;
    record.ReadI16(format);
    record.ReadI16(second);
    record.ReadI16(datum);
    record.ReadI32(y);
    record.ReadI32(x);
    record.ReadI32(scale);
    EXPECT_EQ(format, kFormatMapFix);
    EXPECT_EQ(scale, 100000);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
