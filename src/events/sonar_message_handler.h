// The event generator's side of the sonar: the sonar-message handler that
// receives the Sonar service's notifications, keeps the latest values for
// the pages under a mutex of its own and feeds the sonar chart log recorder;
// and the sonar records the event generator owns: the alarm record (group
// 9), the calibration (group 10) and the chart logging settings (group 11).
#pragma once

#include <cstdint>
#include <span>

#include "kernel/server_dispatch.h"
#include "kernel/sync.h"
#include "sonar/sonar.h"
#include "sonar/sonar_log_recorder.h"

struct tGpsFixRecord;

inline constexpr int32_t kSonarAlarmGroup = 9;
inline constexpr int32_t kSonarCalibrationGroup = 10;
inline constexpr int32_t kSonarLogSettingsGroup = 11;

struct tSonarCalibration {
    float keelOffset = 0.0f;   // feet
    int16_t speedPercent = 0;  // water-speed calibration
};

// The latches of the logging time check: below 600 s the ten-minute alarm is
// raised once (re-armed above 1200 s), below 300 s the five-minute alarm
// once (re-armed above 600 s).
struct tSonarLogTimeAlarms {
    bool tenMinutes = false;
    bool fiveMinutes = false;
    // Which alarms to raise now for secondsLeft.
    void Check(int32_t secondsLeft, bool& raiseTen, bool& raiseFive);
};

class tSonarMessageHandler {
public:
    static tSonarMessageHandler& The();

    // Start of the EventGenerator task: subscribes its mailbox to every
    // sonar notification list.
    void Start(tMailboxHandle eventGenerator);
    // Once the store is up: copies the alarm record and the logging settings
    // into the Sonar service, and the calibration into the handler.
    void LoadRecords();
    // One Sonar notification (service 20).
    void OnNotification(const tSonarNotifyMail& mail);

    [[nodiscard]] float GetKeelOffset();
    void SetCalibration(const tSonarCalibration& calibration);
    void SetAlarmSettings(const tSonarAlarmSettings& alarms);
    // The latest column of a channel (its samples stay referenced), false
    // when none came yet.
    bool LatestColumn(int32_t channel, tSonarNotifyData& out);
    // Sensitivities: channel 1's three display kinds, then channel 0's.
    void Sensitivities(int16_t out[6]);
    void LatestDepth(float& depth, uint8_t& valid);
    void LatestWaterSpeed(float& speed, uint8_t& valid);

    // Every GPS fix the EventGenerator task receives: a fix with a position
    // goes to the chart log recorder (position, speed and course over
    // ground, altitude).
    void OnGpsFix(const tGpsFixRecord& fix);
    // The event generator's periodic step (step = its step count, 5 ms
    // each; steps the tick counted without running the step are caught up):
    // the chart log is flushed every kFlushSteps steps starting with the
    // first, and every kTimeCheckSteps steps the logging time left is
    // checked against the 10 and 5 minute alarms.
    static constexpr uint32_t kFlushSteps = 60001;
    static constexpr uint32_t kTimeCheckSteps = 2001;
    void PeriodicStep(uint32_t step);
    // The alarm raiser of the time check (RaiseAlarmNoText unless replaced).
    using tAlarmRaiser = void (*)(int32_t row);
    void SetAlarmRaiser(tAlarmRaiser raiser);

    // How often the periodic step flushed the log and checked the time
    // (tests).
    void PeriodicCountsForTest(uint32_t& flushes, uint32_t& checks);

    [[nodiscard]] tSonarLogRecorder& Recorder() { return mRecorder; }
    // Back to the start state (tests).
    void ResetForTest();

private:
    tSonarMessageHandler();

    tMutex mMutex{25, "SonarMessages"};
    tSonarLogRecorder mRecorder;
    tSonarCalibration mCalibration;
    tSonarAlarmSettings mAlarms;
    tSonarNotifyData mColumn[2];
    bool mHaveColumn[2] = {};
    int16_t mSensitivity[6] = {};
    tSonarNotifyData mDepth;
    tSonarNotifyData mWaterSpeed;
    // Periodic step: countdowns (0: runs at the next step), the step last
    // seen, the time-check latches.
    uint32_t mLastStep = 0;
    bool mStepSeen = false;
    uint32_t mFlushCountdown = 0;
    uint32_t mCheckCountdown = kTimeCheckSteps - 1;
    uint32_t mFlushes = 0;
    uint32_t mChecks = 0;
    tSonarLogTimeAlarms mTimeAlarms;
    tAlarmRaiser mRaiseAlarm = nullptr;
};

// The alarm-table rows of the logging time check.
inline constexpr int32_t kAlarmLogTenMinutes = 7;
inline constexpr int32_t kAlarmLogFiveMinutes = 8;

// Hands the mails of the EventGenerator task the sonar side uses and that no
// table of its own receives (the GPS fixes) to the handler.
void SonarHandlerSeeMail(const tSharedRef<tMail>& mail);

// The EventGenerator task's table for Sonar notifications.
[[nodiscard]] const tServerTables& SonarNotificationTables();

// Group 9 entry 0. Store writes it and passes it to the sonar and the handler.
void LoadSonarItem9(tSonarAlarmSettings& alarms);
void StoreSonarItem9(const tSonarAlarmSettings& alarms);
// Group 10. Zeros when absent. Store also copies it into the handler.
void LoadSonarCalibration(tSonarCalibration& calibration);
void StoreSonarCalibration(const tSonarCalibration& calibration);
// Group 11 entry 0 over the defaults (stored when absent). Store writes it,
// passes it to the sonar and configures the recorder.
void LoadSonarLogSettings(tSonarLogSettings& settings);
void StoreSonarLogSettings(const tSonarLogSettings& settings);
// The keel offset (feet) as the handler keeps it.
[[nodiscard]] float GetKeelOffset();
