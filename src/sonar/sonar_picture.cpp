/*
 * Turns columns of echo strengths into pixels through palettes that are built in, kept as records
 * or read from files. Build picks a palette, programs the display's shared palette entries on
 * request and fills one strength-to-entry map per band. SonarDrawColumn then walks a column and
 * gives each row a background, a line colour where an echo starts, or its mapped entry. The map
 * object remembers the threshold it was built for, so drawing rebuilds it only after a large
 * enough change. A palette file is parsed completely before its record is stored and selected.
 */
#include "sonar/sonar_picture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "graphics/resource_facade.h"
#include "sonar/sonar_client.h"
#include "storage/file_stream.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

// One support point of a ramp: the colour at index entry of a 256-colour band.
struct tKey {
    int32_t entry;
    tSonarRgb rgb;
};

// Linear ramp through the key points (ascending entries, the first at 0,
// the last at 255).
template <size_t N>
tSonarPaletteBand Ramp(int16_t lineWidth, uint8_t line, uint8_t background, const std::array<tKey, N>& keys)
{
    tSonarPaletteBand band;
    band.lineWidth = lineWidth;
    band.lineColour = line;
    band.background = background;
    for (size_t k = 0; k + 1 < N; ++k) {
        const tKey& a = keys[k];
        const tKey& b = keys[k + 1];
        // Entries must strictly ascend, because span is the divisor below. Neighbouring segments
        // both write their shared key, with the same colour.
        const int32_t span = b.entry - a.entry;
        for (int32_t i = a.entry; i <= b.entry; ++i) {
            auto mix = [&](uint8_t x, uint8_t y) {
                // Adding half the span with the sign of the difference rounds to nearest in both
                // directions, as integer division truncates toward zero. From 0 to 65 over 64
                // steps, step 1 gives (65 + 32) / 64 = 1; from 255 to 191 it gives 255 + (-64 -
                // 32) / 64 = 254.
                return static_cast<uint8_t>(x + ((y - x) * (i - a.entry) + (y >= x ? span / 2 : -span / 2)) / span);
            };
            band.rgb[i] = {mix(a.rgb.r, b.rgb.r), mix(a.rgb.g, b.rgb.g), mix(a.rgb.b, b.rgb.b)};
        }
    }
    return band;
}

using tFive = std::array<tKey, 5>;
using tThree = std::array<tKey, 3>;

// The constant palettes: single is indexed by palettes 0..5, tracking by the band of palette 7.
struct tBuiltIns {
    tSonarPaletteBand single[6];
    tSonarPaletteBand tracking[3];
    tBuiltIns()
    {
        single[0] = Ramp(8, 0, 15, tFive{{{0, {0, 0, 0}}, {64, {65, 65, 65}}, {128, {93, 93, 93}}, {192, {122, 121, 121}}, {255, {191, 191, 191}}}});
        single[1] = Ramp(8, 15, 0, tFive{{{0, {255, 255, 255}}, {64, {191, 191, 191}}, {128, {127, 127, 127}}, {192, {63, 63, 63}}, {255, {0, 0, 0}}}});
        single[2] = Ramp(0, 1, 1, tFive{{{0, {0, 0, 128}}, {64, {180, 0, 37}}, {128, {232, 80, 0}}, {192, {72, 235, 0}}, {255, {255, 255, 20}}}});
        single[3] = Ramp(8, 0, 15, tFive{{{0, {0, 0, 0}}, {64, {0, 0, 157}}, {128, {159, 0, 99}}, {192, {255, 56, 0}}, {255, {255, 255, 0}}}});
        single[4] = Ramp(0, 2, 0, tFive{{{0, {15, 15, 15}}, {64, {6, 85, 5}}, {128, {0, 180, 0}}, {192, {39, 255, 0}}, {255, {128, 255, 0}}}});
        single[5] = Ramp(1, 0, 15, tFive{{{0, {0, 0, 0}}, {64, {0, 0, 255}}, {128, {0, 255, 0}}, {192, {255, 255, 0}}, {255, {255, 0, 0}}}});
        tracking[0] = Ramp(8, 0, 15, tThree{{{0, {0, 0, 255}}, {128, {255, 176, 0}}, {255, {255, 255, 255}}}});
        tracking[1] = Ramp(8, 0, 15, tThree{{{0, {0, 0, 255}}, {128, {255, 176, 0}}, {255, {0, 128, 0}}}});
        tracking[2] = Ramp(0, 0, 0, tThree{{{0, {0, 0, 0}}, {128, {117, 38, 0}}, {255, {206, 103, 0}}}});
    }
};

const tBuiltIns& BuiltIns()
{
    // Built on the first call and kept for the rest of the program, so references handed out by
    // SonarBuiltInPalette stay valid.
    static const tBuiltIns table;
    return table;
}

// Palette entries of the three bands of a three-band palette.
constexpr uint8_t kRegionFirst[3] = {188, 220, 204};
// In palette order the bands lie 0, 2, 1. These ranges must match the entries Build programs, or a
// band's map would point at another band's colours.
constexpr uint8_t kRegionLast[3] = {203, 252, 219};

// Spreads count samples of the 256-colour band over consecutive palette entries. With divisor =
// count - 1 the last entry gets colour 255 (64 * 255 / 64); with divisor = count it stops short,
// at 239 for 16 entries and 247 for 33.
void Program(int32_t first, int32_t count, int32_t divisor, const tSonarPaletteBand& band)
{
    for (int32_t k = 0; k < count; ++k) {
        const tSonarRgb& c = band.rgb[k * 255 / divisor];
        PaletteSetEntry(static_cast<uint8_t>(first + k), c.r, c.g, c.b);
    }
}

}  // namespace

const tSonarPaletteBand& SonarBuiltInPalette(int32_t p, int32_t b)
{
    const tBuiltIns& t = BuiltIns();
    if (p == 7) return t.tracking[std::clamp(b, 0, 2)];
    // Palettes 6 and 8 have no built-in colours and would clamp to 5 here, so Build handles both
    // before calling.
    return t.single[std::clamp(p, 0, 5)];
}

bool SonarPaletteHasThreeBands(int32_t p)
{
    return p == 7 || p == kSonarUserRegionsPalette;
}

int32_t SonarContrastFromHuestripe(int32_t level)
{
    // Level 0 gives 256 and then 256 + 4 * 256 = 1280, level 25 gives 128 and stays there, level
    // 35 gives 77, and level 50 would give 0 but is raised to 1.
    int32_t c = std::max(1, 256 - level * 256 / 50);
    if (c > 128) c += static_cast<int32_t>(std::lround((4.0 * c - 512.0) / 128.0 * c));
    return c;
}

void tSonarColourMap::Build(int32_t p, int32_t threshold, int32_t contrast, const tSonarPaletteBand& custom,
                            const tSonarRegionsPalette& regions, bool program)
{
    mPalette = std::clamp(p, 0, kSonarPaletteCount - 1);
    // At least 1, because BuildMaps divides by the contrast.
    mContrast = static_cast<int16_t>(std::clamp(contrast, 1, 32767));
    const bool three = SonarPaletteHasThreeBands(mPalette);
    const tSonarPaletteBand* bands[3];
    for (int32_t b = 0; b < 3; ++b) {
        if (mPalette == kSonarUserPalette) bands[b] = &custom;
        else if (mPalette == kSonarUserRegionsPalette) bands[b] = &regions.band[b];
        else bands[b] = &SonarBuiltInPalette(mPalette, b);
    }
    // The display palette is shared, while the maps below belong to this object. With program off,
    // the maps index whatever colours the entries already hold.
    if (program) {
        if (three) {
            Program(188, 16, 16, *bands[0]);
            Program(204, 16, 16, *bands[2]);
            Program(220, 33, 33, *bands[1]);
        } else {
            Program(188, 65, 64, *bands[0]);
        }
    }
    for (int32_t b = 0; b < 3; ++b) {
        // A single-band palette is copied to all three bands, each over the full 188..252, so
        // drawing can switch bands without asking which kind of palette is in use.
        const tSonarPaletteBand& source = three ? *bands[b] : *bands[0];
        // A width of -1, which marks a missing custom palette, becomes 0: echoes are then drawn
        // without a line.
        mLineWidth[b] = std::max<int16_t>(0, source.lineWidth);
        mBand[b].lineColour = source.lineColour;
        mBand[b].background = source.background;
        mBand[b].first = three ? kRegionFirst[b] : kSonarPaletteFirst;
        mBand[b].last = three ? kRegionLast[b] : kSonarPaletteLast;
    }
    // Has to come last: the maps use the band ranges and the contrast set above.
    BuildMaps(threshold);
}

bool tSonarColourMap::Follow(int32_t threshold)
{
    // The comparison is with the threshold last built for, not the last one asked for, so small
    // steps add up: after a build at 100, 104 changes nothing and 106 rebuilds. A fresh map holds
    // -6, which makes a threshold of 0 differ by 6 and build.
    if (std::abs(threshold - mLastThreshold) <= 5) return false;
    BuildMaps(threshold);
    return true;
}

void tSonarColourMap::BuildMaps(int32_t threshold)
{
    mLastThreshold = static_cast<int16_t>(threshold);
    for (tBand& band : mBand) {
        // The band's entries are spread over mContrast strengths starting at the threshold, so a
        // smaller contrast reaches the last entry sooner. For 188..252, contrast 77 and threshold
        // 40, strength 100 gives trunc(65 / 77 * 60) = 50 and so entry 238.
        const double step = static_cast<double>(band.last - band.first + 1) / mContrast;
        for (int32_t i = 0; i < 256; ++i) {
            const double v = std::trunc(step * (i - threshold));
            // Clamping before the cast keeps strengths below the threshold on the first entry and
            // strong ones on the last, instead of wrapping into foreign entries.
            band.map[i] = static_cast<uint8_t>(std::clamp<double>(band.first + v, band.first, band.last));
        }
    }
}

// Makes one pass over the rows with three running states: the band, the length of the current echo
// and the wrapped output row. The map may have been built for a threshold up to 5 away, but the
// test for an echo uses the exact one from the arguments.
int32_t SonarDrawColumn(tSonarColourMap& map, const tSonarColumnArgs& a, const tSonarColumnTarget& t)
{
    (void)map.Follow(a.threshold);
    if (a.count <= 0 || a.height <= 0 || t.height <= 0 || a.samples == nullptr) return 0;
    const int32_t r = std::clamp(a.bottomRow, 0, a.height);
    const int32_t s = a.surfaceRow;
    // The remainder of a negative row is negative, so the height is added and the remainder taken
    // again: row -3 in a ring of 100 becomes 97.
    const int32_t b0 = ((a.startRow % a.height) + a.height) % a.height;
    // The band of the first row drawn: above the surface 0, then the water
    // column, then below the bottom (a column drawn from its top starts in
    // band 0, or 1 with a negative surface row).
    int32_t band = s < 0 || a.startRow > s ? 1 : 0;
    // A start exactly on the surface or bottom row keeps the band before it, since the loop makes
    // the change on that same row.
    if (a.startRow > r && a.startRow > s) band = 2;
    auto widthOf = [&](int32_t b) {
        int32_t m = map.LineWidth(b);
        // Line mode scales the width with the zoom but keeps at least 2 rows: width 8 becomes 2 at
        // shift 0, 4 at shift 1 and 8 from shift 2 up. A width of 0 stays 0.
        if (a.lineMode && m > 0) m = std::max(2, m >> std::clamp(2 - a.zoomShift, 0, 15));
        return m;
    };
    int32_t m = widthOf(band);
    int32_t strong = 0;
    int32_t run = -1;  // rows of the current echo so far, -1 outside one
    int32_t out = ((t.row % t.height) + t.height) % t.height;
    for (int32_t k = 0; k < a.count; ++k, out = out + 1 == t.height ? 0 : out + 1) {
        const int32_t i = a.startRow + k;
        int32_t moved = 0;
        // The surface row itself already belongs to the next band, and so does the bottom row.
        // When both coincide, the water column is empty and two bands are passed at once.
        if (i == s) moved = s == r ? 2 : 1;
        else if (i == r) moved = 1;
        if (moved != 0) {
            band = std::min(2, band + moved);
            // In line mode the width chosen for the first band stays in force for the whole
            // column.
            if (!a.lineMode) m = map.LineWidth(band);
        }
        const tSonarColourMap::tBand& bandMap = map.Band(band);
        uint8_t& pixel = t.pixels[static_cast<ptrdiff_t>(out) * t.stride];
        // Blanked rows skip the sample altogether, so they add nothing to the strong count, and an
        // echo at the bottom row starts afresh with its line.
        if (a.blank && i < r) {
            pixel = map.Band(1).background;
            run = -1;
            continue;
        }
        // The source wraps at the column height and the output at the surface height; the two
        // rings are independent.
        const uint8_t v = a.samples[(b0 + k) % a.height];
        // Counted before the threshold test, so the strong count does not depend on whether the
        // row is drawn as an echo.
        if (v >= a.strongThreshold) ++strong;
        if (v < a.threshold) {
            pixel = bandMap.background;
            run = -1;
            continue;
        }
        // An echo already present in the first row drawn may have begun earlier, so unless
        // firstPixel is set its run starts at the full width and no line is drawn. Otherwise, with
        // width 8, the first 8 rows take the line colour and the ninth the mapped one.
        if (run < 0) run = k == 0 && !a.firstPixel ? m : 0;
        pixel = run < m ? bandMap.lineColour : bandMap.map[v];
        ++run;
    }
    // Built-in palette 2 has 1 for both colours, for example: its pixels are drawn, but no strong
    // rows are reported.
    if (map.Band(1).background == map.Band(1).lineColour) return 0;
    return strong;
}

// Spreads the samples evenly with integers only, by carrying a running sum instead of a fractional
// position. Source and destination must hold n and m bytes; if either count is not positive, the
// destination is left untouched.
int32_t ResampleColumn(int32_t n, const uint8_t* source, int32_t m, uint8_t* destination)
{
    if (n <= 0 || m <= 0) return 0;
    if (n == m) {
        std::copy(source, source + n, destination);
        return 0;
    }
    int32_t sum = 0;
    if (m < n) {
        int32_t in = 0;
        for (int32_t out = 0; out < m; ++out) {
            uint8_t best = 0;
            sum += n;
            // Each source sample costs m of the n added per output. For 5 to 2, the first output
            // takes the largest of samples 0 and 1, the second that of samples 2 to 4, so no peak
            // is lost.
            while (sum >= m && in < n) {
                best = std::max(best, source[in++]);
                sum -= m;
            }
            destination[out] = best;
        }
        return sum;
    }
    int32_t out = 0;
    for (int32_t in = 0; in < n; ++in) {
        sum += m;
        // The roles are swapped here: for 2 to 5, the first sample is written twice and the second
        // three times.
        while (sum >= n && out < m) {
            destination[out++] = source[in];
            sum -= n;
        }
    }
    return sum;
}

// ---- records 73 and 74 -----------------------------------------------------

void ReadSonarPaletteBand(tBufferedStream& s, tSonarPaletteBand& band)
{
    // Read through a local so that a failed read leaves lineWidth, and with it the -1 marker, as
    // it was.
    int16_t width = band.lineWidth;
    if (!ReadChecked(s, width)) return;
    band.lineWidth = width;
    if (!ReadChecked(s, band.lineColour) || !ReadChecked(s, band.background)) return;
    for (tSonarRgb& c : band.rgb) {
        if (!ReadChecked(s, c.r) || !ReadChecked(s, c.g) || !ReadChecked(s, c.b)) return;
    }
}

// Field order and sizes must mirror ReadSonarPaletteBand. One band takes 2 + 1 + 1 + 256 * 3 = 772
// bytes.
void WriteSonarPaletteBand(tBufferedStream& s, const tSonarPaletteBand& band)
{
    s.WriteI16(band.lineWidth).WriteU8(band.lineColour).WriteU8(band.background);
    for (const tSonarRgb& c : band.rgb) s.WriteU8(c.r).WriteU8(c.g).WriteU8(c.b);
}

void LoadSonarCustomPalette(tSonarPaletteBand& out)
{
    // The reset comes first because a read that stops early leaves the remaining fields as they
    // are.
    out = tSonarPaletteBand{};
    LoadStreamedRecord(
        kSonarCustomPaletteGroup, 0, [&out](tMemoryStream& s) { ReadSonarPaletteBand(s, out); },
        [&out](tMemoryStream& s) { WriteSonarPaletteBand(s, out); });
}

void StoreSonarCustomPalette(const tSonarPaletteBand& in)
{
    StoreStreamedRecord(kSonarCustomPaletteGroup, 0, [&in](tMemoryStream& s) { WriteSonarPaletteBand(s, in); });
}

void LoadSonarRegionsPalette(tSonarRegionsPalette& out)
{
    out = tSonarRegionsPalette{};
    // Only band 0 keeps -1 as the marker for "no custom palette"; the other two default to no
    // line.
    for (int32_t b = 1; b < 3; ++b) out.band[b].lineWidth = 0;
    LoadStreamedRecord(
        kSonarCustomRegionsGroup, 0,
        [&out](tMemoryStream& s) {
            for (tSonarPaletteBand& band : out.band) ReadSonarPaletteBand(s, band);
        },
        [&out](tMemoryStream& s) {
            for (const tSonarPaletteBand& band : out.band) WriteSonarPaletteBand(s, band);
        });
}

void StoreSonarRegionsPalette(const tSonarRegionsPalette& in)
{
    StoreStreamedRecord(kSonarCustomRegionsGroup, 0, [&in](tMemoryStream& s) {
        for (const tSonarPaletteBand& band : in.band) WriteSonarPaletteBand(s, band);
    });
}

// ---- palette files -----------------------------------------------------------

int32_t SonarParsePaletteFile(tBufferedStream& s, tSonarPaletteFile& out, tNearestColour nearest)
{
    out = tSonarPaletteFile{};
    int16_t version = 0, reserved = 0, kind = 0;
    int16_t counts[3] = {}, widths[3] = {};
    uint32_t lines[3] = {}, backgrounds[3] = {};
    bool ok = ReadChecked(s, version) && ReadChecked(s, reserved) && ReadChecked(s, kind);
    // Once a read has failed, ok short-circuits all later ones.
    for (int16_t& v : counts) ok = ok && ReadChecked(s, v);
    for (int16_t& v : widths) ok = ok && ReadChecked(s, v);
    for (uint32_t& v : lines) ok = ok && ReadChecked(s, v);
    for (uint32_t& v : backgrounds) ok = ok && ReadChecked(s, v);
    if (!ok || version != 2) return kPaletteBadFile;
    out.threeBands = kind != 0;
    auto rgbOf = [](uint32_t colour) {
        // Red is in the lowest byte and the top byte is ignored: 0x00FF8000 becomes (0, 128, 255).
        return tSonarRgb{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16)};
    };
    for (int32_t b = 0; b < 3; ++b) {
        // A single band file uses its second band; the other two may be
        // empty, and any keys they have must still be well formed.
        if (!out.threeBands && b != 1 && counts[b] == 0) continue;
        if (counts[b] < 1 || counts[b] > 256) return kPaletteBadFile;
        tSonarPaletteBand& band = out.bands.band[b];
        int32_t previous = -1;
        tSonarRgb previousRgb;
        for (int32_t k = 0; k < counts[b]; ++k) {
            int16_t entry = 0;
            uint32_t colour = 0;
            if (!ReadChecked(s, entry) || !ReadChecked(s, colour)) return kPaletteBadFile;
            // Demanding strictly ascending entries also keeps span below at 1 or more, so the
            // division is defined.
            if (entry < 0 || entry > 255 || entry <= previous) return kPaletteBadFile;
            const tSonarRgb rgb = rgbOf(colour);
            if (previous < 0) {
                // The first key's colour also fills the entries before it.
                for (int32_t i = 0; i <= entry; ++i) band.rgb[i] = rgb;
            } else {
                const int32_t span = entry - previous;
                for (int32_t i = previous + 1; i <= entry; ++i) {
                    const int32_t f = i - previous;
                    // Unlike in Ramp, the division truncates: from 10 to 20 over 4 entries, the
                    // first step gives 10 + 10 / 4 = 12.
                    band.rgb[i] = {static_cast<uint8_t>(previousRgb.r + (rgb.r - previousRgb.r) * f / span),
                                   static_cast<uint8_t>(previousRgb.g + (rgb.g - previousRgb.g) * f / span),
                                   static_cast<uint8_t>(previousRgb.b + (rgb.b - previousRgb.b) * f / span)};
                }
            }
            previous = entry;
            previousRgb = rgb;
        }
        // The last key's colour continues to entry 255, so a single key yields a uniform band.
        for (int32_t i = previous + 1; i < 256; ++i) band.rgb[i] = previousRgb;
        // File widths are scaled by 4, so 2 becomes 8 rows. Negative ones become 0, which keeps a
        // loaded band from carrying the -1 marker.
        band.lineWidth = static_cast<int16_t>(std::clamp(widths[b] * 4, 0, 32767));
        const tSonarRgb line = rgbOf(lines[b]);
        const tSonarRgb background = rgbOf(backgrounds[b]);
        band.lineColour = nearest(line.r, line.g, line.b);
        band.background = nearest(background.r, background.g, background.b);
    }
    return kPaletteOk;
}

uint8_t SonarNearestFixedColour(uint8_t r, uint8_t g, uint8_t b)
{
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    // Stops before entry 188, because Build reprograms the entries from there on and a colour
    // matched to one would change with the palette.
    for (int32_t i = 0; i < kSonarPaletteFirst; ++i) {
        uint8_t pr = 0, pg = 0, pb = 0;
        (void)PaletteGetEntry(static_cast<uint8_t>(i), pr, pg, pb);
        const int32_t d = (pr - r) * (pr - r) + (pg - g) * (pg - g) + (pb - b) * (pb - b);
        // The strict comparison keeps the lowest entry when distances tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

int32_t SonarLoadPaletteFile(int32_t fileId)
{
    tFileStream file;
    if (!file.Open(fileId, false)) return kPaletteUnreadable;
    tSonarPaletteFile parsed;
    const int32_t result = SonarParsePaletteFile(file, parsed, SonarNearestFixedColour);
    file.Close();
    if (result != kPaletteOk) return result;
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarItem12 item12;
    // Item 12 is read first and written back with only value[0] changed, so its other values
    // survive. The palette record is stored before the selection that refers to it.
    sonar.LoadSonarItem12(&preset, item12);
    if (parsed.threeBands) {
        StoreSonarRegionsPalette(parsed.bands);
        item12.value[0] = kSonarUserRegionsPalette;
    } else {
        StoreSonarCustomPalette(parsed.bands.band[1]);
        item12.value[0] = kSonarUserPalette;
    }
    sonar.StoreSonarItem12(&preset, item12);
    return kPaletteOk;
}
