// The event generator's side of the sonar: the sonar data handler that
// receives the Sonar service's notifications and turns them into data items,
// alarms, range changes, logs and events;
// and the sonar records the event generator owns: the alarm record (group
// 9), the calibration (group 10) and the chart logging settings (group 11).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/server_dispatch.h"
#include "kernel/sync.h"
#include "sonar/sonar.h"
#include "sonar/temperature_log.h"
#include "foundation/counted_handle.h"
#include "foundation/device_info.h"
#include "foundation/string.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_log_recorder.h"
#include "ui/services/alarm_table.h"

struct tGpsFixRecord;

inline constexpr int32_t kSonarAlarmGroup = 9;
inline constexpr int32_t kSonarCalibrationGroup = 10;
inline constexpr int32_t kSonarLogSettingsGroup = 11;

// The sonar position record: where the played-back sonar log last placed
// the boat, the handler's millisecond clock at that moment and whether a
// position came at all.
struct tSonarPositionRecord {
    tLatLon position;
    uint32_t updated = 0;
    bool valid = false;
};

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

// The depth range step tables (feet, fathoms, metres; 18 steps each) and
// the automatic range rule: with the range {top, bottom} (feet) and a raw
// depth (feet) in the depth unit given, the new bottom in feet, or a
// negative value when the range stays as it is.
[[nodiscard]] double SonarAutoRangeBottom(float top, float bottom, float rawDepth, int32_t depthUnit);

// The Sonar's notifications as the event generator handles them: depth and
// temperatures become the data items of the sonar and temperature sources
// (34, 35 depth with the keel offset; 37 calibrated water speed; 36 the
// water distance log; 38-40 temperatures), the shallow, deep and zone
// alarms follow the depth and the columns, the depth range follows the
// depth when automatic, the temperature log takes the temperatures, and the
// chart log recorder gets every reading. The water distance log (record
// group 13) is this handler's: the bus's water speed adds to it too.
//
// All state is guarded by the event generator core's mutex; events go out
// after it is released.
class tSonarDataHandler {
public:
    static tSonarDataHandler& The();

    // What the handler reaches outside itself; tests replace them.
    struct tHooks {
        uint32_t (*now)() = nullptr;                 // host milliseconds
        void (*broadcast)(int32_t event) = nullptr;  // tEventGenerator::BroadcastEvent
        void (*postEvent)(int32_t event) = nullptr;  // EventGenerator message 46
        void (*raiseAlarm)(int32_t row) = nullptr;
        void (*clearAlarm)(int32_t row) = nullptr;
        int32_t (*load)() = nullptr;                 // mails waiting for the EventGenerator
    };
    void SetHooks(const tHooks& hooks);

    // Start of the EventGenerator task: subscribes its mailbox to every
    // sonar notification list.
    void Start(tMailboxHandle eventGenerator);
    // Once the store is up: the alarm record, the calibration and the log
    // settings (LoadSettings), and the water distance (LoadWaterDistance).
    void LoadRecords();
    // Applies the sonar's stored settings of the current preset to the
    // running sonar again, as it needs them when it (re)starts and when the
    // settings are reloaded: the sonar source back to live data, the test
    // switches, the zone-adjust switch of chart window 0 and chart logging
    // off. Not under the core mutex (storing the chart options broadcasts).
    void ReapplySonarSettings();
    void LoadSettings();
    void LoadWaterDistance();
    // One Sonar notification (service 20), through the 63-entry table.
    void OnNotification(const tSonarNotifyMail& mail);

    void OnColumn();
    void OnDepth(const tSonarNotifyData& n);
    void OnTemperatures(const tSonarNotifyData& n);
    void OnWaterSpeed(const tSonarNotifyData& n);
    void OnZoneColumn(const tSonarNotifyData& n);
    void OnSonarMessage53(const tSonarNotifyData& n);
    void OnPlaybackFix(const tSonarNotifyData& n);

    // Water distance log: reset (menu command), and the bus's water speed
    // (knots, before calibration) integrated into the same log.
    void ResetWaterDistance();
    void AddBusWaterSpeed(double knots, bool valid);
    [[nodiscard]] double WaterDistance();

    // The sonar water sentences selected by bits 0x80 VLW, 0x100 VHW, 0x200
    // MTW, 0x400 DPT, 0x800 DBT, sent through the serial server (only when
    // the model option is set). BuildNmeaSentences gives them without
    // checksum, in that order.
    void SendNmeaSentences(uint32_t bits, int32_t port);
    [[nodiscard]] std::vector<tString> BuildNmeaSentences(uint32_t bits);

    [[nodiscard]] tTemperatureLog& TemperatureLog() { return mTemperatureLog; }
    // tTemperatureLog::AddSample at the host time, under the core mutex
    // (also the bus temperature sensors' path).
    void AddTemperatureSample(float t1, bool v1, float t2, bool v2, float t3, bool v3);

    // Sets the automatic depth range switch of a range record under the
    // handler's mutex (the chart limits page switches it off).
    void SetAutoRangeSwitch(tSonarRange& range, uint8_t on);

    [[nodiscard]] float GetKeelOffset();
    [[nodiscard]] int16_t GetSpeedCalibration();
    void SetCalibration(const tSonarCalibration& calibration);
    void SetAlarmSettings(const tSonarAlarmSettings& alarms);
    // The latest column of a channel (its samples stay referenced), false
    // when none came yet.
    bool LatestColumn(int32_t channel, tSonarNotifyData& out);
    // Message 53: channel 1's three sensitivities, then channel 0's.
    void Sensitivities(int16_t out[6]);
    // The raw depth (below the transducer) and the calibrated speed.
    void LatestDepth(float& depth, uint8_t& valid);
    void LatestWaterSpeed(float& speed, uint8_t& valid);
    // The last playback fix and the host time it came.
    bool LatestPlaybackFix(tSonarNotifyData& fix, uint32_t& arrival);
    // The sonar position record (from the last playback fix) and its age in
    // ms on the handler's clock.
    tSonarPositionRecord SonarPosition(uint32_t& ageMs);
    void ShallowDeepActive(bool& shallow, bool& deep);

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

    // The two history displays the handler keeps for the sonar pages:
    // attached when it starts, let go when the unit makes room to take a
    // new program (the Software Update page's receiving mode).
    void AttachDisplays();
    void ReleaseDisplays();
    // Back to the start state (tests).
    void ResetForTest();

private:
    tSonarDataHandler();
    [[nodiscard]] tMutex& Lock();
    [[nodiscard]] uint32_t Now() const;
    void Broadcast(int32_t event) const;
    void Raise(int32_t row) const;
    void Clear(int32_t row) const;
    void StoreDistance();
    void AutoRange(const tSonarRange& range, int32_t preset);

    tHooks mHooks;
    tSonarLogRecorder mRecorder;
    uint8_t mChannel = 0;
    float mRawDepth = 0.0f;
    uint8_t mDepthValid = 0;
    tTemperatureLog mTemperatureLog{20, 2500};
    tSonarCalibration mCalibration;
    tSonarAlarmSettings mAlarms;
    bool mShallowActive = false;
    bool mDeepActive = false;
    bool mZoneActive = false;
    tSonarNotifyData mColumn[2];
    bool mHaveColumn[2] = {};
    int16_t mSensitivity[6] = {};
    tSonarNotifyData mPlayback;
    uint32_t mPlaybackArrival = 0;
    bool mHavePlayback = false;
    tCountedHandle mDisplays[2];
    float mSpeed = 0.0f;
    uint8_t mSpeedValid = 0;
    double mWaterDistance = 0.0;
    uint32_t mLastSpeedTime = 0;
    uint32_t mLastBusSpeedTime = 0;
    bool mTemperaturesSeen = false;
    bool mLoadToggle = false;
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

// The data source of the unit's own sensors: the internal temperature,
// the thermistor resistance and the supply voltage (items 31, 32, 33) in
// the store of the core's sensor device, named "Internal Sensors". The
// values are put by the readings' owners (the battery reading puts 33);
// this source updates nothing itself. Guarded by the core's mutex.
class tInternalSensors {
public:
    static tInternalSensors& The();
    // Names the device and puts the three items (not valid until read)
    // into its store; keeps the handle replies go to.
    void Start(tMailboxHandle replyHandle);
    [[nodiscard]] tDeviceInfo& Device();
    [[nodiscard]] tMailboxHandle ReplyHandle() const { return mReply; }

private:
    tInternalSensors() = default;
    tMailboxHandle mReply = kMailboxNone;
};
inline constexpr const char* kInternalSensorsName = "Internal Sensors";

// The name the rest of the program knew the handler by.
using tSonarMessageHandler = tSonarDataHandler;

// Record group 13: the water distance log (f64).
inline constexpr int32_t kWaterDistanceGroup = 13;
void StoreWaterDistance(double distance);
[[nodiscard]] double LoadStoredWaterDistance();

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
