// Text layout with the bitmap fonts: measuring, word wrapping, and fitting a
// text into a box by stepping down to smaller fonts.
//
// The queries that take a font number return 0 on success and 1 for a number
// outside 0..33 or an empty slot; they then clear their outputs (sizes 0,
// texts empty).
//
// Widths: every character adds its glyph's width plus the font's spacing (a
// character without a glyph adds glyph 0's width); a block is as wide as its
// widest line minus one spacing and as high as the font height plus
// height + leading - descent for every line feed.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "graphics/font.h"

struct tTextSize {
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const tTextSize& a, const tTextSize& b)
    {
        return a.width == b.width && a.height == b.height;
    }
};

// A highlighted range of one line as DrawTextInBox lays it out: the range
// starts with one extra spacing before character first and ends with one
// extra spacing after character last (and its own spacing). The range is
// clamped to the text; `valid` is false when nothing of it is left.
struct tTextRange {
    bool valid = false;
    int32_t first = 0;   // clamped character range
    int32_t last = -1;
    int32_t start = 0;   // x offset of the range from the text's left edge
    int32_t width = 0;   // width of the range, both extra spacings included
};

// ---- layout on a font ---------------------------------------------------
tTextSize MeasureTextIn(const tFont& font, const tString& text);
// Size of the one-line text with the range's two extra spacings added to its
// width (when the range is valid), and the range.
tTextSize MeasureTextRangeIn(const tFont& font, const tString& text, int32_t first, int32_t last, tTextRange& range);
// Word-wraps text to width (see WrapText) into out (which may be text).
tTextSize WrapTextIn(const tFont& font, const tString& text, int32_t width, tString& out);

// ---- queries by font number ----------------------------------------------
int32_t FontGetMetrics(int32_t font, int32_t& height, int32_t& descent, int32_t& size, int32_t& outline);

int32_t MeasureText(int32_t font, const tString& text, tTextSize& size);

// As MeasureText (widened by the range's extra spacings), plus the x offset
// at which the range first..last starts and its width.
int32_t MeasureTextRange(int32_t font, const tString& text, int32_t first, int32_t last, tTextSize& size,
                         int32_t& rangeStart, int32_t& rangeWidth);

// Word wrap: spaces end words and disappear at line ends; a hyphen ends a
// word and stays with it; a line feed ends the line; a word wider than the
// width is broken where it would overflow. Lines of the result never exceed
// the width unless one character alone is wider. out may be text.
int32_t WrapText(int32_t font, const tString& text, int32_t width, tString& out, tTextSize& size);

// Wraps with the font; while the wrapped height is not below height and the
// next lower slot holds a font, wraps again with that font.
int32_t WrapTextToFit(int32_t font, const tString& text, int32_t width, int32_t height, int32_t& outFont,
                      tString& out, tTextSize& size);

// Steps down from font to lower fonts while the one-line text is wider than
// width but not more than three times wider and the next lower slot holds a
// font (fonts 0..26; higher fonts are kept); returns the font it stopped at
// and the text's size in it, which may still be too wide.
int32_t FontForOneLine(int32_t font, const tString& text, int32_t width, tTextSize& size);

// Fonts 0..26: steps down to lower fonts while the line is too wide but not
// more than three times too wide; when it still does not fit, wraps it,
// stepping down from the given font until the block fits width and height
// (or no lower font is left). Fonts 27..33 only measure the text and keep it.
int32_t FitTextToBox(int32_t font, const tString& text, int32_t width, int32_t height, int32_t& outFont,
                     tString& out, tTextSize& size);

// Observes every FitTextToBox of the fitting fonts: the given font, the font
// the text ended in (smaller when it did not fit) and the text. None is
// installed in the unit; the page fit checks install one to find texts too
// long for their boxes. It runs on the fitting task and must not fit texts.
using tFitObserver = void (*)(int32_t font, int32_t chosenFont, const tString& text);
void SetFitObserver(tFitObserver observer);

// From the given font, moves through neighbouring slots (stopping at an empty
// one) to the largest font whose capital height does not exceed sizeLimit
// (or, when the given one is already larger, down to the first that does
// not), then steps down while the text is wider than widthLimit and a lower
// font exists.
int32_t FitFontToBox(const tString& text, int32_t font, int32_t sizeLimit, int32_t widthLimit, int32_t& outFont);
