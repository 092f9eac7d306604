// Helpers shared by the drawing files: bounds, span writers, the Bresenham
// walk and the line clipper. Not for use outside src/graphics.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"

namespace gfx {

// Inclusive rectangle in full 32-bit range.
struct tBounds {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    [[nodiscard]] bool Empty() const { return left > right || top > bottom; }
    [[nodiscard]] bool Contains(int32_t x, int32_t y) const
    {
        return x >= left && x <= right && y >= top && y <= bottom;
    }
    [[nodiscard]] tBounds Intersect(const tBounds& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
};

// The clip rectangle, which SetClipRect keeps inside the surface. A context
// whose surface shrank since (or that has none) gets the intersection.
inline tBounds ClipBounds(const tGraphicsContext& c)
{
    const tClipRect& r = c.state.clip;
    return tBounds{r.left, r.top, r.right, r.bottom}.Intersect({0, 0, c.Width() - 1, c.Height() - 1});
}

inline tBounds SurfaceBounds(const tGraphicsContext& c)
{
    if (c.Pixels() == nullptr) return {0, 0, -1, -1};
    return {0, 0, c.Width() - 1, c.Height() - 1};
}

inline uint8_t* PixelPtr(const tGraphicsContext& c, int32_t x, int32_t y)
{
    return c.Pixels() + static_cast<intptr_t>(y) * c.surface.stride + x;
}

// Span writers: each cuts its run to b (which must lie inside the surface)
// and does nothing when nothing is left. Runs go to memset, which fills
// whole words.
inline void HSpan(const tGraphicsContext& c, int32_t x1, int32_t x2, int32_t y, uint8_t colour, const tBounds& b)
{
    if (y < b.top || y > b.bottom) return;
    x1 = std::max(x1, b.left);
    x2 = std::min(x2, b.right);
    if (x1 > x2) return;
    std::memset(PixelPtr(c, x1, y), colour, static_cast<size_t>(x2 - x1 + 1));
}

inline void VSpan(const tGraphicsContext& c, int32_t x, int32_t y1, int32_t y2, uint8_t colour, const tBounds& b)
{
    if (x < b.left || x > b.right) return;
    y1 = std::max(y1, b.top);
    y2 = std::min(y2, b.bottom);
    if (y1 > y2) return;
    uint8_t* p = PixelPtr(c, x, y1);
    const int32_t stride = c.surface.stride;
    for (int32_t y = y1; y <= y2; ++y, p += stride) *p = colour;
}

// Replaces each pixel of the run by its shaded copy.
inline void HShade(const tGraphicsContext& c, int32_t x1, int32_t x2, int32_t y, const tBounds& b)
{
    if (y < b.top || y > b.bottom) return;
    x1 = std::max(x1, b.left);
    x2 = std::min(x2, b.right);
    if (x1 > x2) return;
    const uint8_t* shade = c.Manager().ShadeTable();
    uint8_t* p = PixelPtr(c, x1, y);
    for (int32_t n = x2 - x1 + 1; n > 0; --n, ++p) *p = shade[*p];
}

inline void Pixel(const tGraphicsContext& c, int32_t x, int32_t y, uint8_t colour, const tBounds& b)
{
    if (b.Contains(x, y)) *PixelPtr(c, x, y) = colour;
}

// Fills (or, with shade > 0, shades) the rectangle cut to b.
void FillBox(const tGraphicsContext& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour,
             int32_t shade, const tBounds& b);

// Filled disc of radius r (the midpoint circle's spans), cut to b.
void FillCircleSpans(const tGraphicsContext& c, int32_t cx, int32_t cy, int32_t r, uint8_t colour, const tBounds& b);

// Copy kernels. CopyRows: opaque, each row moved overlap-safe; nothing when
// width or rows is 0. CopyRowsKeyed: per pixel, 254 becomes colour254 and
// 253 colour253; a result of 255 is not written.
void CopyRows(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t dstStride, int32_t srcStride);
void CopyRowsKeyed(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t dstStride,
                   int32_t srcStride, uint8_t colour254, uint8_t colour253);

// A blit of a w x h image to (x, y) cut to b: the destination rectangle and
// the source origin moved by what was cut at the left and the top.
struct tBlitArea {
    int32_t x, y;      // destination top left
    int32_t sx, sy;    // source top left
    int32_t w, h;
};
inline bool ClipBlit(int32_t x, int32_t y, int32_t w, int32_t h, const tBounds& b, tBlitArea& out)
{
    const int64_t x2 = std::min<int64_t>(static_cast<int64_t>(x) + w - 1, b.right);
    const int64_t y2 = std::min<int64_t>(static_cast<int64_t>(y) + h - 1, b.bottom);
    const int32_t x1 = std::max(x, b.left);
    const int32_t y1 = std::max(y, b.top);
    if (w <= 0 || h <= 0 || x1 > x2 || y1 > y2) return false;
    out = {x1, y1, x1 - x, y1 - y, static_cast<int32_t>(x2 - x1 + 1), static_cast<int32_t>(y2 - y1 + 1)};
    return true;
}

// Calls f(x, y) for every pixel of the line from (x0, y0) to (x1, y1), both
// ends included, in order from the first end.
template <class F>
inline void WalkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, F&& f)
{
    const int32_t dx = std::abs(x1 - x0);
    const int32_t dy = std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1;
    const int32_t sy = y0 < y1 ? 1 : -1;
    int32_t x = x0;
    int32_t y = y0;
    if (dx >= dy) {
        int64_t e = 2 * static_cast<int64_t>(dy) - dx;
        for (int32_t i = 0; i <= dx; ++i) {
            f(x, y);
            if (e > 0) {
                y += sy;
                e -= 2 * static_cast<int64_t>(dx);
            }
            e += 2 * static_cast<int64_t>(dy);
            x += sx;
        }
    } else {
        int64_t e = 2 * static_cast<int64_t>(dx) - dy;
        for (int32_t i = 0; i <= dy; ++i) {
            f(x, y);
            if (e > 0) {
                x += sx;
                e -= 2 * static_cast<int64_t>(dy);
            }
            e += 2 * static_cast<int64_t>(dx);
            y += sy;
        }
    }
}

// Walks the midpoint circle of radius r: f(x, y) for each step of the first
// octant (x from 0 while x < y), and once more for the last point when the
// walk ends on the diagonal.
template <class F>
inline void WalkCircle(int32_t r, F&& f)
{
    int32_t x = 0;
    int32_t y = r;
    int32_t e = 3 - 2 * r;
    while (x < y) {
        f(x, y);
        if (e < 0) {
            e += 4 * x + 6;
        } else {
            e += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    if (x == y) f(x, y);
}

// Cuts the segment to b: ends left of the left edge first (first end, then
// second), then right, top and bottom, each moved onto the edge with its
// other coordinate by proportion (truncating toward zero). False when the
// segment misses b.
bool ClipSegment(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const tBounds& b);

}  // namespace gfx
