/*
 * Turns world points into fixed-point screen points with integer arithmetic. SetBlockTransform
 * takes the viewport's scale and rotation once and leaves coefficients, offsets and guards in the
 * tBlockTransform; the two point functions then only read them, so it must have run first.
 * BlockPointToScreen makes a point relative to the viewport's origin and passes it to
 * RelativePointToScreen.
 */
#include "maps/drawing/map_transform.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "position/viewport/map_viewport.h"

namespace {

// Halves go up for negative values too (-2.5 gives -2); results beyond 32 bits are held at the
// limits.
int32_t RoundHalfUp(double v)
{
    const double r = std::floor(v + 0.5);
    if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Floor division of a relative offset by the unit.
int64_t FloorDivide(int64_t v, int64_t unit)
{
    int64_t q = v / unit;
    // C++ division drops towards zero, so a negative quotient with a remainder needs one less: -7
    // by 4 gives -1, then -2.
    if ((v % unit) != 0 && (v < 0) != (unit < 0)) --q;
    return q;
}

}  // namespace

void SetBlockTransform(tBlockTransform& t, const tMapViewport& view, int32_t span, int32_t unit)
{
    if (unit <= 0) unit = 1;
    if (span <= 0) span = 1;
    // The viewport is not part of this test; after it changes, the old coefficients stay until
    // InvalidateBlockTransform is called.
    if (span == t.span && unit == t.unit) return;
    t.span = span;
    t.unit = unit;
    const double yScale = view.yScale > 0.0f ? view.yScale : 1.0;
    // Unit 4, y scale 1 and span 65536 give q = 8191; the largest power of two within it is 4096,
    // so n is 12.
    const double q = std::trunc(static_cast<double>(INT32_MAX) / unit / yScale / span);
    int32_t n = 16;
    if (q < 65536.0) {
        n = 4;
        for (int32_t k = 15; k >= 4; --k) {
            if (static_cast<double>(int64_t{1} << k) <= q) {
                n = k;
                break;
            }
        }
    }
    t.shift = static_cast<uint8_t>(n);
    t.scale = 1 << n;
    const double fixed = static_cast<double>(t.scale);
    const double c = view.cosRotation;
    const double s = view.sinRotation;
    const double xs = view.xScale;
    const double ys = view.yScale;
    const double cx = view.rotationCentre.x;
    const double cy = view.rotationCentre.y;
    const double per = unit * fixed;
    if (view.rotation == 0) {
        t.xx = RoundHalfUp(xs * per);
        t.xy = 0;
        t.yx = 0;
        t.yy = RoundHalfUp(-ys * per);
        t.offsetX = 0;
        // World y grows upwards and screen y downwards: relative y 0 lands at height times scale,
        // relative y equal to the height at 0.
        t.offsetY = RoundHalfUp(ys * view.height * fixed);
    } else {
        t.xx = RoundHalfUp(xs * c * per);
        t.xy = RoundHalfUp(-xs * s * per);
        t.yx = RoundHalfUp(-ys * s * per);
        t.yy = RoundHalfUp(-ys * c * per);
        t.offsetX = RoundHalfUp(xs * (cx * (1.0 - c) + cy * s) * fixed);
        t.offsetY = RoundHalfUp(ys * (view.height - cy * (1.0 - c) + cx * s) * fixed);
    }
    const int32_t largestX = std::max({std::abs(t.xx), std::abs(t.xy), 1});
    const int32_t largestY = std::max({std::abs(t.yx), std::abs(t.yy), 1});
    t.guardX = INT32_MAX / largestX;
    t.guardY = INT32_MAX / largestY;
}

tFixedScreenPoint BlockPointToScreen(const tBlockTransform& t, const tMapViewport& view, int32_t y, int32_t x)
{
    return RelativePointToScreen(t, int64_t{y} - view.origin.y,
                                 WrapMercatorX(static_cast<int32_t>(int64_t{x} - view.origin.x)));
}

tFixedScreenPoint RelativePointToScreen(const tBlockTransform& t, int64_t dy, int64_t dx)
{
    const int64_t unit = t.unit > 0 ? t.unit : 1;
    const int32_t guard = std::min(t.guardX, t.guardY);
    tFixedScreenPoint p;
    // Near points multiply before dividing and keep the part below one unit; far points divide
    // first and lose it.
    if (std::llabs(dx) < guard && std::llabs(dy) < guard) {
        p.x = t.offsetX + (int64_t{t.xx} * dx + int64_t{t.xy} * dy) / unit;
        p.y = t.offsetY + (int64_t{t.yx} * dx + int64_t{t.yy} * dy) / unit;
    } else {
        const int64_t ux = FloorDivide(dx, unit);
        const int64_t uy = FloorDivide(dy, unit);
        p.x = t.offsetX + int64_t{t.xx} * ux + int64_t{t.xy} * uy;
        p.y = t.offsetY + int64_t{t.yx} * ux + int64_t{t.yy} * uy;
    }
    return p;
}
