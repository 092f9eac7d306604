// Map positions in whole metres of the unit's Mercator projection (a sphere
// of radius 6356752.3142 m): northing y from the latitude, easting x from the
// longitude. x lies within -19970325 to 19970325; one turn of the earth is
// 39940650 m of x.
#pragma once

#include <cstdint>

inline constexpr int32_t kMercatorHalfTurn = 19970325;
inline constexpr int32_t kMercatorTurn = 39940650;

struct tMercatorPoint {
    int32_t y = 0;
    int32_t x = 0;

    friend bool operator==(const tMercatorPoint&, const tMercatorPoint&) = default;
};

// Brings an x (or an x difference) back into -19970325..19970325 by one turn:
// subtracts 39940650 when x >= 19970326, adds it when x < -19970325.
[[nodiscard]] constexpr int32_t WrapMercatorX(int32_t x)
{
    if (x > kMercatorHalfTurn) return static_cast<int32_t>(int64_t{x} - kMercatorTurn);
    if (x < -kMercatorHalfTurn) return static_cast<int32_t>(int64_t{x} + kMercatorTurn);
    return x;
}
