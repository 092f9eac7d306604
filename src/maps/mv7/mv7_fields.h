// Field encodings of MV7 map library files, shared by every reader of map
// data (the library object, definitions, feature records, search indexes).
//
// All values are little-endian and unaligned. The plain integers and the
// packed u16/u32 forms are the stream's own reads (foundation/streams.h);
// the readers here add the map-specific forms:
//   | encoding          | bytes | value                                         |
//   | counted text      | 1-3+n | packed u16 n, n narrow bytes; n = 0 or n of   |
//   |                   |       | 20000 and more is an empty text (no bytes)    |
//   | 40-bit unsigned   | 5     | u32 low, u8 high                              |
//   | colour            | 3     | b0 + b1 x 256 + b2 x 65536                    |
//   | fixed 24.8        | 4     | i32 / 256                                     |
//   | packed fixed 24.8 | 1-4   | packed u32 / 256                              |
//   | fixed 16.16       | 4     | i32 / 65536                                   |
//   | fixed 8.8         | 2     | i16 / 256                                     |
//   | fixed 16.8        | 3     | u8 fraction, i16 integer part                 |
//   | MV7 position      | 8     | i32 x (east) FIRST, then i32 y (north)        |
// Map files are untrusted: every reader takes no more memory than the bytes
// it reads, and a value whose bytes are not there leaves its target as it
// was (the stream's rule).
#pragma once

#include <cstdint>

#include "foundation/streams.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

// Packed u32 value that stands for -1.
inline constexpr int32_t kMV7PackedMinusOne = -1;
// Counted texts of this length and more read as empty.
inline constexpr int32_t kMV7TextLengthLimit = 20000;

// A fixed 16.8 value kept as its two stored parts.
struct tFixed16_8 {
    int16_t integer = 0;
    uint8_t fraction = 0;

    // The no-value mark.
    static constexpr int16_t kNoValue = -10000;

    [[nodiscard]] int32_t Raw() const { return integer * 256 + fraction; }
    [[nodiscard]] double Value() const { return integer + fraction / 256.0; }
    [[nodiscard]] bool IsNoValue() const { return integer == kNoValue && fraction == 0; }
};

tBufferedStream& ReadCountedText(tBufferedStream& s, tString& text);
// The same text as its raw narrow bytes (at most kMV7TextLengthLimit - 1),
// for name keys; n receives the byte count (0 for an empty text).
tBufferedStream& ReadCountedBytes(tBufferedStream& s, uint8_t* bytes, int32_t& n);
tBufferedStream& ReadU40(tBufferedStream& s, double& v);
tBufferedStream& ReadColour(tBufferedStream& s, uint32_t& v);
tBufferedStream& ReadFixed24_8(tBufferedStream& s, float& v);
tBufferedStream& ReadPackedFixed24_8(tBufferedStream& s, float& v);
tBufferedStream& ReadFixed16_16(tBufferedStream& s, double& v);
tBufferedStream& ReadFixed8_8(tBufferedStream& s, float& v);
tBufferedStream& ReadFixed16_8(tBufferedStream& s, tFixed16_8& v);
// x first in the file; the point keeps y first as everywhere else.
tBufferedStream& ReadMV7Position(tBufferedStream& s, tMercatorPoint& p);

// The head of a block grid: its origin, the size of one cell (x: width,
// y: height), its columns and rows and the number of cells it lists.
struct tBlockGridHead {
    tMercatorPoint origin;
    tMercatorPoint cell;
    int16_t columns = 0;
    int16_t rows = 0;
    int32_t cells = 0;
};
tBufferedStream& ReadBlockGridHead(tBufferedStream& s, tBlockGridHead& head);

// Key that matches definitions and bitmaps of different libraries by name:
// CRC-16/ARC of the bytes in the high half, the low 16 bits of their plain
// sum in the low half.
[[nodiscard]] uint32_t MV7NameKey(const uint8_t* bytes, int32_t n);
