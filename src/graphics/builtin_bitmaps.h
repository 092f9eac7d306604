// The built-in images: small 8-bit pictures in the program's constant data
// (fill patterns, arrow marks, waypoint symbols, pointers, compass and
// heading pictures, the images of the value controls, the message icons and
// the map symbols), and their registration into bitmap set 0.
//
// The pixel tables live in data/bitmap_data_*.cpp, written by
// tools/bitmaps/make_bitmaps.py. A pixel is a palette index 0..15 or 255
// (transparent); in a schemed image it is a colour-scheme entry instead, so
// that the image follows the colour scheme in use.
//
// The images never allocate: a tPaletteBitmap made from one shares the
// constant pixels without counting them, and copies of it share them too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/palette_bitmap.h"

// One image of the catalogue and where registration puts it.
struct tBuiltinImage {
    uint16_t width;
    uint16_t height;
    const uint8_t* pixels;   // width x height bytes, rows top to bottom
    int16_t set;             // bitmap set: 0 (built-in registration), 2 (map symbols), -1 none
    int16_t column;          // column in that set
    bool schemed;            // pixels are colour-scheme entries
    int32_t iconId;          // icon id that also names the column (10000 + n), 0 = none
};

// Bitmap set 0 as registration lays it out.
inline constexpr int32_t kBuiltinSetSlots = 412;
inline constexpr int32_t kBuiltinSetIconIds = 83;    // icon ids 10000..10082
// Map symbols: bitmap set 2, columns 0..26.
inline constexpr int32_t kMapSymbolSet = 2;
inline constexpr int32_t kMapSymbolCount = 27;

// Every image of the catalogue, in a fixed order.
struct tBuiltinCatalogue {
    const tBuiltinImage* const* images;
    int32_t count;
};
[[nodiscard]] tBuiltinCatalogue BuiltinCatalogue();

// The image placed at (set, column), or null.
[[nodiscard]] const tBuiltinImage* FindBuiltinImage(int32_t set, int32_t column);

// The image as a palette bitmap over its constant pixels (no allocation).
[[nodiscard]] tPaletteBitmap BuiltinBitmap(const tBuiltinImage& image);

// The hot spot the registration gives an image: (width / 2, height / 2),
// packed x low, y high.
[[nodiscard]] uint32_t BuiltinHotSpot(const tPaletteBitmap& bitmap);

// Fills bitmap set 0 of the system's resource manager with the built-in
// images: reserves 412 slots and icon ids 10000..10082, stores the schemed
// images, then the plain ones, each with the centre hot spot, and maps icon
// ids 10000..10043 to columns 76..119 and 10062..10082 to columns 224..244.
// Statuses are not looked at: a slot that cannot be filled stays empty.
void RegisterBuiltinBitmaps();

// ---- data tables (data/bitmap_data_*.cpp) ----------------------------------

// Turns rows of pixel characters into bytes at compile time: '.' is 255,
// '0'..'9' and 'a'..'f' are 0..15.
template <int W, int H, size_t N>
consteval std::array<uint8_t, static_cast<size_t>(W) * H> BuiltinArt(const char (&art)[N])
{
    static_assert(N == static_cast<size_t>(W) * H + 1, "pixel rows do not match the image size");
    std::array<uint8_t, static_cast<size_t>(W) * H> pixels{};
    for (size_t i = 0; i + 1 < N; ++i) {
        const char c = art[i];
        pixels[i] = c == '.'               ? uint8_t{255}
                    : (c >= '0' && c <= '9') ? static_cast<uint8_t>(c - '0')
                                             : static_cast<uint8_t>(c - 'a' + 10);
    }
    return pixels;
}

extern const tBuiltinImage kBuiltinMarks[];
extern const int32_t kBuiltinMarksCount;
extern const tBuiltinImage kBuiltinControls[];
extern const int32_t kBuiltinControlsCount;
extern const tBuiltinImage kBuiltinMessages[];
extern const int32_t kBuiltinMessagesCount;
extern const tBuiltinImage kBuiltinWaypoints[];
extern const int32_t kBuiltinWaypointsCount;
extern const tBuiltinImage kBuiltinMapSymbols[];
extern const int32_t kBuiltinMapSymbolsCount;
extern const tBuiltinImage kBuiltinPointers[];
extern const int32_t kBuiltinPointersCount;
extern const tBuiltinImage kBuiltinFiles[];
extern const int32_t kBuiltinFilesCount;
