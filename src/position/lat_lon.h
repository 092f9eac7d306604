// Geographic positions in radians and their conversion to and from the
// unit's Mercator metres (mercator_point.h).
#pragma once

#include "position/mercator_point.h"

struct tLatLon {
    double latitude = 0.0;   // radians, north positive
    double longitude = 0.0;  // radians, east positive
};

// x = round(longitude * R), y = round(ln(tan(pi/4 + latitude/2)) * R) with
// R = 6356752.3142.
[[nodiscard]] tMercatorPoint LatLonToMercator(const tLatLon& position);
// The inverse of LatLonToMercator.
[[nodiscard]] tLatLon MercatorToLatLon(const tMercatorPoint& point);
