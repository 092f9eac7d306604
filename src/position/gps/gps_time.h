// The GPS clock, the time zone and daylight saving.
//
// The unit keeps one clock: UTC seconds since 1 January 2000, advanced by the
// 5 ms tick and steered by every valid receiver time. Local time is that
// clock plus a time-zone offset plus the daylight-saving seconds of the
// chosen region. The offset is never entered as a number: the user enters
// the local time and the offset is derived from the difference to the
// clock, rounded to a quarter hour, and kept in the saved-time record.
//
// tGpsTimeGroup is the clock-and-zone member group of the GPS state. Its owner
// calls it under the state's mutex, except Advance and PostElapsed, which
// the tick calls inside the emulated interrupt (the seconds counter takes
// the kernel lock itself). Nothing here reads a host clock except
// StartFromHost: time comes in as arguments, so every step is testable.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "foundation/date_time.h"
#include "foundation/time_settings.h"

class tBufferedStream;

// Whole seconds and a millisecond remainder; every operation takes the
// kernel lock. A remainder of exactly 1000 is not carried, and a negative
// remainder is not borrowed from the seconds: after moving back 50 ms the
// next carry simply comes 50 ms later.
class tSecondsCounter {
public:
    [[nodiscard]] int32_t Get() const;
    void Set(int32_t seconds);
    void AddMilliseconds(int32_t ms);
    [[nodiscard]] int32_t RemainderMs() const;

private:
    int32_t mSeconds = 0;
    int32_t mRemainderMs = 0;
};

// Daylight-saving regions: 0..24 rows of kDaylightSavingRegions, then no
// daylight saving and the user's own rule (the time settings' values).
inline constexpr int32_t kDaylightSavingRegionCount = 25;
static_assert(kDstRegionNone == 26 && kDstRegionCustom == 27);

struct tDaylightSavingRegion {
    tDstRule rule;
    const char* name;
};
extern const tDaylightSavingRegion kDaylightSavingRegions[kDaylightSavingRegionCount];

// The saved-time record (record group 22, entry 0): i32 offset in seconds,
// then the zone-pending flag as one byte.
inline constexpr int32_t kSavedTimeGroup = 22;
struct tSavedTime {
    int32_t offsetSeconds = 0;
    uint8_t zonePending = 0;

    void Write(tBufferedStream& out) const;
    // False when the stream ran out before the last field.
    bool Read(tBufferedStream& in);
};
// Reads the record (false when it is missing or short); writes it and
// commits it at once.
[[nodiscard]] bool LoadSavedTime(tSavedTime& saved);
void StoreSavedTime(const tSavedTime& saved);

// The host's local time at the given moment, through localtime_r: the
// calendar fields (year below 2000 taken as 2000, month below 1 as 1) and the
// offset in force then (tm_gmtoff, daylight saving included when it is in
// force at that moment).
struct tHostLocalTime {
    tDateTime local;
    int32_t offsetSeconds = 0;
};
[[nodiscard]] tHostLocalTime ReadHostLocalTime(time_t when);

// The offset a difference between entered local time and the clock stands
// for: rounded to the nearest quarter hour (halves away from zero), taken
// modulo a day and brought into -15 h..+15 h.
[[nodiscard]] int32_t QuarterHourOffset(int32_t differenceSeconds);

// The clock-and-zone member group of the GPS state.
class tGpsTimeGroup {
public:
    // Runs whenever the clock's whole seconds changed through PostElapsed:
    // the GPS state posts its once-a-second request with the new seconds.
    // Called inside the tick's interrupt (or from SyncTime's steering).
    using tSecondPoster = std::function<void(int32_t seconds)>;

    tGpsTimeGroup() = default;

    void SetSecondPoster(tSecondPoster poster) { mPoster = std::move(poster); }

    // Clock start: local time and offset from the host at `when`; the clock
    // is that local time less the offset in force. Daylight seconds 0.
    void StartFromHost(time_t when);

    // Tick hook: advances the clock by the ms that passed, and once for
    // every second of them hands the clock's seconds to the poster. The
    // once-a-second events keep this pace of the tick whatever the
    // receiver's time does to the clock (set, steered, running fast or
    // slow).
    void PostElapsed(int32_t ms);

    // The once-a-second step's time part: daylight saving, then the local
    // date and time; utc and local are what the time mail carries.
    void OnSecond(tDateTime& utc, tDateTime& local);

    // Daylight-saving seconds for the clock's local standard time under the
    // region (a table row, the user's rule, or none).
    void UpdateDaylightSaving();
    // The daylight-saving seconds of a local standard time under the
    // region (a table row, the user's rule, or none).
    [[nodiscard]] int32_t DaylightSecondsOn(const tDateTime& standard) const;
    // Local time minus UTC in force at a local time of another day: the
    // zone's offset and the region's daylight saving then. The local time
    // is taken for the standard one, which differs only in the hour after
    // a change: ask for a time of day away from the changes (noon).
    [[nodiscard]] int32_t OffsetOnLocalDate(const tDateTime& local) const;

    // Takes the region and the user's rule of the time settings, then
    // UpdateDaylightSaving, and the local time follows at once (the body of
    // RecomputeTime under the lock).
    void ApplyTimeSettings(const tTimeSettings& settings);

    // What a receiver's time brought: date and time of day, the time of day
    // alone (no usable date), or nothing.
    enum class eFixTime : uint8_t { kDateAndTime, kTimeOfDay, kNone };

    // Steering from a receiver time (see the source for the three steps);
    // valid and notTaken as the receiver reports them. A date the clock
    // cannot count (before 2000, from 2068 on) counts as no date: then the
    // time of day steers the clock within its own date (the day that puts
    // it nearest the clock) and the clock is not marked set. Returns the
    // fix's own UTC seconds: the receiver's time so resolved, or the clock
    // when the receiver gave none.
    int64_t SyncTime(const tDateTime& fixTime, bool valid, bool notTaken, eFixTime parts = eFixTime::kDateAndTime);
    // Whether the receiver's time brought a date of its own that the clock
    // can count (SyncTime's fix seconds then carry the receiver's date).
    [[nodiscard]] static bool HasCountableDate(const tDateTime& fixTime, eFixTime parts);

    // The user entered a local date and time. Once the clock is set the
    // zone is rounded at once, and the local time becomes the one the unit
    // keeps (the clock plus the rounded offset and the daylight saving).
    void SetLocal(const tDateTime& local);

    // The store came up: a saved-time record sets the offset and the
    // zone-pending flag. The caller then runs RecomputeTime.
    void OnStoreReady();

    // Reads the saved-time record (no lock needed); a failed read clears the
    // saved-record-present flag. Returns the flag.
    bool HasSavedTime();

    [[nodiscard]] int32_t ClockSeconds() const { return clock.Get(); }
    [[nodiscard]] int32_t LocalSeconds() const { return static_cast<int32_t>(local.ToSeconds()); }

    // The member group, in the GPS state's order.
    int32_t zoneOffset = 0;
    uint8_t zonePending = 0;
    uint8_t clockSet = 0;
    tDateTime local;
    uint8_t savedRecordPresent = 0;
    int32_t daylightSeconds = 0;
    tDstRule rule = kDefaultDstRule;
    int32_t region = kDstRegionNone;
    tSecondsCounter clock;
    // The tick's own seconds: the pace of the once-a-second step.
    tSecondsCounter pace;

private:
    // Writes {offset, pending} and commits it.
    void SaveZone(uint8_t pending);
    // The local date and time of the clock's seconds: plus the offset and
    // the daylight saving.
    void LocalFromClock(int64_t seconds);
    // The local date and time of the clock now, as the once-a-second step
    // makes it, unless the zone is still pending.
    void KeepLocal();

    tSecondPoster mPoster;
};
