// Circles, ellipses and arcs: the midpoint circle in eight drawing types,
// the two-region ellipse, large circles as chords of arcs, and the arc
// walker.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/math_util.h"
#include "graphics/graphics_context.h"
#include "graphics/raster_internal.h"

using namespace gfx;

namespace {

constexpr int32_t kLargeCircleRadius = 640;

// Mirrors one octant point into all eight octants by changing signs and swapping x and y. Where x
// is 0 or equals y, some of the eight coincide and the same pixel is sent more than once.
void Plot8(const tGraphicsContext& c, int32_t cx, int32_t cy, int32_t x, int32_t y, uint8_t colour, const tBounds& b)
{
    Pixel(c, cx + x, cy + y, colour, b);
    Pixel(c, cx - x, cy + y, colour, b);
    Pixel(c, cx + x, cy - y, colour, b);
    Pixel(c, cx - x, cy - y, colour, b);
    Pixel(c, cx + y, cy + x, colour, b);
    Pixel(c, cx - y, cy + x, colour, b);
    Pixel(c, cx + y, cy - x, colour, b);
    Pixel(c, cx - y, cy - x, colour, b);
}

// One rotation step of the dashed circle: left, with the bit under the
// reload position coming back in at the bottom.
void RotatePatternLeft(tLinePattern& p)
{
    if (p.reload != 0) {
        // The mask keeps the reload bit and all bits below it. With reload 0x8 and bits 1001, the
        // shift gives 0010 after masking and the old top bit returns at the bottom: 0011. A reload
        // of 0 rotates all 32 bits instead.
        const uint32_t mask = p.reload | (p.reload - 1u);
        p.bits = ((p.bits << 1) & mask) | ((p.bits & p.reload) != 0 ? 1u : 0u);
    } else {
        p.bits = (p.bits << 1) | (p.bits >> 31);
    }
}

void CircleOutline(tGraphicsContext& c, int32_t cx, int32_t cy, int32_t r, bool dashed, bool twoWide, uint8_t colour,
                   const tBounds& b)
{
    WalkCircle(r, [&](int32_t x, int32_t y) {
        if (dashed) {
            // The pattern belongs to the context and turns by one bit per walk step, drawn or not,
            // so the next dashed circle goes on where this one stopped. One bit decides all eight
            // mirrored pixels together.
            tLinePattern& p = c.state.linePattern;
            const bool on = (p.bits & 1u) != 0;
            RotatePatternLeft(p);
            if (!on) return;
        }
        Plot8(c, cx, cy, x, y, colour, b);
        // The second ring lies one pixel nearer the centre, along the coordinate that can stay the
        // same from step to step.
        if (twoWide) Plot8(c, cx, cy, x, y - 1, colour, b);
    });
}

// Everything of b outside the circle: whole rows above cy - r and from
// cy + r up to (not including) the bottom row of b, and on the rows of the
// circle from b's edges to the circle.
void FillOutsideCircle(const tGraphicsContext& c, int32_t cx, int32_t cy, int32_t r, uint8_t colour, const tBounds& b)
{
    // The upper limit is cut to b.bottom + 1, so a circle starting below the clip does not send
    // this loop past its last row.
    for (int32_t y = b.top; y < std::min(cy - r, b.bottom + 1); ++y) HSpan(c, b.left, b.right, y, colour, b);
    for (int32_t y = std::max(cy + r, b.top); y < b.bottom; ++y) HSpan(c, b.left, b.right, y, colour, b);
    auto outside = [&](int32_t row, int32_t extent) {
        HSpan(c, b.left, cx - extent - 1, row, colour, b);
        HSpan(c, cx + extent + 1, b.right, row, colour, b);
    };
    int32_t lastY = -1;
    WalkCircle(r, [&](int32_t x, int32_t y) {
        outside(cy + x, y);
        outside(cy - x, y);
        // If the walk gives (0, 5), (1, 5), (2, 5), rows cy + 5 and cy - 5 are filled from one
        // pixel beside cx outwards. That covers the ring's own pixels at 1 and 2, so the outline
        // has to be drawn after this fill.
        if (y != lastY) {   // the first step on a row has the smallest extent
            outside(cy + y, x);
            outside(cy - y, x);
            lastY = y;
        }
    });
}

void FillCircleRegister5(const tGraphicsContext& c, int32_t cx, int32_t cy, int32_t r, const tBounds& b)
{
    FillCircleSpans(c, cx, cy, r, c.Color(kColorBackground), b);
}

bool MissesClip(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const tBounds& b)
{
    // The sums are made in 64 bits because a centre near the int32 limit plus a radius would
    // overflow. A shape that just touches an edge row or column still counts as meeting the clip.
    return static_cast<int64_t>(cx) + rx < b.left || static_cast<int64_t>(cx) - rx > b.right ||
           static_cast<int64_t>(cy) + ry < b.top || static_cast<int64_t>(cy) - ry > b.bottom;
}

// Rows top..bottom-1 of b filled (the shape lies wholly outside the clip).
void FillClipButLastRow(const tGraphicsContext& c, uint8_t colour, const tBounds& b)
{
    for (int32_t y = b.top; y < b.bottom; ++y) HSpan(c, b.left, b.right, y, colour, b);
}

// Arc of the digital circle of squared radius r2 about (cx, cy) from
// (u, v) to (eu, ev) (relative to the centre), the shorter way round. Each
// step moves to the neighbouring pixel ahead whose squared distance is
// nearest r2; the walk stops on the end point or once it has passed it.
void WalkArc(const tGraphicsContext& c, int32_t cx, int32_t cy, int64_t u, int64_t v, int64_t eu, int64_t ev,
             bool thick, const tBounds& b)
{
    const uint8_t colour = c.Color(kColorPen);
    auto plot = [&](int64_t pu, int64_t pv) {
        const int64_t x = cx + pu;
        const int64_t y = cy + pv;
        // The test reaches one pixel beyond the left and top edges because a thick point at b.left
        // - 1 still has its right-hand partner inside. It also comes before the casts, so only
        // coordinates near the clip are narrowed to 32 bits.
        if (x < b.left - 1 || x > b.right || y < b.top - 1 || y > b.bottom) return;
        const int32_t xi = static_cast<int32_t>(x);
        const int32_t yi = static_cast<int32_t>(y);
        Pixel(c, xi, yi, colour, b);
        if (thick) {
            Pixel(c, xi + 1, yi, colour, b);
            Pixel(c, xi, yi + 1, colour, b);
            Pixel(c, xi + 1, yi + 1, colour, b);
        }
    };
    // The radius is taken from the start point alone. An end point slightly off that circle may
    // never be hit exactly, which is why the walk also needs the test for having passed it.
    const int64_t r2 = u * u + v * v;
    const int64_t cross0 = u * ev - v * eu;
    // The sign of the cross product picks the shorter way. From (10, 0) to (0, 10) it is 100, so
    // sense is 1 and the walk heads towards positive v. Exactly opposite points give 0 and also
    // take sense 1.
    const int64_t sense = cross0 >= 0 ? 1 : -1;
    // Bounds the walk if neither end test fires: 96 steps for radius 10. A start on the centre has
    // no direction to move in, stays where it is and ends after 16 steps.
    const int64_t limit = 8 * static_cast<int64_t>(std::sqrt(static_cast<double>(r2))) + 16;
    plot(u, v);
    for (int64_t steps = 0; steps < limit; ++steps) {
        if (u == eu && v == ev) return;
        // The tangent at the current point; a neighbour is ahead when its step has a positive dot
        // product with it. From (5, 0) with sense 1 the candidates are (4, 1), (5, 1) and (6, 1),
        // whose squared distances miss 25 by 8, 1 and 12, so (5, 1) is taken.
        const int64_t tu = -v * sense;
        const int64_t tv = u * sense;
        int64_t bestU = u, bestV = v, bestErr = INT64_MAX, bestDot = 0;
        for (int32_t du = -1; du <= 1; ++du) {
            for (int32_t dv = -1; dv <= 1; ++dv) {
                const int64_t dot = du * tu + dv * tv;
                if (dot <= 0) continue;
                const int64_t nu = u + du;
                const int64_t nv = v + dv;
                const int64_t err = std::abs(nu * nu + nv * nv - r2);
                // On equal error the step that gets further along the tangent wins, so the choice
                // does not depend on the loop order.
                if (err < bestErr || (err == bestErr && dot > bestDot)) {
                    bestErr = err;
                    bestDot = dot;
                    bestU = nu;
                    bestV = nv;
                }
            }
        }
        u = bestU;
        v = bestV;
        // The cross product with the end point shrinks as the walk nears it and changes sign once
        // it is passed. The test stands before the plot, so the overshooting pixel is not drawn.
        const int64_t cross = u * ev - v * eu;
        if ((sense > 0 && cross < 0) || (sense < 0 && cross > 0)) return;   // passed the end
        plot(u, v);
    }
}

// Radius 640 and above: 60 chords at 6-degree steps; each visible run of
// chord ends is drawn as an arc.
void LargeCircle(tGraphicsContext& c, int32_t cx, int32_t cy, int32_t r, bool thick, const tBounds& b)
{
    int64_t px[61];
    int64_t py[61];
    for (int i = 0; i <= 60; ++i) {
        // Point 0 uses the angle 360 just as point 60 does, so the ring closes on identical
        // coordinates.
        const int32_t t = i == 0 ? 360 : 6 * i;
        if (r > 60000) {
            px[i] = cx + std::llround(static_cast<double>(IntSin(t)) * r / 65536.0);
            py[i] = cy + std::llround(static_cast<double>(IntCos(t)) * r / 65536.0);
        } else {
            // The sine and cosine are scaled by 65536, so a value of 32768 at radius 640 gives
            // 320. The shift rounds towards minus infinity, whereas the branch for radii above
            // 60000 rounds to the nearest pixel.
            px[i] = cx + ((static_cast<int64_t>(IntSin(t)) * r) >> 16);
            py[i] = cy + ((static_cast<int64_t>(IntCos(t)) * r) >> 16);
        }
    }
    auto inside = [&](int i) { return px[i] >= b.left && px[i] <= b.right && py[i] >= b.top && py[i] <= b.bottom; };
    int i = 0;
    while (i < 60) {
        // This compares the bounding box of the chord with the clip, so a slanting chord near a
        // corner can qualify without crossing it. The bounds passed on to WalkArc still limit what
        // is plotted.
        const bool meets = std::min(px[i], px[i + 1]) <= b.right && std::max(px[i], px[i + 1]) >= b.left &&
                           std::min(py[i], py[i + 1]) <= b.bottom && std::max(py[i], py[i + 1]) >= b.top;
        if (!meets) {
            ++i;
            continue;
        }
        // A run goes on while its far end is inside the clip and includes the first point outside.
        // If points 11 and 12 are inside but 10 and 13 are not, one arc runs from 10 to 13. As j
        // is at least i + 1, the outer loop always advances.
        int j = i + 1;
        while (j < 60 && inside(j)) ++j;
        WalkArc(c, cx, cy, px[i] - cx, py[i] - cy, px[j] - cx, py[j] - cy, thick, b);
        i = j;
    }
}

}  // namespace

namespace gfx {

void FillCircleSpans(const tGraphicsContext& c, int32_t cx, int32_t cy, int32_t r, uint8_t colour, const tBounds& b)
{
    if (r < 0) return;
    // Each step fills two rows from (x, y) and two from the swapped pair, which together cover the
    // disc. Rows cy + y and cy - y can be filled repeatedly with growing width while y stays the
    // same.
    WalkCircle(r, [&](int32_t x, int32_t y) {
        HSpan(c, cx - x, cx + x, cy + y, colour, b);
        HSpan(c, cx - x, cx + x, cy - y, colour, b);
        HSpan(c, cx - y, cx + y, cy + x, colour, b);
        HSpan(c, cx - y, cx + y, cy - x, colour, b);
    });
}

}  // namespace gfx

void tGraphicsContext::DrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t type)
{
    if (Pixels() == nullptr || r < 0) return;
    if (type < 0 || type > 7) type = 0;
    const tBounds b = ClipBounds(*this);
    if (b.Empty()) return;
    const uint8_t pen = Color(kColorPen);
    const uint8_t back = Color(kColorBackground);
    if (MissesClip(cx, cy, r, r, b)) {
        // Types 6 and 7 paint what lies outside the circle, so there is still work to do when the
        // circle itself is out of view.
        if (type == 6 || type == 7) FillClipButLastRow(*this, back, b);
        return;
    }
    if (type != 3 && r >= kLargeCircleRadius) {
        LargeCircle(*this, cx, cy, r, type == 2, b);
        return;
    }
    switch (type) {
    case 0: CircleOutline(*this, cx, cy, r, false, false, pen, b); break;
    case 1: CircleOutline(*this, cx, cy, r, true, false, pen, b); break;
    case 2: CircleOutline(*this, cx, cy, r, false, true, pen, b); break;
    case 3: FillCircleRegister5(*this, cx, cy, r, b); break;
    case 4:
        // The fill comes before the outline here and in type 5, since its spans reach the edge
        // pixels and would cover the pen.
        FillCircleRegister5(*this, cx, cy, r, b);
        CircleOutline(*this, cx, cy, r, false, false, pen, b);
        break;
    case 5:
        FillCircleRegister5(*this, cx, cy, r, b);
        CircleOutline(*this, cx, cy, r, false, true, pen, b);
        break;
    case 6:
    case 7:
        FillOutsideCircle(*this, cx, cy, r, back, b);
        CircleOutline(*this, cx, cy, r, false, false, pen, b);
        if (type == 7) CircleOutline(*this, cx, cy, r, false, true, pen, b);
        break;
    default: break;
    }
}

namespace {

// Walks the two-region ellipse: f(x, y, region) for each point of the
// quadrant x >= 0, y >= 0, region 1 stepping y (near the ends of the x
// axis), region 2 stepping x (near the ends of the y axis).
template <class F>
void WalkEllipse(int64_t a, int64_t b, F&& f)
{
    // The error term holds b2 * x * x + a2 * y * y - a2 * b2, updated by additions only. The
    // products need 64 bits: with both radii at 10000, 2 * b2 * a is already 2,000,000,000,000.
    const int64_t a2 = a * a;
    const int64_t b2 = b * b;
    int64_t x = a;
    int64_t y = 0;
    int64_t xChange = b2 * (1 - 2 * a);
    int64_t yChange = a2;
    int64_t error = 0;
    int64_t xStop = 2 * b2 * a;
    int64_t yStop = 0;
    // xStop and yStop follow 2 * b2 * x and 2 * a2 * y, which are equal where the curve runs at 45
    // degrees, and there the region ends. For a = 4 and b = 2, region 1 gives only (4, 0).
    while (xStop >= yStop) {
        f(static_cast<int32_t>(x), static_cast<int32_t>(y), 1);
        ++y;
        yStop += 2 * a2;
        error += yChange;
        yChange += 2 * a2;
        // True when moving x inwards brings the error closer to zero than leaving it. With a = 4
        // and b = 2 the first step has error 16 and xChange -28, so 4 > 0 and x drops to 3.
        if (2 * error + xChange > 0) {
            --x;
            xStop -= 2 * b2;
            error += xChange;
            xChange += 2 * b2;
        }
    }
    // Region 2 starts afresh from the other axis end and walks towards the same 45-degree place.
    // For a = 4 and b = 2 it gives (0, 2), (1, 2), (2, 2) and (3, 1).
    x = 0;
    y = b;
    xChange = b2;
    yChange = a2 * (1 - 2 * b);
    error = 0;
    xStop = 0;
    yStop = 2 * a2 * b;
    while (xStop <= yStop) {
        f(static_cast<int32_t>(x), static_cast<int32_t>(y), 2);
        ++x;
        xStop += 2 * b2;
        error += xChange;
        xChange += 2 * b2;
        if (2 * error + yChange > 0) {
            --y;
            yStop -= 2 * a2;
            error += yChange;
            yChange += 2 * a2;
        }
    }
}

void Plot4(const tGraphicsContext& c, int32_t cx, int32_t cy, int32_t x, int32_t y, uint8_t colour, const tBounds& b)
{
    Pixel(c, cx + x, cy + y, colour, b);
    Pixel(c, cx - x, cy + y, colour, b);
    Pixel(c, cx + x, cy - y, colour, b);
    Pixel(c, cx - x, cy - y, colour, b);
}

}  // namespace

void tGraphicsContext::DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t type)
{
    // Equal radii follow the type numbers of DrawCircle, which differ from those below. Type 5
    // there is a filled circle with a two-wide pen outline, here a thin outline in the background
    // colour.
    if (rx == ry) {
        DrawCircle(cx, cy, rx, type);
        return;
    }
    if (Pixels() == nullptr || rx < 0 || ry < 0) return;
    const tBounds b = ClipBounds(*this);
    if (b.Empty()) return;
    const uint8_t pen = Color(kColorPen);
    const uint8_t back = Color(kColorBackground);
    if (MissesClip(cx, cy, rx, ry, b)) {
        if (type == 6) FillClipButLastRow(*this, back, b);
        return;
    }
    if (rx == 0 || ry == 0) {
        // A flat ellipse is a line; the incremental walk would never end.
        const uint8_t colour = type == 5 || type == 3 ? back : pen;
        if (type == 6) {
            for (int32_t y = b.top; y < b.bottom; ++y) {
                if (y >= cy - ry && y <= cy + ry) {
                    HSpan(*this, b.left, cx - rx - 1, y, back, b);
                    HSpan(*this, cx + rx + 1, b.right, y, back, b);
                } else {
                    HSpan(*this, b.left, b.right, y, back, b);
                }
            }
        }
        // With rx = 3 and ry = 0 this is one row of seven pixels; with the radii exchanged it is
        // seven rows of one pixel.
        for (int32_t y = std::max(cy - ry, b.top); y <= std::min(cy + ry, b.bottom); ++y) {
            HSpan(*this, cx - rx, cx + rx, y, colour, b);
        }
        return;
    }
    auto outline = [&](uint8_t colour, bool twoWide) {
        WalkEllipse(rx, ry, [&](int32_t x, int32_t y, int region) {
            Plot4(*this, cx, cy, x, y, colour, b);
            if (twoWide) {
                // The second pixel goes inwards along the axis that does not advance on every
                // step: x in region 1, y in region 2. Doubling along the stepping axis would
                // mostly land on the curve's own pixels.
                if (region == 1) {
                    Plot4(*this, cx, cy, x - 1, y, colour, b);
                } else {
                    Plot4(*this, cx, cy, x, y - 1, colour, b);
                }
            }
        });
    };
    auto fill = [&] {
        WalkEllipse(rx, ry, [&](int32_t x, int32_t y, int) {
            HSpan(*this, cx - x, cx + x, cy + y, back, b);
            HSpan(*this, cx - x, cx + x, cy - y, back, b);
        });
    };
    switch (type) {
    case 2: outline(pen, true); break;
    case 3: fill(); break;
    case 4: fill(); outline(pen, false); break;
    case 5: outline(back, false); break;
    case 6: {
        for (int32_t y = b.top; y < std::min(cy - ry, b.bottom + 1); ++y) HSpan(*this, b.left, b.right, y, back, b);
        for (int32_t y = std::max(cy + ry, b.top); y < b.bottom; ++y) HSpan(*this, b.left, b.right, y, back, b);
        int32_t lastY = -1;
        int lastRegion = 0;
        WalkEllipse(rx, ry, [&](int32_t x, int32_t y, int region) {
            // In region 2 the first point on a row has the smallest extent.
            if (region == 2 && lastRegion == 2 && y == lastY) return;
            lastY = y;
            lastRegion = region;
            for (int32_t row : {cy + y, cy - y}) {
                HSpan(*this, b.left, cx - x - 1, row, back, b);
                HSpan(*this, cx + x + 1, b.right, row, back, b);
            }
        });
        // Drawn last because the outside fill takes the smallest extent on flat rows and so covers
        // outline pixels. With radii 4 and 2, rows cy + 2 and cy - 2 are filled from one pixel
        // beside cx, and the outline restores the pen there.
        outline(pen, false);
        break;
    }
    default: outline(pen, false); break;
    }
}

void tGraphicsContext::DrawArc(int32_t cx, int32_t cy, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool thick)
{
    if (Pixels() == nullptr) return;
    const tBounds b = ClipBounds(*this);
    if (b.Empty()) return;
    // End points at most one pixel apart on each axis are plotted directly, without using the
    // centre. The differences are taken in 64 bits so that distant coordinates cannot overflow.
    if (std::abs(static_cast<int64_t>(x2) - x1) <= 1 && std::abs(static_cast<int64_t>(y2) - y1) <= 1) {
        const uint8_t colour = Color(kColorPen);
        for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
            Pixel(*this, x, y, colour, b);
            if (thick) {
                Pixel(*this, x + 1, y, colour, b);
                Pixel(*this, x, y + 1, colour, b);
                Pixel(*this, x + 1, y + 1, colour, b);
            }
        }
        return;
    }
    // The first point sets the radius and the second only says where to stop, so exchanging them
    // can change the pixels when their distances from the centre differ.
    WalkArc(*this, cx, cy, static_cast<int64_t>(x1) - cx, static_cast<int64_t>(y1) - cy,
            static_cast<int64_t>(x2) - cx, static_cast<int64_t>(y2) - cy, thick, b);
}
