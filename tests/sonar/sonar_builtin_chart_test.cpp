// The built-in sonar chart as the unit carries it: "Demo Sonar Chart.blg",
// the file of code 2000 in the background-map file the map tool writes
// (tools/maps/demo), found and played when no "Default Chart.slg" lies
// beside the program; a log on a device of kind 1 turning at its ends with
// deep bottoms read as 44.5 ft; and playback driving the GPS simulator along
// the logged track. The chart generator writes the chart's record-by-record
// truth beside it (demo_chart_truth.json). A chosen log that cannot be
// played (carried in a background-map file of the test's own) is said on
// screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/mail.h"
#include "foundation/map_coordinates.h"
#include "position/gps/gps_settings.h"
#include "position/gps/gps_state.h"
#include "sonar/sonar.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_task.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "storage/support/fat_test_support.h"
#include "support/task_harness.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "userdata/data_storage_client.h"

namespace {

const std::string kSource = std::string(UNITSIM_SOURCE_DIR);
constexpr int16_t kRomDrive = 3;

// The scene's records: bottom depth and Mercator position.
struct tTruth {
    float bottom = 0.0f;
    int32_t x = 0;
    int32_t y = 0;
};

double Field(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\": ");
    return at == std::string::npos ? -1.0e30 : std::strtod(line.c_str() + at + key.size() + 4, nullptr);
}

std::vector<tTruth> SceneTruth()
{
    std::vector<tTruth> truth;
    std::ifstream json(kSource + "/tools/sonarlog/charts/demo_chart_truth.json");
    for (std::string line; std::getline(json, line);) {
        if (line.rfind("{\"bottom", 0) != 0) continue;
        truth.push_back({static_cast<float>(Field(line, "bottom")), static_cast<int32_t>(Field(line, "x")),
                         static_cast<int32_t>(Field(line, "y"))});
    }
    return truth;
}

// Records of the demo chart.
constexpr size_t kDemoRecords = 800;

class BuiltInChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(kSource + "/tools/maps/demo/BackGroundMap16.sp0", dir.File("BackGroundMap16.sp0"));
        SetFlashImageName(dir.File("unit.fl0").c_str());
        rom = tSharedRef<tBackgroundMapDevice>::New(int16_t{0}, kRomDrive);
        ASSERT_TRUE(InTask([this] {
            ClearRecords();
            SetDriveDevice(kRomDrive, rom);
            TheDriveManager().PollMedia();
        }));
        ASSERT_EQ(rom->mounted, 1);
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([] {
            tSonar::The().SetOwnMailbox(kMailboxNone);
            tSonar::The().ResetForTest();
            SetDriveDevice(kRomDrive, nullptr);
            TheDriveManager().Reset();
            ClearRecords();
            tGpsState& gps = tGpsState::The();
            tMutexGuard guard(gps.lock);
            gps.simulator = tGpsSimulatorGroup{};
        }));
        SetFlashImageName(nullptr);
    }
    static void ClearRecords()
    {
        for (int32_t g : {kSonarSourceGroup, kSonarRangeGroup, kSonarStateGroup, kGpsSimulatorGroup}) {
            (void)tDataStorageClient().DeleteRecordGroup(g);
        }
        tSonar::The().ResetForTest();
    }
    // The catalogue's id of the chart on the background-map drive.
    static int32_t ChartId()
    {
        tDriveManager& manager = TheDriveManager();
        int16_t count = 0;
        manager.GetCatalogFileCount(count);
        for (int16_t n = 0; n < count; ++n) {
            tCatalogFile file;
            if (manager.GetCatalogFile(n, file) == kDriveOk && file.drive == kRomDrive &&
                file.name == tString("Demo Sonar Chart.blg")) {
                return file.fileId;
            }
        }
        return -1;
    }
    static void Pump(tMailbox& box)
    {
        for (int guard = 0; guard < 100; ++guard) {
            tSharedRef<tMail> mail;
            if (MailboxGet(box, mail) != eMailStatus::kOk) break;
            SonarDispatch(mail);
        }
    }

    tTempDir dir;
    tSharedRef<tBackgroundMapDevice> rom;
};

}  // namespace

TEST_F(BuiltInChartTest, DemoChartPlaysFromTheBackgroundMap)
{
    const std::vector<tTruth> truth = SceneTruth();
    ASSERT_EQ(truth.size(), kDemoRecords);
    ASSERT_TRUE(InTask([&] {
        ASSERT_GE(ChartId(), 0);
        tSonar& sonar = tSonar::The();
        // No "Default Chart.slg" beside the test program: the chart of the
        // background map plays, not the simulator.
        sonar.SelectSource(0, -1, 0);
        EXPECT_TRUE(sonar.BuiltInChart());
        tSonarSource& source = sonar.Source();
        ASSERT_FALSE(source.Simulator());
        ASSERT_EQ(source.Header().recordCount, static_cast<int64_t>(kDemoRecords));
        // A kind-0 device plays forward and starts again.
        uint8_t display[kSonarDisplayRows];
        for (size_t i = 0; i < truth.size() + 5; ++i) {
            tSourceStep step;
            ASSERT_EQ(source.Step(0.0f, 150.0f, display, step), eSourceStatus::kColumn);
            EXPECT_FLOAT_EQ(step.depth.value, truth[i % truth.size()].bottom) << i;
            EXPECT_FALSE(source.Reverse());
        }
    }));
}

TEST_F(BuiltInChartTest, KindOneDeviceTurnsAtTheEndsAndReadsDeepBottomsAs44_5)
{
    const std::vector<tTruth> truth = SceneTruth();
    ASSERT_EQ(truth.size(), kDemoRecords);
    const int32_t n = static_cast<int32_t>(truth.size());
    // Forward over the log, back from its last but one record, the first
    // record once more as the turn, then forward again.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i) order.push_back(i);
    for (int32_t i = n - 2; i >= 0; --i) order.push_back(i);
    for (int32_t i = 0; i < 3; ++i) order.push_back(i);
    ASSERT_TRUE(InTask([&] {
        const int32_t id = ChartId();
        ASSERT_GE(id, 0);
        rom->kind = kSonarTurningDeviceKind;
        tSonarSource source;
        ASSERT_TRUE(source.Reader().Open(id, false));
        ASSERT_TRUE(source.OpenLog());
        uint8_t display[kSonarDisplayRows];
        int deep = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            tSourceStep step;
            ASSERT_EQ(source.Step(0.0f, 150.0f, display, step), eSourceStatus::kColumn);
            const float bottom = truth[static_cast<size_t>(order[k])].bottom;
            deep += bottom > 100.0f ? 1 : 0;
            EXPECT_FLOAT_EQ(step.depth.value, bottom > 100.0f ? 44.5f : bottom) << k;
            // Reverse from the step that read the last record up to the one
            // that read the first record backwards.
            const bool backward = k >= static_cast<size_t>(n) - 1 && k < 2 * static_cast<size_t>(n) - 1;
            EXPECT_EQ(source.Reverse(), backward) << k;
        }
        EXPECT_GT(deep, 0);
        source.Close();
    }));
}

TEST_F(BuiltInChartTest, PlaybackDrivesTheGpsSimulatorAlongTheTrack)
{
    const std::vector<tTruth> truth = SceneTruth();
    ASSERT_EQ(truth.size(), kDemoRecords);
    ASSERT_TRUE(InTask([&] {
        const int32_t id = ChartId();
        ASSERT_GE(id, 0);
        tMailbox box;
        tSonar& sonar = tSonar::The();
        sonar.SetOwnMailbox(box.Handle());
        sonar.Refresh();
        sonar.SelectSource(1, id, 1);  // play the log, driving the GPS simulator
        ASSERT_FALSE(sonar.BuiltInChart());
        ASSERT_FALSE(sonar.Source().Simulator());
        tGpsState& gps = tGpsState::The();
        for (size_t ping = 0; ping < 40; ++ping) {
            sonar.OnPingTick();
            Pump(box);
            tMutexGuard guard(gps.lock);
            // The first position only starts the simulator where the track
            // starts; every later one is fed.
            EXPECT_EQ(gps.simulator.on, 1) << ping;
            EXPECT_EQ(gps.simulator.selfDriven, 0) << ping;
            const tMercatorPoint at = LatLonToMercator(gps.simulator.position);
            EXPECT_NEAR(at.x, truth[ping].x, 1) << ping;
            EXPECT_NEAR(at.y, truth[ping].y, 1) << ping;
        }
        sonar.SetOwnMailbox(kMailboxNone);
    }));
}

namespace {

std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A background-map file whose directory names one file, the chart (code
// 2000), holding the given bytes.
void WriteChartRom(const std::string& path, const std::vector<uint8_t>& chart)
{
    std::vector<uint8_t> rom(512, 0);
    rom[0] = 0xA5;
    rom[1] = 0x5A;
    rom[10] = 1;
    const uint32_t offset = 512;
    const uint32_t length = static_cast<uint32_t>(chart.size());
    for (int k = 0; k < 4; ++k) {
        rom[14 + k] = static_cast<uint8_t>(offset >> (8 * k));
        rom[18 + k] = static_cast<uint8_t>(length >> (8 * k));
    }
    rom[22] = 2000 & 0xFF;
    rom[23] = 2000 >> 8;
    rom.insert(rom.end(), chart.begin(), chart.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()),
                                                static_cast<std::streamsize>(rom.size()));
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

}  // namespace

TEST_F(BuiltInChartTest, ChosenLogThatCannotBePlayedIsSaid)
{
    const std::string fixtures = kSource + "/tests/sonar/fixtures/";
    // bad_records.slg holds four records of 500 bytes after a 10-byte header;
    // its last one has a depth window that cannot be shown.
    const std::vector<uint8_t> records = Bytes(fixtures + "bad_records.slg");
    ASSERT_EQ(records.size(), 10u + 4 * 500);
    std::vector<uint8_t> unusable(records.begin(), records.begin() + 10);
    unusable.insert(unusable.end(), records.begin() + 10 + 3 * 500, records.end());
    std::vector<uint8_t> noise(3000);
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // null: any reason
    };
    const tCase cases[] = {
        {"empty", {}, "the file is empty"},
        {"random bytes", noise, nullptr},
        {"version 2", Bytes(fixtures + "bad_version.slg"), "its version is not supported"},
        {"record length 0", Bytes(fixtures + "bad_length0.slg"), "its record length is not valid"},
        {"sample count 77", Bytes(fixtures + "bad_count.slg"), "its sample count is not valid"},
        {"less than a record", Bytes(fixtures + "bad_short.slg"), "it holds no whole record"},
        {"no record to show", unusable, "it holds no record that can be shown"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteChartRom(dir.File("BackGroundMap16.sp0"), c.bytes);
        ASSERT_TRUE(InTask([&] {
            tSharedRef<tBackgroundMapDevice> own = tSharedRef<tBackgroundMapDevice>::New(int16_t{0}, kRomDrive);
            TheDriveManager().Reset();
            SetDriveDevice(kRomDrive, own);
            TheDriveManager().PollMedia();
            rom = own;
            const int32_t id = ChartId();
            ASSERT_GE(id, 0);
            tAlarmState::The().ClearAll();
            tSonar& sonar = tSonar::The();
            sonar.Refresh();
            sonar.SelectSource(1, id, 0);
            // A log with a header that plays stops at its first step.
            for (int step = 0; step < 3 && !sonar.BuiltInChart(); ++step) sonar.OnSourceStep();
            tSharedRef<tActiveAlarm> notice;
            tAlarmState::The().First(notice);
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->alarmId, static_cast<uint32_t>(kAlarmNotice));
            const std::string text = Narrow(notice->text);
            EXPECT_EQ(text.rfind("Demo Sonar Chart.blg cannot be played: ", 0), 0u) << text;
            if (c.reason != nullptr) {
                EXPECT_EQ(text.substr(text.find(": ") + 2), c.reason);
            }
            tSonarSourceRecord stored;
            tSonarClient().LoadSonarSource(stored);
            EXPECT_EQ(stored.sourceOn, 0);
            tAlarmState::The().ClearAll();
        }));
    }
}
