// A small built-in bitmap font for the emulator's own texts (status lines):
// 5 x 7 glyphs for the printable ASCII characters.
#pragma once

#include <cstdint>

constexpr int kHostFontGlyphWidth = 5;
constexpr int kHostFontGlyphHeight = 7;

// The five column bytes of character c (bit 0 is the top row). Characters
// outside 32..126 give the glyph of '?'.
const std::uint8_t* HostFontGlyph(char c);
