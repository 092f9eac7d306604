// Demo mode: starting it takes the sonar and map files of the drives (a
// demo sonar recording over a plain log, the first chart file), sets the
// sonar's range for the demo; leaving it puts the range back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "events/event_generator.h"
#include "plotter/map_options.h"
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
    const std::string registry = (mFolder / "registry.txt").string();
    ASSERT_TRUE(InTask([&] {
        tRegistryDevice::SetRegistryFile(registry.c_str());
        ASSERT_TRUE(SetDriveDevice(kDrive, tSharedRef<tRegistryDevice>::New(int16_t{0}, kDrive)));
        DriveManagerCheckMediaChange();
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
