// The navigation service's report of the last fix and the active leg, as
// subscribers keep it (the navigation mail after its event id). The NMEA
// 0183 output builders read it.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

struct tNavigationRecord {
    // The last fix record's flags and values.
    uint8_t fresh = 0;
    uint8_t valid = 0;
    uint8_t courseTrust = 0;
    uint8_t differential = 0;
    uint8_t simulated = 0;
    uint8_t spare = 0;
    int32_t fixQuality = 0;
    tLatLon position;          // radians
    double altitude = 0.0;     // feet
    double speed = 0.0;        // knots
    double climbRate = 0.0;    // feet per minute
    double heading = 0.0;      // course over ground, radians
    double epe = 0.0;          // feet
    int32_t fixUtcSeconds = -1;  // the fix's own UTC time, seconds since 2000 (-1: none)
    uint8_t fixUndated = 0;      // its date is not the receiver's (tGpsFixRecord::undated)
    // The active leg.
    uint8_t navigationActive = 0;
    double distance = 0.0;        // to the destination, nm
    double routeDistance = 0.0;   // remaining route distance, nm
    double bearing = 0.0;         // to the destination, radians
    double reverseBearing = 0.0;  // radians
    double trackBearing = 0.0;    // origin to destination, radians
    double crossTrack = 0.0;      // nm, signed
    double alongTrack = 0.0;      // nm
    double vmg = 0.0;             // knots
    int32_t timeToGo = 0;         // seconds
    double rateOfTurn = 0.0;      // degrees per second
    tLatLon legStart;
    tLatLon target;
};
