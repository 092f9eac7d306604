// Text drawing: upright text in outline, shadow and body passes, text on a
// box with a highlighted range, text on a wrapping surface, and text at an
// angle.
#include "graphics/text_draw.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/math_util.h"
#include "graphics/font.h"
#include "graphics/glyph_blit.h"
#include "graphics/text_measure.h"
#include "kernel/debug_log.h"

namespace {

// Positions beyond this many pixels from the surface cannot bring any text
// into view (no text is that long); clamping them keeps the arithmetic
// below far from overflow.
constexpr int32_t kCoordinateLimit = 1 << 26;

int32_t ClampCoordinate(int32_t v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

int32_t PositiveModulo(int64_t v, int32_t m)
{
    const int64_t r = v % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

using tArea = tPixelArea;
using tPass = tGlyphPass;

// The clip rectangle, cut to the surface.
tArea ClipArea(const tGraphicsContext& c)
{
    if (c.Pixels() == nullptr || c.Width() <= 0 || c.Height() <= 0) return {0, 0, -1, -1};
    const tClipRect& r = c.state.clip;
    return {std::max<int32_t>(r.left, 0), std::max<int32_t>(r.top, 0), std::min<int32_t>(r.right, c.Width() - 1),
            std::min<int32_t>(r.bottom, c.Height() - 1)};
}

inline uint8_t* PixelAt(const tGraphicsContext& c, int32_t x, int32_t y)
{
    return c.Pixels() + static_cast<intptr_t>(y) * c.surface.stride + x;
}

// Draws the upright image of a glyph (its border included) with its top-left
// at (x, y) through the pass: only the part of it that the pass changes
// (the whole image for a pass drawing both kinds, which upright text never
// asks for).
void BlitGlyph(const tGraphicsContext& c, const tArea& a, const tFont& f, const tGlyph& g, int32_t x, int32_t y,
               const tPass& pass)
{
    const int32_t rows = g.height + 2 * f.outline;
    tGlyphInk ink{0, 0, g.stride, static_cast<int16_t>(rows)};
    if (pass.body < 0 || pass.outline < 0) ink = pass.outline >= 0 ? g.outlineInk : g.bodyInk;
    const tGlyphImage part{g.image + static_cast<intptr_t>(ink.top) * g.stride + ink.left, g.stride, ink.width,
                           ink.height, g.placeholdersOnly != 0};
    BlitGlyphImage(c, a, part, x + ink.left, y + ink.top, pass);
}

// Moves a block's top-left by the alignment flags.
void Align(const tFont& f, tTextSize s, int32_t flags, bool inBox, int32_t& x, int32_t& y)
{
    if (flags & kTextCentreX) x -= s.width / 2;
    if (flags & kTextRightEdge) x -= s.width;
    if (flags & kTextCentreY) y -= s.height / 2;
    if (flags & kTextBottomEdge) y -= s.height;
    if (flags & kTextBaseline) y += f.height - f.size - f.descent - s.height + 1;
    if (flags & kTextCentreCapitals) {
        const int32_t lift = inBox ? f.size + s.height - f.height : f.size + 2 * f.descent + s.height - f.height;
        y -= lift >> 1;
    }
    if (flags & kTextAboveDescent) y -= f.descent;
}

// The text colour: register `normal`, or with flag 4 the scheme register
// chosen by the highlight and alternate flags.
int32_t TextColour(const tGraphicsContext& c, int32_t flags, int32_t normal)
{
    if ((flags & kTextSchemeColour) == 0) return c.Color(normal);
    if (flags & kTextHighlighted) {
        return c.Color((flags & kTextAlternate) ? kColorSchemeTextHighlightedAlternate : kColorSchemeTextHighlighted);
    }
    return c.Color((flags & kTextAlternate) ? kColorSchemeTextAlternate : kColorSchemeText);
}

// ---- upright text ----------------------------------------------------------

// The block of upright text at (x, y), the outline ring included.
tTextBox UprightBox(const tFont& f, tTextSize size, int32_t x, int32_t y, int32_t flags)
{
    const int32_t o = f.outline;
    int32_t left = x - o;
    int32_t top = y - o;
    Align(f, size, flags, false, left, top);
    return {left, top, left + size.width + 2 * o - 1, top + size.height + 2 * o - 1};
}

void UprightPass(const tGraphicsContext& c, const tFont& f, const tString& text, tTextSize size, int32_t x, int32_t y,
                 int32_t flags, const tPass& pass)
{
    const tArea a = ClipArea(c);
    if (a.Empty()) return;
    const tTextBox box = UprightBox(f, size, x, y, flags);
    if (a.Misses(box.left, box.top, box.right, box.bottom)) return;
    const int32_t left = box.left;
    const int32_t top = box.top;

    const tWideChar* chars = text.Chars();
    int32_t pen = left;
    int32_t lineTop = top;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const tWideChar ch = chars[i];
        if (IsLineFeed(ch)) {
            pen = left;
            lineTop += LineAdvance(f);
            if (lineTop > a.bottom) return;
            continue;
        }
        const tGlyph& g = GlyphOf(f, ch);
        if (pen <= a.right && g.image != nullptr && g.width >= 0 && HasGlyph(f, ch)) {
            BlitGlyph(c, a, f, g, pen, lineTop + g.yOffset, pass);
        }
        pen += g.width + f.spacing;
    }
}

// ---- text at an angle ------------------------------------------------------

// 1/64-pixel length of `pixels` along a 16.16 direction component, rounded
// half away from zero so that turning the direction turns the result
// exactly.
inline int64_t Scale64(int64_t pixels, int64_t unit)
{
    const int64_t v = pixels * unit;
    return v >= 0 ? (v + (1 << 9)) >> 10 : -((-v + (1 << 9)) >> 10);
}

// Whole pixel of a 1/64-pixel position.
inline int32_t WholePixel(int64_t v)
{
    return static_cast<int32_t>((v + 31 + (v >= 0 ? 1 : 0)) >> 6);
}

// Copies an image turned by `quarter` clockwise quarter turns. Image pixel
// (i, j) is the cell (u0 + i, v0 + j) of the glyph's own coordinates (u along
// the text, v down across it) and lands at (x, y) plus that cell turned. Each
// source column runs along one screen row or column and is cut to the area.
void BlitTurned(const tGraphicsContext& c, const tArea& a, const uint8_t* image, int32_t stride, int32_t w, int32_t h,
                int32_t x, int32_t y, int32_t u0, int32_t v0, int32_t quarter, const tPass& pass)
{
    const int32_t surfaceStride = c.surface.stride;
    for (int32_t i = 0; i < w; ++i) {
        const int32_t u = u0 + i;
        int32_t sx = 0;
        int32_t sy = 0;        // screen pixel of row 0 of this column
        int32_t first = 0;     // rows of the column inside the area
        int32_t last = h - 1;
        intptr_t step = 0;     // destination step per source row
        switch (quarter) {
        case 0:
            sx = x + u;
            sy = y + v0;
            if (sx < a.left || sx > a.right) continue;
            first = std::max(first, a.top - sy);
            last = std::min(last, a.bottom - sy);
            step = surfaceStride;
            break;
        case 1:
            sx = x - v0 - 1;
            sy = y + u;
            if (sy < a.top || sy > a.bottom) continue;
            first = std::max(first, sx - a.right);
            last = std::min(last, sx - a.left);
            step = -1;
            break;
        case 2:
            sx = x - u - 1;
            sy = y - v0 - 1;
            if (sx < a.left || sx > a.right) continue;
            first = std::max(first, sy - a.bottom);
            last = std::min(last, sy - a.top);
            step = -static_cast<intptr_t>(surfaceStride);
            break;
        default:
            sx = x + v0;
            sy = y - u - 1;
            if (sy < a.top || sy > a.bottom) continue;
            first = std::max(first, a.left - sx);
            last = std::min(last, a.right - sx);
            step = 1;
            break;
        }
        if (first > last) continue;
        uint8_t* d = PixelAt(c, sx, sy) + step * first;
        const uint8_t* s = image + static_cast<intptr_t>(first) * stride + i;
        for (int32_t j = first; j <= last; ++j, d += step, s += stride) PutGlyphPixel(d, *s, pass);
    }
}

struct tTurn {
    int32_t quarter;   // clockwise quarter turns of each glyph image
    bool diagonal;     // draw the 45-degree images
};

// Orientation of the glyphs for a screen angle t (clockwise, -180..180).
tTurn ChooseTurn(int32_t t, bool diagonalSet)
{
    bool turned;
    bool flipped;
    bool diagonal = false;
    if (diagonalSet) {
        turned = t > 22 || t < -157;
        flipped = t < -67 || t > 112;
        diagonal = ((t + 382) / 45) % 2 == 1;
    } else {
        turned = t > 45 || t < -135;
        flipped = t < -45 || t > 135;
    }
    const int32_t quarter = turned ? (flipped ? 2 : 1) : (flipped ? 3 : 0);
    return {quarter, diagonal};
}

// Pen step along the text of one character.
int32_t AngledAdvance(const tFont& f, const tGlyph& g, bool diagonal)
{
    if (!diagonal) return g.width + f.spacing;
    return (g.diagAdvance * 14142 + 5000) / 10000;
}

void DrawTextAngled(const tGraphicsContext& c, const tFont& f, const tString& text, int32_t x, int32_t y,
                    int32_t flags, int32_t angle)
{
    const tArea a = ClipArea(c);
    if (a.Empty()) return;
    // Screen angles run clockwise (y grows downwards).
    int32_t t = -(angle % 360);
    if (t > 180) t -= 360;
    if (t < -180) t += 360;
    const tTurn turn = ChooseTurn(t, HasDiagonalSet(f));
    const int64_t cosT = IntCos(t);
    const int64_t sinT = IntSin(t);
    const int32_t o = f.outline;
    const int32_t diagonalSpacing = f.diagonal[1];

    // The block along and across the direction, for the alignment flags.
    const tWideChar* chars = text.Chars();
    int32_t widest = 0;
    int32_t line = 0;
    int32_t lineFeeds = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (IsLineFeed(chars[i])) {
            widest = std::max(widest, line);
            line = 0;
            ++lineFeeds;
            continue;
        }
        const tGlyph& g = GlyphOf(f, chars[i]);
        line += turn.diagonal ? g.diagAdvance + 2 * diagonalSpacing : g.width + f.spacing;
    }
    widest = std::max(widest, line);
    const tTextSize block{std::max(0, widest - (turn.diagonal ? 2 * diagonalSpacing : f.spacing)),
                          f.height + lineFeeds * LineAdvance(f)};
    int32_t along = 0;
    int32_t across = 0;
    Align(f, block, flags, false, along, across);

    // Pen positions are kept in 1/64 pixel relative to (x, y) and rounded
    // half away from zero, so that the picture turns exactly with the angle.
    const tPass pass{TextColour(c, flags, kColorText), -1};
    const int64_t originX = Scale64(along, cosT) - Scale64(across, sinT);
    const int64_t originY = Scale64(along, sinT) + Scale64(across, cosT);
    int32_t lineIndex = 0;
    int32_t distance = 0;   // pixels along the current line
    for (int32_t i = 0; i < text.Length(); ++i) {
        const tWideChar ch = chars[i];
        if (IsLineFeed(ch)) {
            ++lineIndex;
            distance = 0;
            continue;
        }
        const tGlyph& g = GlyphOf(f, ch);
        const int64_t down = int64_t{lineIndex} * LineAdvance(f);
        const int32_t px = x + WholePixel(originX + Scale64(distance, cosT) - Scale64(down, sinT));
        const int32_t py = y + WholePixel(originY + Scale64(distance, sinT) + Scale64(down, cosT));
        if (HasGlyph(f, ch) && g.width >= 0) {
            if (turn.diagonal) {
                if (g.diagImage != nullptr) {
                    BlitTurned(c, a, g.diagImage, g.diagStride, g.diagStride, g.diagHeight + 2 * o, px, py,
                               g.diagX - o, g.diagY - o, turn.quarter, pass);
                }
            } else if (g.image != nullptr) {
                BlitTurned(c, a, g.image, g.stride, g.stride, g.height + 2 * o, px, py, -o, g.yOffset - o,
                           turn.quarter, pass);
            }
        }
        distance += AngledAdvance(f, g, turn.diagonal);
    }
}

// ---- wrapping surfaces -----------------------------------------------------

void BlitWrapped(const tGraphicsContext& c, const uint8_t* image, int32_t stride, int32_t w, int32_t h, int32_t x,
                 int32_t y, const tPass& pass)
{
    const int32_t width = c.Width();
    const int32_t height = c.Height();
    for (int32_t j = 0; j < h; ++j) {
        uint8_t* row = PixelAt(c, 0, PositiveModulo(int64_t{y} + j, height));
        const uint8_t* source = image + static_cast<intptr_t>(j) * stride;
        int32_t column = PositiveModulo(x, width);
        for (int32_t i = 0; i < w;) {
            const int32_t run = std::min(w - i, width - column);
            for (int32_t k = 0; k < run; ++k) PutGlyphPixel(row + column + k, source[i + k], pass);
            i += run;
            column = 0;
        }
    }
}

void WrappedPass(const tGraphicsContext& c, const tFont& f, const tString& text, int32_t x, int32_t y,
                 const tPass& pass)
{
    const int32_t o = f.outline;
    const tWideChar* chars = text.Chars();
    int32_t pen = x - o;
    int32_t lineTop = y - o;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const tWideChar ch = chars[i];
        if (IsLineFeed(ch)) {
            pen = x - o;
            lineTop = PositiveModulo(int64_t{lineTop} + LineAdvance(f), c.Height());
            continue;
        }
        const tGlyph& g = GlyphOf(f, ch);
        if (g.width < 0) continue;
        if (g.image != nullptr && HasGlyph(f, ch)) {
            BlitWrapped(c, g.image, g.stride, g.stride, g.height + 2 * o, pen, lineTop + g.yOffset, pass);
        }
        pen = PositiveModulo(int64_t{pen} + g.width + f.spacing, c.Width());
    }
}

// Fills the rows top..bottom between columns left..right, cut to the area.
void FillArea(const tGraphicsContext& c, const tArea& a, int32_t left, int32_t top, int32_t right, int32_t bottom,
              uint8_t colour)
{
    left = std::max(left, a.left);
    right = std::min(right, a.right);
    top = std::max(top, a.top);
    bottom = std::min(bottom, a.bottom);
    if (left > right) return;
    for (int32_t row = top; row <= bottom; ++row) {
        std::fill_n(PixelAt(c, left, row), right - left + 1, colour);
    }
}

}  // namespace

void SetFont(tGraphicsContext& context, int32_t n)
{
    if (n < 0 || n >= kFontSlotCount) return;
    const tFont* font = FontInSlot(n);
    if (font == nullptr) {
        LogMessage("%i", n);
        return;
    }
    context.state.font = font;
}

void DrawText(tGraphicsContext& context, int32_t x, int32_t y, const tString& text, int32_t flags, int32_t angle)
{
    const tFont* font = context.state.font;
    if (font == nullptr || text.IsEmpty()) return;
    x = ClampCoordinate(x);
    y = ClampCoordinate(y);
    if (angle != 0) {
        DrawTextAngled(context, *font, text, x, y, flags, angle);
        return;
    }
    const tTextSize size = MeasureTextIn(*font, text);
    const bool outline = (flags & kTextOutline) != 0 && context.Color(kColorTextOutline) != kPixelTransparent;
    const tPass outlinePass{-1, context.Color(kColorTextOutline)};
    const bool shadow = (flags & kTextAlternate) != 0 && (flags & kTextSchemeColour) == 0;
    if (!shadow) {
        if (outline) UprightPass(context, *font, text, size, x, y, flags, outlinePass);
        UprightPass(context, *font, text, size, x, y, flags, {TextColour(context, flags, kColorText), -1});
        return;
    }
    if (outline) {
        UprightPass(context, *font, text, size, x + 1, y + 1, flags, outlinePass);
        UprightPass(context, *font, text, size, x, y, flags, outlinePass);
    }
    UprightPass(context, *font, text, size, x + 1, y + 1, flags, {context.Color(kColorShadow), -1});
    UprightPass(context, *font, text, size, x, y, flags, {context.Color(kColorShadowedText), -1});
}

tTextBox TextBoxOf(const tGraphicsContext& context, int32_t x, int32_t y, const tString& text, int32_t flags,
                   int32_t angle)
{
    const tFont* font = context.state.font;
    if (font == nullptr || text.IsEmpty()) return {};
    x = ClampCoordinate(x);
    y = ClampCoordinate(y);
    const tTextBox upright = UprightBox(*font, MeasureTextIn(*font, text), x, y, flags);
    if (angle % 360 == 0) return upright;
    // The upright block's corners turned about (x, y) (counter-clockwise on
    // the screen, whose y grows downwards), boxed.
    const int64_t c = IntCos(angle % 360);
    const int64_t s = IntSin(angle % 360);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    tTextBox box{kMax, kMax, kMin, kMin};
    for (const int32_t cx : {upright.left, upright.right}) {
        for (const int32_t cy : {upright.top, upright.bottom}) {
            const int64_t dx = cx - x;
            const int64_t dy = cy - y;
            const auto tx = static_cast<int32_t>(x + ((dx * c + dy * s) >> 16));
            const auto ty = static_cast<int32_t>(y + ((dy * c - dx * s) >> 16));
            box.left = std::min(box.left, tx);
            box.right = std::max(box.right, tx);
            box.top = std::min(box.top, ty);
            box.bottom = std::max(box.bottom, ty);
        }
    }
    return box;
}

void DrawTextInBox(tGraphicsContext& context, int32_t x, int32_t y, int32_t first, int32_t last, const tString& text,
                   int32_t flags, int32_t spaceAbove, int32_t spaceBelow)
{
    const tFont* font = context.state.font;
    if (font == nullptr || text.IsEmpty()) return;
    const tFont& f = *font;
    const tArea a = ClipArea(context);
    if (a.Empty()) return;
    x = ClampCoordinate(x);
    y = ClampCoordinate(y);
    spaceAbove = std::clamp(spaceAbove, 0, 0xFFFF);
    spaceBelow = std::clamp(spaceBelow, 0, 0xFFFF);

    tTextRange range;
    const tTextSize size = MeasureTextRangeIn(f, text, first, last, range);
    const uint8_t boxColour =
        context.Color((flags & kTextHighlighted) ? kColorSchemeBackgroundHighlighted : kColorSchemeBackground);
    if (flags & kTextAboveDescent) spaceAbove = std::max(0, spaceAbove - f.descent);
    Align(f, size, flags, true, x, y);
    const int32_t boxTop = y - spaceAbove;
    const int32_t boxBottom = y + f.height - 1 + spaceBelow;
    if (a.Misses(x, boxTop, x + size.width - 1, std::max(boxBottom, y + size.height - 1))) return;
    if (range.valid) FillArea(context, a, x + range.start, boxTop, x + range.start + range.width - 1, boxBottom, boxColour);

    int32_t highlight = kColorSchemeText;
    if (flags & kTextHighlighted) {
        highlight = (flags & kTextAlternate) ? kColorSchemeTextHighlightedAlternate : kColorSchemeTextHighlighted;
    } else if (flags & kTextAlternate) {
        highlight = kColorSchemeTextAlternate;
    }
    const int32_t o = f.outline;
    const tWideChar* chars = text.Chars();
    tPass pass{context.Color(kColorText), -1};
    int32_t pen = x;
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (range.valid && i == range.first) {
            pen += f.spacing;
            pass.body = context.Color(highlight);
        }
        if (range.valid && i == range.last + 1) {
            pen += f.spacing;
            pass.body = context.Color(kColorText);
        }
        if (pen > a.right) break;
        const tWideChar ch = chars[i];
        const tGlyph& g = GlyphOf(f, ch);
        if (g.image != nullptr && g.width >= 0 && HasGlyph(f, ch)) {
            BlitGlyph(context, a, f, g, pen - o, y - o + g.yOffset, pass);
        }
        pen += g.width + f.spacing;
    }
}

void DrawTextWrapped(tGraphicsContext& context, int32_t x, int32_t y, const tString& text)
{
    const tFont* font = context.state.font;
    if (font == nullptr || text.IsEmpty() || context.Pixels() == nullptr) return;
    if (context.Width() <= 0 || context.Height() <= 0) return;
    x = PositiveModulo(x, context.Width());
    y = PositiveModulo(y, context.Height());
    const uint8_t outline = context.Color(kColorTextOutline);
    if (outline != kPixelTransparent) WrappedPass(context, *font, text, x, y, {-1, outline});
    WrappedPass(context, *font, text, x, y, {context.Color(kColorText), -1});
}

// The context's own text operations are the same operations.
void tGraphicsContext::SetFont(int32_t n)
{
    ::SetFont(*this, n);
}

void tGraphicsContext::DrawText(int32_t x, int32_t y, const tString& text, int32_t flags, int32_t angle)
{
    ::DrawText(*this, x, y, text, flags, angle);
}

void tGraphicsContext::DrawTextInBox(int32_t x, int32_t y, int32_t first, int32_t last, const tString& text,
                                     int32_t flags, int32_t spaceAbove, int32_t spaceBelow)
{
    ::DrawTextInBox(*this, x, y, first, last, text, flags, spaceAbove, spaceBelow);
}

void tGraphicsContext::DrawTextWrapped(int32_t x, int32_t y, const tString& text)
{
    ::DrawTextWrapped(*this, x, y, text);
}
