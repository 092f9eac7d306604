// The fixed-point transform of block coordinates to screen pixels.
//
// Block data stores positions as whole units of its block array (a few
// metres). The transform turns a world point into a screen point carrying n
// fraction bits, and a delta of block units into a screen delta, with four
// integer rotation-scale coefficients (the viewport's mapping times
// unit x 2^n), so lines and areas are decoded straight into screen space
// without floating point per point. n is chosen per block array from its
// span so that products of coefficients and in-block offsets stay within 32
// bits; beyond the guards the offset is divided by the unit first.
#pragma once

#include <cstdint>

#include "position/geodesy/map_coordinates.h"

struct tMapViewport;

struct tBlockTransform {
    uint8_t shift = 16;  // n, 4..16
    int32_t scale = 1 << 16;  // 2^n
    int32_t unit = -1;  // unit and span the coefficients were made for
    int32_t span = -1;
    // Screen = offset + coefficient x relative world point / unit.
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t xx = 0;  // screen x per unit of relative x
    int32_t xy = 0;  // screen x per unit of relative y
    int32_t yx = 0;
    int32_t yy = 0;
    int32_t guardX = 0;  // relative offsets below these multiply directly
    int32_t guardY = 0;
};

// A screen point or delta with n fraction bits (64-bit: never overflows).
struct tFixedScreenPoint {
    int64_t x = 0;
    int64_t y = 0;
};

// Makes the transform for a block array's span (world units, its y2 - y1)
// and unit size; nothing when both equal the last values.
void SetBlockTransform(tBlockTransform& t, const tMapViewport& view, int32_t span, int32_t unit);
// Forces the next SetBlockTransform to recompute (a new viewport).
inline void InvalidateBlockTransform(tBlockTransform& t)
{
    t.unit = -1;
    t.span = -1;
}
// A world point to the screen, n fraction bits.
[[nodiscard]] tFixedScreenPoint BlockPointToScreen(const tBlockTransform& t, const tMapViewport& view, int32_t y,
                                                   int32_t x);
// A point already relative to the viewport's origin (not wrapped).
[[nodiscard]] tFixedScreenPoint RelativePointToScreen(const tBlockTransform& t, int64_t dy, int64_t dx);
// A delta of block units (dy, dx) to a screen delta, n fraction bits.
[[nodiscard]] inline tFixedScreenPoint BlockDeltaToScreen(const tBlockTransform& t, int32_t dy, int32_t dx)
{
    return {int64_t{t.xx} * dx + int64_t{t.xy} * dy, int64_t{t.yx} * dx + int64_t{t.yy} * dy};
}
// Whole pixels of a fixed point (arithmetic shift, towards minus infinity).
[[nodiscard]] inline int32_t FixedToPixel(const tBlockTransform& t, int64_t v)
{
    return static_cast<int32_t>(v >> t.shift);
}
