#include "plotter/pages/nav_page_readings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "events/navigation_follower.h"
#include "foundation/math_util.h"
#include "kernel/sync.h"
#include "position/gps/gps_state.h"
#include "position/navigation/nav_geometry.h"

namespace {

constexpr double kFeetPerNm = 6076.1154855456;
constexpr double kMetresPerNm = 1851.9999999942988;

// The fix mode (1 none, 2 2-D, 3 3-D) of the kept GSA sentence; 0 when none
// is kept.
int32_t GsaFixMode(const tString& sentence)
{
    // "$GPGSA,A,3,..." : the field after the second comma.
    int32_t commas = 0;
    for (int32_t i = 0; i < sentence.Length(); ++i) {
        if (sentence.CharAt(i)->code != ',') continue;
        if (++commas == 2) {
            const int32_t c = (i + 1 < sentence.Length()) ? sentence.CharAt(i + 1)->code : 0;
            return (c >= '0' && c <= '9') ? c - '0' : 0;
        }
    }
    return 0;
}

// The running value of the up timer, kept beside the follower under its
// mutex.
uint32_t gUpTimerValue = 0;
// The trip record as the follower keeps it (loaded on first use).
tTripData gTrip;
bool gTripLoaded = false;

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
        r.threeD = GsaFixMode(gps.kept.sentences[kNmeaGsa]) == 3 ? 1 : 0;
        r.correctionSource = gps.useWaas != 0 ? 1 : 0;
        r.moduleResponding = gps.moduleResponding;
        r.useIndoors = gps.useIndoors;
        r.utc = gps.work.dateTime;
        r.simulating = gps.simulator.on != 0 ? 1 : 0;
    }
    r.navigating = tEventGenerator::The().navigating ? 1 : 0;
    tNavigationFollower& f = tNavigationFollower::The();
    tMutexGuard lock(f.mutex);
    r.fixValid = f.fix;
    r.position = f.position;
    r.course = f.course;
    r.speed = f.speed;
    r.differential = f.differential;
    r.simulating = static_cast<uint8_t>(r.simulating | f.simulated);
    r.desiredTrack = f.desiredTrack;
    r.legName = f.targetName;
    r.navigating = static_cast<uint8_t>(r.navigating | f.navigationActive);
    if (r.navigating != 0) {
        const tLatLon& a = f.position;
        const tLatLon& b = f.destination;
        r.distance = GreatCircleDistance(a.latitude, a.longitude, b.latitude, b.longitude);
        const double dlon = b.longitude - a.longitude;
        r.bearing = BearingFromTrig(std::sin(a.latitude), std::cos(a.latitude), std::sin(b.latitude),
                                    std::cos(b.latitude), std::sin(dlon), std::cos(dlon));
        // Right of the desired track is positive.
        r.crossTrack = r.distance * std::sin(r.desiredTrack - r.bearing);
    }
    return r;
}

const tGpsChannelStatus* ChannelOf(const tNavPageReadings& r, int32_t prn)
{
    for (const tGpsChannelStatus& c : r.channels) {
        if (c.satelliteNumber == prn) return &c;
    }
    return nullptr;
}

const tGpsSatelliteInfo* SatelliteOf(const tNavPageReadings& r, int32_t prn)
{
    const int32_t n = std::min<int32_t>(r.satelliteCount, kGpsChannelCount);
    for (int32_t i = 0; i < kGpsChannelCount; ++i) {
        if (r.satellites[i].satelliteNumber == prn && (i < n || n == 0 || prn != 0)) return &r.satellites[i];
    }
    return nullptr;
}

double FollowerPositionErrorInUnits(double epeFeet, const tUnitSettings& units)
{
    const bool metric = UnitChoice(units, kSettingDistance) == kDistanceMetric;
    return epeFeet * (metric ? kMetresPerNm : kFeetPerNm) * (1.0 / kFeetPerNm);
}

tString PositionErrorText(const tNavPageReadings& r, const tUnitSettings& units)
{
    const tString none("---");
    if (r.fixValid == 0 || r.simulating != 0) return none;
    const double e = FollowerPositionErrorInUnits(r.epe, units);
    if (e > 9999.49 || e == 0.0) return none;
    char text[32];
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
    if (r.differential != 0) return tString("DGPS");
    return tString(r.threeD != 0 ? "3D" : "2D");
}

int32_t SignalBarHeight(int32_t signal)
{
    if (signal == 0) return -1;
    const int32_t h = (118 * signal - 1770) / 35;
    if (h < 0) return -1;
    return std::min(h, 118);
}

uint32_t ReadUpTimerValue()
{
    tMutexGuard lock(tNavigationFollower::The().mutex);
    return gUpTimerValue;
}

void WriteUpTimerValue(uint32_t seconds)
{
    tMutexGuard lock(tNavigationFollower::The().mutex);
    gUpTimerValue = seconds;
}

tTripData ReadTripData()
{
    tMutexGuard lock(tNavigationFollower::The().mutex);
    if (!gTripLoaded) {
        LoadSettingsItem42(gTrip);
        gTripLoaded = true;
    }
    return gTrip;
}

void ResetTripData(uint32_t mask)
{
    tTripData copy;
    {
        tMutexGuard lock(tNavigationFollower::The().mutex);
        if (!gTripLoaded) {
            LoadSettingsItem42(gTrip);
            gTripLoaded = true;
        }
        if ((mask & kResetAverage) != 0) {
            gTrip.samples = 0;
            gTrip.averageSpeed = 0.0;
        }
        if ((mask & kResetMaximum) != 0) gTrip.maximumSpeed = 0.0;
        if ((mask & kResetTime) != 0) gTrip.movingSeconds = 0;
        if ((mask & kResetDistance) != 0) gTrip.tripDistance = 0.0;
        copy = gTrip;
    }
    StoreSettingsItem42(copy);
}
