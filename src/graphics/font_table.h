// The compiled-in font data in its packed form, as tools/fonts/make_fonts.py
// writes it (src/graphics/data/font_data_NN.cpp), and the table of font slots
// built from it. Only font_table.cpp and the data files use this header; the
// drawing code uses font.h.
//
// Packed glyph images hold three pixels per character of a base-64 string
// ("A".."Z", "a".."z", "0".."9", "+", "/" for 0..63): pixel k of a group is
// bits 2k..2k+1, 0 = transparent, 1 = outline ring, 2 = body. Each image
// starts a new group; its rows run top to bottom, (width + 2 x outline)
// pixels each, including the border.
#pragma once

#include <cstdint>

struct tPackedGlyph {
    int16_t width;
    int16_t height;
    int16_t yOffset;
    uint8_t diagWidth;
    uint8_t diagHeight;
    int8_t diagX;
    int8_t diagY;
    uint8_t diagAdvance;
    int32_t image;       // index of the first character in the font's pixel string; -1 = none
    int32_t diagImage;   // likewise for the diagonal image
};

struct tPackedPage {
    const uint8_t* codes;         // the codes that have a glyph, ascending
    const tPackedGlyph* glyphs;   // one per code, in the same order
    int32_t count;
};

struct tPackedFont {
    int16_t height;
    int8_t leading;
    int8_t spacing;
    int8_t descent;
    int8_t size;
    int8_t outline;
    int8_t diagonalSpacing;   // 0 = no diagonal set
    tPackedPage pages[2];
    const char* pixels;
};

// Number of glyphs that slot n maps on a page (0 for an empty slot).
int32_t FontGlyphCount(int32_t n, int32_t page);

extern const tPackedFont kPackedFont2;
extern const tPackedFont kPackedFont3;
extern const tPackedFont kPackedFont4;
extern const tPackedFont kPackedFont5;
extern const tPackedFont kPackedFont8;
extern const tPackedFont kPackedFont9;
extern const tPackedFont kPackedFont10;
extern const tPackedFont kPackedFont11;
extern const tPackedFont kPackedFont12;
extern const tPackedFont kPackedFont13;
extern const tPackedFont kPackedFont18;
extern const tPackedFont kPackedFont19;
extern const tPackedFont kPackedFont20;
extern const tPackedFont kPackedFont21;
extern const tPackedFont kPackedFont22;
extern const tPackedFont kPackedFont23;
extern const tPackedFont kPackedFont24;
extern const tPackedFont kPackedFont25;
extern const tPackedFont kPackedFont26;
extern const tPackedFont kPackedFont27;
extern const tPackedFont kPackedFont29;
extern const tPackedFont kPackedFont31;
extern const tPackedFont kPackedFont32;
extern const tPackedFont kPackedFont33;
