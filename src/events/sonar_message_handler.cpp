#include "events/sonar_message_handler.h"

#include <array>
#include <cstring>

#include "foundation/streams.h"
#include "ui/services/alarms_service.h"
#include "userdata/data_storage_client.h"

namespace {

void WriteF32(tBufferedStream& s, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    s.WriteU32(bits);
}

bool ReadF32(tBufferedStream& s, float& v)
{
    uint32_t bits = 0;
    if (!ReadChecked(s, bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

void WriteAlarms(tBufferedStream& s, const tSonarAlarmSettings& a)
{
    s.WriteU8(a.shallowOn);
    WriteF32(s, a.shallow);
    s.WriteU8(a.deepOn);
    WriteF32(s, a.deep);
    s.WriteU8(a.zoneOn);
    WriteF32(s, a.zoneUpper);
    WriteF32(s, a.zoneLower);
    s.WriteU8(a.fishOn);
}

bool ReadAlarms(tBufferedStream& s, tSonarAlarmSettings& a)
{
    return ReadChecked(s, a.shallowOn) && ReadF32(s, a.shallow) && ReadChecked(s, a.deepOn) && ReadF32(s, a.deep) &&
           ReadChecked(s, a.zoneOn) && ReadF32(s, a.zoneUpper) && ReadF32(s, a.zoneLower) && ReadChecked(s, a.fishOn);
}

void WriteLog(tBufferedStream& s, const tSonarLogSettings& l)
{
    s.WriteU8(l.loggingOn);
    s.WriteString(l.fileName);
    s.WriteU32(l.startTime);
    s.WriteI16(l.recordLength);
    s.WriteU32(l.rateLimit);
}

bool ReadLog(tBufferedStream& s, tSonarLogSettings& l)
{
    if (!ReadChecked(s, l.loggingOn)) return false;
    s.ReadString(l.fileName);
    return s.LastReadOk() && ReadChecked(s, l.startTime) && ReadChecked(s, l.recordLength) &&
           ReadChecked(s, l.rateLimit);
}

// The recorder's settings changes go through the record's store.
void StoreLogRecord(void* /*context*/, const tSonarLogSettings& settings)
{
    StoreSonarLogSettings(settings);
}

void OnSonarNotification(tSharedRef<tMail>& mail)
{
    if (const auto* n = dynamic_cast<const tSonarNotifyMail*>(mail.Get())) tSonarMessageHandler::The().OnNotification(*n);
}

constexpr std::array<tMailHandler, kSonarNotifyPosition + 1> MakeTable()
{
    std::array<tMailHandler, kSonarNotifyPosition + 1> table{};
    for (int16_t id : {kSonarNotifyPingDone, kSonarNotifyDepth, kSonarNotifyTemperatures, kSonarNotifyWaterSpeed,
                       kSonarNotifyColumn, kSonarNotifySensitivity, kSonarNotifyPosition}) {
        table[id] = OnSonarNotification;
    }
    return table;
}

constexpr std::array<tMailHandler, kSonarNotifyPosition + 1> kSonarTable = MakeTable();
constexpr std::array<tMailHandler, 1> kNone{};
constexpr tServerTables kTables{kServiceSonar, kSonarTable, kNone};

}  // namespace

const tServerTables& SonarNotificationTables()
{
    return kTables;
}

tSonarMessageHandler& tSonarMessageHandler::The()
{
    static tSonarMessageHandler handler;
    return handler;
}

tSonarMessageHandler::tSonarMessageHandler()
{
    mRecorder.SetStoreHook(StoreLogRecord, nullptr);
    mRecorder.SetPingInfoHook([] { return tSonar::The().LogPingInfo(); });
}

void tSonarMessageHandler::ResetForTest()
{
    tMutexGuard guard(mMutex);
    mCalibration = {};
    mAlarms = {};
    for (int c = 0; c < 2; ++c) {
        mColumn[c] = {};
        mHaveColumn[c] = false;
    }
    std::memset(mSensitivity, 0, sizeof mSensitivity);
    mDepth = {};
    mWaterSpeed = {};
}

void tSonarMessageHandler::Start(tMailboxHandle eventGenerator)
{
    SetFishAlarmRaiser(RaiseAlarmNoText);
    tSonar& sonar = tSonar::The();
    for (int32_t list = 0; list < kSonarSubscriberLists; ++list) {
        (void)sonar.Subscribe(static_cast<eSonarList>(list), 0, eventGenerator);
    }
}

void tSonarMessageHandler::LoadRecords()
{
    tSonar& sonar = tSonar::The();
    tSonarAlarmSettings alarms;
    LoadSonarItem9(alarms);
    sonar.SetAlarmSettings(alarms);
    tSonarCalibration calibration;
    LoadSonarCalibration(calibration);
    tSonarLogSettings log;
    LoadSonarLogSettings(log);
    sonar.SetLogSettings(log);
    {
        tMutexGuard guard(mMutex);
        mAlarms = alarms;
        mCalibration = calibration;
    }
}

void tSonarMessageHandler::OnNotification(const tSonarNotifyMail& mail)
{
    tMutexGuard guard(mMutex);
    switch (mail.id) {
        case kSonarNotifyDepth:
            mDepth = mail;
            mRecorder.SetDepth(mail.value[0], mail.valid[0] != 0);
            break;
        case kSonarNotifyTemperatures:
            mRecorder.SetTemperatures(mail.value[0], mail.valid[0] != 0, mail.value[1], mail.valid[1] != 0,
                                      mail.value[2], mail.valid[2] != 0);
            break;
        case kSonarNotifyWaterSpeed:
            mWaterSpeed = mail;
            mWaterSpeed.value[0] = mail.value[0] * (100.0f + mCalibration.speedPercent) / 100.0f;
            if (mail.valid[0] != 0) mRecorder.SetWaterSpeed(mWaterSpeed.value[0]);
            break;
        case kSonarNotifyColumn: {
            const int32_t channel = mail.channel0 != 0 ? 0 : 1;
            mColumn[channel] = mail;
            mHaveColumn[channel] = true;
            // Only full columns of the primary (first) channel are logged.
            if (mail.sampleCount == kSonarDisplaySamples && mail.samples) {
                tSonarColumn column;
                column.bottomRow = mail.bottomRow;
                column.surfaceRow = mail.surfaceRow;
                column.upper = mail.upper;
                column.lower = mail.lower;
                column.sampleCount = mail.sampleCount;
                column.samples = mail.samples.Get();
                column.channel0 = mail.channel0;
                mRecorder.RecordColumn(column);
            }
            break;
        }
        case kSonarNotifySensitivity: std::memcpy(mSensitivity, mail.sensitivity, sizeof mSensitivity); break;
        default: break;
    }
}

float tSonarMessageHandler::GetKeelOffset()
{
    tMutexGuard guard(mMutex);
    return mCalibration.keelOffset;
}

void tSonarMessageHandler::SetCalibration(const tSonarCalibration& calibration)
{
    tMutexGuard guard(mMutex);
    mCalibration = calibration;
}

void tSonarMessageHandler::SetAlarmSettings(const tSonarAlarmSettings& alarms)
{
    tMutexGuard guard(mMutex);
    mAlarms = alarms;
}

bool tSonarMessageHandler::LatestColumn(int32_t channel, tSonarNotifyData& out)
{
    tMutexGuard guard(mMutex);
    out = mColumn[channel & 1];
    return mHaveColumn[channel & 1];
}

void tSonarMessageHandler::Sensitivities(int16_t out[6])
{
    tMutexGuard guard(mMutex);
    std::memcpy(out, mSensitivity, sizeof mSensitivity);
}

void tSonarMessageHandler::LatestDepth(float& depth, uint8_t& valid)
{
    tMutexGuard guard(mMutex);
    depth = mDepth.value[0];
    valid = mDepth.valid[0];
}

void tSonarMessageHandler::LatestWaterSpeed(float& speed, uint8_t& valid)
{
    tMutexGuard guard(mMutex);
    speed = mWaterSpeed.value[0];
    valid = mWaterSpeed.valid[0];
}

// ---- records ----------------------------------------------------------------------------------------

void LoadSonarItem9(tSonarAlarmSettings& alarms)
{
    tMemoryStream in;
    tSonarAlarmSettings read;
    if (tDataStorageClient().ReadRecord(kSonarAlarmGroup, 0, in) == kStoreOk && ReadAlarms(in, read)) {
        alarms = read;
        return;
    }
    alarms = {};
}

void StoreSonarItem9(const tSonarAlarmSettings& alarms)
{
    tMemoryStream out;
    WriteAlarms(out, alarms);
    (void)tDataStorageClient().WriteRecord(kSonarAlarmGroup, 0, out);
    tSonar::The().SetAlarmSettings(alarms);
    tSonarMessageHandler::The().SetAlarmSettings(alarms);
}

void LoadSonarCalibration(tSonarCalibration& calibration)
{
    tMemoryStream in;
    tSonarCalibration read;
    if (tDataStorageClient().ReadRecord(kSonarCalibrationGroup, 0, in) == kStoreOk && ReadF32(in, read.keelOffset) &&
        ReadChecked(in, read.speedPercent)) {
        calibration = read;
        return;
    }
    calibration = {};
}

void StoreSonarCalibration(const tSonarCalibration& calibration)
{
    tMemoryStream out;
    WriteF32(out, calibration.keelOffset);
    out.WriteI16(calibration.speedPercent);
    (void)tDataStorageClient().WriteRecord(kSonarCalibrationGroup, 0, out);
    tSonarMessageHandler::The().SetCalibration(calibration);
}

void LoadSonarLogSettings(tSonarLogSettings& settings)
{
    SetSonarLogDefaults(settings);
    tMemoryStream in;
    tSonarLogSettings read = settings;
    if (tDataStorageClient().ReadRecord(kSonarLogSettingsGroup, 0, in) == kStoreOk && ReadLog(in, read)) {
        settings = read;
        return;
    }
    tMemoryStream out;
    WriteLog(out, settings);
    (void)tDataStorageClient().WriteRecord(kSonarLogSettingsGroup, 0, out);
}

void StoreSonarLogSettings(const tSonarLogSettings& settings)
{
    tMemoryStream out;
    WriteLog(out, settings);
    (void)tDataStorageClient().WriteRecord(kSonarLogSettingsGroup, 0, out);
    tSonar::The().SetLogSettings(settings);
    tSonarMessageHandler::The().Recorder().Configure(settings);
}

float GetKeelOffset()
{
    return tSonarMessageHandler::The().GetKeelOffset();
}
