// Raster map files (".lrm", file kind 14): scanned charts and photos as a
// pyramid of image tiles, each file with its own colours. This unit reads
// the files' headers and tile trees into the raster table and loads their
// colours into the display palette; raster_layer.h draws from the table.
//
// File layout (little-endian):
//   | offset  | field                                                     |
//   | 0       | north-east corner: i32 y, i32 x (Mercator)                |
//   | 8       | south-west corner: i32 y, i32 x                           |
//   | 16      | i32 palette count N (no entries when N <= 0)              |
//   | 20      | N entries of three bytes: first, second, third            |
//   | 20 + 3N | root tile record                                          |
// Tile record: i16 width, i16 height, i32 data offset, i32 data length,
// i16 child columns C, i16 child rows R, then R x C i32 file offsets of the
// child records, row 0 (the southern row) first, each row west to east.
// A child's box is an integer share of its parent's (RasterChildBox).
// Pixel data: width x height bytes of colour numbers, row 0 at the south
// edge; stored raw when the data length is exactly width x height, else
// run-length coded (DecodeRasterPixels).
// Colour i of a file goes to palette entry (base + i) with the colour word
// first x 65536 + third x 256 + second: red = first, green = third, blue =
// second (the file stores red, blue, green).
//
// Files from a card are untrusted. A file is refused (skipped, one log
// line) when: its corners make an empty box; N is above 256; a tile's width
// or height is 0 or less, or width x height is above kRasterMaxTilePixels;
// a tile's data lies outside the file or is longer than 2 x width x
// height; C or R is negative or C x R is above kRasterMaxChildren; tiles
// nest deeper than kRasterMaxDepth or number more than kRasterMaxTiles; a child offset lies outside the file or names a
// record already read; the file ends inside a record; or its colours do not
// fit the raster part of the palette.
//
// Palette: raster colours live in entries 22..171 only, handed out in
// catalogue order from 22. Entries 0..21 are the colour schemes' UI
// colours, 172..187 the vector charts' palette (a raster file and a chart
// can be on the screen together), 188..252 the sonar's, 253..255 the
// Plotter's copy colours and transparency. A file whose colours would pass
// 171 is skipped and logged;
// bases never wrap. The entries in use (22 up to the last file's colours)
// are reserved with the resource manager, so its computed fill colours
// (31..39) and the shaded copies it rebuilds on every change of the display
// settings (40..167) keep out of them.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/shared_ref.h"
#include "foundation/map_coordinates.h"

class tFileStream;

inline constexpr int32_t kRasterFileKind = 14;
inline constexpr int32_t kRasterPaletteFirst = 22;
inline constexpr int32_t kRasterPaletteEnd = 172;  // first entry past the raster part: the chart palette's first
inline constexpr int32_t kRasterMaxPaletteCount = 256;
inline constexpr int32_t kRasterMaxChildren = 1024;  // C x R of one tile
inline constexpr int32_t kRasterMaxDepth = 16;       // root = depth 0
inline constexpr int32_t kRasterMaxTiles = 65536;    // per file
inline constexpr int32_t kRasterMaxTilePixels = 4 * 1024 * 1024;

struct tRasterTile {
    int32_t north = 0;
    int32_t east = 0;
    int32_t south = 0;
    int32_t west = 0;
    int16_t width = 0;   // image pixels
    int16_t height = 0;
    int32_t dataOffset = 0;
    int32_t dataLength = 0;
    int16_t columns = 0;  // children
    int16_t rows = 0;
    int32_t childCount = 0;  // columns x rows; 0 when either is 0
    int32_t firstChild = 0;  // index in the file's tiles of child (row 0, column 0); row-major
};

struct tRasterFile {
    int32_t fileId = -1;
    uint32_t serial = 0;  // unique per load: keys the layer's decoded-tile cache
    tMercatorPoint northEast;
    tMercatorPoint southWest;
    uint8_t paletteBase = 0;  // palette entry of the file's colour 0
    int32_t paletteCount = 0;
    std::vector<uint32_t> colours;  // 0xRRGGBB as loaded into the palette
    std::vector<tRasterTile> tiles;  // tiles[0] is the root, its box the file's corners
};

// The table the layer draws from: replaced as a whole by a rescan, never
// changed once published, so a drawer holding a reference reads it safely.
struct tRasterTable {
    std::vector<tRasterFile> files;
};

enum class tRasterStatus : int32_t {
    Ok = 0,
    Truncated,         // the file ends inside a record
    EmptyBox,          // north <= south or east <= west
    BadPaletteCount,   // N above 256
    BadTileSize,       // width or height <= 0, or too many pixels
    BadTileData,       // data outside the file, or above 2 x width x height bytes
    BadChildGrid,      // C or R negative, C x R above the limit
    TooDeep,           // nesting beyond kRasterMaxDepth
    TooManyTiles,      // more than kRasterMaxTiles
    BadChildOffset,    // outside the file or already read
    Unreadable,        // the card did not give the file's bytes
};
[[nodiscard]] const char* RasterStatusText(tRasterStatus status);

// Reads the header, colours and tile tree of one file from the stream (a
// catalogued file or bytes in memory) of fileLength bytes. file.fileId and
// paletteBase are left as the caller set them. On a failure file is
// undefined.
tRasterStatus ReadRasterFile(tFileStream& stream, int32_t fileLength, tRasterFile& file);

// The box of child (row, column) of a parent box: south = parent south +
// row x (H / R), west = parent west + column x (W / C), north = south + H /
// R, east = west + W / C (integer division, H = north - south, W = east -
// west).
void RasterChildBox(const tRasterTile& parent, int32_t row, int32_t column, tRasterTile& child);

// Decodes a tile's stored bytes into exactly width x height pixels (out
// resized to that). Raw when length == width x height; else run-length: a
// byte below 0x80 is one pixel and becomes the run value, a byte c of 0x80
// or more repeats the run value (c AND 0x7F) times; the run value starts at
// 128. False when the data gives more or fewer pixels than width x height.
bool DecodeRasterPixels(const uint8_t* data, int32_t length, int32_t width, int32_t height,
                        std::vector<uint8_t>& out);

// Gives the file the next palette base when its colours fit in 22..171:
// base := next, next += paletteCount; false (next unchanged) when they do
// not fit.
bool AssignRasterPalette(tRasterFile& file, int32_t& next);
// Writes the file's colours into the display palette from its base.
void LoadRasterPalette(const tRasterFile& file);

// Builds a new table from the drive manager's catalogue: every file of kind
// 14 that is not being written, in catalogue order, while the drive of the
// file before is mounted and ready. Each file that reads and fits gets its
// palette base and colours loaded; a refused file is left out with a log
// line. The entries the loaded colours use are then reserved in the
// display palette (none when the table is empty). Never fails: the table
// may be empty.
[[nodiscard]] tSharedRef<tRasterTable> LoadRasterTable();

// The table the Plotter draws from. Both run under the Plotter mutex:
// RescanRasterFiles replaces the table (drive change); RasterTableReference
// hands out a counted reference that stays valid after the mutex is left.
void RescanRasterFiles();
[[nodiscard]] tSharedRef<tRasterTable> RasterTableReference();
// Drops the table and gives the reserved palette entries back (tests and
// shutdown).
void ClearRasterTable();
