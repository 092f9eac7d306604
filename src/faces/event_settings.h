// The event generator's settings records: one record per group in the
// user-data store, always entry 0, each with a store and a load function.
//
// A store writes the record in its stream form and hands the value to the
// object that uses it. A load starts from the defaults, reads what the store
// holds over them and, when the record is missing, unreadable or short,
// writes it back with the values it now holds, so the next load finds a
// complete record. A load never hands the value on; its caller does.
//
// Stream forms are little-endian and unaligned; bool is one byte (any
// non-zero byte reads as true); f64 is 8 bytes. Distances are in 1852 m
// units, speeds in 1852 m per hour.
//
//   | group | functions                                      | form                                   |
//   |     9 | LoadSonarItem9 / StoreSonarItem9 (*)           | u8 flags, 4 x f32 (17 bytes)           |
//   |    10 | LoadSonarCalibration / StoreSonarCalibration (*) | f32 offset, i16 speed correction     |
//   |    11 | LoadSonarLogSettings / StoreSonarLogSettings (*) | bool, string, i32, i16               |
//   |    26 | LoadPageKeySettings (read only)                | 3 x i32                                |
//   |    24 | LoadNavigationItem24 / StoreNavigationItem24   | bool f64 bool f64 bool f64 bool bool    |
//   |    33 | LoadActiveTrail / StoreActiveTrail             | u16                                    |
//   |    38 | LoadSettingsItem38 / StoreSettingsItem38       | bool bool i32                          |
//   |    39 | LoadSettingsItem39 / StoreSettingsItem39       | bool bool i32                          |
//   |    40 | LoadSettingsItem40 / StoreSettingsItem40       | bool i16 i16 i16                       |
//   |    41 | LoadSettingsItem41 / StoreSettingsItem41       | bool f64                               |
//   |    42 | LoadSettingsItem42 / StoreSettingsItem42       | i32 f64 f64 f64 i32 f64                |
//   |    43 | LoadSettingsItem43 / StoreSettingsItem43       | bool i32 i32 f64                       |
//   |    65 | LoadSettingsItem65 / StoreSettingsItem65       | bool                                   |
//   |    76 | LoadSettingsItem76 / StoreSettingsItem76       | 4 x bool                               |
//   |    83 | LoadSettingsItem83 / StoreSettingsItem83       | bool                                   |
//   |    85 | LoadDemoMode / StoreDemoMode                   | bool                                   |
//   |    86 | LoadTripRecord / StoreTripRecord               | f64 i32                                |
//   |    89 | LoadSettingsItem89 / StoreSettingsItem89       | u16                                    |
//   |    99 | LoadSettingsItem99 / StoreSettingsItem99       | bool 5 x i32 bool i32 3 x f64          |
//   |   100 | LoadSettingsItem100 / StoreSettingsItem100     | i32                                    |
//
// (*) declared in sonar/sonar_message_handler.h, beside the sonar types
// they carry; their stream forms live in this file's source all the same.
// Other names: "Require WAAS" is record 65 (differential only), "Show WAAS
// Alarm" record 83.
#pragma once

#include <cstdint>

#include "foundation/streams.h"

inline constexpr int32_t kNavigationAlarmGroup = 24;
inline constexpr int32_t kActiveTrailGroup = 33;
inline constexpr int32_t kUpTimerGroup = 38;
inline constexpr int32_t kDownTimerGroup = 39;
inline constexpr int32_t kAlarmClockGroup = 40;
inline constexpr int32_t kTripComputerGroup = 41;
inline constexpr int32_t kTripDataGroup = 42;
inline constexpr int32_t kTrailSettingsGroup = 43;
inline constexpr int32_t kRequireWaasGroup = 65;
inline constexpr int32_t kNavigationLatchGroup = 76;
inline constexpr int32_t kShowWaasAlarmGroup = 83;
inline constexpr int32_t kDemoModeGroup = 85;
inline constexpr int32_t kPageKeySettingsGroup = 26;
inline constexpr int32_t kTripRecordGroup = 86;
inline constexpr int32_t kNewWaypointValueGroup = 89;
inline constexpr int32_t kSettingsItem99Group = 99;
inline constexpr int32_t kSettingsItem100Group = 100;
inline constexpr uint16_t kNoActiveTrail = 0xFFFF;

// 0.1 and 0.2 statute miles and 5 statute miles per hour in 1852 m units.
inline constexpr double kTenthMile = 0.0868976241903323;
inline constexpr double kFifthMile = 0.1737952483806646;
inline constexpr double kFiveMph = 4.344881209516615;

// Group 24: the navigation alarms.
struct tNavigationAlarmSettings {
    bool anchorOn = false;
    double anchorDistance = kFifthMile;
    bool arrivalOn = true;
    double arrivalDistance = kTenthMile;
    bool offCourseOn = true;
    double offCourseDistance = kFifthMile;
    bool passedOn = true;
    bool fifthFlag = false;
};

// Groups 38 (up timer: alarm value) and 39 (down timer: start value).
struct tTimerSettings {
    bool running = false;
    bool alarmOn = true;
    int32_t seconds = 60;
};

// Group 40: the alarm clock (second, minute, hour of a tDateTime).
struct tAlarmClockSettings {
    bool on = false;
    int16_t second = 0;
    int16_t minute = 0;
    int16_t hour = 0;
};

// Group 41: the trip computer.
struct tTripComputerSettings {
    bool on = true;
    double minimumSpeed = kFiveMph;
};

// Group 42: the trip data.
struct tTripData {
    int32_t movingSeconds = 0;
    double tripDistance = 0.0;
    double odometer = 0.0;
    double maximumSpeed = 0.0;
    int32_t samples = 0;
    double averageSpeed = 0.0;
};

// Group 43: trail recording.
struct tTrailSettings {
    bool on = true;
    int32_t mode = 0;
    int32_t interval = 3;
    double distance = kTenthMile;
};

// Group 76: the navigation follower's alarm latches.
struct tNavigationAlarmLatches {
    bool anchor = false;
    bool offCourse = false;
    bool arrival = false;
    bool passed = false;
};

// Group 86: the core's trip record.
struct tTripRecord {
    double distance = 0.0;
    int32_t operatingCount = 0;
};

// Group 99. `memoryOnly` is kept in memory and not stored.
struct tSettingsItem99 {
    bool first = true;
    int32_t values[5] = {};
    bool second = false;
    int32_t sixth = 0;
    double reals[3] = {0.0, 0.0, 3000.0};
    int32_t memoryOnly = 1000;
};

void LoadNavigationItem24(tNavigationAlarmSettings& out);
// When the anchor alarm goes from on to off the follower stops navigation
// and the map highlights follow (event 38) before the new values apply.
void StoreNavigationItem24(const tNavigationAlarmSettings& in);

// The track slot being recorded (kNoActiveTrail: none).
[[nodiscard]] uint16_t LoadActiveTrail();
void StoreActiveTrail(uint16_t slot);

void LoadSettingsItem38(tTimerSettings& out);
void StoreSettingsItem38(const tTimerSettings& in);
void LoadSettingsItem39(tTimerSettings& out);
void StoreSettingsItem39(const tTimerSettings& in);
void LoadSettingsItem40(tAlarmClockSettings& out);
void StoreSettingsItem40(const tAlarmClockSettings& in);
void LoadSettingsItem41(tTripComputerSettings& out);
void StoreSettingsItem41(const tTripComputerSettings& in);
void LoadSettingsItem42(tTripData& out);
void StoreSettingsItem42(const tTripData& in);
void LoadSettingsItem43(tTrailSettings& out);
void StoreSettingsItem43(const tTrailSettings& in);

// Differential only: a fix counts only when differential and 3-D.
[[nodiscard]] bool LoadSettingsItem65();
void StoreSettingsItem65(bool on);

void LoadSettingsItem76(tNavigationAlarmLatches& out);
void StoreSettingsItem76(const tNavigationAlarmLatches& in);

// WAAS alarms on changes.
[[nodiscard]] bool LoadSettingsItem83();
void StoreSettingsItem83(bool on);

// The page-key settings record, which the page manager owns and writes; read
// here only. Missing or short: all words 0 (nothing is written back).
struct tPageKeySettings {
    int32_t word[3] = {0, 0, 0};
    // Word 2 at 1: the navigation update skips its time and alarm work.
    [[nodiscard]] bool SkipsNavigationTimes() const { return word[2] == 1; }
};
[[nodiscard]] tPageKeySettings LoadPageKeySettings();

// Demo mode. The store also posts EventGenerator message 48, whose handler
// commits the record and applies the change.
[[nodiscard]] bool LoadDemoMode();
void StoreDemoMode(bool on);

void LoadTripRecord(tTripRecord& out);
void StoreTripRecord(const tTripRecord& in);

// The value new waypoints get (default 10000); the store copies it into the
// core.
[[nodiscard]] uint16_t LoadSettingsItem89();
void StoreSettingsItem89(uint16_t value);

void LoadSettingsItem99(tSettingsItem99& out);
void StoreSettingsItem99(const tSettingsItem99& in);
[[nodiscard]] int32_t LoadSettingsItem100();
void StoreSettingsItem100(int32_t value);
