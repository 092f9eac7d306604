/*
 * Draws font characters and 4-bit images into a picture at its pen, from tables that callers
 * register in slots shared by the whole program. The slots keep only pointers, so font and image
 * data must outlive their use. A font has to be registered, then selected into a picture, before
 * text can be drawn, since the drawers read the pointer held by the picture. Text goes character
 * by character through either a general drawer, which honours scale, quarter turns and
 * transparency, or a quick one that writes whole glyphs straight into the pixel words. Both finish
 * a drawn glyph by moving the pen, while images leave it in place.
 */
#include "charts/raster/wk_glyph.h"

#include <cmath>

#include "charts/raster/wk_raster.h"

namespace {

const wkFont* gFonts[kWkFontSlots];
wkBitmapSet gBitmapSets[kWkBitmapSets];

// The glyph bytes of a code, or null for a code outside first..last.
const uint8_t* GlyphOf(const wkFont* font, uint8_t ch)
{
    if (font == nullptr || font->glyphTable == nullptr || ch < font->first || ch > font->last) return nullptr;
    const uint8_t* entry = font->glyphTable + 4 * static_cast<size_t>(ch - font->first);
    // The offset is stored low byte first and read bytewise, so the table needs no alignment. It
    // counts from the start of the table, not from the end of the entries: bytes 16, 1, 0, 0 give
    // 272.
    const uint32_t offset = static_cast<uint32_t>(entry[0]) | (static_cast<uint32_t>(entry[1]) << 8) |
                            (static_cast<uint32_t>(entry[2]) << 16) | (static_cast<uint32_t>(entry[3]) << 24);
    return font->glyphTable + offset;
}

// Rows are padded to whole groups of 8 pixels, 4 bytes each: a stored width of 9 takes 2 groups,
// so 8 bytes.
int32_t GlyphRowBytes(int32_t storedWidth) { return 4 * ((storedWidth + 7) / 8); }

// Nibble k of glyph row i (from the bottom).
uint32_t GlyphNibble(const uint8_t* glyph, int32_t rowBytes, int32_t i, int32_t k)
{
    // The 1 skips the leading width byte. Even pixels sit in the low half of a byte, odd ones in
    // the high half, so k = 5 is the high half of byte 2 of its row.
    const uint8_t b = glyph[1 + static_cast<size_t>(i) * rowBytes + (k >> 1)];
    return (k & 1) != 0 ? (b >> 4) : (b & 0xFu);
}

// Plots n pixels from (x, row) stepping (sx, sr); false when one was clipped.
bool PlotRun(wkBitmap* bm, int32_t& x, int32_t& row, int32_t n, int32_t sx, int32_t sr)
{
    bool all = true;
    for (int32_t i = 0; i < n; ++i) {
        if (WkInsideClip(bm, x, row)) PutPixelRaw(bm, x, row);
        else all = false;
        // Clipped pixels step too, because x and row are the caller's own variables and the next
        // run starts where this one ends.
        x += sx;
        row += sr;
    }
    return all;
}

// Moves the pen past a glyph of unscaled size w by h. The free angle counts only in direction 0.
// Direction 1 stacks upright letters downwards by their height, while 2 and 3 run up and down the
// picture by the glyph's width.
void AdvancePen(wkBitmap* bm, int32_t w, int32_t h, int32_t xs, int32_t ys)
{
    // Summed in 64 bits and then saturated, so a pen near the end of the 32-bit range stops there
    // rather than wrapping to the other side.
    int64_t x = bm->penX, row = bm->penRow;
    if (bm->textAngle == 0 || bm->textDirection != 0) {
        switch (bm->textDirection) {
        case 0: x += w * xs; break;
        case 1: row += h * ys; break;
        case 2: row -= w * xs; break;
        default: row += w * xs; break;
        }
    } else {
        int32_t dx = 0, dy = 0;
        GlyphAdvanceAtAngle(bm->textAngle, w, h, xs, ys, &dx, &dy);
        x += dx;
        // The angle step counts dy upwards but rows count downwards, hence the minus.
        row -= dy;
    }
    bm->penX = WkSaturate32(x);
    bm->penRow = WkSaturate32(row);
}

// A pen so far off that stepping from it could overflow draws nothing.
bool PenFarOff(const wkBitmap* bm) { return bm->penX < -(1 << 30) || bm->penX > (1 << 30) || bm->penRow < -(1 << 30) || bm->penRow > (1 << 30); }

int32_t AdvanceRound(double v) { return v < 0 ? -static_cast<int32_t>(-v + 0.5) : static_cast<int32_t>(v + 0.5); }

}  // namespace

// Pictures that already selected this slot keep the earlier font until SelectFont is called on
// them again.
wkResult RegisterFont(const wkFont* font, int32_t slot)
{
    if (font == nullptr) return kWkRasterNull;
    if (slot < 0 || slot >= kWkFontSlots) return kWkRasterFontSlot;
    gFonts[slot] = font;
    return kWkSuccess;
}

// Selecting an empty slot succeeds and leaves a null font. The text drawers then report
// kWkRasterFontSlot.
wkResult SelectFont(wkBitmap* bm, int32_t slot)
{
    if (bm == nullptr) return kWkRasterNull;
    if (slot < 0 || slot >= kWkFontSlots) return kWkRasterFontSlot;
    bm->fontSlot = slot;
    bm->font = gFonts[slot];
    return kWkSuccess;
}

const wkFont* FontAtSlot(int32_t slot) { return slot >= 0 && slot < kWkFontSlots ? gFonts[slot] : nullptr; }
int32_t FontMaxWidth(int32_t slot) { return FontAtSlot(slot) != nullptr ? FontAtSlot(slot)->maxWidth : 0; }
int32_t FontHeight(int32_t slot) { return FontAtSlot(slot) != nullptr ? FontAtSlot(slot)->height : 0; }
int32_t FontDescent(int32_t slot) { return FontAtSlot(slot) != nullptr ? FontAtSlot(slot)->descent : 0; }

// Clears the shared slots only. A font pointer that a picture took through SelectFont stays in
// that picture.
void ResetGlyphTables()
{
    for (auto& f : gFonts) f = nullptr;
    for (auto& s : gBitmapSets) s = wkBitmapSet{};
}

namespace {

// The direction setters of text and images: a quarter turn 0 to 3.
wkResult SetDirectionField(wkBitmap* bm, uint8_t wkBitmap::*field, int32_t direction)
{
    if (bm == nullptr) return kWkRasterNull;
    if (direction < 0 || direction > 3) return kWkRasterTextAngle;
    bm->*field = static_cast<uint8_t>(direction);
    return kWkSuccess;
}

// The factor setters of text scale and image repeat: 1 to 255 each way.
wkResult SetFactorFields(wkBitmap* bm, uint8_t wkBitmap::*xField, uint8_t wkBitmap::*yField, int32_t x, int32_t y)
{
    if (bm == nullptr) return kWkRasterNull;
    // The fields are single bytes, so 256 would be stored as 0 and nothing would be drawn. Both
    // values are checked before either is written.
    if (x < 1 || y < 1 || x > 255 || y > 255) return kWkRasterWidth;
    bm->*xField = static_cast<uint8_t>(x);
    bm->*yField = static_cast<uint8_t>(y);
    return kWkSuccess;
}

}  // namespace

wkResult SetTextDirection(wkBitmap* bm, int32_t direction)
{
    return SetDirectionField(bm, &wkBitmap::textDirection, direction);
}

wkResult SetTextScale(wkBitmap* bm, int32_t xs, int32_t ys)
{
    return SetFactorFields(bm, &wkBitmap::textScaleX, &wkBitmap::textScaleY, xs, ys);
}

// Uses the same limit as FindGlyph, so the steps DrawText takes for leftward text agree with the
// widths painted. A character without a glyph counts as 0 wide.
int32_t GlyphWidth(const wkFont* font, uint8_t ch)
{
    const uint8_t* g = GlyphOf(font, ch);
    if (g == nullptr) return 0;
    return g[0] < font->maxWidth ? g[0] : font->maxWidth;
}

// Finds the step that makes the next upright box just touch this one along the angle. Either the
// full width or the full height is stepped, and the other part follows from the tangent. For an 8
// by 16 box the diagonal r is about 63 degrees: at 45 the step is (8, 8), at 80 it is (3, 16). dy
// is positive upwards.
void GlyphAdvanceAtAngle(int32_t angle, int32_t width, int32_t height, int32_t xs, int32_t ys, int32_t* dx,
                         int32_t* dy)
{
    constexpr double kDeg = 57.29577951308;
    const double W = static_cast<double>(width) * xs;
    const double H = static_cast<double>(height) * ys;
    const double g = angle;
    auto t = [&](double deg) { return std::tan(deg / kDeg); };
    int32_t rx = 0, ry = 0;
    if (angle == 90) {
        rx = 0, ry = static_cast<int32_t>(H);
    } else if (angle == 270) {
        rx = 0, ry = -static_cast<int32_t>(H);
    } else if (g < 90) {
        const double r = std::atan(H / W) * kDeg;
        if (g < r) rx = static_cast<int32_t>(W), ry = AdvanceRound(W * t(g));
        else rx = AdvanceRound(H / t(g)), ry = static_cast<int32_t>(H);
    } else if (g < 180) {
        const double r = 90 + std::atan(W / H) * kDeg;
        if (g < r) rx = -AdvanceRound(H * t(g - 90)), ry = static_cast<int32_t>(H);
        else rx = -static_cast<int32_t>(W), ry = AdvanceRound(W * t(180 - g));
    } else if (g < 270) {
        const double r = 180 + std::atan(H / W) * kDeg;
        if (g < r) rx = -static_cast<int32_t>(W), ry = -AdvanceRound(W * t(g));
        else rx = -AdvanceRound(H / t(g)), ry = -static_cast<int32_t>(H);
    } else {
        // Tangents repeat every 180 degrees, so g - 90 and 180 - g both give positive values here.
        // For an 8 by 16 box at 315, r is about 297 and the step is (8, -8).
        const double r = 270 + std::atan(W / H) * kDeg;
        if (g < r) rx = AdvanceRound(H * t(g - 90)), ry = -static_cast<int32_t>(H);
        else rx = static_cast<int32_t>(W), ry = -AdvanceRound(W * t(180 - g));
    }
    if (dx != nullptr) *dx = rx;
    if (dy != nullptr) *dy = ry;
}

namespace {

// What both glyph drawers check first, and the glyph of ch they draw: its
// bytes, bytes per row, width (at most the font's widest) and height.
struct tGlyphAt {
    const uint8_t* glyph = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
};

wkResult FindGlyph(const wkBitmap* bm, uint8_t ch, tGlyphAt& at)
{
    if (bm == nullptr) return kWkRasterNull;
    if (bm->locked != 0) return kWkRasterDisplay;
    const wkFont* font = bm->font;
    if (font == nullptr) return kWkRasterFontSlot;
    at.glyph = GlyphOf(font, ch);
    if (at.glyph == nullptr) return kWkRasterClipped;
    // Row spacing comes from the stored width, not the limited one. A glyph stored 20 wide in a
    // font of at most 16 still has rows 12 bytes apart, and only its first 16 columns are drawn.
    at.rowBytes = GlyphRowBytes(at.glyph[0]);
    at.width = at.glyph[0] < font->maxWidth ? at.glyph[0] : font->maxWidth;
    at.height = font->height;
    return kWkSuccess;
}

}  // namespace

// Paints each glyph pixel as a block of xs by ys pixels, clipped one by one, with the pen at the
// glyph's bottom left in the upright directions. The colour goes to the plotting call through
// bm->colour, which is therefore changed during the loops and put back afterwards.
wkResult DrawGlyph(wkBitmap* bm, uint8_t ch)
{
    tGlyphAt at;
    if (const wkResult found = FindGlyph(bm, ch, at); found != kWkSuccess) return found;
    const auto [glyph, rowBytes, w, H] = at;
    const int32_t xs = bm->textScaleX, ys = bm->textScaleY;
    bm->lastGlyphWidth = static_cast<uint8_t>(w);
    const uint8_t colour = bm->colour;
    const bool transparent = bm->transparent != 0;
    // The pen still moves on, so the characters after this one keep their proper places.
    if (PenFarOff(bm)) {
        AdvancePen(bm, w, H, xs, ys);
        return kWkRasterClipped;
    }
    bool all = true;
    // Directions 0 and 1 draw the same upright glyph and differ only in how AdvancePen moves on.
    if (bm->textDirection <= 1) {
        int32_t row = bm->penRow;
        for (int32_t i = 0; i < H; ++i)
            for (int32_t rep = 0; rep < ys; ++rep) {
                int32_t x = bm->penX;
                for (int32_t k = 0; k < w; ++k) {
                    const uint32_t nib = GlyphNibble(glyph, rowBytes, i, k);
                    if (nib == 0 && transparent) {
                        x += xs;
                        continue;
                    }
                    bm->colour = nib == 0 ? 0 : colour;
                    int32_t r = row;
                    // PlotRun has to stand left of the &&. The other way round, the first clipped
                    // pixel would stop all later plotting and leave x unmoved.
                    all = PlotRun(bm, x, r, xs, 1, 0) && all;
                }
                --row;
            }
    } else {
        // Glyph columns now run along picture rows and glyph rows along x. With s = -1 the text
        // reads upwards and letter tops point left; with s = 1 it reads downwards and they point
        // right. A width of 5 at scale 2 covers 10 rows, which is the step AdvancePen takes.
        const int32_t s = bm->textDirection == 2 ? -1 : 1;
        int32_t row = bm->penRow;
        for (int32_t k = 0; k < w; ++k)
            for (int32_t rep = 0; rep < xs; ++rep) {
                int32_t x = bm->penX;
                for (int32_t i = 0; i < H; ++i) {
                    const uint32_t nib = GlyphNibble(glyph, rowBytes, i, k);
                    if (nib == 0 && transparent) {
                        x += s * ys;
                        continue;
                    }
                    bm->colour = nib == 0 ? 0 : colour;
                    int32_t r = row;
                    all = PlotRun(bm, x, r, ys, s, 0) && all;
                }
                row += s;
            }
    }
    bm->colour = colour;
    AdvancePen(bm, w, H, xs, ys);
    return all ? kWkSuccess : kWkRasterClipped;
}

// Draws the whole glyph or none of it, at scale 1, upright and with an opaque background. It does
// not look at the direction, scale or transparency settings for its pixels, so callers must choose
// it only when those are at their defaults, as DrawText does.
wkResult DrawGlyphFast(wkBitmap* bm, uint8_t ch)
{
    tGlyphAt at;
    if (const wkResult found = FindGlyph(bm, ch, at); found != kWkSuccess) return found;
    const auto [glyph, rowBytes, w, H] = at;
    const int32_t x0 = bm->penX, rowBottom = bm->penRow;
    if (PenFarOff(bm)) return kWkRasterClipped;
    // Testing two opposite corners replaces a test per pixel. With the pen at (10, 20), an 8 by 16
    // glyph is tested at (10, 5) and (17, 20). A glyph of width 0 writes nothing and needs no
    // room.
    if (w > 0 && (!WkInsideClip(bm, x0, rowBottom - H + 1) || !WkInsideClip(bm, x0 + w - 1, rowBottom)))
        return kWkRasterClipped;
    const uint32_t colour = bm->colour, op = bm->rasterOp;
    for (int32_t i = 0; i < H && w > 0; ++i) {
        uint32_t* line = bm->pixels + static_cast<size_t>(rowBottom - i) * bm->wordsPerRow;
        const uint8_t* src = glyph + 1 + static_cast<size_t>(i) * rowBytes;
        for (int32_t k = 0; k < w; ++k) {
            const uint32_t nib = (k & 1) != 0 ? (src[k >> 1] >> 4) : (src[k >> 1] & 0xFu);
            const int32_t x = x0 + k;
            uint32_t& word = line[x >> 3];
            // A word holds 8 pixels, the leftmost in its lowest bits: x = 13 is word 1, shift 20.
            // The glyph value masks the colour here, whereas DrawGlyph paints any nonzero value in
            // the full colour, so the two agree for values 0 and 15.
            word = WritePixelNibble(word, 4 * (x & 7), nib & colour, op);
        }
    }
    bm->lastGlyphWidth = static_cast<uint8_t>(w);
    AdvancePen(bm, w, H, 1, 1);
    return kWkSuccess;
}

wkResult DrawText(wkBitmap* bm, const char* text)
{
    if (bm == nullptr || text == nullptr) return kWkRasterNull;
    if (bm->locked != 0) return kWkRasterDisplay;
    if (bm->font == nullptr) return kWkRasterFontSlot;
    // The text angle is not part of this test because it moves the pen between characters and
    // never turns the glyphs.
    const bool general = bm->textDirection != 0 || bm->textScaleX != 1 || bm->textScaleY != 1 || bm->transparent != 0;
    const int32_t n = TextLength(text);
    // Angles 90 to 269 are painted backwards, but only in direction 0, since AdvancePen ignores
    // the angle in the others.
    const bool forward = bm->textDirection != 0 || bm->textAngle < 90 || bm->textAngle > 269;
    wkResult result = kWkSuccess;
    if (forward) {
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t ch = static_cast<uint8_t>(text[i]);
            const wkResult r = general ? DrawGlyph(bm, ch) : DrawGlyphFast(bm, ch);
            if (WkIsError(r)) return r;
            // Results that are not errors do not stop the text. The last one is kept and returned
            // once the remaining characters have been tried.
            if (r != kWkSuccess) result = r;
        }
        return result;
    }
    // Text running leftwards is painted last character first. Each glyph
    // box is an opaque rectangle, so a character goes where the step of its
    // own width leads from the one painted before it: stepping by the width
    // of the character before would lay a wide glyph's box over a narrow
    // neighbour and wipe it out (an "i" or "l" between wider letters).
    const int32_t h = bm->font->height;
    const int32_t xs = bm->textScaleX, ys = bm->textScaleY;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t ch = static_cast<uint8_t>(text[n - 1 - i]);
        // At 180 degrees and scale 1, with widths 6, 3 and 9 for "abc", c is painted at the pen, b
        // 3 pixels to its left and a 6 further left. The closing step of 9 brings the total to 18,
        // the sum of the widths.
        if (i > 0) AdvancePen(bm, GlyphWidth(bm->font, ch), h, xs, ys);
        const int32_t penX = bm->penX, penRow = bm->penRow;
        const wkResult r = general ? DrawGlyph(bm, ch) : DrawGlyphFast(bm, ch);
        // The drawers may move the pen by the width of the glyph just painted. Putting it back
        // leaves the next step to the width of the next character.
        bm->penX = penX;
        bm->penRow = penRow;
        if (WkIsError(r)) return r;
        if (r != kWkSuccess) result = r;
    }
    // The pen ends moved by the steps of all the characters, as after text
    // painted first to last.
    if (n > 0) AdvancePen(bm, GlyphWidth(bm->font, static_cast<uint8_t>(text[n - 1])), h, xs, ys);
    return result;
}

// Keeps the data pointer without copying the bytes. Given a picture, it also makes the set current
// there, at image 0.
wkResult RegisterBitmapSet(wkBitmap* bm, int32_t set, const uint8_t* data, int32_t columns, int32_t rows,
                           int32_t bytesPerImage, int32_t imageCount)
{
    if (data == nullptr) return kWkRasterNull;
    if (set < 0 || set >= kWkBitmapSets || rows <= 0 || columns <= 0) return kWkRasterPatternSet;
    // The row length is derived rather than passed in: 128 bytes per image over 16 rows give 8
    // bytes, room for 16 pixels. The check above keeps rows from being zero in this division.
    gBitmapSets[set] = wkBitmapSet{data, columns, rows, imageCount, bytesPerImage, bytesPerImage / rows};
    if (bm != nullptr) {
        bm->bitmapSet = static_cast<uint8_t>(set);
        bm->bitmapImage = 0;
        bm->imageBytes = data;
    }
    return kWkSuccess;
}

// Does no range check, so the index must be from 0 to kWkBitmapSets - 1.
const wkBitmapSet& BitmapSetAt(int32_t set) { return gBitmapSets[set]; }

wkResult SetBitmapDirection(wkBitmap* bm, int32_t direction)
{
    return SetDirectionField(bm, &wkBitmap::bitmapDirection, direction);
}

wkResult SetBitmapRepeat(wkBitmap* bm, int32_t xr, int32_t yr)
{
    return SetFactorFields(bm, &wkBitmap::bitmapRepeatX, &wkBitmap::bitmapRepeatY, xr, yr);
}

// Paints a registered image with its first data row at the pen, each pixel repeated xr by yr
// times. The stored values are themselves the colours, so the picture's colour is borrowed during
// the loops and restored at the end.
wkResult DrawBitmapImage(wkBitmap* bm, uint8_t image)
{
    if (bm == nullptr) return kWkRasterNull;
    const wkBitmapSet& set = gBitmapSets[bm->bitmapSet];
    // An image the set does not hold draws nothing.
    if (set.data == nullptr || image >= set.imageCount || PenFarOff(bm)) return kWkRasterClipped;
    bm->bitmapImage = image;
    bm->imageBytes = set.data + static_cast<size_t>(image) * set.bytesPerImage;
    const int32_t xr = bm->bitmapRepeatX, yr = bm->bitmapRepeatY;
    const uint8_t saved = bm->colour;
    const bool transparent = bm->transparent != 0;
    // Column step and row step per direction, as (x, row) deltas.
    static constexpr int32_t kColumnStep[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // Each row step is the column step turned a quarter to the left, so the image is rotated and
    // never mirrored. Direction 0 runs columns right and rows up; direction 1 runs columns down
    // and rows right.
    static constexpr int32_t kRowStep[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const int32_t dir = bm->bitmapDirection & 3;
    int32_t lineX = bm->penX, lineRow = bm->penRow;
    bool all = true;
    for (int32_t i = 0; i < set.rows; ++i) {
        const uint8_t* src = bm->imageBytes + static_cast<size_t>(i) * set.bytesPerRow;
        for (int32_t rep = 0; rep < yr; ++rep) {
            int32_t x = lineX, row = lineRow;
            for (int32_t c = 0; c < set.columns; ++c) {
                // Images keep the left pixel of a pair in the high half of the byte, the opposite
                // of glyphs.
                const uint32_t nib = (c & 1) != 0 ? (src[c >> 1] & 0xFu) : (src[c >> 1] >> 4);
                // The see-through value is the picture's key and need not be 0, unlike in text.
                // Skipped pixels still move the position by a full repeat.
                if (transparent && nib == bm->transparentKey) {
                    x += kColumnStep[dir][0] * xr;
                    row += kColumnStep[dir][1] * xr;
                    continue;
                }
                bm->colour = static_cast<uint8_t>(nib);
                all = PlotRun(bm, x, row, xr, kColumnStep[dir][0], kColumnStep[dir][1]) && all;
            }
            lineX += kRowStep[dir][0];
            lineRow += kRowStep[dir][1];
        }
    }
    bm->colour = saved;
    return all ? kWkSuccess : kWkRasterClipped;
}

// Makes the set current in the picture before drawing, and it stays current even if the image
// turns out not to exist.
wkResult DrawSymbolBitmap(wkBitmap* bm, int32_t set, int32_t image)
{
    if (bm == nullptr) return kWkRasterNull;
    if (bm->locked != 0) return kWkRasterDisplay;
    // The image number is narrowed to one byte below, so without this limit 256 would draw image
    // 0.
    if (set < 0 || set >= kWkBitmapSets || image < 0 || image > 255) return kWkRasterClipped;
    bm->bitmapSet = static_cast<uint8_t>(set);
    bm->bitmapImage = 0;
    bm->imageBytes = gBitmapSets[set].data;
    return DrawBitmapImage(bm, static_cast<uint8_t>(image));
}
