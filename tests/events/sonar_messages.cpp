// The event generator's sonar side: the alarm, calibration and logging
// records in their stream forms with their defaults, each store applied to
// the sonar and the handler, and the handler keeping the latest values of
// the Sonar service's notifications (water speed calibrated).
#include <gtest/gtest.h>

#include <vector>

#include "events/sonar_message_handler.h"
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
        // {u8, f32, u8, f32, u8, f32, f32, u8}
        const std::vector<uint8_t> want9 = {1, 0x00, 0x00, 0x20, 0x40, 0, 0, 0, 0, 0, 1, 0, 0, 0x20, 0x41,
                                            0, 0, 0xA0, 0x41, 1};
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
