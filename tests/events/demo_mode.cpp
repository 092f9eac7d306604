// Demo mode: starting it takes the sonar and map files of the drives (a
// demo sonar recording over a plain log, the first chart file), sets the
// sonar's range for the demo; leaving it puts the range back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "events/event_startup.h"
#include "position/navigation/navigation_follower.h"
#include "kernel/sync.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "sonar/sonar_client.h"
#include "storage/drive_devices.h"
#include "storage/flash_client.h"
#include "storage/host_file_devices.h"
#include "support/event_harness.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int16_t kDrive = 3;

class DemoModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFolder = std::filesystem::temp_directory_path() / ("demo_mode_" + std::to_string(::getpid()));
        std::filesystem::create_directories(mFolder);
        // Catalogue order: a plain log, a demo recording, a chart, a second chart.
        // The sonar files are real logs: the sonar opens what it is given.
        const std::filesystem::path logs = UNITSIM_SOURCE_DIR "/tests/sonar/fixtures";
        std::filesystem::copy_file(logs / "scene_100.slg", mFolder / "first.slg");
        std::filesystem::copy_file(logs / "scene_1000.blg", mFolder / "demo.blg");
        std::ofstream(mFolder / "sea.nav") << std::string(100, 'x');
        std::ofstream(mFolder / "other.nav") << std::string(100, 'x');
        std::ofstream list(mFolder / "registry.txt");
        for (const char* name : {"first.slg", "demo.blg", "sea.nav", "other.nav"}) {
            list << (mFolder / name).string() << "\n";
        }
    }

    void TearDown() override
    {
        ASSERT_TRUE(InTask([] {
            tSonarClient().StoreSonarSource(tSonarSourceRecord{});
            (void)SetDriveDevice(kDrive, nullptr);
            DriveManagerCheckMediaChange();
            tRegistryDevice::SetRegistryFile("");
            tDataStorageClient store;
            for (int32_t group : {kSonarRangeGroup, kSonarSourceGroup, kMapOptionsGroup}) {
                (void)store.DeleteRecordGroup(group);
            }
        }));
        std::filesystem::remove_all(mFolder);
    }

    // Mounts the folder's files as drive kDrive (in a task).
    bool MountFolder() const
    {
        const std::string registry = (mFolder / "registry.txt").string();
        tRegistryDevice::SetRegistryFile(registry.c_str());
        if (!SetDriveDevice(kDrive, tSharedRef<tRegistryDevice>::New(int16_t{0}, kDrive))) return false;
        DriveManagerCheckMediaChange();
        return true;
    }

    std::filesystem::path mFolder;
};

int32_t FileIdOf(const char* name)
{
    tDriveManagerClient drives;
    int16_t count = 0;
    (void)drives.GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        if (drives.GetCatalogFile(n, file) == kDriveOk && file.name.FindSubstring(tString(name)) >= 0) return file.fileId;
    }
    return -1;
}

TEST_F(DemoModeTest, StartTakesTheRecordingAndTheChartAndLeavingRestoresTheRange)
{
    ASSERT_TRUE(InTask([&] {
        ASSERT_TRUE(MountFolder());
        const int32_t recording = FileIdOf("demo.blg");
        ASSERT_GE(recording, 0);
        ASSERT_GE(FileIdOf("first.slg"), 0);

        tEventGenerator::The().StartDemo();

        tSonarClient sonar;
        tSonarSourceRecord source;
        sonar.LoadSonarSource(source);
        EXPECT_EQ(source.sourceOn, 1);
        EXPECT_EQ(source.fileId, recording);  // the recording replaces the plain log met first
        EXPECT_EQ(source.driveGpsSimulator, 1);
        const int32_t preset = sonar.LoadSonarState();
        tSonarRange range;
        sonar.LoadSonarRange(&preset, range);
        EXPECT_FLOAT_EQ(range.lower, 60.0f);  // 60 ft: the default depth unit is feet
        EXPECT_EQ(range.autoRange, 0);
        EXPECT_FLOAT_EQ(range.pingSpeed, 0.5f);
        for (int32_t window : {0, 1}) {
            tMapDataOptions options;
            LoadMapOptions(window, options);
            EXPECT_EQ(options.datasetChoice, 4) << window;
            EXPECT_TRUE(options.chartName.IsEmpty()) << window;
        }

        tEventGenerator::The().ApplyDemoMode(true);
        tEventGenerator::The().ApplyDemoMode(false);
        sonar.LoadSonarSource(source);
        EXPECT_EQ(source.sourceOn, 0);
        EXPECT_EQ(source.fileId, recording);  // the source's other values stay
        sonar.LoadSonarRange(&preset, range);
        EXPECT_EQ(range, tSonarRange{});
    }));
}

}  // namespace

namespace {

struct tDemoAlarm {
    int32_t row;
    std::string text;
};

// Alarms the follower raises while the test runs; hooks back to the
// defaults, follower, key flag and demo flag reset at the end.
class DemoCycleTest : public DemoModeTest {
protected:
    void SetUp() override
    {
        DemoModeTest::SetUp();
        ASSERT_TRUE(InTask([this] {
            tEventGenerator::The().ResetStartupForTest();
            tNavigationFollower::The().ResetForTest();
            tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
            hooks.raiseAlarm = [this](int32_t row) { alarms.push_back({row, ""}); };
            hooks.raiseAlarmText = [this](int32_t row, const tString& text) {
                std::string ascii;
                for (int32_t i = 0; i < text.Length(); ++i) ascii += static_cast<char>(text.Chars()[i].code);
                alarms.push_back({row, ascii});
            };
            tNavigationFollower::The().SetHooks(hooks);
        }));
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([] {
            tEventGenerator::The().ApplyDemoMode(false);
            (void)tEventGenerator::The().TakeKeyFlag();
            tNavigationFollower::The().ResetForTest();
            tEventGenerator::The().ResetStartupForTest();
            tDataStorageClient store;
            for (int32_t group : {kMapViewGroup, kDemoModeGroup}) (void)store.DeleteRecordGroup(group);
        }));
        DemoModeTest::TearDown();
    }
    // One demo period of 4000 steps, run as the periodic step does when the
    // tick counted most steps itself: whether StartDemo is due.
    static bool Period(int32_t steps = 4000)
    {
        tNavigationFollower& follower = tNavigationFollower::The();
        const bool early = follower.DemoStep(static_cast<uint32_t>(steps - 1));
        EXPECT_FALSE(early);
        return follower.DemoStep(1);
    }
    std::vector<tDemoAlarm> alarms;
};

}  // namespace

// The demo cycle: a page every second period with its caption, a key press
// pausing the cycle (from -4) and then putting the unit back
// into its demo state, the map views set for each page.
TEST_F(DemoCycleTest, PagesCaptionsKeyPauseAndMaps)
{
    ASSERT_TRUE(InTask([&] {
        ASSERT_TRUE(MountFolder());
        tEventGenerator& core = tEventGenerator::The();
        core.StartDemo();
        ASSERT_TRUE(core.DemoMapReady());
        core.ApplyDemoMode(true);
        (void)core.TakeKeyFlag();

        // The first period ends 800 steps after StartDemo: row 1 of the table.
        EXPECT_FALSE(Period(801));
        ASSERT_EQ(alarms.size(), 1u);
        EXPECT_EQ(alarms[0].row, kRowDemoMode);
        EXPECT_EQ(alarms[0].text, "\nShoaline data of Miami, Florida");
        tMapDataOptions options;
        LoadMapOptions(0, options);
        EXPECT_EQ(options.datasetChoice, kMapSourceShoaline);
        tMapView views[2];
        LoadMapView(0, views[0]);
        LoadMapView(1, views[1]);
        EXPECT_DOUBLE_EQ(views[0].range, 4554.44352);
        EXPECT_DOUBLE_EQ(views[1].range, 4554.44352 / 2);
        const tLatLon centre = MercatorToLatLon(views[0].centre);
        EXPECT_NEAR(centre.latitude, 0.4500985974736877, 1e-6);
        EXPECT_NEAR(centre.longitude, -1.3992499508338345, 1e-6);

        // Every other period only raises the alarm with no text.
        EXPECT_FALSE(Period());
        EXPECT_FALSE(Period());
        ASSERT_EQ(alarms.size(), 3u);
        EXPECT_EQ(alarms[1].text, "");
        EXPECT_EQ(alarms[2].text, "\nVector Chart sample data of Miami, Florida");
        LoadMapOptions(1, options);
        EXPECT_EQ(options.datasetChoice, kMapSourceCharts);

        // A key: this period is silent and the cycle restarts from -4; the
        // next period puts the unit back into its demo state, and the sixth
        // shows the next page (row 3, then row 0 wrapping).
        core.NoteKeyPressed();
        EXPECT_FALSE(Period());
        EXPECT_EQ(alarms.size(), 3u);
        EXPECT_FALSE(core.TakeKeyFlag());
        EXPECT_TRUE(Period());
        for (int k = 0; k < 5; ++k) EXPECT_FALSE(Period());
        ASSERT_EQ(alarms.size(), 9u);
        for (size_t k = 3; k < 8; ++k) EXPECT_EQ(alarms[k].text, "") << k;
        EXPECT_EQ(alarms[8].text, " - Split Screen\nLureline data\nActual sonar record");
        LoadMapView(0, views[0]);
        EXPECT_DOUBLE_EQ(views[0].range, 965.6064);  // Lureline pages look closer
        EXPECT_FALSE(Period());
        EXPECT_FALSE(Period());
        ASSERT_EQ(alarms.size(), 11u);
        EXPECT_EQ(alarms[10].text.rfind('\n', 0), 0u);  // row 0: our own caption, on its own line
        EXPECT_GT(alarms[10].text.size(), 10u);
    }));
}

// With demo mode off the countdown reminds of a simulated fix every 60000
// steps, counted over the steps the tick ran on its own.
TEST_F(DemoCycleTest, SimulatorReminderEveryFiveMinutes)
{
    ASSERT_TRUE(InTask([this] {
        tNavigationFollower& follower = tNavigationFollower::The();
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            follower.current.valid = 1;
            follower.current.simulated = 1;
        }
        follower.SetDemoScreenCountdown(0);
        EXPECT_FALSE(follower.DemoStep(1));
        EXPECT_EQ(alarms.size(), 1u);
        EXPECT_FALSE(follower.DemoStep(59999));
        EXPECT_EQ(alarms.size(), 1u);
        EXPECT_FALSE(follower.DemoStep(1));
        ASSERT_EQ(alarms.size(), 2u);
        EXPECT_EQ(alarms[1].row, kRowSimulatorMode);
        // A real fix: no reminder.
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            follower.current.simulated = 0;
        }
        EXPECT_FALSE(follower.DemoStep(60000));
        EXPECT_FALSE(follower.DemoStep(1));
        EXPECT_EQ(alarms.size(), 2u);
    }));
}

// The core's step work runs the demo step with the steps the tick counted
// in between, so the demo keeps its pace though the step is not run every
// 5 ms; a resume asked by the demo step is carried out by the periodic step.
TEST_F(DemoCycleTest, StepWorkPacesTheDemoByElapsedSteps)
{
    ASSERT_TRUE(InTask([this] {
        tEventGenerator& core = tEventGenerator::The();
        core.ApplyDemoMode(true);
        tNavigationFollower::The().SetDemoScreenCountdown(800);
        tMutexGuard guard(core.Mutex());
        (void)tCoreStartup::StepWork(core, 1);    // 800 -> 799
        (void)tCoreStartup::StepWork(core, 800);  // 799 steps later: 0
        EXPECT_TRUE(alarms.empty());
        (void)tCoreStartup::StepWork(core, 801);
        ASSERT_EQ(alarms.size(), 1u);
        EXPECT_EQ(alarms[0].row, kRowDemoMode);
    }));
}
