// Set-up pages reached through the menus a user has: Units of Measure of the
// sonar-only main menu (after "Hide GPS Features"), and Map Datum of GPS
// Setup, and Coordinate System 2 from a main menu the user stored with it,
// its previews showing a live GPS's position. What was chosen is read back
// from the data file the program leaves.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/unit_settings.h"
#include "graphics/resource_manager.h"
#include "position/geodesy/coordinate_settings.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/stored_menu.h"
#include "userdata/data_store.h"

namespace {

// Without a fix the boat mark in the middle of the map and the position in
// the status bar blink: the waits on the map watch the screen left of the
// boat mark and above the status bar.
const std::string kIdleBesideBoat = "idle 0 0 300 452; ";
// The sonar chart scrolls and its readouts change: the waits on it watch its
// title row (and the menu row over it).
const std::string kIdleSonarTitle = "idle 0 0 640 20; ";

// Closes the two start-up notices and opens the main menu.
const std::string kMainMenu = kIdleBesideBoat + "press EXIT; press EXIT; press MENU; press MENU; ";

std::string Downs(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += "press DOWN; ";
    return out;
}

class SetupMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("setupmenus");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        if (!HasFailure()) RemoveScratchFolder(folder);
    }
    // The record as the program left it; empty when it is missing.
    bool Record(int32_t group, tMemoryStream& out)
    {
        tDataStore store;
        return store.StartStore((folder + "/unitsim.dat").c_str()) && store.ReadRecord(group, 0, out) == 0;
    }
    std::string folder;
};

TEST_F(SetupMenus, UnitsOfMeasureOfTheSonarOnlyMenuStoreTheDepthUnit)
{
    // System Setup, "Hide GPS Features" (seventh row): the main menu becomes
    // the sonar-only one, whose fifth row is Units of Measure. There Meters
    // lies two rows below Feet; the page stores when it is left.
    // Hiding the GPS features closes the menus and shows the sonar chart.
    const std::string keys = kMainMenu + Downs(9) + "press RIGHT; " + kIdleBesideBoat + Downs(6) + "press ENTER; " + kIdleSonarTitle +
                             "press EXIT; press EXIT; press EXIT; press MENU; press MENU; " + Downs(4) +
                             "press ENTER; " + kIdleSonarTitle + Downs(2) + "press ENTER; press EXIT; " +
                             kIdleSonarTitle;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    tMemoryStream units;
    ASSERT_TRUE(Record(kUnitSettingsGroup, units));
    int16_t unit[kUnitSettingCount] = {};
    for (int16_t& u : unit) units.ReadI16(u);
    EXPECT_EQ(unit[2], 2);  // depth in metres
    EXPECT_EQ(unit[0], 0);  // distance left statute
}

TEST_F(SetupMenus, MapDatumOfGpsSetupStoresTheChosenRow)
{
    // GPS Setup, Datum Selection (third row): the list opens on WGS 84; one
    // row down is chosen by ENTER.
    const std::string keys = kMainMenu + Downs(8) + "press RIGHT; " + kIdleBesideBoat + Downs(2) + "press ENTER; " + kIdleBesideBoat +
                             "press DOWN; press ENTER; " + kIdleBesideBoat;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    tMemoryStream record;
    ASSERT_TRUE(Record(kCoordinateSettingsGroup, record));
    int16_t format = -1, second = -1, datum = -1;
    record.ReadI16(format);
    record.ReadI16(second);
    record.ReadI16(datum);
    EXPECT_GT(datum, 0);  // not WGS 84 any more
    EXPECT_EQ(format, kFormatDegreesMinutes);
}

TEST_F(SetupMenus, CoordinateSystemTwoFromAStoredMenuShowsTheLiveGpsAndStoresTheSecondSystem)
{
    if (!PathExists("/usr/bin/socat") && !PathExists("/bin/socat")) GTEST_SKIP() << "socat needed";
    // Item 2059 is in no factory menu: the user's main menu holds it first.
    ASSERT_TRUE(WriteStoredMenus(folder, {{1, {2059}}}));
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer"));
    tGpsPlayerOptions options;
    options.start = "2026-06-21T05:29:40";
    const pid_t player = StartGpsPlayer(folder + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea");
    ASSERT_GT(player, 0);
    // Both lists open on the second system (UTM); in the first list MGRS
    // (Std.+10), two rows down, is chosen, which is the second system here.
    const std::string opened = folder + "/opened.png", chosen = folder + "/chosen.png";
    // "Position Acquired" comes with the first fix and clears itself after
    // 5 s: the fixed wait lets it go, so that the two EXITs close the two
    // start-up notices. The receiver stands still, so the whole screen settles.
    const std::string keys = "fix; idle; wait 6000; idle; press EXIT; press EXIT; press MENU; press MENU; press ENTER; "
                             "idle; shot " + opened + "; press ENTER; press DOWN; press DOWN; press ENTER; idle; "
                             "shot " + chosen + "; press EXIT; idle";
    const int code = RunProgram({kProgram, "--headless", "--data-dir", folder, "--serial",
                                 "1=" + folder + "/gps", "--keys", keys},
                                folder + "/run.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    ASSERT_EQ(code, 0);
    // The pictures: the lists on the second system, and under each the
    // boat's position, 55 40.800 N 12 34.200 E, in UTM zone 33 as PROJ's
    // cs2cs writes it (347213 E, 6173142 N), then in MGRS 33UUM.
    (void)ResourceManager();
    for (const char* name : {"opened", "chosen"}) {
        SCOPED_TRACE(name);
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ReadPng(folder + "/" + name + ".png", width, height, pixels));
        ASSERT_EQ(width, 640);
        EXPECT_EQ(CompareGoldenPicture("app", std::string("coordinate_system_2_") + name, 640, 480, pixels.data()),
                  "");
    }
    tMemoryStream record;
    ASSERT_TRUE(Record(kCoordinateSettingsGroup, record));
    int16_t format = -1, second = -1;
    record.ReadI16(format);
    record.ReadI16(second);
    EXPECT_EQ(format, kFormatDegreesMinutes);  // the primary system left alone
    EXPECT_EQ(second, kFormatUtm + 2);
}

}  // namespace
