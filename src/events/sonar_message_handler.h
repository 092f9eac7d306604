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

inline constexpr int32_t kSonarAlarmGroup = 9;
inline constexpr int32_t kSonarCalibrationGroup = 10;
inline constexpr int32_t kSonarLogSettingsGroup = 11;

struct tSonarCalibration {
    float keelOffset = 0.0f;   // feet
    int16_t speedPercent = 0;  // water-speed calibration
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
};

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
