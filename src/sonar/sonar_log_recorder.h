// The sonar chart log recorder: while logging is on, every column handed to
// RecordColumn becomes one record of the open ".slg" file, with the latest
// depth, temperatures, water speed and GPS values the owner handed it.
//
// The owner (the event generator's core object) gives the recorder its
// mutex; every operation holds it, recursively, for its whole run, card
// writes included. Settings changes go through the owner's store hook (it
// stores record group 11 and applies the settings back through Configure);
// without a hook the recorder applies them itself.
//
// Files: the path must be "<drive>:\Sonar\<name>.slg" (see
// sonar_log_names.h); any other stored path is refused and logging stays
// off. A file that reaches 2^31-1 bytes continues in "<name>[i].slg" with the
// record that crossed the limit as its first record.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/sync.h"
#include "foundation/map_coordinates.h"
#include "sonar/sonar_log.h"
#include "sonar/sonar_log_names.h"

// A column as the Sonar service hands it on.
struct tSonarColumn {
    int16_t bottomRow = 0;
    int16_t surfaceRow = 0;
    float upper = 0.0f;
    float lower = 0.0f;
    int16_t sampleCount = 0;        // C
    const uint8_t* samples = nullptr;  // C bytes
    uint8_t channel0 = 0;
};

// What the time estimate needs of the sonar.
struct tSonarLogPingInfo {
    int32_t periodMs = 100;  // ping period of the current ping rate
    bool alternating = false;
    int32_t chartSpeed = 8;  // 0..8 of the selected preset
};

class tSonarLogRecorder {
public:
    static constexpr uint32_t kMaxFileBytes = 2147483647u;

    using tStoreHook = void (*)(void* context, const tSonarLogSettings& settings);
    using tClock = uint32_t (*)();                 // milliseconds
    using tPingInfoHook = tSonarLogPingInfo (*)();
    using tDateClock = int32_t (*)();              // seconds since 2000 (GPS clock)

    // mutex: the owner's (null: the recorder's own).
    explicit tSonarLogRecorder(tMutex* mutex = nullptr);
    ~tSonarLogRecorder();
    tSonarLogRecorder(const tSonarLogRecorder&) = delete;
    tSonarLogRecorder& operator=(const tSonarLogRecorder&) = delete;

    void SetStoreHook(tStoreHook hook, void* context);
    void SetClock(tClock clock);
    void SetPingInfoHook(tPingInfoHook hook);
    // The date a new log is created with (null: 1 January 2000).
    void SetDateClock(tDateClock clock);

    // Applies settings; opens (creating or emptying) the log when logging is
    // on. A change while a log is open closes it first without storing; the
    // settings in force at the end are what the owner has stored.
    void Configure(const tSonarLogSettings& settings);
    // Closes the log and switches logging off (stored through the hook).
    void Stop();
    void Flush();

    void SetDepth(float depth, bool valid);
    void SetTemperatures(float t1, bool valid1, float t2, bool valid2, float t3, bool valid3);
    void SetWaterSpeed(float speed);
    void SetNavigation(int32_t y, int32_t x, float speed, float course, bool altitudeKnown, float altitude);
    void SetNavigation(const tMercatorPoint& position, float speed, float course, bool altitudeKnown, float altitude)
    {
        SetNavigation(position.y, position.x, speed, course, altitudeKnown, altitude);
    }
    void RecordColumn(const tSonarColumn& column);
    // Appends bytes to the open log, rolling over at 2^31-1 bytes. False when
    // nothing is open or the write failed (logging is then off).
    bool Append(const uint8_t* bytes, int32_t count);

    [[nodiscard]] tSonarLogSettings GetSettings();
    [[nodiscard]] int32_t GetTimeRemaining();
    [[nodiscard]] int32_t GetTimeRemaining(const tSonarLogPingInfo& ping);

    [[nodiscard]] bool IsOpen();
    [[nodiscard]] uint32_t BytesWritten();

    // Test hook: the byte count a file is taken to hold, to reach the
    // roll-over without writing 2 GB.
    void SetBytesWrittenForTest(uint32_t bytes);
    // Test hook: a copy of the pending record's values.
    void PendingForTest(tSonarLogRecord& out);

private:
    void StopInternal(bool store);
    void StoreOrApply(const tSonarLogSettings& settings);
    void ClearPending();
    bool WriteBlock(const uint8_t* bytes, int32_t count);
    void PrepareFile(const std::string& path);
    void RefreshListedLength(const std::string& path);

    tMutex mOwnMutex;
    tMutex* mMutex;
    tStoreHook mStoreHook = nullptr;
    void* mStoreContext = nullptr;
    tClock mClock = nullptr;
    tPingInfoHook mPingInfo = nullptr;
    tDateClock mDateClock = nullptr;

    tSonarLogSettings mSettings;
    int mHandle = -1;
    uint32_t mBytesWritten = 0;
    uint32_t mStartTick = 0;
    uint32_t mPackedCount = 0;
    float mDepth = 0.0f;
    bool mDepthValid = false;
    tSonarLogRecord* mPending;  // heap: it holds a 2 KB sample buffer
    bool mInConfigure = false;
};
