// The sonar data handler against the Sonar's notifications: keel offset and
// speed calibration, the shallow, deep and zone alarms with their 2 ft
// hysteresis, automatic range, the water distance log (record 13), the
// temperature log, the events of each notification, and the water sentences
// checked by pynmea2.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "sonar/sonar_message_handler.h"
#include "sonar/temperature_log.h"
#include "host/product_model.h"
#include "position/gps/gps_records.h"
#include "position/nmea/nmea_output.h"
#include "position/serial/serial_client.h"
#include "position/serial/serial_server.h"
#include "sonar/sonar.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_log_names.h"
#include "support/oracle.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

struct tRecorded {
    std::vector<int32_t> events;
    std::vector<int32_t> posted;
    std::vector<std::string> alarms;  // "+1", "-1" ...
    uint32_t now = 1000;
    int32_t load = 0;
};
tRecorded gSeen;

class SonarDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSeen = tRecorded{};
        ASSERT_TRUE(InTask([] {
            (void)tDataStorageClient().DeleteRecordGroup(kWaterDistanceGroup);
            tSonarDataHandler& h = tSonarDataHandler::The();
            h.ResetForTest();
            tSonarDataHandler::tHooks hooks;
            hooks.now = [] { return gSeen.now; };
            hooks.broadcast = [](int32_t e) { gSeen.events.push_back(e); };
            hooks.postEvent = [](int32_t e) { gSeen.posted.push_back(e); };
            hooks.raiseAlarm = [](int32_t row) { gSeen.alarms.push_back("+" + std::to_string(row)); };
            hooks.clearAlarm = [](int32_t row) { gSeen.alarms.push_back("-" + std::to_string(row)); };
            hooks.load = [] { return gSeen.load; };
            h.SetHooks(hooks);
        }));
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([] {
            (void)tDataStorageClient().DeleteRecordGroup(kWaterDistanceGroup);
            tSonarDataHandler::The().ResetForTest();
            ResetDataItemCore();
        }));
    }
    static void Depth(float feet, bool valid = true)
    {
        tSonarNotifyData n;
        n.value[0] = feet;
        n.valid[0] = valid ? 1 : 0;
        tSonarDataHandler::The().OnNotification(tSonarNotifyMail(kSonarNotifyDepth, n));
    }
    static void Speed(float knots, bool valid = true)
    {
        tSonarNotifyData n;
        n.value[0] = knots;
        n.valid[0] = valid ? 1 : 0;
        tSonarDataHandler::The().OnNotification(tSonarNotifyMail(kSonarNotifyWaterSpeed, n));
    }
    static tDataItemValue Sonar(int32_t id)
    {
        tMutexGuard lock(DataItemMutex());
        return DataItemCore().sonar.values.Find(id, 0);
    }
};

}  // namespace

TEST_F(SonarDataTest, DepthTakesTheKeelOffsetAndItsOwnValidity)
{
    ASSERT_TRUE(InTask([] {
        tSonarDataHandler::The().SetCalibration(tSonarCalibration{1.5f, 0});
        tSonarNotifyData n;
        n.value[0] = 20.0f;
        n.valid[0] = 1;
        n.value[1] = 30.0f;
        n.valid[1] = 0;
        tSonarDataHandler::The().OnNotification(tSonarNotifyMail(kSonarNotifyDepth, n));
        EXPECT_DOUBLE_EQ(Sonar(kItemDepth).value, 21.5);
        EXPECT_EQ(Sonar(kItemDepth).valid, 1);
        EXPECT_EQ(Sonar(kItemDepth + 1).valid, 0);
        float raw = 0;
        uint8_t valid = 0;
        tSonarDataHandler::The().LatestDepth(raw, valid);
        EXPECT_EQ(raw, 20.0f);  // below the transducer
        EXPECT_EQ(gSeen.events, std::vector<int32_t>{4});
    }));
}

TEST_F(SonarDataTest, ShallowAndDeepAlarmsHaveTwoFeetOfHysteresis)
{
    ASSERT_TRUE(InTask([] {
        tSonarAlarmSettings a;
        a.shallowOn = 1;
        a.shallow = 10.0f;
        a.deepOn = 1;
        a.deep = 100.0f;
        tSonarDataHandler::The().SetAlarmSettings(a);
        struct {
            float depth;
            bool valid;
            const char* alarmsAfter;
        } steps[] = {
            {9.0f, true, "+1"},           // below shallow: raised once
            {8.0f, true, "+1"},
            {11.0f, true, "+1"},          // within 2 ft: stays
            {11.0f, false, "+1"},         // invalid: alarms as they are
            {12.5f, true, "+1-1"},        // cleared
            {101.0f, true, "+1-1+0"},     // deep
            {99.0f, true, "+1-1+0"},
            {97.5f, true, "+1-1+0-0"},
        };
        for (const auto& s : steps) {
            Depth(s.depth, s.valid);
            std::string all;
            for (const auto& x : gSeen.alarms) all += x;
            EXPECT_EQ(all, s.alarmsAfter) << s.depth;
        }
    }));
}

TEST_F(SonarDataTest, SpeedCalibrationAndWaterDistance)
{
    ASSERT_TRUE(InTask([] {
        tSonarDataHandler& h = tSonarDataHandler::The();
        h.SetCalibration(tSonarCalibration{0.0f, -10});
        Speed(5.0f);
        EXPECT_NEAR(Sonar(kItemWaterSpeed).value, 4.5, 1e-6);
        // One hour of 4.5 kn adds 4.5 nm.
        gSeen.now += 3600000;
        Speed(5.0f);
        EXPECT_NEAR(h.WaterDistance(), 4.5, 1e-5);
        EXPECT_NEAR(Sonar(kItemWaterDistance).value, 4.5, 1e-5);
        EXPECT_NEAR(LoadStoredWaterDistance(), 4.5, 1e-5);
        // An invalid speed adds nothing, and the gap after it neither.
        gSeen.now += 3600000;
        Speed(5.0f, false);
        gSeen.now += 3600000;
        Speed(5.0f);
        EXPECT_NEAR(h.WaterDistance(), 4.5, 1e-5);
        // The bus's water speed adds to the same log with the same calibration;
        // a not-available bus speed adds nothing.
        h.AddBusWaterSpeed(10.0, true);
        gSeen.now += 1800000;
        h.AddBusWaterSpeed(1274.0, false);
        gSeen.now += 1800000;
        h.AddBusWaterSpeed(10.0, true);
        EXPECT_NEAR(h.WaterDistance(), 4.5, 1e-5);
        gSeen.now += 1800000;
        h.AddBusWaterSpeed(10.0, true);
        EXPECT_NEAR(h.WaterDistance(), 4.5 + 4.5, 1e-5);  // 10 kn x 0.5 h x 90 %
        h.ResetWaterDistance();
        EXPECT_EQ(h.WaterDistance(), 0.0);
        EXPECT_EQ(LoadStoredWaterDistance(), 0.0);
        EXPECT_EQ(Sonar(kItemWaterDistance).valid, 1);
        // The stored log comes back at start-up.
        StoreWaterDistance(7.25);
        h.LoadWaterDistance();
        EXPECT_EQ(h.WaterDistance(), 7.25);
    }));
}

TEST_F(SonarDataTest, MissingWaterDistanceRecordIsWrittenAsZero)
{
    ASSERT_TRUE(InTask([] {
        // SetUp deleted group 13: loading gives 0 and stores that 0.
        tMemoryStream before;
        EXPECT_NE(tDataStorageClient().ReadRecord(kWaterDistanceGroup, 0, before), kStoreOk);
        EXPECT_EQ(LoadStoredWaterDistance(), 0.0);
        tMemoryStream after;
        ASSERT_EQ(tDataStorageClient().ReadRecord(kWaterDistanceGroup, 0, after), kStoreOk);
        double stored = -1.0;
        after.ReadDouble(stored);
        EXPECT_EQ(stored, 0.0);
        // A stored distance is read, not overwritten.
        StoreWaterDistance(3.5);
        EXPECT_EQ(LoadStoredWaterDistance(), 3.5);
        EXPECT_EQ(LoadStoredWaterDistance(), 3.5);
    }));
}

TEST_F(SonarDataTest, AutoRangeSwitchIsSetUnderTheHandlersMutex)
{
    ASSERT_TRUE(InTask([] {
        tMutex& core = tEventGenerator::The().Mutex();
        tSonarRange range;
        range.autoRange = 1;
        tSonarMessageHandler::The().SetAutoRangeSwitch(range, 0);
        EXPECT_EQ(range.autoRange, 0);
        EXPECT_EQ(core.LockCount(), 0);  // released again
        // Nested under a caller that already holds it: the hold is kept.
        {
            tMutexGuard held(core);
            tSonarMessageHandler::The().SetAutoRangeSwitch(range, 1);
            EXPECT_EQ(range.autoRange, 1);
            EXPECT_EQ(core.LockCount(), 1);
        }
        EXPECT_EQ(core.LockCount(), 0);
    }));
}

TEST(SonarAutoRange, StepTables)
{
    struct {
        float top, bottom, depth;
        int32_t unit;
        double bottomAfter;  // < 0: unchanged
    } cases[] = {
        {0, 100, 50, 0, -1.0},                      // span 87.9: inside 40..95 %
        {0, 100, 95, 0, 100 * 1.1374408},           // step 100
        {0, 100, 10, 0, 20 * 1.1374408},            // down to 20 (8 <= 10 <= 19)
        {0, 100, 20000, 0, 10000 * 1.1374408},      // at most the last step
        {5, 100, 50, 0, 100 * 1.1374408},           // top not 0: changed (span 83.5: step 100)
        {0, 100, 30, 2, 20 / 0.3048 * 1.1374408},   // metres: span 26.8 m, 9.14 m deep -> 20 m
        {0, 100, 60, 1, -1.0},                      // fathoms: 10 fa within 5.9..13.9 fa
        {0, 100, 90, 1, 20 * 6 * 1.1374408},        // fathoms: 15 fa -> 20 fa
    };
    for (const auto& c : cases) {
        const double got = SonarAutoRangeBottom(c.top, c.bottom, c.depth, c.unit);
        if (c.bottomAfter < 0) {
            EXPECT_LT(got, 0.0) << c.depth;
        } else {
            EXPECT_NEAR(got, c.bottomAfter, 1e-3) << c.depth << " unit " << c.unit;
        }
    }
}

TEST_F(SonarDataTest, AutoRangeStoresTheRangeAndPostsEvent8)
{
    ASSERT_TRUE(InTask([] {
        tSonarClient client;
        const int32_t preset = client.LoadSonarState();
        tSonarRange saved;
        client.LoadSonarRange(&preset, saved);
        tSonarRange range = saved;
        range.upper = 0.0f;
        range.lower = 100.0f;
        range.autoRange = 1;
        ASSERT_TRUE(client.StoreSonarRange(&preset, range));
        Depth(50.0f);
        EXPECT_TRUE(gSeen.posted.empty());
        Depth(95.0f);
        EXPECT_EQ(gSeen.posted, std::vector<int32_t>{8});
        tSonarRange after;
        client.LoadSonarRange(&preset, after);
        EXPECT_NEAR(after.lower, 113.74408, 1e-4);
        // Manual range: nothing changes.
        after.autoRange = 0;
        after.lower = 100.0f;
        ASSERT_TRUE(client.StoreSonarRange(&preset, after));
        Depth(400.0f);
        EXPECT_EQ(gSeen.posted.size(), 1u);
        ASSERT_TRUE(client.StoreSonarRange(&preset, saved));
    }));
}

TEST_F(SonarDataTest, EventsOfEachNotification)
{
    ASSERT_TRUE(InTask([] {
        tSonarDataHandler& h = tSonarDataHandler::The();
        tSonarNotifyData n;
        // Columns: event 3; under load 4, 3, 4, 3.
        h.OnNotification(tSonarNotifyMail(kSonarNotifyPingDone, n));
        gSeen.load = 40;
        for (int i = 0; i < 4; ++i) h.OnNotification(tSonarNotifyMail(kSonarNotifyPingDone, n));
        EXPECT_EQ(gSeen.events, (std::vector<int32_t>{3, 4, 3, 4, 3}));
        gSeen.events.clear();
        // Temperatures: event 2 once, then 5.
        h.OnNotification(tSonarNotifyMail(kSonarNotifyTemperatures, n));
        h.OnNotification(tSonarNotifyMail(kSonarNotifyTemperatures, n));
        h.OnNotification(tSonarNotifyMail(kSonarNotifyWaterSpeed, n));
        h.OnNotification(tSonarNotifyMail(kSonarNotifySensitivity, n));
        h.OnNotification(tSonarNotifyMail(kSonarNotifyPosition, n));  // no event
        h.OnNotification(tSonarNotifyMail(17, n));                    // not in the table
        h.OnNotification(tSonarNotifyMail(63, n));                    // beyond it
        EXPECT_EQ(gSeen.events, (std::vector<int32_t>{2, 5, 5, 6, 7}));
        tSonarNotifyData fix;
        uint32_t arrival = 0;
        EXPECT_TRUE(h.LatestPlaybackFix(fix, arrival));
        EXPECT_EQ(arrival, gSeen.now);
    }));
}

TEST_F(SonarDataTest, ZoneAlarmFromTheColumnBytes)
{
    ASSERT_TRUE(InTask([] {
        tSonarDataHandler& h = tSonarDataHandler::The();
        tSonarAlarmSettings a;
        a.zoneOn = 1;
        a.zoneUpper = 20.0f;
        a.zoneLower = 30.0f;
        h.SetAlarmSettings(a);
        tSonarNotifyData n;
        n.upper = 0.0f;
        n.lower = 100.0f;
        n.sampleCount = 100;  // one row per foot
        n.chartLine = 0x180;  // low byte 0x80
        n.samples = tSharedRef<uint8_t>::NewArray(100);
        for (int i = 0; i < 100; ++i) n.samples.Get()[i] = 0x10;
        n.samples.Get()[30] = 0xFF;  // just below the zone (end row excluded)
        n.samples.Get()[19] = 0xFF;  // just above it
        h.OnNotification(tSonarNotifyMail(kSonarNotifyColumn, n));
        n.samples.Get()[25] = 0x80;  // in the zone, at the threshold
        h.OnNotification(tSonarNotifyMail(kSonarNotifyColumn, n));
        std::string all;
        for (const auto& x : gSeen.alarms) all += x;
        EXPECT_EQ(all, "-2+2");
    }));
}

TEST(TemperatureLog, SlotsGapsAndCopyOut)
{
    tTemperatureLog log(20, 2500);
    EXPECT_EQ(log.SlotCount(), 480u);
    std::vector<float> a(600), b(600), c(600);
    log.AddSample(10.0f, true, 20.0f, false, 30.0f, true, 1000);
    EXPECT_EQ(log.CopyOut(600, a.data(), b.data(), c.data()), 1);
    EXPECT_EQ(a[0], 10.0f);
    EXPECT_EQ(b[0], tTemperatureLog::kNoValue);
    EXPECT_EQ(a[480], 0.0f);  // never beyond the slot count
    // A later sample in the same slot overwrites; a new slot after 2.5 s.
    log.AddSample(11.0f, true, 0, false, 0, false, 3500);
    log.AddSample(12.0f, true, 0, false, 0, false, 3600);
    EXPECT_EQ(log.CopyOut(10, a.data(), b.data(), c.data()), 2);
    EXPECT_EQ(a[0], 11.0f);
    EXPECT_EQ(a[1], 12.0f);
    EXPECT_EQ(c[1], tTemperatureLog::kNoValue);  // a slot without a sample keeps what it held
    // A gap longer than the log: the ring is full, old values stay in the
    // skipped slots.
    log.AddSample(50.0f, true, 0, false, 0, false, 3600 + 2500 * 1000);
    EXPECT_EQ(log.CopyOut(480, a.data(), b.data(), c.data()), 480);
    EXPECT_EQ(a[479], 50.0f);
    // Fewer asked than held: the newest ones, current last.
    std::vector<float> small(4, 1.0f), s2(4), s3(4);
    EXPECT_EQ(log.CopyOut(3, small.data(), s2.data(), s3.data()), 3);
    EXPECT_EQ(small[2], 50.0f);
    EXPECT_EQ(small[3], 1.0f);
    // Resize to 10 minutes in 60 slots: 10 s each.
    log.Resize(10, 60);
    EXPECT_EQ(log.GetInterval(), 10000u);
    EXPECT_EQ(log.SlotCount(), 60u);
    EXPECT_EQ(log.CopyOut(60, a.data(), b.data(), c.data()), 60);
}

// The water sentences, parsed by pynmea2 with their checksums.
TEST_F(SonarDataTest, WaterSentencesParseWithPynmea2)
{
    std::vector<std::string> sentences;
    ASSERT_TRUE(InTask([&sentences] {
        tSonarDataHandler& h = tSonarDataHandler::The();
        h.SetCalibration(tSonarCalibration{2.0f, 0});
        Depth(30.0f);
        Speed(6.5f);
        gSeen.now += 3600000;
        Speed(6.5f);
        tSonarNotifyData t;
        t.value[0] = 18.5f;
        t.valid[0] = 1;
        h.OnNotification(tSonarNotifyMail(kSonarNotifyTemperatures, t));
        for (tString s : h.BuildNmeaSentences(0xF80)) {
            NmeaAppendChecksum(s);
            std::string text;
            for (int32_t i = 0; i < s.Length(); ++i) text.push_back(static_cast<char>(s.CharAt(i)->code));
            sentences.push_back(text);
        }
    }));
    ASSERT_EQ(sentences.size(), 5u);
    if (access("/usr/bin/python3", X_OK) != 0) ORACLE_MISSING() << "no python3";
    std::string script = "import sys, pynmea2\nfor line in sys.stdin:\n    m = pynmea2.parse(line.strip(), check=True)\n    print(m.sentence_type, \"\".join(str(x) + chr(44) for x in m.data))\n";
    char path[] = "/tmp/sonar_nmeaXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string all;
    for (const auto& s : sentences) all += s;
    ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    close(fd);
    const std::string cmd = "/usr/bin/python3 -c '" + script + "' < " + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    const int status = pclose(p);
    unlink(path);
    if (out.find("No module named") != std::string::npos) ORACLE_MISSING() << "pynmea2 missing";
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("VLW 6.5,N,6.5,N"), std::string::npos) << out;
    EXPECT_NE(out.find("VHW ,T,,M,6.5,N"), std::string::npos) << out;
    EXPECT_NE(out.find("MTW 18.5,C"), std::string::npos) << out;
    EXPECT_NE(out.find("DPT 9.1,0.6"), std::string::npos) << out;  // raw 30 ft, keel 2 ft
    EXPECT_NE(out.find("DBT"), std::string::npos) << out;
}

// Only the primary channel's full columns reach the chart log recorder (a
// recorder that is not logging drops its pending record on each column it
// takes, which shows here which columns it took).
TEST_F(SonarDataTest, PrimaryChannelColumnsReachTheRecorder)
{
    ASSERT_TRUE(InTask([] {
        tSonarDataHandler& h = tSonarDataHandler::The();
        Depth(30.0f);  // primary: channel 0 (channel byte 0)
        tGpsFixRecord fix;
        fix.valid = 1;
        fix.position = tLatLon{0.7, -1.2};
        h.OnGpsFix(fix);
        {
            tSonarLogRecord before;
            h.Recorder().PendingForTest(before);
            ASSERT_TRUE(before.hasPosition);
        }
        tSonarNotifyData column;
        column.sampleCount = kSonarDisplaySamples;
        column.samples = tSharedRef<uint8_t>::NewArray(kSonarDisplaySamples);
        column.lower = 100.0f;
        column.channel0 = 0;  // channel 1: not the primary
        h.OnNotification(tSonarNotifyMail(kSonarNotifyColumn, column));
        tSonarLogRecord pending;
        h.Recorder().PendingForTest(pending);
        EXPECT_TRUE(pending.hasPosition);
        column.channel0 = 1;  // channel 0: the primary
        h.OnNotification(tSonarNotifyMail(kSonarNotifyColumn, column));
        h.Recorder().PendingForTest(pending);
        EXPECT_FALSE(pending.hasPosition);
    }));
}

// Applying the stored settings again: the sonar source goes back to live
// data (the GPS-simulator choice kept), the first six test switches, the
// zone-adjust switch of chart window 0 and chart logging (on, start time)
// are cleared, the other records stay as stored, and the sensitivities the
// sonar runs with are kept in group 77.
TEST_F(SonarDataTest, ReapplySonarSettingsRestartsLiveAndStopsLogging)
{
    ASSERT_TRUE(InTask([] {
        tSonarClient sonar;
        const int32_t preset = sonar.LoadSonarState();
        tSonarSourceRecord source;
        source.sourceOn = 1;
        source.fileId = 7;
        source.driveGpsSimulator = 0;
        sonar.WriteSonarSource(source);
        tSonarTestFlags test;
        std::fill(test.flag, test.flag + 7, uint8_t{1});
        sonar.StoreSonarItem16(test);
        tSonarChartOptions options;
        LoadChartDisplayOptions(0, options);
        options.switches[kChartZoneAdjusting] = 1;
        options.switches[0] = 1;
        StoreChartDisplayOptions(0, options);
        tSonarLogSettings log;
        LoadSonarLogSettings(log);
        log.loggingOn = 1;
        log.startTime = 123456;
        log.recordLength = 77;
        tSonarDataHandler::The().Recorder().Configure(log);
        StoreSonarLogSettings(log);
        tSonarRange range;
        sonar.LoadSonarRange(&preset, range);
        range.lower = 60.0f;
        ASSERT_TRUE(sonar.StoreSonarRange(&preset, range));

        tSonarDataHandler::The().ReapplySonarSettings();

        tSonarSourceRecord after;
        sonar.LoadSonarSource(after);
        EXPECT_EQ(after.sourceOn, 0);
        EXPECT_EQ(after.fileId, -1);
        EXPECT_EQ(after.driveGpsSimulator, 0);
        tSonarTestFlags flags;
        sonar.LoadSonarItem16(flags);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(flags.flag[i], 0) << i;
        EXPECT_EQ(flags.flag[6], 1);
        tSonarChartOptions shown;
        LoadChartDisplayOptions(0, shown);
        EXPECT_EQ(shown.switches[kChartZoneAdjusting], 0);
        EXPECT_EQ(shown.switches[0], 1);
        tSonarLogSettings logAfter;
        LoadSonarLogSettings(logAfter);
        EXPECT_EQ(logAfter.loggingOn, 0);
        EXPECT_EQ(logAfter.startTime, 0u);
        EXPECT_EQ(logAfter.recordLength, 77);
        tSonarRange rangeAfter;
        sonar.LoadSonarRange(&preset, rangeAfter);
        EXPECT_FLOAT_EQ(rangeAfter.lower, 60.0f);
        tSonarItem77 kept;
        sonar.LoadSonarItem77(&preset, kept);
        EXPECT_EQ(kept, tSonar::The().Sensitivities());

        // Back to the defaults for the tests after this one.
        sonar.WriteSonarSource(tSonarSourceRecord{});
        sonar.StoreSonarItem16(tSonarTestFlags{});
        StoreChartDisplayOptions(0, tSonarChartOptions{});
        StoreSonarLogSettings(tSonarLogSettings{});
        sonar.StoreSonarRange(&preset, tSonarRange{});
    }));
}

// The unit's own sensor source: named, its three items listed (not valid
// until read), a reading already there kept.
TEST_F(SonarDataTest, InternalSensorsSourceHoldsItsThreeItems)
{
    ASSERT_TRUE(InTask([] {
        {
            tMutexGuard lock(DataItemMutex());
            (void)DataItemCore().sensors.values.Append(tDataItemValue(kItemVoltage, 0, true, 1250.0));
        }
        tInternalSensors::The().Start(kMailboxNone);
        tMutexGuard lock(DataItemMutex());
        const tDeviceInfo& device = tInternalSensors::The().Device();
        EXPECT_EQ(device.name, tString("Internal Sensors"));
        EXPECT_EQ(device.values.Find(kItemInternalTemp, 0).valid, 0);
        EXPECT_EQ(device.values.Find(kItemThermistor, 0).valid, 0);
        EXPECT_EQ(device.values.Find(kItemVoltage, 0).valid, 1);
        EXPECT_EQ(device.values.Find(kItemVoltage, 0).value, 1250.0);
        int32_t i = 0;
        EXPECT_TRUE(device.values.FindIndex(kItemThermistor, 0, i));
    }));
}

namespace {
std::string gPortText;
bool CapturePort(int port, const void* bytes, int32_t count)
{
    if (port == 1) gPortText.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return true;
}
}  // namespace

// The periodic NMEA output sends the sonar's sentences of the selection to
// the ports that take NMEA output: DBT and DPT selected, VLW not.
TEST_F(SonarDataTest, PeriodicNmeaOutputSendsTheSelectedSonarSentences)
{
    gPortText.clear();
    ASSERT_TRUE(InTask([] {
        Depth(30.0f);
        tSerialServer& server = tSerialServer::The();
        const tSerialServerHooks saved = server.hooks;
        server.hooks.portWrite = &CapturePort;
        tSerialClient serial;
        tSerialPortSettings ports;
        ports.port1NmeaOutput = true;
        ports.port1BaudIndex = 3;  // output every GPS second
        serial.SavePortSettings(ports);
        tBeaconSettings beacon;
        serial.LoadBeaconSettings(beacon);
        const tBeaconSettings before = beacon;
        beacon.nmeaOutputMask = 0xC00;
        serial.SaveBeaconSettings(beacon);
        tEventGenerator::The().PaceNmeaOutput();
        serial.SaveBeaconSettings(before);
        serial.SavePortSettings(tSerialPortSettings{});
        server.hooks = saved;
    }));
    EXPECT_NE(gPortText.find("$SDDPT,"), std::string::npos) << gPortText;
    EXPECT_NE(gPortText.find("$SDDBT,"), std::string::npos) << gPortText;
    EXPECT_EQ(gPortText.find("$SDVLW,"), std::string::npos) << gPortText;
    EXPECT_NE(gPortText.find("\r\n"), std::string::npos);
}
