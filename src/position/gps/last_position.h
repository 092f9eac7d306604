// The last-position record (group 25, entry 0): latitude, longitude (radians),
// altitude (feet) and course (radians), four doubles.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

inline constexpr int32_t kLastPositionGroup = 25;

struct tLastPosition {
    tLatLon position;
    double altitude = 0.0;  // feet
    double course = 0.0;    // radians; always read back as 0
};

// Reads the record over the model family's defaults; a missing or short
// record is written back with what was read; a position outside -pi..pi
// gives the general default. The course comes back as 0.
void LoadLastPosition(tLastPosition& out);
void StoreLastPosition(const tLastPosition& last);
