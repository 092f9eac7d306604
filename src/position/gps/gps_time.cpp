/*
 * Keeps UTC as a count of seconds and derives local time by adding a zone offset and
 * daylight-saving seconds. Ticks enter through PostElapsed, which moves the clock and a separate
 * pace counter, while OnSecond recomputes daylight saving and local time from the clock. Receiver
 * times enter through SyncTime, which sets or nudges the clock and settles a zone left pending by
 * SetLocal. Settling compares the local field with the clock, so local has to run on from the
 * user's entry while zonePending is set. Zone changes go to the saved-time record, which
 * OnStoreReady reads back.
 */
#include "position/gps/gps_time.h"

#include <climits>
#include <cstdint>

#include "foundation/random.h"
#include "foundation/streams.h"
#include "kernel/kernel_lock.h"
#include "userdata/data_storage_client.h"

// ---- seconds counter ----------------------------------------------------------------------------

int32_t tSecondsCounter::Get() const
{
    tKernelLockGuard kernel;
    return mSeconds;
}

int32_t tSecondsCounter::RemainderMs() const
{
    tKernelLockGuard kernel;
    return mRemainderMs;
}

void tSecondsCounter::Set(int32_t seconds)
{
    tKernelLockGuard kernel;
    mSeconds = seconds;
    // Clearing the remainder starts a fresh second, so milliseconds counted before the set do not
    // bring the next carry forward.
    mRemainderMs = 0;
}

void tSecondsCounter::AddMilliseconds(int32_t ms)
{
    tKernelLockGuard kernel;
    mRemainderMs += ms;
    // With 5 ms ticks from zero, the 200th brings the remainder to 1000 and the 201st to 1005,
    // which carries one second and leaves 5. The loop lets one large step carry several seconds.
    while (mRemainderMs > 1000) {
        ++mSeconds;
        mRemainderMs -= 1000;
    }
}

// ---- regions ------------------------------------------------------------------------------------

// Rows 0 (United States) and 3 (Canada) carry the rule in force since 2007:
// second Sunday of March to first Sunday of November. The other rows are
// the unit's own table as it stands, older rules included. Both changes
// happen at the row's hour of local standard time.
const tDaylightSavingRegion kDaylightSavingRegions[kDaylightSavingRegionCount] = {
    {{1, 0, 1, 3, 0, 0, 1, 11, 2}, "United States"},
    {{5, 0, 1, 3, 5, 0, 1, 10, 1}, "European Union"},
    {{5, 0, 1, 3, 5, 0, 1, 10, 1}, "United Kingdom"},
    {{1, 0, 1, 3, 0, 0, 1, 11, 2}, "Canada"},
    {{0, 0, 1, 4, 5, 0, 1, 10, 2}, "Mexico"},
    {{5, 0, 1, 10, 5, 0, 1, 3, 2}, "Australia"},
    {{0, 0, 1, 10, 5, 0, 1, 3, 2}, "Australia - Tasmania"},
    {{0, 0, 1, 10, 5, 0, 1, 2, 2}, "Brazil"},
    {{1, 6, 1, 10, 1, 6, 1, 3, 0}, "Chile"},
    {{6, 0, 1, 4, 5, 0, 1, 10, 2}, "Cuba"},
    {{5, 5, 1, 4, 5, 4, 1, 9, 2}, "Egypt"},
    {{0, 0, 8, 9, 0, 0, 6, 4, 2}, "Falklands"},
    {{0, 0, 1, 11, 5, 0, 1, 2, 2}, "Fiji"},
    {{5, 0, 1, 3, 5, 0, 1, 10, 2}, "Former states of USSR"},
    {{5, 0, 1, 3, 5, 0, 1, 10, 1}, "Greenland"},
    {{6, 0, 1, 4, 6, 0, 1, 10, 2}, "Iraq"},
    {{0, 5, 1, 4, 0, 5, 1, 9, 2}, "Israel"},
    {{5, 0, 1, 3, 5, 0, 1, 10, 2}, "Lebanon, Kirgizstan"},
    {{5, 0, 1, 3, 5, 0, 1, 9, 2}, "Mongolia"},
    {{0, 0, 1, 9, 0, 0, 1, 4, 2}, "Namibia"},
    {{0, 0, 1, 10, 2, 0, 1, 3, 2}, "New Zealand"},
    {{0, 5, 15, 4, 0, 5, 15, 10, 2}, "Palestine"},
    {{0, 0, 1, 10, 5, 6, 1, 2, 2}, "Paraguay"},
    {{6, 0, 1, 4, 6, 0, 1, 10, 2}, "Syria"},
    {{0, 6, 1, 10, 0, 6, 15, 4, 2}, "Tonga"},
};

// ---- saved-time record --------------------------------------------------------------------------

void tSavedTime::Write(tBufferedStream& out) const
{
    // Read takes the fields in this same order, so the two must change together.
    out.WriteI32(offsetSeconds).WriteBool(zonePending != 0);
}

bool tSavedTime::Read(tBufferedStream& in)
{
    bool pending = false;
    in.ReadI32(offsetSeconds).ReadBool(pending);
    zonePending = pending ? 1 : 0;
    return !in.Failed() && !in.EndOfData();
}

bool LoadSavedTime(tSavedTime& saved)
{
    tDataStorageClient store;
    tMemoryStream in;
    if (store.ReadRecord(kSavedTimeGroup, 0, in) != kStoreOk) return false;
    // Reading into a temporary leaves the caller's value untouched when the record is short.
    tSavedTime read;
    if (!read.Read(in)) return false;
    saved = read;
    return true;
}

void StoreSavedTime(const tSavedTime& saved)
{
    tDataStorageClient store;
    tMemoryStream out;
    saved.Write(out);
    (void)store.WriteRecord(kSavedTimeGroup, 0, out);
    (void)store.CommitRecord(kSavedTimeGroup, 0);
}

// ---- host time ----------------------------------------------------------------------------------

tHostLocalTime ReadHostLocalTime(time_t when)
{
    tHostLocalTime host;
    struct tm fields {};
    if (localtime_r(&when, &fields) == nullptr) return host;
    // tm_sec can be 60 in a leap second.
    host.local.second = static_cast<int16_t>(fields.tm_sec > 59 ? 59 : fields.tm_sec);
    host.local.minute = static_cast<int16_t>(fields.tm_min);
    host.local.hour = static_cast<int16_t>(fields.tm_hour);
    host.local.day = static_cast<int16_t>(fields.tm_mday);
    const int month = fields.tm_mon + 1;
    host.local.month = static_cast<int16_t>(month < 1 ? 1 : month);
    const int year = fields.tm_year + 1900;
    host.local.year = static_cast<int16_t>(year < 2000 ? 2000 : year);
    host.offsetSeconds = static_cast<int32_t>(fields.tm_gmtoff);
    return host;
}

int32_t QuarterHourOffset(int32_t differenceSeconds)
{
    // Adding half a step before cutting to a multiple of 900 rounds to the nearest: 7000 becomes
    // 7450, then 7200. The remainder by 86400 drops whole days, so a wrong date alone does not
    // spoil the zone.
    int32_t d = differenceSeconds > 0 ? differenceSeconds + 450 : differenceSeconds - 450;
    int32_t offset = (d - d % 900) % 86400;
    // A difference of 82800 (23 h) becomes -3600. Values within 15 h pass unchanged, so 50400 and
    // -36000 stay distinct although they give the same time of day.
    if (offset > 54000) offset -= 86400;
    if (offset < -54000) offset += 86400;
    return offset;
}

// ---- the clock ----------------------------------------------------------------------------------

void tGpsTimeGroup::StartFromHost(time_t when)
{
    const tHostLocalTime host = ReadHostLocalTime(when);
    // The offset in force on the host at that moment: outside its daylight
    // saving the clock would otherwise start an hour off.
    zoneOffset = host.offsetSeconds;
    // The host's offset already contains its daylight saving, so a value here would count it
    // twice.
    daylightSeconds = 0;
    local = host.local;
    clock.Set(static_cast<int32_t>(host.local.ToSeconds() - zoneOffset));
}

void tGpsTimeGroup::PostElapsed(int32_t ms)
{
    bool second;
    int32_t seconds;
    {
        // The counters take this lock again inside the guard. Holding it throughout ties the
        // seconds handed on to this very step, and the poster runs only after the lock is
        // released.
        tKernelLockGuard kernel;
        clock.AddMilliseconds(ms);
        // The pace counts the tick's time alone: steering moves the clock,
        // never the once-a-second events.
        const int32_t before = pace.Get();
        if (ms > 0) pace.AddMilliseconds(ms);
        second = pace.Get() != before;
        seconds = clock.Get();
    }
    if (second && mPoster) mPoster(seconds);
}

void tGpsTimeGroup::UpdateDaylightSaving()
{
    if (region >= 0 && region < kDaylightSavingRegionCount) rule = kDaylightSavingRegions[region].rule;
    tDateTime standard;
    // The rule is tested on standard time, so daylightSeconds stays out of the sum; otherwise the
    // result would depend on the previous one.
    standard.FromSeconds(int64_t{clock.Get()} + zoneOffset);
    daylightSeconds = DaylightSecondsOn(standard);
}

int32_t tGpsTimeGroup::DaylightSecondsOn(const tDateTime& standard) const
{
    if (region >= 0 && region < kDaylightSavingRegionCount) {
        return DaylightSavingSeconds(standard, kDaylightSavingRegions[region].rule);
    }
    // No daylight saving, or no such region (the settings reader refuses
    // these): none.
    return region == kDstRegionCustom ? DaylightSavingSeconds(standard, rule) : 0;
}

int32_t tGpsTimeGroup::OffsetOnLocalDate(const tDateTime& local) const
{
    return zoneOffset + DaylightSecondsOn(local);
}

void tGpsTimeGroup::OnSecond(tDateTime& utc, tDateTime& localOut)
{
    // Daylight saving comes first because LocalFromClock adds daylightSeconds. One read of the
    // clock then serves both outputs, so they describe the same second.
    UpdateDaylightSaving();
    const int64_t seconds = clock.Get();
    LocalFromClock(seconds);
    utc.FromSeconds(seconds);
    localOut = local;
}

void tGpsTimeGroup::LocalFromClock(int64_t seconds)
{
    local.FromSeconds(seconds + zoneOffset + daylightSeconds);
}

void tGpsTimeGroup::KeepLocal()
{
    // A pending zone still needs the local time as entered.
    if (zonePending == 0) LocalFromClock(clock.Get());
}

void tGpsTimeGroup::ApplyTimeSettings(const tTimeSettings& settings)
{
    region = settings.dstRegion;
    // A table region needs no copy here, since UpdateDaylightSaving fills rule from its row.
    if (region == kDstRegionCustom) rule = settings.customRule;
    UpdateDaylightSaving();
    KeepLocal();
}

void tGpsTimeGroup::SaveZone(uint8_t pending)
{
    StoreSavedTime(tSavedTime{zoneOffset, pending});
}

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// A valid receiver time up to 2 s off moves the clock by this much per fix.
constexpr int32_t kSteeringStepMs = 50;

// The clock counts in 32 bits from 2000: only those seconds can set it.
bool Countable(int64_t seconds)
{
    return seconds >= 0 && seconds <= INT32_MAX;
}

// The time of day of fixTime on the day that puts it nearest to clock.
int64_t NearestTimeOfDay(const tDateTime& fixTime, int64_t clock)
{
    const int64_t timeOfDay = int64_t{fixTime.hour} * 3600 + fixTime.minute * 60 + fixTime.second;
    const int64_t day = clock - clock % kSecondsPerDay;
    int64_t best = day + timeOfDay;
    // With the clock at 00:01:40 and a fix of 23:59:50, the same day's candidate lies 86290 s
    // ahead and the previous day's 110 s behind, so the latter wins. Both neighbours are computed
    // before the loop runs, so changing best does not shift them. Near clock zero the result can
    // be negative, which SyncTime turns away through Countable.
    for (const int64_t other : {best - kSecondsPerDay, best + kSecondsPerDay}) {
        const int64_t d = other - clock;
        const int64_t bestD = best - clock;
        if ((d < 0 ? -d : d) < (bestD < 0 ? -bestD : bestD)) best = other;
    }
    return best;
}

}  // namespace

bool tGpsTimeGroup::HasCountableDate(const tDateTime& fixTime, eFixTime parts)
{
    return parts == eFixTime::kDateAndTime && Countable(fixTime.ToSeconds());
}

int64_t tGpsTimeGroup::SyncTime(const tDateTime& fixTime, bool valid, bool notTaken, eFixTime parts)
{
    const int64_t clockNow = clock.Get();
    int64_t fixSeconds = clockNow;
    bool dated = false;
    bool timed = parts != eFixTime::kNone;
    if (parts == eFixTime::kDateAndTime) {
        fixSeconds = fixTime.ToSeconds();
        dated = Countable(fixSeconds);
    }
    if (timed && !dated) fixSeconds = NearestTimeOfDay(fixTime, clockNow);
    if (!Countable(fixSeconds)) timed = false;
    if (!timed) fixSeconds = clockNow;

    // This first set does not look at notTaken. It must precede the zone step, which measures the
    // entered local time against the clock.
    if (clockSet == 0 && dated && fixTime.year > 2001 && valid) {
        clock.Set(static_cast<int32_t>(fixSeconds));
        clockSet = 1;
    }
    if (zonePending != 0) {
        if (!valid) return fixSeconds;
        // Nothing has recomputed local since the clock was set above, so it still carries the
        // user's time and the difference is the zone.
        const int64_t d = local.ToSeconds() - daylightSeconds - clock.Get();
        zoneOffset = QuarterHourOffset(static_cast<int32_t>(d));
        zonePending = 0;
        SaveZone(0);
        gRandom.Seed(clock.Get());
    }
    if (valid && !notTaken && timed) {
        // A difference of 3 s sets the clock outright, while 1 or 2 s moves it by 50 ms per fix,
        // so small errors cause no jump in the time.
        const int64_t diff = fixSeconds - clock.Get();
        if (diff > 2 || diff < -2) {
            clock.Set(static_cast<int32_t>(fixSeconds));
        } else if (diff > 0) {
            clock.AddMilliseconds(kSteeringStepMs);
        } else if (diff < 0) {
            clock.AddMilliseconds(-kSteeringStepMs);
        }
    }
    return fixSeconds;
}

void tGpsTimeGroup::SetLocal(const tDateTime& entered)
{
    local = entered;
    savedRecordPresent = 1;
    // The exact difference is kept at first, so local time runs on from the entry until SyncTime
    // rounds it.
    zoneOffset = static_cast<int32_t>(local.ToSeconds() - daylightSeconds - clock.Get());
    zonePending = 1;
    SaveZone(1);
    if (clockSet != 0) {
        tDateTime now;
        now.FromSeconds(clock.Get());
        // Passing the clock's own time as a valid fix runs the zone step with practically nothing
        // to steer. With the clock at 1000000 and 1007100 entered without daylight saving, the
        // offset 7100 becomes 7200 and KeepLocal moves local to 1007200.
        SyncTime(now, true, false);
        KeepLocal();
    }
}

void tGpsTimeGroup::OnStoreReady()
{
    tSavedTime saved;
    if (LoadSavedTime(saved)) {
        savedRecordPresent = 1;
        zoneOffset = saved.offsetSeconds;
        zonePending = saved.zonePending;
    }
}

bool tGpsTimeGroup::HasSavedTime()
{
    tSavedTime saved;
    // A successful read does not raise the flag; OnStoreReady and SetLocal do that.
    if (!LoadSavedTime(saved)) savedRecordPresent = 0;
    return savedRecordPresent != 0;
}
