// Pixel primitives of the graphics context: pixels, spans, shaded and
// blended runs, rectangle fills and the framed boxes.
#include <algorithm>
#include <cstring>

#include "graphics/graphics_context.h"
#include "graphics/raster_internal.h"
#include "graphics/resource_manager.h"

namespace gfx {

namespace {

// N bytes as one value of the compiler's vector extension.
template <int N>
struct tBytes {
    // The vector size must be a power of two; FillBox asks for 16, 8, 4 and 2.
    typedef uint8_t type __attribute__((vector_size(N)));
};

// Rows of `run` bytes, N <= run < 2 x N: two stores of N bytes each, the
// second ending at the row's end (they overlap where run is less than
// 2 x N), in place of a call per row.
template <int N>
void FillNarrow(uint8_t* row, int32_t stride, int32_t rows, size_t run, uint8_t colour)
{
    // One word holding the colour in each byte serves every row, so the per-row work is two
    // stores.
    typename tBytes<N>::type word;
    for (int i = 0; i < N; ++i) word[i] = colour;
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        // memcpy of a fixed N needs no alignment, so a row may start at any address. With N 8 and
        // a run of 11, the first store covers bytes 0..7 and the second bytes 3..10. A run below N
        // would make the second store begin before the row.
        std::memcpy(row, &word, N);
        std::memcpy(row + run - N, &word, N);
    }
}

}  // namespace

// Corners are inclusive and are cut to b before any address is formed, so a box wholly outside b
// writes nothing. With shade above 0 the colour is ignored and the pixels already there are
// darkened; otherwise the box becomes solid colour, filled by a method chosen from the row width.
void FillBox(const tGraphicsContext& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour,
             int32_t shade, const tBounds& b)
{
    x1 = std::max(x1, b.left);
    y1 = std::max(y1, b.top);
    x2 = std::min(x2, b.right);
    y2 = std::min(y2, b.bottom);
    if (x1 > x2 || y1 > y2) return;
    const int32_t stride = c.surface.stride;
    const size_t run = static_cast<size_t>(x2 - x1 + 1);
    uint8_t* row = PixelPtr(c, x1, y1);
    if (shade > 0) {
        const uint8_t* table = c.Manager().ShadeTable();
        for (int32_t y = y1; y <= y2; ++y, row += stride) {
            // Each pixel is replaced by the index of its shaded copy, so the result depends on
            // what was drawn before, and filling the same area twice applies the table twice.
            for (size_t i = 0; i < run; ++i) row[i] = table[row[i]];
        }
        return;
    }
    if (run == static_cast<size_t>(stride)) {
        // Whole rows are contiguous: one fill for the block.
        std::memset(row, colour, run * static_cast<size_t>(y2 - y1 + 1));
        return;
    }
    const int32_t rows = y2 - y1 + 1;
    // The width tests run from large to small, so each FillNarrow<N> receives a run of at least N
    // and below 2 x N, the range its two stores can cover. A run of 13 goes to FillNarrow<8>, a
    // run of 3 to FillNarrow<2>.
    if (run >= 32) {
        for (int32_t y = 0; y < rows; ++y, row += stride) std::memset(row, colour, run);
    } else if (run >= 16) {
        FillNarrow<16>(row, stride, rows, run, colour);
    } else if (run >= 8) {
        FillNarrow<8>(row, stride, rows, run, colour);
    } else if (run >= 4) {
        FillNarrow<4>(row, stride, rows, run, colour);
    } else if (run >= 2) {
        FillNarrow<2>(row, stride, rows, run, colour);
    } else {
        for (int32_t y = 0; y < rows; ++y, row += stride) *row = colour;
    }
}

// Cuts the segment to b, edges included, by moving the ends in place: left, right, top, then
// bottom. False means that nothing is left to draw; the ends may already have been moved by then.
// Each step starts from the ends the previous one left, so another order of edges can round to
// different pixels.
bool ClipSegment(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const tBounds& b)
{
    if (b.Empty()) return false;
    // A miss means that both ends lie beyond the same edge. Ends beyond opposite edges are no
    // miss, since the segment may still cross b.
    auto missX = [&] { return (x1 < b.left && x2 < b.left) || (x1 > b.right && x2 > b.right); };
    auto missY = [&] { return (y1 < b.top && y2 < b.top) || (y1 > b.bottom && y2 > b.bottom); };
    // Moves end (x, y) onto the vertical edge e; (xo, yo) is the other end.
    auto toX = [](int32_t& x, int32_t& y, int32_t xo, int32_t yo, int32_t e) {
        // Interpolates from the other end, with the product in 64 bits. For (-10, 0) to (10, 10)
        // and edge 0, y becomes 10 - 10 x 10 / 20 = 5. The divisor is not zero because the miss
        // tests leave the other end on the inner side of the edge.
        y = static_cast<int32_t>(yo - static_cast<int64_t>(yo - y) * (xo - e) / (xo - x));
        x = e;
    };
    auto toY = [](int32_t& x, int32_t& y, int32_t xo, int32_t yo, int32_t e) {
        x = static_cast<int32_t>(xo - static_cast<int64_t>(xo - x) * (yo - e) / (yo - y));
        y = e;
    };
    if (missX() || missY()) return false;
    if (x1 < b.left) toX(x1, y1, x2, y2, b.left);
    if (x2 < b.left) toX(x2, y2, x1, y1, b.left);
    // Moving an end sideways also changes its y, so a segment that passes a corner of b may only
    // now prove to lie wholly above or below it.
    if (missY()) return false;
    if (x1 > b.right) toX(x1, y1, x2, y2, b.right);
    if (x2 > b.right) toX(x2, y2, x1, y1, b.right);
    if (missY()) return false;
    if (y1 < b.top) toY(x1, y1, x2, y2, b.top);
    if (y2 < b.top) toY(x2, y2, x1, y1, b.top);
    if (missX() || missY()) return false;
    if (y1 > b.bottom) toY(x1, y1, x2, y2, b.bottom);
    if (y2 > b.bottom) toY(x2, y2, x1, y1, b.bottom);
    return !(missX() || missY());
}

}  // namespace gfx

using namespace gfx;

void tGraphicsContext::PlotPixel(int32_t x, int32_t y)
{
    Pixel(*this, x, y, Color(kColorPen), ClipBounds(*this));
}

void tGraphicsContext::DrawHLine(int32_t x1, int32_t y, int32_t x2)
{
    // Reversed ends draw nothing here, and the limit is the surface, not the clip rectangle.
    // DrawHLineClipped swaps reversed ends and obeys the clip; the vertical pair differs in the
    // same way.
    if (x2 < x1) return;
    HSpan(*this, x1, x2, y, Color(kColorPen), SurfaceBounds(*this));
}

void tGraphicsContext::DrawVLine(int32_t x, int32_t y1, int32_t y2)
{
    if (y2 < y1) return;
    VSpan(*this, x, y1, y2, Color(kColorPen), SurfaceBounds(*this));
}

void tGraphicsContext::DrawHLineClipped(int32_t x1, int32_t y, int32_t x2)
{
    if (x2 < x1) std::swap(x1, x2);
    HSpan(*this, x1, x2, y, Color(kColorPen), ClipBounds(*this));
}

void tGraphicsContext::DrawVLineClipped(int32_t x, int32_t y1, int32_t y2)
{
    if (y2 < y1) std::swap(y1, y2);
    VSpan(*this, x, y1, y2, Color(kColorPen), ClipBounds(*this));
}

void tGraphicsContext::DrawHLineShaded(int32_t x1, int32_t y, int32_t x2, int32_t colour, int32_t shade)
{
    if (x2 < x1) std::swap(x1, x2);
    // A positive shade darkens the pixels already there, and colour is then unused.
    if (shade > 0) {
        HShade(*this, x1, x2, y, ClipBounds(*this));
    } else {
        HSpan(*this, x1, x2, y, static_cast<uint8_t>(colour), ClipBounds(*this));
    }
}

// Mixes colour into a clipped column of pixels. The weight belongs to the old pixel: 128 keeps it,
// 0 replaces it with colour, and values outside that range are cut.
void tGraphicsContext::BlendVLine(int32_t x, int32_t y1, int32_t y2, int32_t colour, int32_t weight)
{
    if (y2 < y1) std::swap(y1, y2);
    const tBounds b = ClipBounds(*this);
    if (x < b.left || x > b.right) return;
    y1 = std::max(y1, b.top);
    y2 = std::min(y2, b.bottom);
    const int32_t w = std::clamp(weight, 0, 128);
    const uint32_t c = static_cast<uint8_t>(colour);
    // This test must come before PixelPtr, because the cut to the clip can leave no rows.
    if (y1 > y2) return;
    uint8_t* p = PixelPtr(*this, x, y1);
    for (int32_t y = y1; y <= y2; ++y, p += surface.stride) {
        const uint32_t old = *p;
        // The low five and the high three bits of the index are mixed as separate fields, so
        // neither carries into the other. Old 40, colour 200 and weight 64 give low 8 and high
        // 112; the mask cuts 112 to 96, and the pixel becomes 104.
        const uint32_t low = (w * (old & 31u) + (128 - w) * (c & 31u)) >> 7;
        const uint32_t high = (w * (old & 224u) + (128 - w) * (c & 224u)) >> 7;
        *p = static_cast<uint8_t>((low & 31u) | (high & 224u));
    }
}

void tGraphicsContext::DrawSplitSpan(int32_t x, int32_t y, int32_t split, int32_t end)
{
    if (end < x) return;
    const tBounds b = SurfaceBounds(*this);
    // The pen part ends one pixel before split and the background part starts on it: x 10, split
    // 14 and end 19 give four pen pixels and six background pixels.
    HSpan(*this, x, split - 1, y, Color(kColorPen), b);
    HSpan(*this, split, end, y, Color(kColorBackground), b);
}

void tGraphicsContext::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour, int32_t shade)
{
    FillBox(*this, x1, y1, x2, y2, static_cast<uint8_t>(colour), shade, SurfaceBounds(*this));
}

void tGraphicsContext::DrawLineColours(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* colours)
{
    if (colours == nullptr) return;
    const tBounds b = SurfaceBounds(*this);
    int32_t n = 0;
    // Each point of the walk uses up one entry of colours, even a point outside the surface, so
    // the colours stay in step with the line. The array must therefore cover the whole walk, not
    // just its visible part.
    WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { Pixel(*this, x, y, colours[n++], b); });
}

namespace {

// Draws the framed boxes. Every write is cut to the clip rectangle, so a
// box that reaches past the clip (or the surface) cannot write outside it.
struct tFramePainter {
    const tGraphicsContext& c;
    tBounds clip;
    // The inclusive edges as the caller gave them, not cut to the clip. Insets and bevels are
    // measured from these, so a partly hidden frame keeps its shape.
    int32_t l, t, r, b;
    int32_t shade;

    uint8_t Reg(int32_t n) const { return c.Color(n); }
    void Row(int32_t y, int32_t x1, int32_t x2, int32_t reg) const { HSpan(c, x1, x2, y, Reg(reg), clip); }
    void Col(int32_t x, int32_t y1, int32_t y2, int32_t reg) const { VSpan(c, x, y1, y2, Reg(reg), clip); }
    void Dot(int32_t x, int32_t y, int32_t reg) const { Pixel(c, x, y, Reg(reg), clip); }
    // Fills the box inset by k on every side. When the insets meet, FillBox gets reversed edges
    // and draws nothing.
    void Fill(int32_t k, int32_t reg) const { FillBox(c, l + k, t + k, r - k, b - k, Reg(reg), shade, clip); }
    void Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t reg, int32_t boxShade) const
    {
        FillBox(c, x1, y1, x2, y2, Reg(reg), boxShade, clip);
    }

    // Draws a border two pixels wide: a and bb at the top and left, cc and d at the right and
    // bottom. The order matters, because the later cc and d strokes take over the top-right and
    // bottom-left corner pixels of their layer.
    void Bevel(int32_t a, int32_t bb, int32_t cc, int32_t d) const
    {
        Row(t, l, r, a);
        Col(l, t + 1, b - 1, a);
        Row(t + 1, l + 1, r - 1, bb);
        Col(l + 1, t + 2, b - 2, bb);
        Col(r, t, b, cc);
        Row(b, l, r, cc);
        Col(r - 1, t + 1, b - 1, d);
        Row(b - 1, l + 1, r - 1, d);
    }

    // Top row and left column in a, right column and bottom row in cc, for
    // the rectangle inset by k.
    void Ring(int32_t k, int32_t a, int32_t cc) const
    {
        Row(t + k, l + k, r - k, a);
        Col(l + k, t + k + 1, b - k - 1, a);
        Col(r - k, t + k, b - k, cc);
        Row(b - k, l + k, r - k, cc);
    }

    void Outline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t reg) const
    {
        Row(y1, x1, x2, reg);
        Row(y2, x1, x2, reg);
        // A box of one or two rows is already complete after the two rows above; there is no
        // column left between them.
        if (y1 + 1 < y2) {
            Col(x1, y1 + 1, y2 - 1, reg);
            Col(x2, y1 + 1, y2 - 1, reg);
        }
    }
};

// Minimum height of each style (0 = none); style 23 also needs width 4.
constexpr int8_t kFrameMinimumHeight[27] = {0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0,
                                            0, 2, 2, 2, 2, 2, 2, 0, 4, 2, 10, 4, 0};

}  // namespace

void tGraphicsContext::DrawFrame(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t style,
                                 int32_t shade)
{
    // Unknown styles become the plain background fill, which also keeps the index into the 27
    // minimum heights in range. A new style needs this limit, the table and the switch changed
    // together.
    if (style < 0 || style > 26) style = 0;
    const tFramePainter p{*this, ClipBounds(*this), left, top, right, bottom, shade};
    if (p.clip.Empty()) return;

    // Style 13 tiles the fill pattern and uses neither shade nor the minimum heights. The tiling
    // starts at the frame's own left and top, so clipping hides part of the pattern without
    // shifting it.
    if (style == 13) {
        const tBitmapSlot& pattern = state.fillPattern;
        if (pattern.Empty()) return;
        const tBounds area = p.clip.Intersect({left, top, right, bottom});
        const int32_t count = area.right - area.left + 1;
        // Only the width needs a test: with no rows in common the loop below does not run.
        if (count <= 0) return;
        for (int32_t y = area.top; y <= area.bottom; ++y) {
            uint8_t* dst = PixelPtr(*this, 0, y);
            if (y - area.top >= pattern.height) {
                // Below the first pattern period of rows: the row one period
                // up holds the same pixels.
                std::memcpy(dst + area.left, PixelPtr(*this, area.left, y - pattern.height), static_cast<size_t>(count));
                continue;
            }
            const uint8_t* src = pattern.Row((y - top) % pattern.height);
            // The first pattern period of the row, then the row so far
            // copied onto its own continuation, doubling each time.
            const int32_t px = ((area.left - left) % pattern.width + pattern.width) % pattern.width;
            uint8_t* row = dst + area.left;
            // With a pattern width of 8, px 3 and count 30, this copies pattern columns 3..7, then
            // columns 0..2 complete the period of 8. The doubling then copies 8 and 14 bytes. A
            // step is never longer than what is done, so source and target do not overlap.
            int32_t done = std::min<int32_t>(pattern.width - px, count);
            std::memcpy(row, src + px, static_cast<size_t>(done));
            if (done < count) {
                const int32_t rest = std::min<int32_t>(px, count - done);
                std::memcpy(row + done, src, static_cast<size_t>(rest));
                done += rest;
            }
            while (done < count) {
                const int32_t step = std::min(done, count - done);
                std::memcpy(row + done, row, static_cast<size_t>(step));
                done += step;
            }
        }
        return;
    }

    const int32_t height = bottom - top + 1;
    // The height is that of the unclipped box, so clipping does not make a frame vanish. Too low a
    // box draws nothing at all, and a negative height fails even where the minimum is 0.
    if (height < kFrameMinimumHeight[style]) return;
    if (style == 23 && right - left + 1 < 4) return;

    switch (style) {
    case 0: p.Fill(0, kColorBackground); break;
    case 1: case 26: break;
    case 2: p.Fill(0, kColorSchemeBackground); break;
    case 3: p.Fill(0, kColorSchemeBackgroundHighlighted); break;
    // Light falls on the top and left here, and styles 8..11 trade the light and dark sides.
    // Styles 5 and 11 have no fill and leave the interior as it was.
    case 4: case 5: case 6: case 7:
        p.Bevel(kColorBevelOuterLight, kColorBevelInnerLight, kColorBevelOuterDark, kColorBevelInnerDark);
        if (style == 4) p.Fill(2, kColorBackground);
        if (style == 6) p.Fill(2, kColorSchemeBackground);
        if (style == 7) p.Fill(2, kColorSchemeBackgroundHighlighted);
        break;
    case 8: case 9: case 10: case 11:
        p.Bevel(kColorBevelInnerDark, kColorBevelOuterDark, kColorBevelOuterLight, kColorBevelInnerLight);
        if (style == 8) p.Fill(2, kColorBackground);
        if (style == 9) p.Fill(2, kColorSchemeBackground);
        if (style == 10) p.Fill(2, kColorSchemeBackgroundHighlighted);
        break;
    case 12:
        // Two outlines one pixel apart, the light one lower and further right. The dark one must
        // come second, as it covers the light one at the two pixels where they cross.
        p.Outline(left + 1, top + 1, right, bottom, kColorBevelInnerLight);
        p.Outline(left, top, right - 1, bottom - 1, kColorBevelInnerDark);
        break;
    case 14: p.Outline(left, top, right, bottom, kColorPen); break;
    case 15: case 16: case 17:
        p.Ring(0, kColorBevelInnerLight, kColorBevelOuterDark);
        p.Fill(1, style == 15 ? kColorBackground
                  : style == 16 ? kColorSchemeBackground : kColorSchemeBackgroundHighlighted);
        break;
    case 18: case 19: case 20:
        p.Row(top, left, right - 1, kColorBevelInnerDark);
        p.Col(left, top, bottom - 1, kColorBevelInnerDark);
        p.Col(right, top, bottom, kColorBevelInnerLight);
        p.Row(bottom, left, right, kColorBevelInnerLight);
        p.Fill(1, style == 18 ? kColorBackground
                  : style == 19 ? kColorSchemeBackground : kColorSchemeBackgroundHighlighted);
        break;
    case 21:
        p.Fill(1, kColorBackground);
        p.Outline(left, top, right, bottom, kColorPen);
        break;
    case 22: {
        // m is the last row of the upper box. For rows 0..19 it is 8: the upper half is rows 0..9,
        // with its edge line on 9, and the lower half is rows 10..19. An odd height gives the
        // extra row to the lower half. At the minimum height of 4 both boxes are empty and only
        // the single rows remain. The four corner pixels are left untouched.
        const int32_t m = top + (height - 4) / 2;
        p.Row(top, left + 1, right - 1, kColorBevelInnerDark);
        p.Box(left, top + 1, right, m, kColorBevelInnerDark, 0);
        p.Dot(left, m + 1, kColorBevelInnerDark);
        p.Dot(right, m + 1, kColorBevelInnerDark);
        p.Row(m + 1, left + 1, right - 1, kColorBevelOuterDark);
        p.Row(m + 2, left + 1, right - 1, kColorBevelOuterLight);
        p.Dot(left, m + 2, kColorBevelInnerLight);
        p.Dot(right, m + 2, kColorBevelInnerLight);
        p.Box(left, m + 3, right, bottom - 1, kColorBevelInnerLight, shade);
        p.Row(bottom, left + 1, right - 1, kColorBevelInnerLight);
        break;
    }
    case 23: {
        // Style 22 turned on its side, with m the last column of the left box: columns 0..19 split
        // into 0..9 and 10..19. The width minimum of 4 keeps the four single columns apart.
        const int32_t m = left + (right - left + 1 - 4) / 2;
        p.Col(left, top + 1, bottom - 1, kColorBevelInnerDark);
        p.Box(left + 1, top, m, bottom, kColorBevelInnerDark, shade);
        p.Dot(m + 1, top, kColorBevelInnerDark);
        p.Dot(m + 1, bottom, kColorBevelInnerDark);
        p.Col(m + 1, top + 1, bottom - 1, kColorBevelOuterDark);
        p.Col(m + 2, top + 1, bottom - 1, kColorBevelOuterLight);
        p.Dot(m + 2, top, kColorBevelInnerLight);
        p.Dot(m + 2, bottom, kColorBevelInnerLight);
        p.Box(m + 3, top, right - 1, bottom, kColorBevelInnerLight, shade);
        p.Col(right, top + 1, bottom - 1, kColorBevelInnerLight);
        break;
    }
    case 24:
        p.Ring(0, kColorBevelOuterLight, kColorBevelOuterDark);
        p.Ring(1, kColorBevelInnerLight, kColorBevelInnerDark);
        p.Ring(2, kColorBevelOuterLight, kColorBevelOuterLight);
        p.Ring(3, kColorBevelInnerDark, kColorBevelInnerLight);
        p.Ring(4, kColorBevelOuterDark, kColorBevelOuterLight);
        // The five rings take five pixels from each side, so at the minimum height of 10 they meet
        // and this fill is empty.
        p.Fill(5, kColorBackground);
        break;
    case 25:
        p.Ring(0, kColorBevelInnerLight, kColorBevelInnerLight);
        p.Ring(1, kColorBevelOuterDark, kColorBevelOuterDark);
        p.Fill(2, kColorBackground);
        break;
    default: break;
    }
}
