// The two forms of every position and the conversions between them.
//
// tMercatorPoint is the working form of the map, chart, user-data and search
// code: whole metres of a Mercator projection on the sphere of radius
// R = 6356752.3142 m (the polar semi-axis of WGS 84), y (northing) first.
//   x = longitude x R, y = ln(tan(pi/4 + latitude/2)) x R
// Valid x lies within -19970325..19970325 (one turn is 39940650); the value
// at exactly +pi rounds to 19970326 and WrapMercatorX turns it into
// -19970324. y is held to -1073741823..1073741823; the two extremes stand for
// the poles.
//
// tLatLon is the geographic form (radians, latitude first), normally WGS 84.
//
// Arrays of points and segments are counted heap blocks: tSharedRef<T>::At
// gives the address of element i (no bounds check) and tSharedRef<T>::Free is
// the deleter handed to RefRelease (foundation/shared_ref.h).
//
// Stream forms (little-endian, unaligned), free functions on the stream:
//   | operation                      | bytes | layout                        |
//   | WriteLatLon / ReadLatLon       | 16    | double latitude, longitude    |
//   | WriteMercatorPoint / Read...   | 8     | i32 y, i32 x                  |
//   | WriteMercatorBox / Read...     | 16    | i32 y0, x0, y1, x1            |
// A read that runs out leaves the fields it could not read unchanged.
//
// None of these functions allocates, fails or takes a lock.
#pragma once

#include <cstdint>

class tBufferedStream;

inline constexpr int32_t kMercatorHalfTurn = 19970325;
inline constexpr int32_t kMercatorTurn = 39940650;
// The y that stands for the north pole (and its negation for the south).
inline constexpr int32_t kMercatorPoleY = 0x3FFFFFFF;
// The sphere's radius and the double nearest its reciprocal.
inline constexpr double kMercatorRadius = 6356752.3142;
inline constexpr double kMercatorInverseRadius = 1.5731303511168036e-7;
// Radians per nautical mile (one arc-minute of the navigation sphere).
inline constexpr double kRadiansPerNm = 0.0002908882086657216;

struct tMercatorPoint {
    int32_t y = 0;
    int32_t x = 0;

    [[nodiscard]] constexpr bool Equals(const tMercatorPoint& other) const { return y == other.y && x == other.x; }
    // Member-wise += and -= (no wrap).
    constexpr void Add(const tMercatorPoint& other)
    {
        y += other.y;
        x += other.x;
    }
    constexpr void Subtract(const tMercatorPoint& other)
    {
        y -= other.y;
        x -= other.x;
    }
    friend constexpr bool operator==(const tMercatorPoint& a, const tMercatorPoint& b) { return a.Equals(b); }
};

struct tLatLon {
    double latitude = 0.0;   // radians, north positive
    double longitude = 0.0;  // radians, east positive

    // Exact on both members: a NaN member makes two positions differ.
    [[nodiscard]] bool Equals(const tLatLon& other) const
    {
        return latitude == other.latitude && longitude == other.longitude;
    }
    [[nodiscard]] bool Differs(const tLatLon& other) const { return !Equals(other); }
};

// A line piece between two world points.
struct tMercatorSegment {
    tMercatorPoint from;
    tMercatorPoint to;
};

// A box of two corners {y0, x0} and {y1, x1}.
struct tMercatorBox {
    int32_t y0 = 0;
    int32_t x0 = 0;
    int32_t y1 = 0;
    int32_t x1 = 0;

    friend bool operator==(const tMercatorBox&, const tMercatorBox&) = default;
};

// x = round(longitude x R) (the longitude is not wrapped; callers pass
// normalised ones); y = the pole value at or beyond +-pi/2, else
// round(ln(tan((latitude + pi/2) / 2)) x R). Rounding is half away from zero.
[[nodiscard]] tMercatorPoint LatLonToMercator(const tLatLon& position);
// longitude = x x 1.5731303511168036e-7, latitude = 2 atan(exp(y x that)) -
// pi/2. A point -> position -> point round trip gives the same integers for
// every map point (|y| up to 10^8, about 89.99999 degrees; nearer the poles
// the latitude's own precision is coarser than a metre).
[[nodiscard]] tLatLon MercatorToLatLon(const tMercatorPoint& point);

// Brings an x (or an x difference) back by one turn: x >= 19970326 loses
// 39940650, x < -19970325 gains it. One step only.
[[nodiscard]] constexpr int32_t WrapMercatorX(int32_t x)
{
    if (x >= kMercatorHalfTurn + 1) return static_cast<int32_t>(int64_t{x} - kMercatorTurn);
    if (x < -kMercatorHalfTurn) return static_cast<int32_t>(int64_t{x} + kMercatorTurn);
    return x;
}
// The same on a point's x, in place; returns the new x.
constexpr int32_t WrapMercatorX(tMercatorPoint& point)
{
    point.x = WrapMercatorX(point.x);
    return point.x;
}

// One 2 pi step: longitude > pi loses 2 pi, then longitude < -pi gains it.
// Exactly +-pi stays.
void WrapLongitude(tLatLon& position);

// Folds a latitude beyond a pole back (the longitude turns half way round),
// then brings the longitude into -pi..pi (fmod first when it lies beyond
// +-100 radians).
void NormaliseLatLon(tLatLon& position);

// Moves the position along a great circle by distance nautical miles (one
// arc-minute each) on the bearing (radians, clockwise from true north;
// negative bearings count from 2 pi). A start on a pole changes only the
// latitude; the longitude ends within -pi..pi by one 2 pi step.
void ProjectLatLon(tLatLon& position, double distanceNm, double bearing);

tBufferedStream& WriteLatLon(tBufferedStream& s, const tLatLon& position);
tBufferedStream& ReadLatLon(tBufferedStream& s, tLatLon& position);
tBufferedStream& WriteMercatorPoint(tBufferedStream& s, const tMercatorPoint& point);
tBufferedStream& ReadMercatorPoint(tBufferedStream& s, tMercatorPoint& point);
tBufferedStream& WriteMercatorBox(tBufferedStream& s, const tMercatorBox& box);
tBufferedStream& ReadMercatorBox(tBufferedStream& s, tMercatorBox& box);

// Pixel walkers of the graphics code. fn gets the context first.
using tLinePixelFn = void (*)(void* context, int32_t x, int32_t y);
using tLineSpanFn = void (*)(void* context, int32_t x, int32_t y, int32_t other);

// Integer Bresenham from (x0, y0) to (x1, y1), both ends visited, one call
// per step of the leading axis (x when |dx| >= |dy|). A single point is
// visited once. Returns the last leading coordinate.
int32_t DrawLineBresenham(int32_t x0, int32_t y0, int32_t x1, int32_t y1, void* context, tLinePixelFn fn);

// Walks two parallel edges of a thick line together: the first from (x0, y0)
// to (x1, y1), the second starting at (x2, y2). Per step of the leading axis
// fn gets the first edge's point and the second edge's other coordinate
// (x leads: fn(x, y, y2); y leads: fn(x, y, x2)). The walk ends where the
// second edge ends; an end that lies behind the start in the walking
// direction gives the first call only.
void WalkThickLineSpans(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* context,
                        tLineSpanFn fn);
