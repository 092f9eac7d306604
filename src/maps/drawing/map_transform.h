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
//
// The coefficients carry kExtraFractionBits more fraction bits than n (and
// the arithmetic is 64-bit): a zoomed-out view of a fine-unit block array
// has well under one screen pixel per unit, which n alone would round to a
// coefficient of 0 or 1. Screen values therefore have n + 16 fraction bits
// (FractionBits); FixedToPixel takes them to whole pixels.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

struct tMapViewport;

inline constexpr int32_t kExtraFractionBits = 16;

struct tBlockTransform {
    uint8_t shift = 16;  // n, 4..16
    int32_t scale = 1 << 16;  // 2^n
    int32_t unit = -1;  // unit and span the coefficients were made for
    int32_t span = -1;
    // Screen = offset + coefficient x relative world point / unit, with
    // n + kExtraFractionBits fraction bits.
    int64_t offsetX = 0;
    int64_t offsetY = 0;
    int64_t xx = 0;  // screen x per unit of relative x
    int64_t xy = 0;  // screen x per unit of relative y
    int64_t yx = 0;
    int64_t yy = 0;
    int32_t guardX = 0;  // relative offsets below these multiply directly
    int32_t guardY = 0;

    [[nodiscard]] int32_t FractionBits() const { return shift + kExtraFractionBits; }
    // One pixel in screen fixed point.
    [[nodiscard]] int64_t Pixel() const { return int64_t{1} << FractionBits(); }
};

// A screen point or delta with FractionBits() fraction bits.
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
// A world point to the screen (FractionBits() fraction bits).
[[nodiscard]] tFixedScreenPoint BlockPointToScreen(const tBlockTransform& t, const tMapViewport& view, int32_t y,
                                                   int32_t x);
// A point already relative to the viewport's origin (not wrapped).
[[nodiscard]] tFixedScreenPoint RelativePointToScreen(const tBlockTransform& t, int64_t dy, int64_t dx);
// A delta of block units (dy, dx) to a screen delta.
[[nodiscard]] inline tFixedScreenPoint BlockDeltaToScreen(const tBlockTransform& t, int32_t dy, int32_t dx)
{
    return {t.xx * dx + t.xy * dy, t.yx * dx + t.yy * dy};
}
// Whole pixels of a fixed point (arithmetic shift, towards minus infinity),
// held to +-2^30.
[[nodiscard]] int32_t FixedToPixel(const tBlockTransform& t, int64_t v);
