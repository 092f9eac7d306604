// Sonar picture rendering: the colour maps that turn echo strengths into the
// 65 palette entries 188..252 the sonar owns, the built-in and custom
// palettes, the drawing of one column of strengths into a surface, the
// column resampling of the chart pictures and the version-2 palette files.
//
// A column has three bands, each with its own strength map, line colour and
// background colour: above the surface row (0), the water column (1) and
// below the bottom row (2).
#pragma once

#include <cstdint>

#include "foundation/streams.h"

inline constexpr int32_t kSonarPaletteFirst = 188;
inline constexpr int32_t kSonarPaletteLast = 252;
inline constexpr int32_t kSonarPaletteCount = 9;
inline constexpr int32_t kSonarUserPalette = 6;         // record 73
inline constexpr int32_t kSonarUserRegionsPalette = 8;  // record 74
inline constexpr int32_t kSonarCustomPaletteGroup = 73;
inline constexpr int32_t kSonarCustomRegionsGroup = 74;
// The threshold a fresh map starts from, so that its first use builds it.
inline constexpr int16_t kSonarUnbuiltThreshold = -6;

struct tSonarRgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const tSonarRgb&) const = default;
};

// One band of a palette (the in-memory form of record 73): the line width
// (-1 = no custom palette), line and background colours (entries of the
// fixed palette 0..187) and 256 RGB triples.
struct tSonarPaletteBand {
    int16_t lineWidth = -1;
    uint8_t lineColour = 0;
    uint8_t background = 0;
    tSonarRgb rgb[256] = {};
    bool operator==(const tSonarPaletteBand&) const = default;
};

// Record 74: three bands, stored as three times the form of record 73.
struct tSonarRegionsPalette {
    tSonarPaletteBand band[3];
    bool operator==(const tSonarRegionsPalette&) const = default;
};

// Band b (0..2) of built-in palette p (0..5 single band, 7 three bands);
// the single-band palettes give their one band for every b.
[[nodiscard]] const tSonarPaletteBand& SonarBuiltInPalette(int32_t p, int32_t b);
[[nodiscard]] bool SonarPaletteHasThreeBands(int32_t p);

// Contrast from a Huestripe level 0..50: 256 - v x 256 / 50, at least 1,
// grown by round((4C - 512) / 128 x C) above 128.
[[nodiscard]] int32_t SonarContrastFromHuestripe(int32_t level);

class tSonarColourMap {
public:
    struct tBand {
        uint8_t map[256] = {};
        uint8_t lineColour = 0;
        uint8_t background = 0;
        uint8_t first = kSonarPaletteFirst;  // palette entries of the band
        uint8_t last = kSonarPaletteLast;
    };

    // Takes palette p (0..8; the custom ones from custom/regions), programs
    // the palette entries 188..252 when program is set, takes the line
    // widths and builds the maps for threshold and contrast.
    void Build(int32_t p, int32_t threshold, int32_t contrast, const tSonarPaletteBand& custom,
               const tSonarRegionsPalette& regions, bool program = true);
    // Rebuilds the maps when threshold differs from the last one by more
    // than 5; true when it did.
    bool Follow(int32_t threshold);
    void BuildMaps(int32_t threshold);

    [[nodiscard]] int32_t Palette() const { return mPalette; }
    [[nodiscard]] int32_t Contrast() const { return mContrast; }
    [[nodiscard]] int16_t LastThreshold() const { return mLastThreshold; }
    [[nodiscard]] const tBand& Band(int32_t b) const { return mBand[b]; }
    [[nodiscard]] int16_t LineWidth(int32_t b) const { return mLineWidth[b]; }

private:
    int32_t mPalette = 0;
    int16_t mContrast = 77;
    int16_t mLastThreshold = kSonarUnbuiltThreshold;
    tBand mBand[3];
    int16_t mLineWidth[3] = {8, 8, 8};
};

// Where a drawn column goes: one pixel column of a surface whose rows wrap
// from the last (height - 1) to the first.
struct tSonarColumnTarget {
    uint8_t* pixels = nullptr;  // row 0 of the column
    int32_t stride = 0;         // bytes from one row to the next
    int32_t height = 0;         // rows of the surface
    int32_t row = 0;            // first row written
};

struct tSonarColumnArgs {
    const uint8_t* samples = nullptr;  // the column of strengths
    int32_t startRow = 0;              // first row of the column drawn (b)
    int32_t count = 0;                 // rows drawn (n)
    int32_t height = 0;                // rows of the column (h), its ring
    int32_t threshold = 0;             // t
    int32_t surfaceRow = 0;            // s
    int32_t bottomRow = 0;             // r, clamped to 0..h
    bool blank = false;                // rows above the bottom in band 1's background
    int32_t strongThreshold = 255;     // e
    bool lineMode = false;
    bool firstPixel = false;           // rows at the start may begin an echo
    int32_t zoomShift = 0;
};

// Draws a column through map (rebuilding it for the threshold when needed)
// and returns the strong count: the rows at or above the strong threshold,
// 0 when band 1's background and line colours are equal.
int32_t SonarDrawColumn(tSonarColourMap& map, const tSonarColumnArgs& args, const tSonarColumnTarget& target);

// Resamples n source samples to m destination samples: equal counts copy;
// fewer take the largest of the source samples falling on each; more repeat
// each source sample. Returns the leftover of the running sum.
int32_t ResampleColumn(int32_t n, const uint8_t* source, int32_t m, uint8_t* destination);

// ---- palette files -------------------------------------------------------
enum eSonarPaletteResult : int32_t { kPaletteOk = 0, kPaletteUnreadable = 1, kPaletteBadFile = 2 };

// A parsed version-2 palette file.
struct tSonarPaletteFile {
    bool threeBands = false;
    tSonarRegionsPalette bands;  // single band files use band 1
};

// Reads a version-2 palette file from s. Key counts must be 1..256 and the
// key entries ascending within 0..255 in each band the file uses; anything
// else (or a short file) is kPaletteBadFile. Line and background colours
// become the nearest fixed palette entry (0..187) by nearest(r, g, b).
using tNearestColour = uint8_t (*)(uint8_t r, uint8_t g, uint8_t b);
int32_t SonarParsePaletteFile(tBufferedStream& s, tSonarPaletteFile& out, tNearestColour nearest);
// The fixed palette entry 0..187 nearest to (r, g, b) on the display
// palette (least sum of squared differences; an exact match stops).
uint8_t SonarNearestFixedColour(uint8_t r, uint8_t g, uint8_t b);

// Loads a palette file of the card catalogue: stores record 73 (single
// band, palette 6) or 74 (three bands, palette 8) and selects it in record
// 12 of the selected preset. Nothing is stored unless the result is 0.
int32_t SonarLoadPaletteFile(int32_t fileId);

// Records 73 and 74 (entry 0); missing or short records read as "none"
// (line width -1) and are written back.
void LoadSonarCustomPalette(tSonarPaletteBand& out);
void StoreSonarCustomPalette(const tSonarPaletteBand& in);
void LoadSonarRegionsPalette(tSonarRegionsPalette& out);
void StoreSonarRegionsPalette(const tSonarRegionsPalette& in);
void ReadSonarPaletteBand(tBufferedStream& s, tSonarPaletteBand& band);
void WriteSonarPaletteBand(tBufferedStream& s, const tSonarPaletteBand& band);
