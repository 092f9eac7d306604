// The event generator's sonar side: the alarm, calibration and logging
// records in their stream forms with their defaults, each store applied to
// the sonar and the handler, and the handler keeping the latest values of
// the Sonar service's notifications (water speed calibrated).
#include <gtest/gtest.h>

#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_state.h"
#include "sonar/sonar_message_handler.h"
#include "foundation/map_coordinates.h"
#include "position/gps/gps_mails.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

std::vector<uint8_t> Stored(int32_t group)
{
    std::vector<uint8_t> bytes;
    tMemoryStream s;
    if (tDataStorageClient().ReadRecord(group, 0, s) == kStoreOk) bytes.assign(s.Data(), s.Data() + s.Capacity());
    return bytes;
}

class SonarMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        ASSERT_TRUE(InTask([] {
            for (int32_t g : {kSonarAlarmGroup, kSonarCalibrationGroup, kSonarLogSettingsGroup}) {
                (void)tDataStorageClient().DeleteRecordGroup(g);
            }
            tSonarMessageHandler::The().ResetForTest();
            tSonar::The().ResetForTest();
        }));
    }
};

}  // namespace

TEST_F(SonarMessagesTest, RecordsRoundTripInTheirStreamForms)
{
    ASSERT_TRUE(InTask([] {
        tSonarAlarmSettings alarms;
        LoadSonarItem9(alarms);
        EXPECT_EQ(alarms.fishOn, 0);  // absent: all off
        alarms.shallowOn = 1;
        alarms.shallow = 2.5f;
        alarms.zoneOn = 1;
        alarms.zoneUpper = 10.0f;
        alarms.zoneLower = 20.0f;
        alarms.fishOn = 1;
        StoreSonarItem9(alarms);
        // {u8 flags (shallow, deep, band, fourth), f32 shallow, deep, band
        // top, band bottom}
        const std::vector<uint8_t> want9 = {0x0D, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0xC8, 0x42,
                                            0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0x41};
        const std::vector<uint8_t> got9 = Stored(kSonarAlarmGroup);
        ASSERT_GE(got9.size(), want9.size());
        EXPECT_EQ(std::vector<uint8_t>(got9.begin(), got9.begin() + want9.size()), want9);
        tSonarAlarmSettings back;
        LoadSonarItem9(back);
        EXPECT_EQ(back.zoneLower, 20.0f);
        EXPECT_EQ(back.fishOn, 1);

        tSonarCalibration calibration;
        LoadSonarCalibration(calibration);
        EXPECT_EQ(calibration.keelOffset, 0.0f);
        StoreSonarCalibration(tSonarCalibration{1.5f, -10});
        EXPECT_EQ(GetKeelOffset(), 1.5f);
        const std::vector<uint8_t> want10 = {0x00, 0x00, 0xC0, 0x3F, 0xF6, 0xFF};
        const std::vector<uint8_t> got10 = Stored(kSonarCalibrationGroup);
        ASSERT_GE(got10.size(), want10.size());
        EXPECT_EQ(std::vector<uint8_t>(got10.begin(), got10.begin() + want10.size()), want10);

        // Absent logging settings: the defaults, stored.
        tSonarLogSettings log;
        LoadSonarLogSettings(log);
        tSonarLogSettings defaults;
        SetSonarLogDefaults(defaults);
        EXPECT_EQ(log.recordLength, defaults.recordLength);
        EXPECT_EQ(log.rateLimit, defaults.rateLimit);
        EXPECT_FALSE(Stored(kSonarLogSettingsGroup).empty());
    }));
}

TEST_F(SonarMessagesTest, HandlerKeepsTheLatestValues)
{
    ASSERT_TRUE(InTask([] {
        tSonarMessageHandler& handler = tSonarMessageHandler::The();
        handler.SetCalibration(tSonarCalibration{0.0f, 10});
        tSonarNotifyData speed;
        speed.value[0] = 5.0f;
        speed.valid[0] = 1;
        handler.OnNotification(tSonarNotifyMail(kSonarNotifyWaterSpeed, speed));
        float v = 0;
        uint8_t valid = 0;
        handler.LatestWaterSpeed(v, valid);
        EXPECT_FLOAT_EQ(v, 5.5f);  // (100 + 10) / 100
        EXPECT_EQ(valid, 1);

        tSonarNotifyData depth;
        depth.value[0] = 33.0f;
        depth.valid[0] = 1;
        handler.OnNotification(tSonarNotifyMail(kSonarNotifyDepth, depth));
        handler.LatestDepth(v, valid);
        EXPECT_EQ(v, 33.0f);

        tSonarNotifyData column;
        column.sampleCount = 200;
        column.samples = tSharedRef<uint8_t>::NewArray(200);
        column.channel0 = 1;
        column.bottomRow = 77;
        handler.OnNotification(tSonarNotifyMail(kSonarNotifyColumn, column));
        tSonarNotifyData out;
        EXPECT_FALSE(handler.LatestColumn(1, out));
        ASSERT_TRUE(handler.LatestColumn(0, out));
        EXPECT_EQ(out.bottomRow, 77);

        tSonarNotifyData sensitivity;
        for (int i = 0; i < 6; ++i) sensitivity.sensitivity[i] = static_cast<int16_t>(10 * i);
        handler.OnNotification(tSonarNotifyMail(kSonarNotifySensitivity, sensitivity));
        int16_t kept[6] = {};
        handler.Sensitivities(kept);
        EXPECT_EQ(kept[5], 50);
    }));
}

namespace {

double ItemValue(const tDeviceInfo& device, int32_t id, uint8_t& valid)
{
    const tDataItemValue v = device.values.Find(id, 0);
    valid = v.valid;
    return v.value;
}

}  // namespace

// Depth and water speed reach the sonar device of the data items, the three
// temperatures the temperature device, where the value store reads them.
TEST_F(SonarMessagesTest, ReadingsReachTheDataItems)
{
    ASSERT_TRUE(InTask([] {
        tSonarMessageHandler& handler = tSonarMessageHandler::The();
        handler.SetCalibration(tSonarCalibration{0.0f, -20});
        tSonarNotifyData depth;
        depth.value[0] = 42.5f;
        depth.valid[0] = 1;
        handler.OnNotification(tSonarNotifyMail(kSonarNotifyDepth, depth));
        tSonarNotifyData speed;
        speed.value[0] = 10.0f;
        speed.valid[0] = 1;
        handler.OnNotification(tSonarNotifyMail(kSonarNotifyWaterSpeed, speed));
        tSonarNotifyData temperatures;
        temperatures.value[0] = 61.0f;
        temperatures.valid[0] = 1;
        temperatures.value[1] = 55.0f;
        temperatures.valid[1] = 0;
        temperatures.value[2] = 70.0f;
        temperatures.valid[2] = 1;
        handler.OnNotification(tSonarNotifyMail(kSonarNotifyTemperatures, temperatures));

        tMutexGuard lock(DataItemMutex());
        const tDataItemCore& core = DataItemCore();
        uint8_t valid = 0;
        EXPECT_DOUBLE_EQ(ItemValue(core.sonar, kItemDepth, valid), 42.5);
        EXPECT_EQ(valid, 1);
        EXPECT_DOUBLE_EQ(ItemValue(core.sonar, kItemWaterSpeed, valid), 8.0);  // calibrated -20 %
        EXPECT_EQ(valid, 1);
        EXPECT_DOUBLE_EQ(ItemValue(core.temperatures, kItemWaterTemp, valid), 61.0);
        EXPECT_EQ(valid, 1);
        (void)ItemValue(core.temperatures, kItemTemp2, valid);
        EXPECT_EQ(valid, 0);
        EXPECT_DOUBLE_EQ(ItemValue(core.temperatures, kItemTemp3, valid), 70.0);
        // What a data item shows comes from there.
        EXPECT_DOUBLE_EQ(DataItemSourceStore(kCategorySonar, tDataSourceId{}).values.Find(kItemDepth, 0).value, 42.5);

    }));
    // A lost bottom makes the depth item invalid (the handler broadcasts its
    // event, so it runs without the core mutex held).
    ASSERT_TRUE(InTask([] {
        tSonarNotifyData depth;
        depth.valid[0] = 0;
        tSonarMessageHandler::The().OnNotification(tSonarNotifyMail(kSonarNotifyDepth, depth));
        tMutexGuard lock(DataItemMutex());
        uint8_t valid = 1;
        (void)ItemValue(DataItemCore().sonar, kItemDepth, valid);
        EXPECT_EQ(valid, 0);
    }));
    ASSERT_TRUE(InTask([] { ResetDataItemCore(); }));
}

// A GPS fix mail with a position becomes the recorder's pending position and
// navigation; a fix without one leaves them as they are.
TEST_F(SonarMessagesTest, GpsFixFeedsTheRecorder)
{
    ASSERT_TRUE(InTask([] {
        tSonarLogRecorder& recorder = tSonarMessageHandler::The().Recorder();
        tSonarColumn none;  // lower depth 0: clears the pending record
        recorder.RecordColumn(none);

        tGpsFixRecord fix;
        fix.valid = 0;
        fix.position = tLatLon{0.7, -1.2};
        SonarHandlerSeeMail(tSharedRef<tMail>(tSharedRef<tGpsFixMail>::New(int16_t{0}, fix)));
        tSonarLogRecord pending;
        recorder.PendingForTest(pending);
        EXPECT_FALSE(pending.hasPosition);
        EXPECT_FALSE(pending.hasGps);

        fix.valid = 1;
        fix.speed = 6.5;
        fix.heading = 1.25;
        fix.altitude = 12.0;
        SonarHandlerSeeMail(tSharedRef<tMail>(tSharedRef<tGpsFixMail>::New(int16_t{0}, fix)));
        recorder.PendingForTest(pending);
        const tMercatorPoint want = LatLonToMercator(fix.position);
        ASSERT_TRUE(pending.hasPosition);
        EXPECT_EQ(pending.y, want.y);
        EXPECT_EQ(pending.x, want.x);
        ASSERT_TRUE(pending.hasGps);
        EXPECT_FLOAT_EQ(pending.speedOverGround, 6.5f);
        EXPECT_FLOAT_EQ(pending.courseOverGround, 1.25f);
        EXPECT_TRUE(pending.altitudeKnown);
        EXPECT_FLOAT_EQ(pending.altitude, 12.0f);
        recorder.RecordColumn(none);
    }));
}

// The logging time check's latches: each alarm once, re-armed only well
// above its limit.
TEST(SonarLogTimeAlarms, RaiseOnceAndReArm)
{
    struct tCase {
        int32_t secondsLeft;
        bool ten;
        bool five;
    };
    const tCase cases[] = {
        {2147483647, false, false}, {700, false, false}, {599, true, false},  {500, false, false},
        {900, false, false},        {580, false, false}, {1201, false, false}, {590, true, false},
        {299, false, true},         {200, false, false}, {601, false, false},  {250, false, true},
        {100, false, false},        {1300, false, false}, {10, true, true},
    };
    tSonarLogTimeAlarms alarms;
    for (const tCase& c : cases) {
        bool ten = false;
        bool five = false;
        alarms.Check(c.secondsLeft, ten, five);
        EXPECT_EQ(ten, c.ten) << c.secondsLeft;
        EXPECT_EQ(five, c.five) << c.secondsLeft;
    }
}

namespace {

std::vector<int32_t> gRaised;
void NoteAlarm(int32_t row)
{
    gRaised.push_back(row);
}

}  // namespace

// The periodic step: the flush on the first step and every 60001 steps, the
// time check every 2001 steps, steps the tick counted alone caught up.
// Without logging no alarm is raised.
TEST_F(SonarMessagesTest, PeriodicStepFlushesAndChecksOnSchedule)
{
    ASSERT_TRUE(InTask([] {
        tSonarMessageHandler& handler = tSonarMessageHandler::The();
        gRaised.clear();
        handler.SetAlarmRaiser(NoteAlarm);
        uint32_t flushes = 0;
        uint32_t checks = 0;
        const uint32_t start = 1000;
        handler.PeriodicStep(start);
        handler.PeriodicCountsForTest(flushes, checks);
        EXPECT_EQ(flushes, 1u);
        EXPECT_EQ(checks, 0u);
        for (uint32_t s = start + 1; s < start + 2000; ++s) handler.PeriodicStep(s);
        handler.PeriodicCountsForTest(flushes, checks);
        EXPECT_EQ(checks, 0u);
        handler.PeriodicStep(start + 2000);  // the 2001st step
        handler.PeriodicCountsForTest(flushes, checks);
        EXPECT_EQ(checks, 1u);
        handler.PeriodicStep(start + 2000);  // the same step again: nothing
        // A jump over many steps runs each duty once.
        handler.PeriodicStep(start + 60001);
        handler.PeriodicCountsForTest(flushes, checks);
        EXPECT_EQ(flushes, 2u);
        EXPECT_EQ(checks, 2u);
        EXPECT_TRUE(gRaised.empty());
    }));
}
