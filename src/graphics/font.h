// Bitmap fonts: the glyph and font records the text code draws from, and
// glyph lookup by character.
//
// A font has two character pages of 256 codes (page 0 ISO 8859-1, page 1 the
// Cyrillic letters, see kCyrillicCapitalCodes). Each glyph image is
// (width + 2 x outline) by (height + 2 x outline) bytes: the glyph's cell with
// a border of `outline` pixels that holds the outline ring. Image pixels are
// kPixelBody (254) for the body, kPixelOutline (253) for the ring and
// kPixelTransparent (255) for nothing; any other value is a palette index
// drawn as it is.
//
// The line box of a font is `height` rows: `descent` rows above the capitals
// (room for accents), `size` rows of capitals, then the descenders. Lines
// follow each other at height + leading - descent rows.
#pragma once

#include <cstdint>

#include "foundation/collation.h"

// A rectangle of a glyph image (empty: width or height 0).
struct tGlyphInk {
    int16_t left;
    int16_t top;
    int16_t width;
    int16_t height;
};

struct tGlyph {
    int16_t width;          // advance and cell width without the border; < 0 = empty glyph, drawn as nothing
    int16_t height;         // image rows without the border
    int16_t yOffset;        // line-box row of the first image row inside the border
    int16_t stride;         // bytes per image row (width + 2 x outline)
    uint8_t diagWidth;      // the glyph turned by 45 degrees (baseline rising to the right):
    uint8_t diagHeight;     //   its size without the border,
    uint8_t diagStride;     //   its row stride,
    int8_t diagX;           //   the offset of its top-left (inside the border) from the glyph origin
    int8_t diagY;           //   (the top-left of the line box at the pen),
    uint8_t diagAdvance;    //   and the pen step along each axis
    uint8_t placeholdersOnly;  // 1 when the image holds no palette pixels (only 253, 254 and 255)
    uint8_t reserved;
    tGlyphInk bodyInk;      // the part of the image that a pass drawing bodies (and no
    tGlyphInk outlineInk;   //   outlines) changes, and likewise for outlines: what such a pass copies
    const uint8_t* image;      // null = nothing to draw
    const uint8_t* diagImage;  // null without a diagonal set or without ink
};

struct tFont {
    int16_t height;        // line box rows
    int8_t leading;        // added to the height between lines
    int8_t spacing;        // added after every glyph
    int8_t descent;        // rows above the capitals; subtracted from each line advance
    int8_t size;           // capital height
    int8_t outline;        // border around every glyph image
    uint8_t diagonal[4];   // [1]: spacing of the diagonal set; all 0 = no diagonal set
    uint8_t charMap[2][256];   // glyph index per page and code; 0 = no glyph
    const tGlyph* glyphs[2];   // per page; entry 0 is the glyph of characters without one
};

inline constexpr int32_t kFontSlotCount = 34;
inline constexpr uint8_t kLineFeedCode = 10;
inline constexpr uint8_t kSpaceCode = 32;
inline constexpr uint8_t kHyphenCode = 45;

// Codes of the 33 Cyrillic letters on page 1, in alphabetical order (the
// letters A through Ya): the Latin letter codes first, then seven more.
inline constexpr uint8_t kCyrillicCapitalCodes[33] = {65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75,
                                                     76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86,
                                                     87, 88, 89, 90, 33, 64, 35, 36, 37, 94, 38};
inline constexpr uint8_t kCyrillicSmallCodes[33] = {97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107,
                                                   108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
                                                   119, 120, 121, 122, 49,  50,  51,  52,  53,  54,  55};

// The font of slot n (0..33); null for an empty slot or any other n. The
// table is built on first use and then never changes.
const tFont* FontInSlot(int32_t n);

// True when slot n holds a font.
inline bool FontSlotPresent(int32_t n) { return FontInSlot(n) != nullptr; }

// True when the font has a glyph for c (pages above 1 have none).
bool HasGlyph(const tFont& font, tWideChar c);

// The glyph of c, or glyph 0 of its page (page 0 for pages above 1) when it
// has none.
const tGlyph& GlyphOf(const tFont& font, tWideChar c);

// True for the line feed (code 10 on any page), which ends a line wherever
// text is measured, wrapped or drawn.
inline bool IsLineFeed(tWideChar c) { return c.code == kLineFeedCode; }

// The pen step of c: its glyph's width plus the font's spacing.
inline int32_t Advance(const tFont& font, tWideChar c)
{
    return GlyphOf(font, c).width + font.spacing;
}

// Line advance: height + leading - descent.
inline int32_t LineAdvance(const tFont& font)
{
    return font.height + font.leading - font.descent;
}

// True when the font has a diagonal glyph set.
inline bool HasDiagonalSet(const tFont& font) { return font.diagonal[1] != 0; }
