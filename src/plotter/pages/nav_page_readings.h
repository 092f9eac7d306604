// What the navigation and GPS pages read of the navigation follower and the
// GPS service, taken in one place as one consistent snapshot, and the few
// values the pages write back (the up timer's running value, the trip
// record).
//
// The follower's satellite report, 3-D flag and correction source come from
// the GPS service's published state (satellites, channels, the kept GSA
// sentence's fix mode); the position, course, speed and simulating flag from
// the follower itself. Everything is read under the owning lock of each
// part, the follower's last, so the pages never hold two locks of their own.
//
// Other names of the same operations:
//   FollowerPositionErrorInUnits(units)      PositionErrorInUnits
#pragma once

#include <cstdint>

#include "faces/event_settings.h"
#include "foundation/date_time.h"
#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "foundation/map_coordinates.h"
#include "position/gps/gps_records.h"

// Satellite numbers shown as the WAAS icon.
inline constexpr int16_t kWaasFirstPrn = 120;
inline constexpr int16_t kWaasLastPrn = 138;
inline constexpr int32_t kWaasIcon = 165;
[[nodiscard]] constexpr bool IsWaasSatellite(int32_t prn) { return prn >= kWaasFirstPrn && prn <= kWaasLastPrn; }

struct tNavPageReadings {
    // The fix.
    uint8_t fixValid = 0;
    uint8_t threeD = 0;
    uint8_t differential = 0;
    uint8_t simulating = 0;
    int32_t correctionSource = 0;  // 1 = WAAS
    tLatLon position;              // radians
    double course = 0.0;           // over ground, radians true
    double speed = 0.0;            // knots
    double epe = 0.0;              // feet
    tDateTime utc;                 // of the last fix
    // The satellite report.
    int16_t satelliteCount = 0;
    tGpsSatelliteInfo satellites[kGpsChannelCount];
    tGpsChannelStatus channels[kGpsChannelCount];
    // Receiver supervision.
    uint8_t moduleResponding = 0;
    uint8_t useIndoors = 0;
    // Navigation.
    uint8_t navigating = 0;
    double desiredTrack = 0.0;  // radians
    double bearing = 0.0;       // radians
    double distance = 0.0;      // nm
    double crossTrack = 0.0;    // nm, signed (right of the track positive)
    tString legName;
};

// One snapshot of the follower and the GPS service.
[[nodiscard]] tNavPageReadings ReadNavPageReadings();

// The channel that tracks satellite prn (the first of the twelve with that
// number); null when none does.
[[nodiscard]] const tGpsChannelStatus* ChannelOf(const tNavPageReadings& r, int32_t prn);
// The position-list entry of satellite prn; null when none.
[[nodiscard]] const tGpsSatelliteInfo* SatelliteOf(const tNavPageReadings& r, int32_t prn);

// The estimated position error (feet) in the short unit of the distance
// unit: feet for statute and nautical miles, metres for kilometres.
[[nodiscard]] double FollowerPositionErrorInUnits(double epeFeet, const tUnitSettings& units);
// The Satellite List's error text: "---" without a valid position, while
// simulating, above 9999.49 or at exactly 0; a whole number above 99.9,
// else one decimal; then " ft" or " m".
[[nodiscard]] tString PositionErrorText(const tNavPageReadings& r, const tUnitSettings& units);
// "None", "DGPS", "3D" or "2D".
[[nodiscard]] tString FixKindText(const tNavPageReadings& r);
// The Satellites page's signal bar height for signal s: -1 for no bar, else
// 0..118.
[[nodiscard]] int32_t SignalBarHeight(int32_t signal);

// The follower's two clocks (universal and local time of the last GPS time
// update); set once a time update has arrived.
struct tClockReadings {
    tDateTime utc;
    tDateTime local;
    bool set = false;
    // Local time minus universal time, seconds.
    [[nodiscard]] int32_t ZoneOffset() const { return static_cast<int32_t>(local.ToSeconds() - utc.ToSeconds()); }
};
[[nodiscard]] tClockReadings ReadClocks();

// The up timer's running value (seconds), read and written under the
// follower's lock.
[[nodiscard]] uint32_t ReadUpTimerValue();
void WriteUpTimerValue(uint32_t seconds);
// The down timer's remaining countdown (seconds), likewise.
[[nodiscard]] int32_t ReadDownTimerValue();
void WriteDownTimerValue(int32_t seconds);

// The trip record (record group 42) as the follower keeps it.
[[nodiscard]] tTripData ReadTripData();
// Clears the fields of mask under the follower's lock, then stores the record.
enum eTripReset : uint32_t {
    kResetAverage = 1,
    kResetMaximum = 2,
    kResetTime = 4,
    kResetDistance = 8,
    kResetAll = 15,
};
void ResetTripData(uint32_t mask);
