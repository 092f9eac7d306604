/*
 * Converts between radians and whole Mercator metres on a sphere; rounding makes a round trip
 * approximate.
 */
#include "position/lat_lon.h"

#include <cmath>

namespace {

constexpr double kRadius = 6356752.3142;
constexpr double kQuarterTurn = 0.78539816339744830962;

int32_t RoundHalfAway(double v)
{
    // Mirroring negatives keeps rounding symmetric: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

}  // namespace

tMercatorPoint LatLonToMercator(const tLatLon& position)
{
    tMercatorPoint point;
    point.x = RoundHalfAway(position.longitude * kRadius);
    // Latitude must stay short of the poles, where y grows without bound.
    point.y = RoundHalfAway(std::log(std::tan(kQuarterTurn + position.latitude / 2.0)) * kRadius);
    return point;
}

tLatLon MercatorToLatLon(const tMercatorPoint& point)
{
    tLatLon position;
    position.longitude = point.x / kRadius;
    position.latitude = 2.0 * std::atan(std::exp(point.y / kRadius)) - 2.0 * kQuarterTurn;
    return position;
}
