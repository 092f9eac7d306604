// Set-up pages reached through the menus a user has: Units of Measure of the
// sonar-only main menu (after "Hide GPS Features"), and Map Datum of GPS
// Setup. What was chosen is read back from the data file the program leaves.
#include <gtest/gtest.h>

#include <string>

#include "foundation/streams.h"
#include "foundation/unit_settings.h"
#include "position/geodesy/coordinate_settings.h"
#include "support/program_run.h"
#include "userdata/data_store.h"

namespace {

const std::string kMainMenu =
    "wait 3000; press EXIT; wait 300; press EXIT; wait 300; press MENU; wait 400; press MENU; wait 400; ";

std::string Downs(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += "press DOWN; wait 150; ";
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
    const std::string keys = kMainMenu + Downs(9) + "press RIGHT; wait 400; " + Downs(6) +
                             "press ENTER; wait 1500; press EXIT; wait 300; press EXIT; wait 300; press EXIT; "
                             "wait 300; press MENU; wait 400; press MENU; wait 400; " +
                             Downs(4) + "press ENTER; wait 800; " + Downs(2) +
                             "press ENTER; wait 300; press EXIT; wait 800";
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
    const std::string keys = kMainMenu + Downs(8) + "press RIGHT; wait 400; " + Downs(2) +
                             "press ENTER; wait 800; press DOWN; wait 200; press ENTER; wait 800";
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

}  // namespace
