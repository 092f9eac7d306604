/*
 * Copies state out of the GPS service and the navigation follower for the pages, and turns some of
 * the copied values into text or bar heights. ReadNavPageReadings takes the GPS lock, releases it,
 * and then takes the event generator's mutex, which guards the follower's fields here, so the two
 * locks are not nested. The lookup and text functions work on the finished snapshot and need no
 * lock. The clock, timer and trip functions take the same event generator mutex for each access to
 * the follower.
 */
#include "plotter/pages/nav_page_readings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/math_util.h"
#include "kernel/sync.h"
#include "position/gps/gps_state.h"
#include "position/navigation/nav_geometry.h"

namespace {

constexpr double kFeetPerNm = 6076.1154855456;
// Dividing this by kFeetPerNm gives the foot in metres, 0.3048.
constexpr double kMetresPerNm = 1851.9999999942988;

// The fix mode (1 none, 2 2-D, 3 3-D) of the kept GSA sentence; 0 when none
// is kept.
int32_t GsaFixMode(const tString& sentence)
{
    // "$GPGSA,A,3,..." : the field after the second comma.
    int32_t commas = 0;
    // In "$GPGSA,A,3" the second comma is at index 8, so the character at index 9 gives 3. A
    // sentence that ends at that comma, or an empty field, gives 0.
    for (int32_t i = 0; i < sentence.Length(); ++i) {
        if (sentence.CharAt(i)->code != ',') continue;
        if (++commas == 2) {
            const int32_t c = (i + 1 < sentence.Length()) ? sentence.CharAt(i + 1)->code : 0;
            return (c >= '0' && c <= '9') ? c - '0' : 0;
        }
    }
    return 0;
}


}  // namespace

tNavPageReadings ReadNavPageReadings()
{
    tNavPageReadings r;
    {
        tGpsState& gps = tGpsState::The();
        tMutexGuard lock(gps.lock);
        r.satelliteCount = gps.satelliteCount;
        for (int32_t i = 0; i < kGpsChannelCount; ++i) {
            r.satellites[i] = gps.satellites[i];
            r.channels[i] = gps.channels[i];
        }
        r.epe = gps.fix.epe;
        // A missing sentence and a 2-D fix both give 0 here; FixKindText tells "None" apart
        // through fixValid.
        r.threeD = GsaFixMode(gps.kept.sentences[kNmeaGsa]) == 3 ? 1 : 0;
        r.correctionSource = gps.useWaas != 0 ? 1 : 0;
        r.moduleResponding = gps.moduleResponding;
        r.useIndoors = gps.useIndoors;
        r.utc = gps.work.dateTime;
        r.simulating = gps.simulator.on != 0 ? 1 : 0;
    }
    tNavigationFollower& f = tNavigationFollower::The();
    tString legName;
    f.GetTargetName(legName);
    r.navigating = f.IsNavigating() ? 1 : 0;
    tMutexGuard lock(tEventGenerator::The().Mutex());
    const tNavigationRecord& c = f.current;
    r.fixValid = c.valid;
    r.position = c.position;
    r.course = c.heading;
    r.speed = c.speed;
    r.differential = c.differential;
    // Either source is enough: the simulator being on, or the follower's record being marked as
    // simulated.
    r.simulating = static_cast<uint8_t>(r.simulating | c.simulated);
    r.desiredTrack = c.trackBearing;
    r.legName = legName;
    r.navigating = static_cast<uint8_t>(r.navigating | c.navigationActive);
    // Without navigation these three keep their zero defaults, while desiredTrack above is copied
    // regardless.
    if (r.navigating != 0) {
        // The follower's leg: distance and bearing to the target, the
        // cross-track error right of the desired track positive.
        r.distance = c.distance;
        r.bearing = c.bearing;
        r.crossTrack = c.crossTrack;
    }
    return r;
}

const tGpsChannelStatus* ChannelOf(const tNavPageReadings& r, int32_t prn)
{
    // The returned pointer points into r, so it must not outlive the snapshot.
    for (const tGpsChannelStatus& c : r.channels) {
        if (c.satelliteNumber == prn) return &c;
    }
    return nullptr;
}

const tGpsSatelliteInfo* SatelliteOf(const tNavPageReadings& r, int32_t prn)
{
    const int32_t n = std::min<int32_t>(r.satelliteCount, kGpsChannelCount);
    for (int32_t i = 0; i < kGpsChannelCount; ++i) {
        // A nonzero number matches anywhere in the array, even past the reported count. Number 0
        // also marks unfilled defaults, so it matches past the count only when the count is 0:
        // with 5 satellites, a 0 at index 7 is rejected.
        if (r.satellites[i].satelliteNumber == prn && (i < n || n == 0 || prn != 0)) return &r.satellites[i];
    }
    return nullptr;
}

double FollowerPositionErrorInUnits(double epeFeet, const tUnitSettings& units)
{
    const bool metric = UnitChoice(units, kSettingDistance) == kDistanceMetric;
    // Feet become nautical miles and then the target unit: 100 feet give 30.48 metres, or 100
    // again for the other units.
    return epeFeet * (metric ? kMetresPerNm : kFeetPerNm) * (1.0 / kFeetPerNm);
}

tString PositionErrorText(const tNavPageReadings& r, const tUnitSettings& units)
{
    const tString none("---");
    if (r.fixValid == 0 || r.simulating != 0) return none;
    const double e = FollowerPositionErrorInUnits(r.epe, units);
    // The limits apply to the converted value, so they are metres for a metric setting.
    if (e > 9999.49 || e == 0.0) return none;
    char text[32];
    // Switching at 99.9 keeps the one-decimal form from rounding up to "100.0": 99.95 is printed
    // as "100".
    if (e > 99.9) {
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(RoundDouble(e)));
    } else {
        std::snprintf(text, sizeof text, "%.1f", e);
    }
    const tString unit = UnitName(kUnitsShortDistance, UnitChoice(units, kSettingDistance), 0);
    return tString(text).Concat(tString(" ")).Concat(unit);
}

tString FixKindText(const tNavPageReadings& r)
{
    if (r.fixValid == 0 || r.simulating != 0) return tString("None");
    // Differential is tested before the dimension, so a corrected 2-D fix also reads "DGPS".
    if (r.differential != 0) return tString("DGPS");
    return tString(r.threeD != 0 ? "3D" : "2D");
}

int32_t SignalBarHeight(int32_t signal)
{
    if (signal == 0) return -1;
    // This equals 118 * (signal - 15) / 35: signal 15 gives 0, 30 gives 50 and 50 gives 118.
    // Signal 14 gives -3, which becomes no bar.
    const int32_t h = (118 * signal - 1770) / 35;
    if (h < 0) return -1;
    return std::min(h, 118);
}

tClockReadings ReadClocks()
{
    tMutexGuard lock(tEventGenerator::The().Mutex());
    const tNavigationFollower& f = tNavigationFollower::The();
    tClockReadings r;
    r.utc = f.utc;
    r.local = f.local;
    r.set = f.localSecondsPublished.load(std::memory_order_acquire) != 0;
    return r;
}

uint32_t ReadUpTimerValue()
{
    tMutexGuard lock(tEventGenerator::The().Mutex());
    // A negative running value reads as 0, since the cast would otherwise turn it into a huge
    // count.
    return static_cast<uint32_t>(std::max(tNavigationFollower::The().upElapsed, 0));
}

void WriteUpTimerValue(uint32_t seconds)
{
    tMutexGuard lock(tEventGenerator::The().Mutex());
    // The cap keeps the signed field from turning negative for large inputs.
    tNavigationFollower::The().upElapsed = static_cast<int32_t>(std::min<uint32_t>(seconds, 0x7FFFFFFF));
}

int32_t ReadDownTimerValue()
{
    tMutexGuard lock(tEventGenerator::The().Mutex());
    return tNavigationFollower::The().downRemaining;
}

void WriteDownTimerValue(int32_t seconds)
{
    tMutexGuard lock(tEventGenerator::The().Mutex());
    tNavigationFollower::The().downRemaining = seconds;
}

tTripData ReadTripData()
{
    tMutexGuard lock(tEventGenerator::The().Mutex());
    return tNavigationFollower::The().tripData;
}

void ResetTripData(uint32_t mask)
{
    // Filled under the mutex and stored after its release, so the mutex is not held during the
    // settings write.
    tTripData copy;
    {
        tMutexGuard lock(tEventGenerator::The().Mutex());
        tTripData& trip = tNavigationFollower::The().tripData;
        // The average and its sample count are cleared as a pair; the other bits clear one field
        // each.
        if ((mask & kResetAverage) != 0) {
            trip.samples = 0;
            trip.averageSpeed = 0.0;
        }
        if ((mask & kResetMaximum) != 0) trip.maximumSpeed = 0.0;
        if ((mask & kResetTime) != 0) trip.movingSeconds = 0;
        if ((mask & kResetDistance) != 0) trip.tripDistance = 0.0;
        copy = trip;
    }
    StoreSettingsItem42(copy);
}
