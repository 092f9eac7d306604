// Styled lines: the line clipper, nineteen line styles (solid and patterned
// pens one to four pixels wide, thick lines with round ends, tick-marked,
// offset and banded lines, and half-plane fills bounded by a line).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/math_util.h"
#include "graphics/graphics_context.h"
#include "graphics/raster_internal.h"

using namespace gfx;

namespace {

// Band of style 15: (from, to) in fifths of the pen offset, stepped by the
// context's band phase.
constexpr int8_t kBand[14][2] = {{3, 5},   {3, 5},   {2, 4},   {0, 4},   {-3, 3}, {-4, 0}, {-4, -2},
                                 {-5, -3}, {-5, -3}, {-4, -2}, {-4, 0}, {-3, 3}, {0, 4},  {2, 4}};

// One step of the line pattern: whether the next pixel is set.
bool StepPattern(tLinePattern& p)
{
    if (p.countdown > 0 && --p.countdown == 0) {
        p.bits = p.onLength >= 32 ? 0xFFFFFFFFu : ((1u << p.onLength) - 1u);
        p.countdown = p.period - p.onLength;
    }
    const bool bit = (p.bits & 1u) != 0;
    p.bits >>= 1;
    if (bit) p.bits |= p.reload;
    return bit;
}

// Everything one styled line needs while it walks its pixels.
struct tPen {
    tPen(tGraphicsContext& context, const tBounds& clipRect, const tBounds& drawBounds, int32_t lineStyle,
         bool isSteep)
        : c(context), clip(clipRect), bounds(drawBounds), style(lineStyle), steep(isSteep)
    {
    }

    tGraphicsContext& c;
    tBounds clip;         // the clip rectangle
    tBounds bounds;       // where the line's pixels may go: clip, or the surface
    int32_t style;
    bool steep;           // |dx| < |dy|: wider pens grow to the right, else downwards
    int32_t tick = 0;     // tick orientation 0..3
    int32_t ox = 0;       // perpendicular pen offset of styles 12..16
    int32_t oy = 0;
    bool hasPrevious = false;
    int32_t prevX = 0;
    int32_t prevY = 0;
    bool first = true;
    int32_t lastRow = 0;
    bool hasRow = false;
    tLinePattern beforeLastStep;

    // A pixel one to four wide (styles 0..3 by width 1..4).
    void Wide(int32_t x, int32_t y, int32_t width, uint8_t colour) const
    {
        Pixel(c, x, y, colour, bounds);
        if (width < 2) return;
        if (steep) {
            if (x + 1 <= clip.right) Pixel(c, x + 1, y, colour, bounds);
            if (width >= 3 && x - 1 >= clip.left) Pixel(c, x - 1, y, colour, bounds);
            if (width >= 4) Pixel(c, x + 2, y, colour, clip);
        } else {
            if (y + 1 <= clip.bottom) Pixel(c, x, y + 1, colour, bounds);
            if (width >= 3 && y - 1 >= clip.top) Pixel(c, x, y - 1, colour, bounds);
            if (width >= 4) Pixel(c, x, y + 2, colour, clip);
        }
    }

    bool Step()
    {
        beforeLastStep = c.state.linePattern;
        return StepPattern(c.state.linePattern);
    }

    void Pixel1(int32_t x, int32_t y);
};

// A clipped segment drawn as a line of width 1..4 in colour (the offset
// segments and ticks of the styled lines).
void Segment(tGraphicsContext& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint8_t colour)
{
    const tBounds clip = ClipBounds(c);
    if (!ClipSegment(x1, y1, x2, y2, clip)) return;
    const tPen pen(c, clip, clip, 0, std::abs(x2 - x1) < std::abs(y2 - y1));
    WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { pen.Wide(x, y, width, colour); });
}

void Tick(tPen& pen, int32_t x, int32_t y, int32_t half, int32_t style)
{
    int32_t x1, y1, x2, y2;
    switch (pen.tick) {
    case 0: x1 = x - half; y1 = y; x2 = x + half; y2 = y; break;
    case 2: x1 = x; y1 = y - half; x2 = x; y2 = y + half; break;
    default: {
        const int32_t e = half / 4 + half / 2 + 1;
        if (pen.tick == 1) {
            x1 = x - e; y1 = y + e; x2 = x + e; y2 = y - e;
        } else {
            x1 = x - e; y1 = y - e; x2 = x + e; y2 = y + e;
        }
        break;
    }
    }
    pen.c.DrawShape(x1, y1, x2, y2, style, true, 0);
}

void tPen::Pixel1(int32_t x, int32_t y)
{
    tDrawState& s = c.state;
    const uint8_t pen = s.colors[kColorPen];
    const uint8_t gap = s.colors[kColorGap];
    const bool moved = hasPrevious && x != prevX && y != prevY;
    switch (style) {
    case 0: case 1: case 2: case 3:
        Wide(x, y, style + 1, pen);
        break;
    case 4: case 5: case 6: case 7:
        if (Step()) {
            Wide(x, y, style - 3, pen);
        } else if (gap != kPixelTransparent) {
            Wide(x, y, style - 3, gap);
        }
        break;
    case 9: case 10: case 11: {
        if (first) break;   // the first pixel of a tick-marked line draws no tick
        if (s.tickCountdown > 0) {
            --s.tickCountdown;
            break;
        }
        if (style == 9) {
            s.tickCountdown = 8;
            Tick(*this, x, y, 2, 0);
        } else if (style == 10) {
            s.tickCountdown = 16;
            Tick(*this, x, y, 4, 1);
        } else {
            s.tickCountdown = 8 * s.penWidth;
            Tick(*this, x, y, 2 * s.penWidth, 8);
        }
        break;
    }
    case 12: case 13: case 14: {
        const bool set = Step();
        if (!set && gap == kPixelTransparent) break;
        const uint8_t colour = set ? pen : gap;
        const int32_t a = style == 12 ? -1 : 0;
        const int32_t b = style == 14 ? -1 : 1;
        Segment(c, x + a * ox, y + a * oy, x + b * ox, y + b * oy, 1, colour);
        if (moved) Segment(c, prevX + a * ox, y + a * oy, prevX + b * ox, y + b * oy, 1, colour);
        break;
    }
    case 15: {
        const int32_t f = kBand[c.bandPhase][0];
        const int32_t t = kBand[c.bandPhase][1];
        c.bandPhase = c.bandPhase == 13 ? 0 : c.bandPhase + 1;
        Segment(c, x + f * ox / 5, y + f * oy / 5, x + t * ox / 5, y + t * oy / 5, 1, pen);
        if (moved) {
            const int32_t bx = steep ? prevX : x;
            const int32_t by = steep ? y : prevY;
            Segment(c, bx + f * ox / 5, by + f * oy / 5, bx + t * ox / 5, by + t * oy / 5, 2, pen);
        }
        break;
    }
    case 16: {
        const bool set = Step();
        if (set || gap != kPixelTransparent) {
            const uint8_t colour = set ? pen : gap;
            Segment(c, x, y, x + ox, y + oy, 3, colour);
            Segment(c, x, y, x + oy, y - ox, 3, colour);
        }
        const tLinePattern& p = s.linePattern;
        int32_t width = 3;
        if (p.period > 0) width = std::clamp(p.onLength, 1, 4);
        Wide(x, y, width, pen);
        break;
    }
    case 17: case 18:
        if (!hasRow || y != lastRow) {
            hasRow = true;
            lastRow = y;
            if (style == 17) {
                HSpan(c, x, clip.right, y, pen, clip);
            } else {
                HSpan(c, clip.left, x, y, pen, clip);
            }
        } else {
            Pixel(c, x, y, pen, bounds);
        }
        break;
    default:
        break;
    }
    first = false;
    hasPrevious = true;
    prevX = x;
    prevY = y;
}

// floor(1024 x sqrt(d2)): exactly for short lines, from the rounded root
// for longer ones.
int64_t UnitLength1024(int64_t d2)
{
    if (d2 < 170 || d2 > 0xFFFFFFFFll)
        return static_cast<int64_t>(std::floor(1024.0 * std::sqrt(static_cast<double>(d2))));
    return static_cast<int64_t>(IntSqrt(static_cast<uint32_t>(d2))) * 1024;
}

// The point of the digital circle of radius r that points most nearly along
// (nx, ny).
void CirclePointToward(int32_t r, int64_t nx, int64_t ny, int32_t& px, int32_t& py)
{
    px = 0;
    py = 0;
    if (r <= 0) return;
    int64_t best = INT64_MIN;
    auto consider = [&](int32_t x, int32_t y) {
        const int64_t dot = x * nx + y * ny;
        if (dot > best) {
            best = dot;
            px = x;
            py = y;
        }
    };
    WalkCircle(r, [&](int32_t x, int32_t y) {
        consider(x, y); consider(-x, y); consider(x, -y); consider(-x, -y);
        consider(y, x); consider(-y, x); consider(y, -x); consider(-y, -x);
    });
}

// Rounded a / b (b > 0), halves away from zero.
int32_t DivRound(int64_t a, int64_t b)
{
    return static_cast<int32_t>(a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b)));
}

// Fills the convex quadrilateral q[0..3] (in order around it) with one span
// per row (horizontal) or per column (vertical), each run covering the
// quadrilateral's extent on that row or column. span(major, from, to).
template <class F>
void ScanQuad(const int32_t (&qx)[4], const int32_t (&qy)[4], bool vertical, const tBounds& b, F&& span)
{
    int32_t ax[4], ay[4];   // a = major axis coordinate, m = minor
    for (int i = 0; i < 4; ++i) {
        ax[i] = vertical ? qy[i] : qx[i];   // minor
        ay[i] = vertical ? qx[i] : qy[i];   // major
    }
    const int32_t majorLow = vertical ? b.left : b.top;
    const int32_t majorHigh = vertical ? b.right : b.bottom;
    const int32_t lo = std::max(*std::min_element(ay, ay + 4), majorLow);
    const int32_t hi = std::min(*std::max_element(ay, ay + 4), majorHigh);
    for (int32_t m = lo; m <= hi; ++m) {
        int32_t from = INT32_MAX;
        int32_t to = INT32_MIN;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) & 3;
            const int32_t y0 = ay[i], y1 = ay[j];
            if (m < std::min(y0, y1) || m > std::max(y0, y1)) continue;
            if (y0 == y1) {
                from = std::min({from, ax[i], ax[j]});
                to = std::max({to, ax[i], ax[j]});
                continue;
            }
            const int32_t v = ax[i] + DivRound(static_cast<int64_t>(m - y0) * (ax[j] - ax[i]), y1 - y0);
            from = std::min(from, v);
            to = std::max(to, v);
        }
        if (from <= to) span(m, from, to);
    }
}

// Thick line (style 8): round ends of radius pen width / 2 and the
// parallelogram between them; weight 1..128 shades it instead.
void ThickLine(tGraphicsContext& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t weight,
               const tBounds& bounds)
{
    const int32_t r = std::max(c.state.penWidth / 2, 0);
    const int32_t dx = x2 - x1;
    const int32_t dy = y2 - y1;
    const uint8_t pen = c.Color(kColorPen);
    if (weight <= 0) {
        FillCircleSpans(c, x1, y1, r, pen, bounds);
        if (dx != 0 || dy != 0) FillCircleSpans(c, x2, y2, r, pen, bounds);
        if (std::abs(dx) < 2 && std::abs(dy) < 2) return;
    }
    int32_t px = 0;
    int32_t py = 0;
    const int64_t d2 = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
    if (d2 > 0) {
        const int64_t len = UnitLength1024(d2);
        const int64_t ux = static_cast<int64_t>(dx) * (1 << 20) / len;
        const int64_t uy = static_cast<int64_t>(dy) * (1 << 20) / len;
        CirclePointToward(r, -uy, ux, px, py);
    }
    const int32_t qx[4] = {x1 + px, x2 + px, x2 - px, x1 - px};
    const int32_t qy[4] = {y1 + py, y2 + py, y2 - py, y1 - py};
    const bool horizontal = std::abs(dy) >= std::abs(dx);
    if (weight <= 0) {
        if (horizontal) {
            ScanQuad(qx, qy, false, bounds, [&](int32_t y, int32_t a, int32_t b) { HSpan(c, a, b, y, pen, bounds); });
        } else {
            ScanQuad(qx, qy, true, bounds, [&](int32_t x, int32_t a, int32_t b) { VSpan(c, x, a, b, pen, bounds); });
        }
        return;
    }
    const int32_t w = std::min(weight, 128);
    if (horizontal) {
        ScanQuad(qx, qy, false, bounds, [&](int32_t y, int32_t a, int32_t b) { HShade(c, a, b, y, bounds); });
    } else {
        ScanQuad(qx, qy, true, bounds, [&](int32_t x, int32_t a, int32_t b) {
            a = std::max(a, bounds.top);
            b = std::min(b, bounds.bottom);
            const uint32_t colour = pen;
            for (int32_t y = a; y <= b; ++y) {
                uint8_t* p = PixelPtr(c, x, y);
                const uint32_t old = *p;
                const uint32_t low = (w * (old & 31u) + (128 - w) * (colour & 31u)) >> 7;
                const uint32_t high = (w * (old & 224u) + (128 - w) * (colour & 224u)) >> 7;
                *p = static_cast<uint8_t>((low & 31u) | (high & 224u));
            }
        });
    }
}

}  // namespace

void tGraphicsContext::DrawShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t style, bool clip,
                                 int32_t weight)
{
    if (Pixels() == nullptr) return;
    if (style < 0 || style >= 19) style = 0;
    // Styles 17 and 18 fill beside the line by the way it runs: downwards
    // as drawn, upwards (and along a row) with the styles swapped.
    const bool firstUpper = y1 < y2;
    if (!firstUpper) {
        if (style == 17) {
            style = 18;
        } else if (style == 18) {
            style = 17;
        }
    }
    const int32_t dx = x2 - x1;
    const int32_t dy = y2 - y1;
    int32_t tick = 0;
    if (style >= 9 && style <= 11) {
        DrawShape(x1, y1, x2, y2, style == 9 ? 0 : style == 10 ? 1 : 8, clip, 0);
        const int64_t adx = std::abs(static_cast<int64_t>(dx));
        const int64_t ady = std::abs(static_cast<int64_t>(dy));
        if (2 * ady < adx) {
            tick = 2;
        } else if (2 * adx < ady) {
            tick = 0;
        } else {
            tick = ((dx > 0) == (dy > 0)) ? 1 : 3;
        }
    }
    const tBounds clipBounds = ClipBounds(*this);
    const tBounds bounds = clip ? clipBounds : SurfaceBounds(*this);
    if (bounds.Empty()) return;

    if (style == 8) {
        ThickLine(*this, x1, y1, x2, y2, weight, bounds);
        return;
    }
    if (!ClipSegment(x1, y1, x2, y2, bounds)) return;

    const uint8_t pen = Color(kColorPen);
    if (clip && (style == 17 || style == 18)) {
        // The upper end is the one the way the line runs says, also when
        // the clip left both ends on one row.
        const int32_t upperX = firstUpper ? x1 : x2;
        const int32_t upperY = firstUpper ? y1 : y2;
        const int32_t lowerX = firstUpper ? x2 : x1;
        const int32_t lowerY = firstUpper ? y2 : y1;
        for (int32_t y = clipBounds.top; y < upperY; ++y) {
            if (style == 18) {
                HSpan(*this, clipBounds.left, upperX, y, pen, clipBounds);
            } else {
                HSpan(*this, upperX, clipBounds.right, y, pen, clipBounds);
            }
        }
        for (int32_t y = lowerY; y < clipBounds.bottom; ++y) {
            if (style == 18) {
                HSpan(*this, clipBounds.left, lowerX, y, pen, clipBounds);
            } else {
                HSpan(*this, lowerX, clipBounds.right, y, pen, clipBounds);
            }
        }
    }

    tPen p(*this, clipBounds, bounds, style, std::abs(dx) < std::abs(dy));
    p.tick = tick;
    if (style >= 12 && style <= 16) {
        const int32_t angle = IntAtan2Deg(dx, dy) + (style == 16 ? 135 : 90);
        p.ox = static_cast<int32_t>((static_cast<int64_t>(IntSin(angle)) * state.penWidth + 32768) >> 16);
        p.oy = static_cast<int32_t>((static_cast<int64_t>(IntCos(angle)) * state.penWidth + 32768) >> 16);
    }

    if (style == 0) {
        // The common case: no per-pixel state.
        WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { *PixelPtr(*this, x, y) = pen; });
        return;
    }
    p.beforeLastStep = state.linePattern;
    WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { p.Pixel1(x, y); });

    if ((style >= 4 && style <= 7) || (style >= 12 && style <= 14)) {
        // Undo the last step, so that the next segment of a polyline
        // continues the pattern at the shared end pixel.
        state.linePattern = p.beforeLastStep;
    } else if (style == 16) {
        // Skip the rest of the current dash.
        for (int guard = 0; guard < 64 && (state.linePattern.bits & 1u) != 0; ++guard) {
            StepPattern(state.linePattern);
        }
    }
}
