#include "events/sonar_message_handler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dataitems/data_item_catalogue.h"
#include "events/data_item_state.h"
#include "events/event_generator.h"
#include "foundation/streams.h"
#include "position/gps/gps_mails.h"
#include "ui/services/alarms_service.h"
#include "userdata/data_storage_client.h"

namespace {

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
    mLastStep = 0;
    mStepSeen = false;
    mFlushCountdown = 0;
    mCheckCountdown = kTimeCheckSteps - 1;
    mFlushes = 0;
    mChecks = 0;
    mTimeAlarms = {};
    mRaiseAlarm = nullptr;
}

void tSonarMessageHandler::Start(tMailboxHandle eventGenerator)
{
    SetFishAlarmRaiser(RaiseAlarmNoText);
    tSonar& sonar = tSonar::The();
    for (int32_t list = 0; list < kSonarSubscriberLists; ++list) {
        (void)sonar.Subscribe(static_cast<eSonarList>(list), 0, eventGenerator);
    }
    // The periodic step runs only when something falls due: this timer
    // makes it run at least once per time check (its tick mails are
    // dropped).
    tEventGenerator::The().StartPeriodicTimer(static_cast<int32_t>(kTimeCheckSteps) * kStepMs,
                                              eventGenerator);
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
    // The readings the data items show, handed on after the handler's
    // mutex is released (the data items' mutex is the core's).
    struct tItem {
        int32_t id;
        bool valid;
        float value;
    };
    tItem items[3] = {};
    int32_t itemCount = 0;
    {
        tMutexGuard guard(mMutex);
        switch (mail.id) {
            case kSonarNotifyDepth:
                mDepth = mail;
                mRecorder.SetDepth(mail.value[0], mail.valid[0] != 0);
                items[itemCount++] = {kItemDepth, mail.valid[0] != 0, mail.value[0]};
                break;
            case kSonarNotifyTemperatures:
                mRecorder.SetTemperatures(mail.value[0], mail.valid[0] != 0, mail.value[1], mail.valid[1] != 0,
                                          mail.value[2], mail.valid[2] != 0);
                for (int32_t i = 0; i < 3; ++i) items[itemCount++] = {kItemWaterTemp + i, mail.valid[i] != 0, mail.value[i]};
                break;
            case kSonarNotifyWaterSpeed:
                mWaterSpeed = mail;
                mWaterSpeed.value[0] = mail.value[0] * (100.0f + mCalibration.speedPercent) / 100.0f;
                if (mail.valid[0] != 0) mRecorder.SetWaterSpeed(mWaterSpeed.value[0]);
                items[itemCount++] = {kItemWaterSpeed, mail.valid[0] != 0, mWaterSpeed.value[0]};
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
    for (int32_t i = 0; i < itemCount; ++i) FeedSonarItem(items[i].id, items[i].valid, items[i].value);
}

void tSonarMessageHandler::OnGpsFix(const tGpsFixRecord& fix)
{
    if (fix.valid == 0) return;  // no position
    tMutexGuard guard(mMutex);
    mRecorder.SetNavigation(LatLonToMercator(fix.position), static_cast<float>(fix.speed),
                            static_cast<float>(fix.heading), true, static_cast<float>(fix.altitude));
}

void tSonarMessageHandler::SetAlarmRaiser(tAlarmRaiser raiser)
{
    tMutexGuard guard(mMutex);
    mRaiseAlarm = raiser;
}

namespace {

// One countdown over `elapsed` steps (the last of them being this one): true
// when it ran out in them (it is then reloaded with period - 1).
bool CountDown(uint32_t& countdown, uint32_t elapsed, uint32_t period)
{
    if (countdown < elapsed) {
        countdown = period - 1;
        return true;
    }
    countdown -= elapsed;
    return false;
}

}  // namespace

void tSonarMessageHandler::PeriodicStep(uint32_t step)
{
    bool flush = false;
    bool check = false;
    tAlarmRaiser raise = nullptr;
    {
        tMutexGuard guard(mMutex);
        const uint32_t elapsed = mStepSeen ? std::min(step - mLastStep, kFlushSteps) : 1u;
        mStepSeen = true;
        mLastStep = step;
        if (elapsed == 0) return;  // the same step again
        flush = CountDown(mFlushCountdown, elapsed, kFlushSteps);
        check = CountDown(mCheckCountdown, elapsed, kTimeCheckSteps);
        mFlushes += flush ? 1u : 0u;
        mChecks += check ? 1u : 0u;
        raise = mRaiseAlarm != nullptr ? mRaiseAlarm : RaiseAlarmNoText;
    }
    if (flush) mRecorder.Flush();
    if (!check) return;
    const int32_t left = mRecorder.GetTimeRemaining();
    bool ten = false;
    bool five = false;
    {
        tMutexGuard guard(mMutex);
        mTimeAlarms.Check(left, ten, five);
    }
    if (ten) raise(kAlarmLogTenMinutes);
    if (five) raise(kAlarmLogFiveMinutes);
}

void tSonarMessageHandler::PeriodicCountsForTest(uint32_t& flushes, uint32_t& checks)
{
    tMutexGuard guard(mMutex);
    flushes = mFlushes;
    checks = mChecks;
}

void tSonarLogTimeAlarms::Check(int32_t secondsLeft, bool& raiseTen, bool& raiseFive)
{
    raiseTen = false;
    raiseFive = false;
    if (secondsLeft < 600) {
        if (!tenMinutes) raiseTen = tenMinutes = true;
    } else if (secondsLeft > 1200) {
        tenMinutes = false;
        fiveMinutes = false;
    }
    if (secondsLeft < 300) {
        if (!fiveMinutes) raiseFive = fiveMinutes = tenMinutes = true;
    } else if (secondsLeft > 600) {
        fiveMinutes = false;
    }
}

void SonarHandlerSeeMail(const tSharedRef<tMail>& mail)
{
    if (const auto* fix = dynamic_cast<const tGpsFixMail*>(mail.Get())) tSonarMessageHandler::The().OnGpsFix(fix->fix);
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

float GetKeelOffset()
{
    return tSonarMessageHandler::The().GetKeelOffset();
}
