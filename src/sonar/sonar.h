// The Sonar service's one object: settings of the selected preset, the two
// channels' columns and processing, the source (simulator or chart log),
// ping timing, the latest values and the subscribers.
//
// Locking: every member is guarded by the sonar mutex, except the ready
// and tick-in-flight flags, which the 50 ms tick reads from the tick thread.
// The tick does nothing but post one request 24 to the Sonar task (never
// waiting, at most one in flight); the channel change, the ping parameters,
// the noise sample and step, the source step and the live column processing
// all run in the Sonar task under the mutex. Only one request 4 is ever
// outstanding.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/mail.h"
#include "kernel/sync.h"
#include "position/gps/gps_records.h"
#include "sonar/echo_process.h"
#include "sonar/sonar_channel.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_log_recorder.h"
#include "sonar/sonar_mails.h"
#include "sonar/sonar_source.h"

inline constexpr int32_t kSonarSubscriberLists = 7;
inline constexpr int32_t kSonarSubscribersPerList = 2;
inline constexpr int16_t kSonarSubscriberMailLimit = 100;

enum class eSonarList : int32_t { kPingDone, kDepth, kTemperatures, kPosition, kWaterSpeed, kColumn, kSensitivity };

// The sonar alarm record (group 9) as the sonar keeps it.
struct tSonarAlarmSettings {
    uint8_t shallowOn = 0;
    float shallow = 0.0f;
    uint8_t deepOn = 0;
    float deep = 0.0f;
    uint8_t zoneOn = 0;
    float zoneUpper = 0.0f;
    float zoneLower = 0.0f;
    uint8_t fishOn = 0;
};

// What the drawing of a channel's views reads of the sonar's state.
struct tSonarDrawSettings {
    uint8_t autoSensitivity = 0;
    int16_t offset0 = 0;        // offset of display kind 0
    uint8_t chartLine = 0;
    bool fishSymbols = false;   // record 5 byte 2
    bool keepWater = false;     // record 16 byte 1
    int16_t pos = 255;
    float upper = 0.0f;
    float lower = 113.74408f;
    uint8_t forward = 1;
    int32_t palette = 3;        // record 12's first value
    int32_t contrast = 77;      // from the Huestripe level of display kind 0
    uint32_t processed = 0;     // columns processed (fish column numbers)
};

// The test setting of a ping (the factory test and debug pages): what
// SetTestPing takes and GetPingValues answers.
//
// Other names of the same operations:
//   SonarSetTestPing    SonarSetDebugParameters
//   SonarGetPingValues  SonarGetDebugParameters
//   SonarSetTestFlag    SonarSetOverride
struct tSonarTestPing {
    uint8_t enable = 1;      // ping-enable flag
    uint8_t channel0 = 0;    // 1: channel 0 (50 kHz) pings, 0: channel 1 (200 kHz)
    int16_t bLen = 100;
    int16_t period = 100;    // ms
    int16_t gain = 12;       // receive gain (at most 99 is taken)
    int16_t rcvInt = 50;
    int16_t cCor = 0;
    int16_t noiseWindowLength = 12;
    int16_t sensitivity = 100;  // percent; ignored by GetPingValues
    bool operator==(const tSonarTestPing&) const = default;
};

struct tSonarReading {
    float value = 0.0f;
    uint8_t valid = 0;
};

// Outside the sonar: the two unit values ping timing tests.
struct tSonarUnitValues {
    int32_t mode = 0;
    int32_t value = 16;
};

class tSonar {
public:
    static tSonar& The();
    tSonar();

    // ---- Sonar task ----
    void SetOwnMailbox(tMailboxHandle handle);
    [[nodiscard]] tMailboxHandle OwnMailbox() const { return mOwnMailbox; }
    // Reads the selected preset's records and refreshes; subscribes to GPS fixes.
    void Initialize();
    // Re-reads the settings records of the selected preset and configures
    // the processing of both channels.
    void Refresh();
    void OnPingTick();                 // request 24
    void OnSourceStep();               // request 25
    void OnProcessPing();              // request 4
    void OnValues(const tSonarValuesMail& mail);  // 26, 27, 28
    // A GPS mail: taken only when it is a fix mail of service 9.
    void OnGpsMail(const tMail& mail);
    // The drives changed: when the simulator stands in for a built-in chart
    // that could not be found, the charts are looked for once more.
    void OnDrivesChanged();

    // ---- tick thread ----
    static void Tick(int32_t elapsedMs);
    void TickOnce();

    // ---- facade (callers' tasks) ----
    // Selects the source: the simulator (file -1), a log file id, or off,
    // which falls back to the built-in charts and then the simulator.
    void SelectSource(uint8_t on, int32_t fileId, uint8_t drive);
    void SetPlaybackDirection(uint8_t forward);
    [[nodiscard]] uint8_t GetPlaybackDirection();
    bool Subscribe(eSonarList list, int32_t value, tMailboxHandle mailbox, int32_t sampleCount = -1);
    void Unsubscribe(eSonarList list, int32_t value, tMailboxHandle mailbox);
    void SetAlarmSettings(const tSonarAlarmSettings& alarms);
    void SetLogSettings(const tSonarLogSettings& settings);
    void GetDepth(float& depth, uint8_t& valid);
    void GetTemperatures(float t[3], uint8_t valid[3]);
    void GetWaterSpeed(float& speed, uint8_t& valid);
    [[nodiscard]] static uint8_t GetStatusByte() { return 255; }
    void AdjustSensitivity(int32_t kind, uint8_t channel0, int32_t change, uint8_t& clamped);
    void ReloadSensitivity();
    void SetDualAlternate(uint8_t allow);
    [[nodiscard]] uint8_t GetAlternating();
    void GetFrequencyMode(int32_t& mode, uint8_t& flag);
    void ApplyFrequencyMode(const tSonarFrequency& frequency);      // record 70
    void ApplyAutoFrequency(const tSonarFrequency& frequency);      // record 72
    // The override: while set, ping timing keeps the ping parameters that
    // SetTestPing gave (only the expected depth is followed).
    void SetTestFlag(uint8_t on);
    [[nodiscard]] uint8_t TestFlag();
    // Makes the given channel active with the given ping-parameter block
    // and sensitivity, redraws its views, sets the receive gain.
    void SetTestPing(const tSonarTestPing& ping);
    // The ping-enable flag, whether channel 0 is active, BLen and period of
    // the active channel, the second gain value, RcvInt and CCor.
    [[nodiscard]] tSonarTestPing GetPingValues();
    // The miscellaneous debug byte the Sonar Debug page sets.
    void SetMiscDebug(uint8_t value);
    [[nodiscard]] uint8_t MiscDebug();
    [[nodiscard]] int16_t ReceiveGain();
    void SetUnitValues(const tSonarUnitValues& values);
    [[nodiscard]] int32_t SensitivityToThreshold(int32_t channel, int32_t percent) const;
    [[nodiscard]] int32_t ThresholdToSensitivity(int32_t channel, int32_t threshold) const;

    // ---- state for tests and the debug pages (under the mutex) ----
    [[nodiscard]] bool Ready() const { return mReady.load(); }
    [[nodiscard]] bool TickInFlight() const { return mTickInFlight.load(); }
    [[nodiscard]] bool SourceActive();
    [[nodiscard]] bool BuiltInChart();
    [[nodiscard]] int32_t ActiveChannel();
    [[nodiscard]] tSonarPingBlock PingBlock(int32_t channel);
    [[nodiscard]] tSonarSource& Source() { return mSource; }
    [[nodiscard]] tEchoChannel& Echo(int32_t channel) { return *mEcho[channel & 1]; }
    [[nodiscard]] tEchoShared& EchoShared() { return mEchoShared; }
    [[nodiscard]] tMutex& Mutex() { return mMutex; }
    [[nodiscard]] uint32_t Processed(int32_t channel) const { return mProcessed[channel & 1]; }
    [[nodiscard]] bool LatestFix(tGpsFixRecord& fix);
    // What the chart log recorder sizes its time remaining by: the active
    // channel's ping period, alternation and the chart speed.
    [[nodiscard]] tSonarLogPingInfo LogPingInfo();
    [[nodiscard]] tSonarItem77 Sensitivities();
    // The drawing state of channel c; the caller holds the mutex.
    [[nodiscard]] tSonarDrawSettings DrawSettingsLocked(int32_t c) const;
    // Back to the state of construction (tests).
    void ResetForTest();
    // Plays a log held in memory, as a selected log file would (tests).
    bool PlayLogForTest(tSharedRef<uint8_t> bytes, int32_t length);

private:
    struct tSubscriber {
        tMailboxHandle mailbox = kMailboxNone;
        int32_t value = 0;
        int32_t sampleCount = -1;
    };

    void LoadRecords();
    void ConfigureEcho();
    void ChannelChanged();
    void ComputePingParams();
    void NoiseStep();
    bool SourceStepLocked();
    void ProcessLocked();
    void PostSelf(int16_t id);
    void PostValues(const tSourceStep& step);
    void DepthUpdate(float depth, bool valid, bool channel0);
    void Notify(eSonarList list, const tSonarNotifyData& payload);
    void NotifyColumn(int32_t channel, const tEchoColumn& column);
    void ChartUpdate(int32_t c, const tEchoColumn& column);
    void NotifySensitivity();
    void NotifyPosition(const tSourceStep& step);
    void FeedGps(const tSourceStep& step);
    void Reconfigure(uint8_t on, int32_t fileId);
    // Opens a log for playback: null, or why it cannot be played.
    const char* OpenLogFile(int32_t fileId);
    bool OpenBuiltInChart();
    void StopSource(int32_t fileId);
    // Says on screen (and in the log) why the chosen log cannot be played.
    void ReportUnplayable(int32_t fileId, const char* reason);

    tMutex mMutex{20, "Sonar"};
    tMailboxHandle mOwnMailbox = kMailboxNone;
    std::atomic<bool> mReady{true};
    std::atomic<bool> mTickInFlight{false};

    int32_t mPreset = 0;
    tSonarItem5 mItem5;
    tSonarProcessing mProcessing[2];
    tSonarRange mRange;
    tSonarItem77 mItem77;
    tSonarItem12 mItem12;
    tSonarHuestripe mHue[2];  // [0] record 95 (channel 0), [1] record 94
    tSonarTestFlags mTest;
    tSonarFrequency mFrequency;
    tSonarFrequency mAutoFrequency;
    bool mFrequencyByHand = false;
    tSonarAlarmSettings mAlarms;
    tSonarLogSettings mLog;
    tSonarUnitValues mUnit;

    tEchoShared mEchoShared;
    tEchoChannel* mEcho[2];
    tSonarPingBlock mBlock[2];
    int16_t mReceiveGain = 12;
    int16_t mSecondGain = 12;
    uint8_t mPingEnabled = 1;
    int16_t mActive = 1;
    uint8_t mAlternate = 0;
    uint8_t mAllowAlternate = 0;
    uint8_t mTestFlag = 0;
    int16_t mTestPeriod = 0;
    uint8_t mMiscDebug = 0;

    uint8_t mDisplay[2][kSonarDisplaySamples] = {};
    uint8_t mRaw[2][kSonarRawSamples] = {};
    uint8_t mNoise[2][kSonarNoiseSampleBytes] = {};
    int16_t mSkip[2] = {};
    uint32_t mRequests[2] = {};
    uint32_t mProcessed[2] = {};
    uint32_t mSnapshot[2] = {};
    tRandom mRandom;

    tSonarReading mDepth[2];  // [0] primary (active), [1] the other channel
    tSonarReading mTemperature[3];
    tSonarReading mWaterSpeed;
    float mSourceDepth = 0.0f;
    bool mSourceDepthValid = false;

    tSonarSource mSource;
    uint8_t mSourceActive = 0;
    uint8_t mBuiltInChart = 0;
    uint8_t mDriveGps = 0;
    uint8_t mForward = 1;
    int32_t mFileId = -1;
    bool mDemoCheckDone = false;
    bool mSavePending = false;

    tGpsFixRecord mFix;
    bool mHaveFix = false;

    tSubscriber mLists[kSonarSubscriberLists][kSonarSubscribersPerList];
};

