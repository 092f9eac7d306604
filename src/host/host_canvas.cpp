/*
 * Does the pixel work for 32-bit canvases: filling, copying, drawing indexed pictures, scaling and
 * text. The rectangle operations first cut their target with RectIntersect against the canvas
 * bounds and then walk the remaining rows through Row, while text is clipped pixel by pixel. A
 * canvas either owns its pixels through Allocate or borrows them through Wrap, and the drawing
 * code treats both alike.
 */
#include "host/host_canvas.h"

#include "host/host_font.h"

#include <algorithm>
#include <cstring>

tHostRect RectIntersect(const tHostRect& a, const tHostRect& b)
{
    tHostRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    // Every empty result becomes the all-zero rectangle, so callers never get a negative width and
    // their row loops simply do not run.
    if (r.Empty())
        return {};
    return r;
}

tHostRect RectUnion(const tHostRect& a, const tHostRect& b)
{
    if (a.Empty())
        return b.Empty() ? tHostRect{} : b;
    if (b.Empty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Negative sizes count as 0, and an empty canvas gets null pixels, so Valid is false. Row pointers
// taken before the call must not be used after it, as the storage may move.
void tHostCanvas::Allocate(int w, int h, std::uint32_t colour)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    storage.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), colour);
    pixels = storage.empty() ? nullptr : storage.data();
    width = w;
    height = h;
    stride = w;
}

// The caller must keep p alive as long as the canvas draws on it; pixels the canvas owned before
// are dropped.
void tHostCanvas::Wrap(std::uint32_t* p, int w, int h, int strideInPixels)
{
    storage.clear();
    pixels = p;
    width = w;
    height = h;
    stride = strideInPixels;
}

void CanvasFill(tHostCanvas& dst, const tHostRect& rect, std::uint32_t colour)
{
    tHostRect r = RectIntersect(rect, dst.Bounds());
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(dst.Row(y) + r.left, dst.Row(y) + r.right, colour);
}

void CanvasCopy(tHostCanvas& dst, int x, int y, const tHostCanvas& src, const tHostRect& srcRect)
{
    tHostRect from = RectIntersect(srcRect, src.Bounds());
    if (from.Empty() || !dst.Valid())
        return;
    // When the source rectangle is cut at its left or top, the target moves by the same amount: a
    // left edge of -2 copied to x = 10 starts at source column 0 and target column 12.
    int dx = x + (from.left - srcRect.left), dy = y + (from.top - srcRect.top);
    tHostRect to = RectIntersect({dx, dy, dx + from.Width(), dy + from.Height()}, dst.Bounds());
    for (int row = to.top; row < to.bottom; ++row) {
        const std::uint32_t* s = src.Row(from.top + (row - dy)) + from.left + (to.left - dx);
        // Since this is memcpy, source and target rows must not overlap in memory.
        std::memcpy(dst.Row(row) + to.left, s, static_cast<std::size_t>(to.Width()) * 4);
    }
}

void CanvasDrawIndexed(tHostCanvas& dst, int x, int y, const std::uint8_t* pixels, int width,
                       int height, int stride, const std::uint32_t table[256],
                       const tHostRect& clip)
{
    tHostRect to = RectIntersect(RectIntersect({x, y, x + width, y + height}, clip), dst.Bounds());
    for (int row = to.top; row < to.bottom; ++row) {
        // Skips the rows and columns that clipping removed: a picture at x = -3 starts with its
        // fourth index.
        const std::uint8_t* s = pixels + static_cast<std::ptrdiff_t>(row - y) * stride + (to.left - x);
        std::uint32_t* d = dst.Row(row) + to.left;
        for (int i = 0, n = to.Width(); i < n; ++i)
            d[i] = table[s[i]];
    }
}

void CanvasStretch(tHostCanvas& dst, const tHostRect& to, const tHostCanvas& src)
{
    if (!src.Valid() || to.Empty())
        return;
    tHostRect clip = RectIntersect(to, dst.Bounds());
    if (clip.Empty())
        return;
    // Source position of a target pixel centre, in 16.16 fixed point.
    const std::int64_t stepX = (static_cast<std::int64_t>(src.width) << 16) / to.Width();
    // The steps come from the whole target rectangle, not the clipped part, so clipping does not
    // shift or rescale the picture.
    const std::int64_t stepY = (static_cast<std::int64_t>(src.height) << 16) / to.Height();
    const std::int64_t maxX = static_cast<std::int64_t>(src.width - 1) << 16;
    const std::int64_t maxY = static_cast<std::int64_t>(src.height - 1) << 16;

    std::vector<int> x0(static_cast<std::size_t>(clip.Width()));
    std::vector<std::uint32_t> fx(x0.size());
    for (int x = clip.left; x < clip.right; ++x) {
        // Halving 4 columns to 2 gives a step of 0x20000. Target column 0 then lands on 0x8000,
        // halfway between source columns 0 and 1, and column 1 on 0x28000, halfway between 2 and
        // 3.
        std::int64_t sx = (x - to.left) * stepX + stepX / 2 - 0x8000;
        sx = std::clamp<std::int64_t>(sx, 0, maxX);
        x0[static_cast<std::size_t>(x - clip.left)] = static_cast<int>(sx >> 16);
        fx[static_cast<std::size_t>(x - clip.left)] = static_cast<std::uint32_t>((sx >> 8) & 0xFF);
    }
    for (int y = clip.top; y < clip.bottom; ++y) {
        std::int64_t sy = (y - to.top) * stepY + stepY / 2 - 0x8000;
        sy = std::clamp<std::int64_t>(sy, 0, maxY);
        int y0 = static_cast<int>(sy >> 16);
        int y1 = std::min(y0 + 1, src.height - 1);
        std::uint32_t wy = static_cast<std::uint32_t>((sy >> 8) & 0xFF);
        const std::uint32_t* r0 = src.Row(y0);
        const std::uint32_t* r1 = src.Row(y1);
        std::uint32_t* d = dst.Row(y) + clip.left;
        for (std::size_t i = 0; i < x0.size(); ++i) {
            int a = x0[i];
            int b = std::min(a + 1, src.width - 1);
            std::uint32_t wx = fx[i];
            // Red and blue together, then green: two channels per multiply.
            auto mix = [](std::uint32_t p, std::uint32_t q, std::uint32_t w) {
                // The weights add up to 256, so blue reaches at most 0xFF00 and cannot carry into
                // red, and red still fits in 32 bits.
                std::uint32_t rb = ((p & 0xFF00FF) * (256 - w) + (q & 0xFF00FF) * w) >> 8;
                std::uint32_t g = ((p & 0x00FF00) * (256 - w) + (q & 0x00FF00) * w) >> 8;
                return (rb & 0xFF00FF) | (g & 0x00FF00);
            };
            std::uint32_t top = mix(r0[a], r0[b], wx);
            std::uint32_t bottom = mix(r1[a], r1[b], wx);
            d[i] = mix(top, bottom, wy);
        }
    }
}

int CanvasDrawText(tHostCanvas& dst, int x, int y, const char* text, std::uint32_t fg,
                   std::uint32_t bg)
{
    constexpr int kAdvance = kHostFontGlyphWidth + 1;
    int n = 0;
    for (const char* p = text; *p; ++p, ++n) {
        const std::uint8_t* glyph = HostFontGlyph(*p);
        int gx = x + n * kAdvance;
        for (int col = 0; col < kAdvance; ++col) {
            std::uint8_t bits = col < kHostFontGlyphWidth ? glyph[col] : 0;
            for (int row = 0; row < kCanvasTextLineHeight; ++row) {
                int px = gx + col, py = y + row;
                if (px < 0 || py < 0 || px >= dst.width || py >= dst.height)
                    continue;
                int glyphRow = (row - 1) / 2;  // one blank row above, glyph rows doubled
                // Rows 1 and 2 show glyph row 0, and rows 13 and 14 show glyph row 6. Row 0 needs
                // its own test because -1 / 2 is also 0; row 15 is background.
                bool on = row >= 1 && glyphRow < kHostFontGlyphHeight && (bits >> glyphRow) & 1;
                dst.Row(py)[px] = on ? fg : bg;
            }
        }
    }
    // Counts clipped characters as well: two characters give 12 wherever they fall.
    return n * kAdvance;
}
