#include "foundation/map_coordinates.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "foundation/math_util.h"
#include "foundation/streams.h"

// The conversions call the plain libm functions: the shared memo gives the
// same values but takes the kernel lock on every call, which costs more than
// the evaluation it saves (bench/position_geodesy.cpp measures both).

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

tMercatorPoint LatLonToMercator(const tLatLon& position)
{
    tMercatorPoint point;
    point.x = RoundDouble(position.longitude * kMercatorRadius);
    if (position.latitude >= kHalfPi) {
        point.y = kMercatorPoleY;
    } else if (position.latitude <= -kHalfPi) {
        point.y = -kMercatorPoleY;
    } else {
        point.y = RoundDouble(std::log(std::tan((position.latitude + kHalfPi) * 0.5)) * kMercatorRadius);
    }
    return point;
}

tLatLon MercatorToLatLon(const tMercatorPoint& point)
{
    tLatLon position;
    position.longitude = point.x * kMercatorInverseRadius;
    position.latitude = 2.0 * std::atan(std::exp(point.y * kMercatorInverseRadius)) - kHalfPi;
    return position;
}

void WrapLongitude(tLatLon& position)
{
    if (position.longitude > kPi) position.longitude -= kTwoPi;
    if (position.longitude < -kPi) position.longitude += kTwoPi;
}

void NormaliseLatLon(tLatLon& position)
{
    if (position.latitude > kHalfPi) {
        position.latitude = kPi - position.latitude;
        position.longitude += kPi;
    }
    if (position.latitude < -kHalfPi) {
        position.latitude = -position.latitude - kPi;
        position.longitude += kPi;
    }
    if (position.longitude > 100.0 || position.longitude < -100.0) {
        position.longitude = std::fmod(position.longitude, kTwoPi);
    }
    while (position.longitude > kPi) position.longitude -= kTwoPi;
    while (position.longitude < -kPi) position.longitude += kTwoPi;
}

void ProjectLatLon(tLatLon& position, double distanceNm, double bearing)
{
    if (bearing < 0.0) bearing += kTwoPi;
    const double delta = distanceNm * kRadiansPerNm;
    const double sinDelta = std::sin(delta);
    const double cosDelta = std::cos(delta);
    const double sinLat1 = std::sin(position.latitude);
    const double cosLat1 = std::cos(position.latitude);
    const double lat2 = std::asin(std::cos(bearing) * sinDelta * cosLat1 + cosDelta * sinLat1);
    // The longitude change is the angle at the pole between the two
    // meridians, 0..pi, turned west for bearings past south. It is taken as
    // atan2 of its sine and cosine: the arc cosine of their ratio loses half
    // the digits near 0 (a move of 0 nm would shift the longitude by 1e-8
    // rad). A start or end on a pole (whose double cosine is 6e-17, not 0)
    // leaves the longitude as it is.
    double dlon = 0.0;
    if (std::fabs(position.latitude) < kHalfPi && std::fabs(lat2) < kHalfPi) {
        dlon = std::atan2(std::fabs(std::sin(bearing) * sinDelta) * cosLat1, cosDelta - sinLat1 * std::sin(lat2));
    }
    if (std::isnan(dlon) || dlon < -kTwoPi || dlon > kTwoPi) dlon = 0.0;
    position.latitude = lat2;
    position.longitude += bearing > kPi ? -dlon : dlon;
    WrapLongitude(position);
}

tBufferedStream& WriteLatLon(tBufferedStream& s, const tLatLon& position)
{
    return s.WriteDouble(position.latitude).WriteDouble(position.longitude);
}

tBufferedStream& ReadLatLon(tBufferedStream& s, tLatLon& position)
{
    return s.ReadDouble(position.latitude).ReadDouble(position.longitude);
}

tBufferedStream& WriteMercatorPoint(tBufferedStream& s, const tMercatorPoint& point)
{
    return s.WriteI32(point.y).WriteI32(point.x);
}

tBufferedStream& ReadMercatorPoint(tBufferedStream& s, tMercatorPoint& point)
{
    return s.ReadI32(point.y).ReadI32(point.x);
}

tBufferedStream& WriteMercatorBox(tBufferedStream& s, const tMercatorBox& box)
{
    return s.WriteI32(box.y0).WriteI32(box.x0).WriteI32(box.y1).WriteI32(box.x1);
}

tBufferedStream& ReadMercatorBox(tBufferedStream& s, tMercatorBox& box)
{
    return s.ReadI32(box.y0).ReadI32(box.x0).ReadI32(box.y1).ReadI32(box.x1);
}

int32_t DrawLineBresenham(int32_t x0, int32_t y0, int32_t x1, int32_t y1, void* context, tLinePixelFn fn)
{
    const int64_t adx = std::llabs(int64_t{x1} - x0);
    const int64_t ady = std::llabs(int64_t{y1} - y0);
    const int32_t sx = x1 < x0 ? -1 : 1;
    const int32_t sy = y1 < y0 ? -1 : 1;
    int32_t x = x0;
    int32_t y = y0;
    if (adx >= ady) {
        int64_t e = -adx - (sy < 0 ? 1 : 0);
        fn(context, x, y);
        while (x != x1) {
            x += sx;
            e += 2 * ady;
            if (e >= 0) {
                y += sy;
                e -= 2 * adx;
            }
            fn(context, x, y);
        }
        return x;
    }
    int64_t e = -ady - (sx < 0 ? 1 : 0);
    for (;;) {
        fn(context, x, y);
        if (y == y1) return y;
        y += sy;
        e += 2 * adx;
        if (e >= 0) {
            x += sx;
            e -= 2 * ady;
        }
    }
}

namespace {

// One walk with the leading axis called a and the other b: the first edge
// from (a0, b0) to (a1, b0 + db), the second starting at (a2, b2). emit gets
// (a, b, second b).
template <class Emit>
void WalkEdges(int32_t a0, int32_t b0, int32_t a1, int32_t b1, int32_t a2, int32_t b2, Emit emit)
{
    const int32_t da = a1 - a0;
    const int32_t db = b1 - b0;
    const int32_t sa = da < 0 ? -1 : 1;
    const int32_t sb = db < 0 ? -1 : 1;
    const int64_t g = std::llabs(int64_t{da});
    const int64_t l = std::llabs(int64_t{db});
    const int64_t o = std::llabs(int64_t{a2} - a0) * 2 * l;
    int64_t r = (sb < 0 ? -1 : 0) - g;
    int64_t t = r - o;
    const int64_t end = int64_t{a2} + da;
    int32_t a = a0;
    int32_t b = b0;
    int32_t second = b2;
    // An end behind the start would never be reached stepping by sa.
    if ((end - a0) * sa < 0) {
        emit(a, b, second);
        return;
    }
    for (;;) {
        emit(a, b, second);
        if (a == end) return;
        r = 2 * l + (a == a1 ? r - o : r);
        t += 2 * l;
        a += sa;
        if (r >= 0) {
            b += sb;
            r -= 2 * g;
        }
        if (t >= 0) {
            second += sb;
            t -= 2 * g;
        }
    }
}

}  // namespace

void WalkThickLineSpans(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* context,
                        tLineSpanFn fn)
{
    const int64_t g = std::llabs(int64_t{x1} - x0);
    const int64_t l = std::llabs(int64_t{y1} - y0);
    if (l < g) {
        WalkEdges(x0, y0, x1, y1, x2, y2, [&](int32_t x, int32_t y, int32_t yy) { fn(context, x, y, yy); });
    } else {
        WalkEdges(y0, x0, y1, x1, y2, x2, [&](int32_t y, int32_t x, int32_t xx) { fn(context, x, y, xx); });
    }
}
