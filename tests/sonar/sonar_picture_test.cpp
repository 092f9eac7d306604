// Sonar picture rendering: colour maps from threshold and contrast, the
// Huestripe contrast, map rebuilds, the drawing of columns with their three
// bands, echo line colours, blank mode and strong counts, the resampling of
// columns, and version-2 palette files (good and malformed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "sonar/sonar_picture.h"

namespace {

tSonarColourMap MapFor(int32_t palette, int32_t threshold, int32_t contrast)
{
    tSonarColourMap map;
    map.Build(palette, threshold, contrast, tSonarPaletteBand{}, tSonarRegionsPalette{}, false);
    return map;
}

TEST(SonarPicture, ColourMapsFromThresholdAndContrast)
{
    const tSonarColourMap map = MapFor(0, 40, 100);
    struct {
        int32_t strength;
        int32_t entry;
    } const cases[] = {{0, 188}, {40, 188}, {41, 188}, {42, 189}, {100, 227}, {255, 252}};
    for (const auto& c : cases) EXPECT_EQ(map.Band(1).map[c.strength], c.entry) << c.strength;
    // Single band palettes copy band 0 into the other two.
    for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(map.Band(2).map[i], map.Band(0).map[i]);
    EXPECT_EQ(map.Band(0).lineColour, 0);
    EXPECT_EQ(map.Band(0).background, 15);
    EXPECT_EQ(map.LineWidth(2), 8);

    // Bottom colour tracking: three bands over their own entries.
    const tSonarColourMap regions = MapFor(7, 0, 1);
    EXPECT_EQ(regions.Band(0).map[255], 203);
    EXPECT_EQ(regions.Band(1).map[255], 252);
    EXPECT_EQ(regions.Band(2).map[255], 219);
    EXPECT_EQ(regions.Band(2).map[0], 204);
    EXPECT_EQ(regions.LineWidth(2), 0);
}

TEST(SonarPicture, HuestripeContrast)
{
    const int32_t cases[][2] = {{0, 1280}, {35, 77}, {50, 1}, {10, 698}};
    for (const auto& c : cases) EXPECT_EQ(SonarContrastFromHuestripe(c[0]), c[1]) << c[0];
}

TEST(SonarPicture, MapsRebuildOnlyBeyondAChangeOfFive)
{
    tSonarColourMap map = MapFor(0, 40, 100);
    EXPECT_FALSE(map.Follow(45));
    EXPECT_EQ(map.LastThreshold(), 40);
    EXPECT_FALSE(map.Follow(35));
    EXPECT_TRUE(map.Follow(46));
    EXPECT_EQ(map.LastThreshold(), 46);
    EXPECT_EQ(map.Band(1).map[46], 188);
    tSonarColourMap fresh;  // the first use always builds
    EXPECT_TRUE(fresh.Follow(0));
}

struct tDrawn {
    std::vector<uint8_t> pixels;
    int32_t strong;
};

tDrawn Draw(tSonarColourMap& map, const std::vector<uint8_t>& samples, tSonarColumnArgs a, int32_t surfaceHeight = 0,
            int32_t row = 0)
{
    tDrawn d;
    d.pixels.assign(static_cast<size_t>(surfaceHeight > 0 ? surfaceHeight : a.count), 0xEE);
    a.samples = samples.data();
    a.height = static_cast<int32_t>(samples.size());
    d.strong = SonarDrawColumn(map, a, {d.pixels.data(), 1, static_cast<int32_t>(d.pixels.size()), row});
    return d;
}

TEST(SonarPicture, ColumnBandsEchoesAndStrongCount)
{
    // Palette 7 tells the bands apart by their entries; line widths 8 (band
    // 0 and 1) and 0 (band 2), halved twice in line mode at zoom shift 0.
    tSonarColourMap map = MapFor(7, 10, 1);
    const uint8_t line = map.Band(0).lineColour, back = map.Band(0).background;
    std::vector<uint8_t> samples = {0, 50, 50, 50, 0, 50, 50, 50, 50, 200};
    tSonarColumnArgs a;
    a.count = 10;
    a.threshold = 10;
    a.surfaceRow = 4;
    a.bottomRow = 8;
    a.strongThreshold = 200;
    a.lineMode = false;
    a.firstPixel = true;
    tDrawn d = Draw(map, samples, a);
    // Rows 0..3 band 0: echo of three rows all within the line width 8.
    EXPECT_EQ(d.pixels[0], back);
    EXPECT_EQ(d.pixels[1], line);
    EXPECT_EQ(d.pixels[3], line);
    // Row 4 the surface: band 1, below threshold.
    EXPECT_EQ(d.pixels[4], map.Band(1).background);
    EXPECT_EQ(d.pixels[5], map.Band(1).lineColour);
    // Row 8 the bottom: band 2 has no line width, so its map colour.
    EXPECT_EQ(d.pixels[8], map.Band(2).map[50]);
    EXPECT_EQ(d.pixels[9], map.Band(2).map[200]);
    EXPECT_EQ(d.strong, 1);  // the one sample at or above 200

    // Line mode at zoom shift 0: width 8 >> 2 = 2 rows of line colour.
    a.lineMode = true;
    a.surfaceRow = -1;
    a.bottomRow = 10;
    samples = {50, 50, 50, 50, 0, 50, 50, 50, 0, 0};
    d = Draw(map, samples, a);
    EXPECT_EQ(d.pixels[0], map.Band(1).lineColour);
    EXPECT_EQ(d.pixels[1], map.Band(1).lineColour);
    EXPECT_EQ(d.pixels[2], map.Band(1).map[50]);
    EXPECT_EQ(d.pixels[5], map.Band(1).lineColour);
    EXPECT_EQ(d.pixels[7], map.Band(1).map[50]);

    // Without the first-pixel flag an echo at the top continues from above.
    a.firstPixel = false;
    d = Draw(map, samples, a);
    EXPECT_EQ(d.pixels[0], map.Band(1).map[50]);
    EXPECT_EQ(d.pixels[5], map.Band(1).lineColour);
}

TEST(SonarPicture, SurfaceAtTheBottomRowGoesStraightToBand2)
{
    tSonarColourMap map = MapFor(7, 0, 1);
    const std::vector<uint8_t> samples(6, 100);
    tSonarColumnArgs a;
    a.count = 6;
    a.surfaceRow = 3;
    a.bottomRow = 3;
    a.firstPixel = true;
    a.lineMode = false;  // band 2's own line width, 0, once the band moves
    const tDrawn d = Draw(map, samples, a);
    EXPECT_EQ(d.pixels[3], map.Band(2).map[100]);
    EXPECT_EQ(d.pixels[5], map.Band(2).map[100]);
}

TEST(SonarPicture, BlankModeWrapsAndCountsStrongRows)
{
    tSonarColourMap map = MapFor(0, 0, 1);  // line 0, background 15
    const std::vector<uint8_t> samples = {255, 255, 255, 255, 255, 255};
    tSonarColumnArgs a;
    a.count = 6;
    a.bottomRow = 4;
    a.surfaceRow = 0;
    a.blank = true;
    a.strongThreshold = 250;
    a.firstPixel = true;
    const tDrawn d = Draw(map, samples, a, 6, 3);  // written from row 3, wrapping
    EXPECT_EQ(d.pixels[3], 15);                    // rows above the bottom blank
    EXPECT_EQ(d.pixels[0], 15);                    // row 3 of the column, wrapped
    EXPECT_EQ(d.pixels[1], 0);                     // the bottom echo's leading edge
    EXPECT_EQ(d.strong, 2);                        // only the rows drawn from samples
}

TEST(SonarPicture, ResampleColumn)
{
    const uint8_t source[6] = {1, 9, 3, 4, 8, 2};
    uint8_t out[12] = {};
    (void)ResampleColumn(6, source, 3, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{9, 4, 8}));  // largest of each pair
    (void)ResampleColumn(6, source, 12, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{1, 1, 9, 9, 3, 3, 4, 4, 8, 8, 2, 2}));
    (void)ResampleColumn(6, source, 6, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(source, source + 6));
    (void)ResampleColumn(3, source, 2, out);
    EXPECT_EQ(out[0], 1);  // the running sum takes one source, then two
    EXPECT_EQ(out[1], 9);
}

// A palette file as the card would hold it.
struct tFile {
    int16_t version = 2;
    int16_t kind = 0;
    int16_t counts[3] = {0, 2, 0};
    int16_t widths[3] = {0, 2, 0};
    uint32_t lines[3] = {0, 0x000000FF, 0};
    uint32_t backgrounds[3] = {0, 0x00FFFFFF, 0};
    std::vector<std::pair<int16_t, uint32_t>> keys[3];
    int32_t cut = -1;  // bytes kept, -1 all

    tFile() { keys[1] = {{0, 0x00000000}, {255, 0x00FF8000}}; }

    int32_t Parse(tSonarPaletteFile& out) const
    {
        tMemoryStream s;
        s.WriteI16(version).WriteI16(0).WriteI16(kind);
        for (int16_t v : counts) s.WriteI16(v);
        for (int16_t v : widths) s.WriteI16(v);
        for (uint32_t v : lines) s.WriteU32(v);
        for (uint32_t v : backgrounds) s.WriteU32(v);
        for (const auto& band : keys) {
            for (const auto& k : band) s.WriteI16(k.first).WriteU32(k.second);
        }
        (void)s.SetSize(static_cast<int16_t>(cut >= 0 ? cut : s.WritePosition()));
        return SonarParsePaletteFile(s, out, [](uint8_t r, uint8_t g, uint8_t b) {
            return static_cast<uint8_t>(r == 255 && g == 0 && b == 0 ? 12 : r == 255 ? 15 : 0);
        });
    }
};

TEST(SonarPicture, PaletteFilesSingleAndThreeBands)
{
    tSonarPaletteFile out;
    tFile single;
    ASSERT_EQ(single.Parse(out), kPaletteOk);
    EXPECT_FALSE(out.threeBands);
    const tSonarPaletteBand& band = out.bands.band[1];
    EXPECT_EQ(band.lineWidth, 8);  // stored times 4
    EXPECT_EQ(band.lineColour, 12);
    EXPECT_EQ(band.background, 15);
    EXPECT_EQ(band.rgb[0], (tSonarRgb{0, 0, 0}));
    EXPECT_EQ(band.rgb[255], (tSonarRgb{0, 128, 255}));
    EXPECT_EQ(band.rgb[51], (tSonarRgb{0, 25, 51}));  // linear between the keys

    tFile three;
    three.kind = 1;
    for (int b = 0; b < 3; ++b) {
        three.counts[b] = 3;
        three.keys[b] = {{0, 0x000000FF}, {100, 0x0000FF00}, {200, 0x00FF0000}};
    }
    ASSERT_EQ(three.Parse(out), kPaletteOk);
    EXPECT_TRUE(out.threeBands);
    EXPECT_EQ(out.bands.band[2].rgb[100], (tSonarRgb{0, 255, 0}));
    EXPECT_EQ(out.bands.band[2].rgb[250], (tSonarRgb{0, 0, 255}));  // the last key holds to 255
}

TEST(SonarPicture, MalformedPaletteFilesAreRefused)
{
    struct tCase {
        const char* what;
        void (*spoil)(tFile&);
    } const cases[] = {
        {"version 1", [](tFile& f) { f.version = 1; }},
        {"no keys in the used band", [](tFile& f) { f.counts[1] = 0; f.keys[1].clear(); }},
        {"257 keys", [](tFile& f) { f.counts[1] = 257; }},
        {"negative count", [](tFile& f) { f.counts[1] = -3; }},
        {"entry above 255", [](tFile& f) { f.keys[1][1].first = 256; }},
        {"entry below 0", [](tFile& f) { f.keys[1][0].first = -1; }},
        {"entries not ascending", [](tFile& f) { f.keys[1] = {{10, 0}, {10, 0}}; }},
        {"cut in the keys", [](tFile& f) { f.cut = 40; }},
        {"cut in the header", [](tFile& f) { f.cut = 5; }},
        {"three bands, one empty", [](tFile& f) { f.kind = 2; }},
    };
    for (const tCase& c : cases) {
        tFile f;
        c.spoil(f);
        tSonarPaletteFile out;
        EXPECT_EQ(f.Parse(out), kPaletteBadFile) << c.what;
    }
}

TEST(SonarPicture, PaletteRecordsRoundTrip)
{
    tSonarPaletteBand band;
    band.lineWidth = 12;
    band.lineColour = 7;
    band.background = 9;
    for (int i = 0; i < 256; ++i) band.rgb[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 3};
    tMemoryStream s;
    WriteSonarPaletteBand(s, band);
    EXPECT_EQ(s.WritePosition(), 4 + 768);
    EXPECT_EQ(s.Data()[0], 12);
    EXPECT_EQ(s.Data()[2], 7);
    EXPECT_EQ(s.Data()[4 + 3 * 10 + 1], 245);
    (void)s.SetSize(static_cast<int16_t>(s.WritePosition()));
    tSonarPaletteBand back;
    ReadSonarPaletteBand(s, back);
    EXPECT_EQ(back, band);
}

}  // namespace

namespace {

// The files tools/sonarfft/make_palette_files.py writes (the fuzz seeds).
TEST(SonarPicture, GeneratedPaletteFiles)
{
    const std::filesystem::path dir = std::filesystem::path(UNITSIM_SOURCE_DIR) / "fuzz" / "corpus" / "sonar_palette";
    struct {
        const char* name;
        int32_t result;
        bool threeBands;
    } const cases[] = {
        {"one_band.pal", kPaletteOk, false},        {"three_bands.pal", kPaletteOk, true},
        {"bad_version.pal", kPaletteBadFile, false}, {"bad_descending.pal", kPaletteBadFile, false},
        {"bad_entry.pal", kPaletteBadFile, false},   {"bad_short.pal", kPaletteBadFile, false},
    };
    for (const auto& c : cases) {
        std::ifstream in(dir / c.name, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty()) << c.name;
        tMemoryStream s;
        for (char b : bytes) s.WriteU8(static_cast<uint8_t>(b));
        (void)s.SetSize(static_cast<int16_t>(bytes.size()));
        tSonarPaletteFile out;
        EXPECT_EQ(SonarParsePaletteFile(s, out, [](uint8_t, uint8_t, uint8_t) { return uint8_t{3}; }), c.result) << c.name;
        if (c.result == kPaletteOk) {
            EXPECT_EQ(out.threeBands, c.threeBands) << c.name;
            EXPECT_EQ(out.bands.band[1].rgb[96], (tSonarRgb{0, 96, 192})) << c.name;
            EXPECT_EQ(out.bands.band[1].lineWidth, 8) << c.name;
        }
    }
}

}  // namespace
