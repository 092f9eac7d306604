// Polygon fill through a scan-line bit mask, fill patterns, ring segments,
// triangles and shaded quadrilaterals.
#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/math_util.h"
#include "graphics/graphics_context.h"
#include "graphics/raster_internal.h"
#include "graphics/resource_manager.h"

using namespace gfx;

namespace {

// The % operator keeps the sign of a, so a negative remainder is lifted by m: Mod(-3, 8) gives 5.
// With a positive m the result is a valid index in 0..m-1.
int32_t Mod(int32_t a, int32_t m)
{
    const int32_t r = a % m;
    return r < 0 ? r + m : r;
}

// Pattern pixels over x1..x2 of row y (255 leaves the pixel), cut to b.
void PatternRun(const tGraphicsContext& c, int32_t x1, int32_t x2, int32_t y, const tBounds& b)
{
    const tBitmapSlot& pattern = c.state.fillPattern;
    if (pattern.Empty() || y < b.top || y > b.bottom) return;
    x1 = std::max(x1, b.left);
    x2 = std::min(x2, b.right);
    if (x1 > x2) return;
    // The pattern position comes from surface coordinates, not from where the run starts, so runs
    // painted separately, such as flat edges and mask rows, join without a seam.
    const uint8_t* src = pattern.Row(Mod(y, pattern.height));
    uint8_t* dst = PixelPtr(c, 0, y);
    int32_t px = Mod(x1, pattern.width);
    for (int32_t x = x1; x <= x2; ++x) {
        const uint8_t v = src[px];
        if (v != kPixelTransparent) dst[x] = v;
        if (++px == pattern.width) px = 0;
    }
}

// Marks a toggle at (x, y): the inside state of row y flips from pixel x to
// the end of the row. The mask keeps the toggle points themselves; the
// fill turns them into inside bits with a running parity, which gives the
// same rows as inverting every bit from x on and costs one bit per toggle.
// Rows outside the surface are left alone; a toggle left of the surface
// flips the whole row (the outline entered the row before its first pixel),
// one right of it flips nothing.
void Toggle(tGraphicsContext& c, int32_t x, int32_t y)
{
    if (!c.mask || y < 0 || y >= c.Height()) return;
    // The range must cover each row that gets a bit: FillPolygon reads only these rows, and the
    // next BeginPolygon may clear only these.
    c.firstDirtyRow = std::min(c.firstDirtyRow, y);
    c.lastDirtyRow = std::max(c.lastDirtyRow, y);
    if (x >= c.Width()) return;
    x = std::max(x, 0);
    // XOR lets two toggles at the same point cancel out. For x = 37 this is word 1, bit 5.
    c.mask[y * c.maskWordsPerRow + (x >> 5)] ^= 1u << (x & 31);
}

// A run of row y painted at once: register 5, or the pattern.
void PaintRun(tGraphicsContext& c, int32_t x1, int32_t x2, int32_t y)
{
    const tBounds b = ClipBounds(c);
    if (c.state.polygonFillMode == kPolygonPattern) {
        PatternRun(c, x1, x2, y, b);
    } else {
        HSpan(c, x1, x2, y, c.Color(kColorBackground), b);
    }
}

int32_t Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

// A two-colour checkerboard: pixel 0 differs from pixel 1, and the pairs
// that follow repeat them, the two swapping at the start of every row.
bool IsCheckerboard(const tBitmapSlot& p)
{
    const int32_t n = p.width * p.height;
    const uint8_t* px = p.Data();
    if (px[0] == px[1]) return false;
    uint8_t a = px[0];
    uint8_t b = px[1];
    for (int32_t i = 2; i <= n - 2; i += 2) {
        if (i % p.width == 0) std::swap(a, b);
        if (px[i] != a || px[i + 1] != b) return false;
    }
    return true;
}

}  // namespace

// Starts an outline. The order of calls is BeginPolygon, SetPolygonFill, PolygonVertex for each
// corner with the first one repeated at the end, ClosePolygon, FillPolygon.
void tGraphicsContext::BeginPolygon()
{
    if (Pixels() == nullptr) return;
    // One bit per pixel, rounded up to whole words: a width of 33 takes 2 words.
    const int32_t words = (Width() + 31) / 32;
    if (!mask) {
        mask = tSharedRef<uint32_t>::NewArray(Height() * words);
        if (!mask) return;
    }
    maskWordsPerRow = words;
    if (sharedBufferBytes > 0 || lastDirtyRow >= Height() || firstDirtyRow < 0) {
        // The shared mask may hold another surface's toggles: clear it whole.
        std::memset(mask.Get(), 0, static_cast<size_t>(Height()) * static_cast<size_t>(words) * sizeof(uint32_t));
    } else if (firstDirtyRow <= lastDirtyRow) {
        // Only the rows the last outline touched hold toggles.
        std::memset(mask.Get() + static_cast<intptr_t>(firstDirtyRow) * words, 0,
                    static_cast<size_t>(lastDirtyRow - firstDirtyRow + 1) * static_cast<size_t>(words) * sizeof(uint32_t));
    }
    // An empty range, first above last: the first Toggle then sets both ends to its own row, and
    // an outline without toggles leaves nothing to clear or fill.
    firstDirtyRow = Height() + 1;
    lastDirtyRow = -1;
    state.polygonFillMode = kPolygonNotChosen;
}

// Resets the vertex chain as well as choosing the fill, so it has to come before the first
// PolygonVertex. An empty pattern falls back to solid.
void tGraphicsContext::SetPolygonFill(bool usePattern)
{
    state.polygonFillMode = (usePattern && !state.fillPattern.Empty()) ? kPolygonPattern : kPolygonSolid;
    lastDirection = 0;
    firstDirection = 0;
    hasPreviousVertex = false;
    previousX = previousY = -1;
    firstEdgeX = firstEdgeY = -1;

    tResourceManager& rm = Manager();
    const bool darkScheme = rm.ColourScheme() == 2;
    if (state.polygonFillMode == kPolygonPattern) {
        const tBitmapSlot& p = state.fillPattern;
        const bool twoByTwo = p.width == 2 && p.height == 2;
        const bool dither = p.width > 2 && p.height > 2 && IsCheckerboard(p);
        if (!twoByTwo && !dither) return;
        // Small dithers stand for a blended colour, so they are replaced by one solid colour
        // averaged from the first four pixels. That is the whole of a 2 x 2 pattern, and two
        // pixels of each colour in a checkerboard.
        state.polygonFillMode = kPolygonSolid;
        int32_t sum[3] = {0, 0, 0};
        for (int32_t i = 0; i < 4; ++i) {
            const uint8_t v = p.Data()[i];
            // A transparent pixel enters the average as 255, 255, 128. Two white and two
            // transparent pixels give 255, 255, 191, whose mean of 233 exceeds 128, so the dark
            // scheme halves them to 127, 127, 95.
            uint8_t rgb[3] = {255, 255, 128};
            if (v != kPixelTransparent) (void)rm.PaletteGetEntry(v, rgb[0], rgb[1], rgb[2]);
            for (int k = 0; k < 3; ++k) sum[k] += rgb[k];
        }
        int32_t rgb[3] = {sum[0] / 4, sum[1] / 4, sum[2] / 4};
        if (darkScheme && (rgb[0] + rgb[1] + rgb[2]) / 3 > 128) {
            for (int32_t& v : rgb) v /= 2;
        }
        // The solid paths read their colour from this register, and it keeps the blended colour
        // after the fill.
        state.colors[kColorBackground] = rm.DynamicColour(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                                          static_cast<uint8_t>(rgb[2]));
        return;
    }
    // Colours from kFirstDynamicColour upward are left as they are, so one that was already
    // darkened into that range is not halved again.
    if (darkScheme && state.colors[kColorBackground] < kFirstDynamicColour) {
        uint8_t r = 0, g = 0, b = 0;
        (void)rm.PaletteGetEntry(state.colors[kColorBackground], r, g, b);
        if ((r + g + b) / 3 > 128) {
            r >>= 1;
            g >>= 1;
            b >>= 1;
        }
        state.colors[kColorBackground] = rm.DynamicColour(r, g, b);
    }
}

// Adds the edge from the previous vertex to this one; the first vertex is only remembered. A
// sloping edge toggles each row after its start row up to and including its end row, so a corner
// passed in the same vertical direction counts once. Where the direction reverses, the start row
// gets an extra toggle, which keeps the number of toggles in the row even.
void tGraphicsContext::PolygonVertex(int32_t x, int32_t y)
{
    if (Pixels() == nullptr) return;
    const bool hadPrevious = hasPreviousVertex;
    const int32_t px = previousX;
    const int32_t py = previousY;
    hasPreviousVertex = true;
    previousX = x;
    previousY = y;
    if (!hadPrevious) return;

    const bool pattern = state.polygonFillMode == kPolygonPattern;
    // A flat edge sets no toggles and leaves lastDirection alone, so a turn is still noticed when
    // the outline goes down, along and up again.
    if (y == py) {
        const int32_t lo = std::min(x, px);
        const int32_t hi = std::max(x, px);
        PaintRun(*this, lo, pattern ? hi - 1 : hi, y);
        return;
    }
    const int32_t dir = Sign(y - py);
    const int32_t dy = std::abs(y - py);
    const int32_t dx = std::abs(x - px);
    const int32_t sx = Sign(x - px);

    if (dy >= dx) {
        if (lastDirection == -dir) Toggle(*this, px, py);
        // The extra -1 for leftward edges makes exact halves fall on the same pixel in both
        // directions. From (0,0) to (1,2), row 1 gets x = 1; from (1,2) back to (0,0), e is -3 and
        // then -1, so row 1 gets x = 1 again.
        int64_t e = -dy - (sx < 0 ? 1 : 0);
        int32_t cx = px;
        for (int32_t row = py; row != y;) {
            e += 2 * static_cast<int64_t>(dx);
            row += dir;
            if (e >= 0) {
                cx += sx;
                e -= 2 * static_cast<int64_t>(dy);
            }
            Toggle(*this, cx, row);
        }
    } else if (sx > 0) {
        if (lastDirection == -dir) Toggle(*this, px, py);
        // On a shallow edge only the first pixel of each new row is toggled. From (0,0) to (4,2),
        // e reaches 0 at cx = 1 and cx = 3, giving toggles (1,1) and (3,2).
        int64_t e = -dx - (dir < 0 ? 1 : 0);
        int32_t row = py;
        for (int32_t cx = px; cx != x;) {
            e += 2 * static_cast<int64_t>(dy);
            ++cx;
            if (e >= 0) {
                row += dir;
                Toggle(*this, cx, row);
                e -= 2 * static_cast<int64_t>(dx);
            }
        }
    } else {
        // Going left, the leftmost pixel of a row is known only once the next step changes row, so
        // toggles are placed one step late. This gives the same points as the rightward case:
        // (4,2) to (0,0) also toggles (1,1).
        int64_t e = -dx - (dir < 0 ? 1 : 0);
        int32_t cx = px;
        do {
            e += 2 * static_cast<int64_t>(dy);
            --cx;
        } while (e < 0);
        // Leftmost pixel of the edge on its start row. For (4,2) to (0,0) the loop stops at cx =
        // 2, so v is 3.
        const int32_t v = cx + 1;
        if (lastDirection == -dir) {
            Toggle(*this, v, py);
        } else if (v < px) {
            // Without a turn this edge puts no toggle in its start row, so the pixels it covers to
            // the left of px are painted here.
            PaintRun(*this, v, pattern ? px - 2 : px - 1, py);
        }
        int32_t row = py + dir;
        e -= 2 * static_cast<int64_t>(dx);
        while (cx != x) {
            e += 2 * static_cast<int64_t>(dy);
            if (e >= 0) {
                Toggle(*this, cx, row);
                row += dir;
                e -= 2 * static_cast<int64_t>(dx);
            }
            --cx;
        }
        // No further row change marks the end of the last row, so its leftmost pixel is the end
        // point itself.
        Toggle(*this, x, row);
    }
    lastDirection = dir;
    // Remembers the first edge that is not flat, because whether its start is a turning point is
    // known only when the outline closes.
    if (firstDirection == 0) {
        firstDirection = dir;
        firstEdgeX = px;
        firstEdgeY = py;
    }
}

// Settles the corner where the outline began: if the last and first sloping edges run in opposite
// directions, that row still lacks its second toggle. It adds no edge, so the caller must already
// have returned to the first vertex.
void tGraphicsContext::ClosePolygon()
{
    if (lastDirection != firstDirection && firstDirection != 0) Toggle(*this, firstEdgeX, firstEdgeY);
}

// Paints between pairs of toggles within the clip bounds. The toggles stay in the mask until the
// next BeginPolygon clears them.
void tGraphicsContext::FillPolygon()
{
    if (state.polygonFillMode == kPolygonNotChosen || !mask || Pixels() == nullptr) return;
    const tBounds b = ClipBounds(*this);
    if (b.Empty()) return;
    const int32_t top = std::max(firstDirtyRow, b.top);
    const int32_t bottom = std::min(lastDirtyRow, b.bottom);
    const bool pattern = state.polygonFillMode == kPolygonPattern;
    const uint8_t colour = Color(kColorBackground);
    const int32_t words = maskWordsPerRow;

    // Solid runs that continue one another in memory (whole rows of a
    // packed surface) are filled with one memset.
    uint8_t* pending = nullptr;
    size_t pendingLength = 0;
    auto flush = [&] {
        if (pendingLength > 0) std::memset(pending, colour, pendingLength);
        pendingLength = 0;
    };
    auto emit = [&](int32_t y, int32_t from, int32_t to) {
        from = std::max(from, b.left);
        to = std::min(to, b.right);
        if (from > to) return;
        if (pattern) {
            PatternRun(*this, from, to, y, b);
            return;
        }
        uint8_t* p = PixelPtr(*this, from, y);
        const size_t n = static_cast<size_t>(to - from + 1);
        // Runs join only if the next one starts at the byte after the last, as when full rows
        // follow each other without padding. Anything else writes out the pending run first.
        if (pendingLength > 0 && pending + pendingLength == p) {
            pendingLength += n;
        } else {
            flush();
            pending = p;
            pendingLength = n;
        }
    };
    // Between two toggle points of a row the inside state holds, so each row
    // is a walk over its toggle bits only.
    for (int32_t y = top; y <= bottom; ++y) {
        const uint32_t* row = mask.Get() + static_cast<intptr_t>(y) * words;
        bool inside = false;
        int32_t runStart = 0;
        auto walk = [&](uint64_t bits, int32_t base) {
            while (bits != 0) {
                const int32_t x = base + std::countr_zero(bits);
                bits &= bits - 1;
                if (inside) {
                    // The closing toggle's own pixel is left out: toggles at 3 and 9 fill 3..8.
                    emit(y, runStart, x - 1);
                } else {
                    runStart = x;
                }
                inside = !inside;
            }
        };
        // Rows hold few toggles and most words are zero: four words are
        // tested at a time.
        int32_t w = 0;
        for (; w + 3 < words; w += 4) {
            // The copy needs no 64-bit alignment of the row. Walking a pair from its lowest bit
            // gives rising x only where the first word lands in the low half, that is, in
            // little-endian order.
            uint64_t pair[2];
            std::memcpy(pair, row + w, sizeof pair);
            if ((pair[0] | pair[1]) == 0) continue;
            if (pair[0] != 0) walk(pair[0], w << 5);
            if (pair[1] != 0) walk(pair[1], (w + 2) << 5);
        }
        // Words left over from the groups of four: a row of 7 words is read as 4, 2 and 1.
        for (; w + 1 < words; w += 2) {
            uint64_t pair;
            std::memcpy(&pair, row + w, sizeof pair);
            if (pair != 0) walk(pair, w << 5);
        }
        if (w < words && row[w] != 0) walk(row[w], w << 5);
        // An odd number of toggles means the outline left the row beyond the right edge, where
        // Toggle records no point, so the run extends to the clip bound.
        if (inside) emit(y, runStart, b.right);
    }
    // The last solid run is still pending after the loop and would be lost without this.
    flush();
}

void tGraphicsContext::PlotPatternPixel(int32_t x, int32_t y)
{
    PatternRun(*this, x, x, y, ClipBounds(*this));
}

// Angles are in degrees, 0 pointing up and rising clockwise, since x adds the sine and y subtracts
// the cosine. The outline follows radius1 from a1 down to a0, then radius2 from a0 up to a1, which
// makes one closed loop.
void tGraphicsContext::DrawRingSegment(int32_t cx, int32_t cy, int32_t radius1, int32_t radius2, int32_t a0,
                                       int32_t a1)
{
    if (Pixels() == nullptr) return;
    auto point = [&](int32_t r, int32_t t, int32_t& x, int32_t& y) {
        x = cx + static_cast<int32_t>((static_cast<int64_t>(IntSin(t)) * r) >> 16);
        y = cy - static_cast<int32_t>((static_cast<int64_t>(IntCos(t)) * r) >> 16);
    };
    // Equal angles, or a1 exactly 360 below a0, give a single radial line. A full ring needs a1 =
    // a0 + 360.
    if (a1 == a0 || (a1 < a0 && a0 == a1 + 360)) {
        int32_t x1, y1, x2, y2;
        point(radius1, a0, x1, y1);
        point(radius2, a0, x2, y2);
        DrawShape(x1, y1, x2, y2, 0, true, 0);
        return;
    }
    BeginPolygon();
    SetPolygonFill(false);
    // A segment across the zero angle is unrolled: 350 to 10 becomes 350 to 370.
    if (a1 < a0) a1 += 360;
    // More than a full turn adds nothing but steps.
    if (static_cast<int64_t>(a1) - a0 > 360) a1 = a0 + 360;
    // Larger radii get finer steps: 3 degrees at radius 60, 1 from radius 91 up. The test for r <=
    // 0 also avoids a division by zero.
    auto stepFor = [](int32_t r) { return r >= 180 || r <= 0 ? 1 : 180 / r; };
    int32_t firstX = 0, firstY = 0, x = 0, y = 0;
    bool first = true;
    auto vertex = [&](int32_t r, int32_t t) {
        point(r, t, x, y);
        if (first) {
            firstX = x;
            firstY = y;
            first = false;
        }
        PolygonVertex(x, y);
    };
    const int32_t step1 = stepFor(radius1);
    int32_t t = a1;
    for (; t > a0; t -= step1) vertex(radius1, t);
    vertex(radius1, a0);   // the steps stop before a0, or land on it
    const int32_t step2 = stepFor(radius2);
    for (t = a0; t < a1; t += step2) vertex(radius2, t);
    vertex(radius2, a1);
    PolygonVertex(firstX, firstY);
    ClosePolygon();
    FillPolygon();
}

// Styles 2, 3 and 4 fill, 0, 1, 3 and 4 draw the outline, 4 and 5 add the bevel; other values act
// as 3. With scale 0 the points are taken as surface coordinates, and angle and origin are
// ignored.
void tGraphicsContext::DrawTriangle(const tScreenPoint points[3], int32_t style, int32_t angle, tScreenPoint origin,
                                   int32_t scale, int32_t shade)
{
    if (Pixels() == nullptr || points == nullptr) return;
    if (style < 0 || style >= 6) style = 3;
    int32_t px[3];
    int32_t py[3];
    const int64_t cosA = IntCos(angle);
    const int64_t sinA = IntSin(angle);
    for (int i = 0; i < 3; ++i) {
        const int64_t x = points[i].x;
        const int64_t y = points[i].y;
        if (scale != 0) {
            px[i] = static_cast<int32_t>((x * scale * cosA - y * scale * sinA) >> 16) + origin.x;
            py[i] = static_cast<int32_t>((y * scale * cosA + x * scale * sinA) >> 16) + origin.y;
        } else {
            px[i] = static_cast<int32_t>(x);
            py[i] = static_cast<int32_t>(y);
        }
    }

    if (style >= 2 && style <= 4) {
        // Fill: rows from the top vertex to the bottom one, the edges stepped
        // in 8.8 fixed point. The edge positions are local to the call.
        int order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int a, int b) { return py[a] < py[b]; });
        const int64_t x0 = px[order[0]], y0 = py[order[0]];
        const int64_t x1 = px[order[1]], y1 = py[order[1]];
        const int64_t x2 = px[order[2]], y2 = py[order[2]];
        // Horizontal movement per row in 1/256 pixel: dx = 3 over dy = 2 gives 384, or 1.5 pixels.
        // A flat edge gets 0 instead of a division by zero.
        auto slope = [](int64_t dx, int64_t dy) { return dy == 0 ? 0 : (dx * 256 * 256) / (dy * 256); };
        // Rounds to the nearest pixel with halves away from zero: 128 gives 1 and -128 gives -1.
        auto toPixel = [](int64_t v) { return static_cast<int32_t>((v >= 0 ? v + 128 : v + 127) >> 8); };
        const int64_t longStep = slope(x2 - x0, y2 - y0);
        const int64_t upperStep = slope(x1 - x0, y1 - y0);
        const int64_t lowerStep = slope(x2 - x1, y2 - y1);
        const tBounds b = ClipBounds(*this);
        const uint8_t colour = Color(kColorBackground);
        const int64_t yFrom = std::max<int64_t>(y0, b.top);
        const int64_t yTo = std::min<int64_t>(y2, b.bottom);
        for (int64_t y = yFrom; y <= yTo; ++y) {
            // Computed from the vertex for each row rather than accumulated, so starting at a
            // clipped row does not shift the edges.
            const int64_t a = (x0 << 8) + longStep * (y - y0);
            int64_t e;
            if (y < y1) {
                e = (x0 << 8) + upperStep * (y - y0);
            } else {
                e = (x1 << 8) + lowerStep * (y - y1);
            }
            // The edge formulas would use only two of the three corners here, so the span is taken
            // from the smallest to the largest x.
            if (y0 == y2) {   // all three on one row
                const int32_t lo = static_cast<int32_t>(std::min({x0, x1, x2}));
                const int32_t hi = static_cast<int32_t>(std::max({x0, x1, x2}));
                DrawHLineShaded(lo, static_cast<int32_t>(y), hi, colour, shade);
                continue;
            }
            DrawHLineShaded(toPixel(a), static_cast<int32_t>(y), toPixel(e), colour, shade);
        }
    }
    if (style == 0 || style == 3 || style == 4) {
        for (int i = 0; i < 3; ++i) DrawShape(px[i], py[i], px[(i + 1) % 3], py[(i + 1) % 3], 0, true, 0);
    } else if (style == 1) {
        for (int i = 0; i < 3; ++i) DrawShape(px[i], py[i], px[(i + 1) % 3], py[(i + 1) % 3], 1, true, 0);
    }
    if (style == 4 || style == 5) {
        // Bevel: a line in register 7 one pixel beside each edge, across the
        // edge's major axis, on the left of the direction of travel; the
        // corners get the pixel that joins two neighbouring offsets.
        const tBounds b = ClipBounds(*this);
        const uint8_t bevel = Color(kColorBevelInnerLight);
        int32_t ox[3], oy[3];
        for (int i = 0; i < 3; ++i) {
            const int32_t dx = px[(i + 1) % 3] - px[i];
            const int32_t dy = py[(i + 1) % 3] - py[i];
            // Moving right shifts the line up and moving down shifts it right. Corners given
            // clockwise on screen therefore put the bevel outside the triangle, counter-clockwise
            // ones inside.
            if (std::abs(dx) > std::abs(dy)) {
                ox[i] = 0;
                oy[i] = dx > 0 ? -1 : 1;
            } else {
                ox[i] = dy > 0 ? 1 : -1;
                oy[i] = 0;
            }
        }
        const uint8_t saved = state.colors[kColorPen];
        state.colors[kColorPen] = bevel;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            DrawShape(px[i] + ox[i], py[i] + oy[i], px[j] + ox[i], py[j] + oy[i], 0, true, 0);
        }
        state.colors[kColorPen] = saved;
        for (int i = 0; i < 3; ++i) {
            const int prev = (i + 2) % 3;
            // Going right and then down, the offsets (0,-1) and (1,0) add up to the pixel at
            // (+1,-1) from the corner.
            if (ox[prev] != ox[i] || oy[prev] != oy[i]) {
                Pixel(*this, px[i] + ox[prev] + ox[i], py[i] + oy[prev] + oy[i], bevel, b);
            }
        }
    }
}

// Splits the quad along the diagonal p1 to p3, so the corners must be given in order around the
// shape.
void tGraphicsContext::DrawShadedQuad(tScreenPoint p1, tScreenPoint p2, tScreenPoint p3, tScreenPoint p4,
                                      int32_t percent)
{
    const uint8_t saved = state.colors[kColorBackground];
    // Maps 0..100 percent to 0..31: 50 gives 127, then 15. DrawTriangle takes its fill value from
    // this register, hence the save and restore.
    state.colors[kColorBackground] = static_cast<uint8_t>((percent * 255 / 100) >> 3);
    const tScreenPoint first[3] = {p1, p2, p3};
    const tScreenPoint second[3] = {p3, p4, p1};
    DrawTriangle(first, 2, 0, {}, 0, 1);
    DrawTriangle(second, 2, 0, {}, 0, 1);
    state.colors[kColorBackground] = saved;
}
