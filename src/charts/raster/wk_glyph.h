// Text and small images in the chart picture: the engine's bitmap fonts
// (50 slots), the glyph painters, the pen advance along a slanted baseline,
// and the table of 16-colour bitmap image sets with their painter.
//
// Glyph table of a font: one 32-bit little-endian offset per character code
// first..last, counted from the table's start, each leading to a glyph: a
// width byte w, then the font's height in rows, bottom row first, each row
// 4 * ceil(w / 8) bytes of nibbles (low nibble first, not 0 = ink).
//
// Image set: images of equal size one after another; rows bottom first,
// bytes per row apart; nibbles high first, each the pixel's colour.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"

struct wkBitmap;

struct wkFont {
    char name[20] = {};
    const uint8_t* glyphTable = nullptr;
    int32_t maxWidth = 0;
    int32_t height = 0;
    int32_t bytesPerGlyph = 0;  // cell height * row bytes + 1
    int32_t rowBytes = 0;       // cell width at 4 bits, whole 32-bit words
    uint8_t first = 0;
    uint8_t last = 0;
    int32_t descent = 0;
};

struct wkBitmapSet {
    const uint8_t* data = nullptr;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t imageCount = 0;
    int32_t bytesPerImage = 0;
    int32_t bytesPerRow = 0;
};

inline constexpr int kWkFontSlots = 50;
inline constexpr int kWkBitmapSets = 30;

wkResult RegisterFont(const wkFont* font, int32_t slot);
wkResult SelectFont(wkBitmap* bm, int32_t slot);
const wkFont* FontAtSlot(int32_t slot);
int32_t FontMaxWidth(int32_t slot);
int32_t FontHeight(int32_t slot);
int32_t FontDescent(int32_t slot);
void ResetGlyphTables();

wkResult SetTextDirection(wkBitmap* bm, int32_t direction);
wkResult SetTextScale(wkBitmap* bm, int32_t xs, int32_t ys);

// Width of a glyph of the font, 0 for a code the font does not hold.
int32_t GlyphWidth(const wkFont* font, uint8_t ch);

// The glyph painters draw at the pen (its row is the glyph's bottom row) and
// move it. A code outside the font's first..last draws nothing and reports
// kWkRasterClipped.
wkResult DrawGlyph(wkBitmap* bm, uint8_t ch);
wkResult DrawGlyphFast(wkBitmap* bm, uint8_t ch);
void GlyphAdvanceAtAngle(int32_t angle, int32_t width, int32_t height, int32_t xs, int32_t ys, int32_t* dx,
                         int32_t* dy);
// A text at the pen with the selected font.
wkResult DrawText(wkBitmap* bm, const char* text);

wkResult RegisterBitmapSet(wkBitmap* bm, int32_t set, const uint8_t* data, int32_t columns, int32_t rows,
                           int32_t bytesPerImage, int32_t imageCount);
const wkBitmapSet& BitmapSetAt(int32_t set);
wkResult SetBitmapDirection(wkBitmap* bm, int32_t direction);
wkResult SetBitmapRepeat(wkBitmap* bm, int32_t xr, int32_t yr);
wkResult DrawBitmapImage(wkBitmap* bm, uint8_t image);
wkResult DrawSymbolBitmap(wkBitmap* bm, int32_t set, int32_t image);
