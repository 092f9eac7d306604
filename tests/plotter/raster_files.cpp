// Raster map files: decoding, palette places, the tile tree of the scene
// files tools/raster/make_lrm.py writes (corners from proj), refusal of the
// malformed variants, and the table built from files on a FAT card image
// that mtools filled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "kernel/debug_log.h"
#include "charts/adapter/chart_sets.h"
#include "plotter/raster_files.h"
#include "plotter/raster_layer.h"
#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/fat.h"
#include "storage/file_stream.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "plotter/support/raster_support.h"
#include "support/task_harness.h"

namespace {

// ----- pixel decoding ------------------------------------------------------------

TEST(RasterDecode, RawRunLengthAndBadLengths)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t width, height;
        bool ok;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {"run 0x85 after literal 0x10", {0x10, 0x85}, 3, 2, true, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10}},
        {"run at the start repeats 128", {0x83, 0x05}, 2, 2, true, {128, 128, 128, 5}},
        {"raw when the length is w x h", {0x10, 0x85}, 2, 1, true, {0x10, 0x85}},
        {"runs longer than 127 split", {0x01, 0xFF, 0x81}, 129, 1, true, std::vector<uint8_t>(129, 1)},
        {"a zero run adds nothing", {0x02, 0x80, 0x03, 0x83}, 5, 1, true, {2, 3, 3, 3, 3}},
        {"one pixel too many", {0x10, 0x84}, 2, 2, false, {}},
        {"one pixel too few", {0x10, 0x82}, 2, 2, false, {}},
        {"a literal past the end", {0x10, 0x83, 0x11}, 2, 2, false, {}},
        {"zero width", {0x10}, 0, 1, false, {}},
        {"negative height", {0x10}, 1, -1, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(DecodeRasterPixels(c.data.data(), int32_t(c.data.size()), c.width, c.height, out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out, c.pixels) << c.what;
        }
    }
}

// ----- palette places ------------------------------------------------------------------

TEST(RasterPalette, BasesFollowInCatalogueOrderAndStopBeforeTheSonar)
{
    struct Case {
        int32_t count;
        bool fits;
        int32_t base;
    };
    // 10 and 20 colours at 22 and 32; the next starts at 52. 121 would pass
    // 171 (the last entry before the chart palette) and is refused without
    // using up room; 120 ends exactly at 171.
    const Case cases[] = {{10, true, 22}, {20, true, 32}, {121, false, 0}, {120, true, 52}, {0, true, 172},
                          {1, false, 0}};
    int32_t next = kRasterPaletteFirst;
    for (const Case& c : cases) {
        tRasterFile file;
        file.paletteCount = c.count;
        EXPECT_EQ(AssignRasterPalette(file, next), c.fits) << c.count;
        if (c.fits) {
            EXPECT_EQ(file.paletteBase, c.base) << c.count;
        }
    }
    EXPECT_EQ(next, kRasterPaletteEnd);
}

class RasterPaletteTest : public ::testing::Test {
protected:
    void SetUp() override { saved = SavePaletteEntries(); }
    void TearDown() override { RestorePaletteEntries(saved); }
    std::vector<uint8_t> saved;
};

TEST_F(RasterPaletteTest, ColourWordTakesRedThenBlueThenGreenFromTheFile)
{
    const std::vector<uint8_t> bytes = ReadFixture("scene_mixed.lrm");
    tRasterFile file;
    ASSERT_EQ(ReadFromMemory(bytes, file), tRasterStatus::Ok);
    file.paletteBase = 40;
    LoadRasterPalette(file);
    for (int32_t i = 0; i < file.paletteCount; ++i) {
        uint8_t r = 0, g = 0, b = 0;
        PaletteGetEntry(uint8_t(40 + i), r, g, b);
        const tSceneColour c = SceneColour(i);
        EXPECT_EQ(r, c.first) << i;
        EXPECT_EQ(g, c.third) << i;
        EXPECT_EQ(b, c.second) << i;
    }
}

// ----- the tile tree ------------------------------------------------------------------

TEST(RasterFileRead, SceneTreeAndCornersFromProj)
{
    const tSceneSamples scene = LoadSceneSamples();
    for (const char* name : {"scene_mixed.lrm", "scene_rle.lrm"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        tRasterFile file;
        ASSERT_EQ(ReadFromMemory(bytes, file), tRasterStatus::Ok) << name;
        EXPECT_EQ(file.northEast, scene.northEast) << name;
        EXPECT_EQ(file.southWest, scene.southWest) << name;
        ASSERT_EQ(file.tiles.size(), 21u) << name;  // 1 + 4 + 16
        const tRasterTile& root = file.tiles[0];
        EXPECT_EQ(root.childCount, 4);
        EXPECT_EQ(root.width, 160);
        EXPECT_EQ(root.height, 120);
        // Child (row 1, column 0) is the north-west quarter: integer halves.
        const tRasterTile& nw = file.tiles[size_t(root.firstChild + 2)];
        const int32_t h = (root.north - root.south) / 2, w = (root.east - root.west) / 2;
        EXPECT_EQ(nw.south, root.south + h);
        EXPECT_EQ(nw.north, root.south + 2 * h);
        EXPECT_EQ(nw.west, root.west);
        EXPECT_EQ(nw.east, root.west + w);
        EXPECT_EQ(nw.childCount, 4);
        const tRasterTile& leaf = file.tiles[size_t(nw.firstChild)];
        EXPECT_EQ(leaf.childCount, 0);
        EXPECT_EQ(leaf.south, nw.south);
        EXPECT_EQ(leaf.north - leaf.south, h / 2);
        // Raw tiles hold exactly w x h bytes; run-length ones fewer. The
        // mixed file keeps its root raw.
        EXPECT_EQ(root.dataLength == 160 * 120, std::string(name) == "scene_mixed.lrm") << name;
        EXPECT_LT(nw.dataLength, 160 * 120) << name;
        EXPECT_LT(leaf.dataLength, 160 * 120) << name;
    }
}

TEST(RasterFileRead, MalformedFilesAreRefused)
{
    struct Case {
        const char* seed;
        tRasterStatus status;
    };
    const Case cases[] = {
        {"bad_zero_width.lrm", tRasterStatus::BadTileSize},
        {"bad_zero_height.lrm", tRasterStatus::BadTileSize},
        {"bad_negative_width.lrm", tRasterStatus::BadTileSize},
        {"bad_huge_grid.lrm", tRasterStatus::BadChildGrid},
        {"bad_negative_columns.lrm", tRasterStatus::BadChildGrid},
        {"bad_child_is_root.lrm", tRasterStatus::BadChildOffset},
        {"bad_child_loop.lrm", tRasterStatus::BadChildOffset},
        {"bad_child_outside.lrm", tRasterStatus::BadChildOffset},
        {"bad_child_negative.lrm", tRasterStatus::BadChildOffset},
        {"bad_too_deep.lrm", tRasterStatus::TooDeep},
        {"bad_palette_huge.lrm", tRasterStatus::BadPaletteCount},
        {"bad_empty_box.lrm", tRasterStatus::EmptyBox},
        {"bad_data_outside.lrm", tRasterStatus::BadTileData},
        {"bad_data_too_long.lrm", tRasterStatus::BadTileData},
        {"bad_truncated.lrm", tRasterStatus::Truncated},
        // These read; their pixels do not decode to width x height.
        {"bad_rle_long.lrm", tRasterStatus::Ok},
        {"bad_rle_short.lrm", tRasterStatus::Ok},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = ReadSeed(c.seed);
        ASSERT_FALSE(bytes.empty()) << c.seed;
        tRasterFile file;
        EXPECT_EQ(ReadFromMemory(bytes, file), c.status) << c.seed;
    }
}

// ----- files on a card -----------------------------------------------------------------

TEST_F(RasterCardTest, TableHoldsTheGoodFilesAndLogsTheOthers)
{
    const std::vector<uint8_t> big = MakeSmallRasterFile(150);  // 150 colours from entry 52 would pass 171
    PutFiles({{"A_MIXED.LRM", ReadFixture("scene_mixed.lrm")},
              {"B_RLE.LRM", ReadFixture("scene_rle.lrm")},
              {"C_LOOP.LRM", ReadSeed("bad_child_loop.lrm")},
              {"D_BIG.LRM", big},
              {"E_ZERO.LRM", ReadSeed("bad_zero_width.lrm")},
              {"F_OTHER.TXT", ReadFixture("scene_mixed.lrm")}});
    const int ringBefore = LogRingWriteIndex();
    tSharedRef<tRasterTable> table;
    ASSERT_TRUE(InTask([&] {
        RescanRasterFiles();
        table = RasterTableReference();
    }));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->files.size(), 2u);
    EXPECT_EQ(table->files[0].paletteBase, 22);
    EXPECT_EQ(table->files[0].paletteCount, 10);
    EXPECT_EQ(table->files[1].paletteBase, 32);
    EXPECT_EQ(table->files[1].paletteCount, 20);
    const std::vector<std::string> lines = LogLinesSince(ringBefore);
    int skipped = 0;
    for (const std::string& l : lines) skipped += l.find("raster file") != std::string::npos && l.find("skipped") != std::string::npos;
    EXPECT_EQ(skipped, 3);
    // A rescan (each card change makes one) names the same files no more.
    const int ringAgain = LogRingWriteIndex();
    ASSERT_TRUE(InTask([&] { RescanRasterFiles(); }));
    for (const std::string& l : LogLinesSince(ringAgain)) EXPECT_EQ(l.find("raster file"), std::string::npos) << l;
    // The loaded colours are in the palette; the chart palette's and the
    // sonar's entries are untouched.
    uint8_t r = 0, g = 0, b = 0;
    PaletteGetEntry(32 + 19, r, g, b);
    EXPECT_EQ(r, SceneColour(19).first);
    EXPECT_EQ(g, SceneColour(19).third);
    EXPECT_EQ(b, SceneColour(19).second);
    for (int i = kRasterPaletteEnd; i < 256; ++i) EXPECT_EQ(SavedEntry(i), CurrentEntry(i)) << i;
}

// A raster file and a chart on the screen together: the chart palette
// (172..187) and the raster colours (from 22) each keep their entries,
// whichever is loaded first, and a raster file that would reach the chart
// palette is left out.
TEST_F(RasterCardTest, RasterColoursAndTheChartPaletteKeepTheirEntries)
{
    const std::vector<uint8_t> fill = MakeSmallRasterFile(140);  // 32..171
    PutFiles({{"A_MIXED.LRM", ReadFixture("scene_mixed.lrm")},
              {"B_FILL.LRM", fill},
              {"C_ONE.LRM", MakeSmallRasterFile(1)}});
    tRasterFile expected;
    ASSERT_EQ(ReadFromMemory(fill, expected), tRasterStatus::Ok);
    auto chartPaletteHeld = [] {
        for (int32_t c = 0; c < kChartPaletteColours; ++c) {
            uint8_t r = 0, g = 0, b = 0;
            PaletteGetEntry(uint8_t(kChartPaletteFirst + c), r, g, b);
            if ((uint32_t(r) << 16 | uint32_t(g) << 8 | b) != ChartPaletteColour(LoadedChartPaletteSet(), c)) return false;
        }
        return true;
    };
    LoadChartPalette();
    ASSERT_GE(LoadedChartPaletteSet(), 0);
    tSharedRef<tRasterTable> table;
    ASSERT_TRUE(InTask([&] {
        RescanRasterFiles();
        table = RasterTableReference();
    }));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->files.size(), 2u) << "the one-colour file would take entry 172";
    EXPECT_EQ(table->files[1].paletteBase, 32);
    EXPECT_TRUE(chartPaletteHeld()) << "raster files loaded after the chart palette";
    uint8_t r = 0, g = 0, b = 0;
    PaletteGetEntry(171, r, g, b);
    EXPECT_EQ(uint32_t(r) << 16 | uint32_t(g) << 8 | b, expected.colours[139] & 0xFFFFFFu);
    // The chart palette written again over the raster colours leaves them.
    LoadChartPalette();
    PaletteGetEntry(171, r, g, b);
    EXPECT_EQ(uint32_t(r) << 16 | uint32_t(g) << 8 | b, expected.colours[139] & 0xFFFFFFu);
    EXPECT_TRUE(chartPaletteHeld());
}

// A catalogued file the card no longer gives (taken off the volume behind
// the catalogue's back) is named once as unreadable, not as truncated.
TEST_F(RasterCardTest, AFileTheCardCannotGiveIsSkippedAsUnreadable)
{
    PutFiles({{"A_MIXED.LRM", ReadFixture("scene_mixed.lrm")}, {"B_GONE.LRM", ReadFixture("scene_rle.lrm")}});
    ASSERT_EQ(pc_delete("B:\\B_GONE.LRM"), 1);
    const int ringBefore = LogRingWriteIndex();
    tSharedRef<tRasterTable> table;
    ASSERT_TRUE(InTask([&] {
        RescanRasterFiles();
        RescanRasterFiles();
        table = RasterTableReference();
    }));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->files.size(), 1u);
    std::vector<std::string> skips;
    for (const std::string& l : LogLinesSince(ringBefore))
        if (l.find("raster file") != std::string::npos) skips.push_back(l);
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_NE(skips[0].find("skipped: file cannot be read"), std::string::npos) << skips[0];
}

// The raster colours and the graphics' shaded copies share the palette: a
// change of the display settings keeps the files' colours, and the UI
// colours keep shaded copies of their own outside the raster entries.
TEST_F(RasterCardTest, DisplaySettingsKeepRasterColoursAndUiShades)
{
    PutFiles({{"A_MIXED.LRM", ReadFixture("scene_mixed.lrm")}, {"B_RLE.LRM", ReadFixture("scene_rle.lrm")}});
    tSharedRef<tRasterTable> table;
    ASSERT_TRUE(InTask([&] {
        RescanRasterFiles();
        table = RasterTableReference();
    }));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->files.size(), 2u);
    const int32_t end = table->files[1].paletteBase + table->files[1].paletteCount;   // 52
    const auto fileColour = [&](int n) {
        for (const tRasterFile& f : table->files) {
            if (n >= f.paletteBase && n < f.paletteBase + f.paletteCount) return f.colours[size_t(n - f.paletteBase)];
        }
        return 0u;
    };
    tResourceManager& rm = ResourceManager();
    const uint8_t mode = rm.GetPaletteMode();
    for (int weight : {128, 0, 64}) {
        SCOPED_TRACE(weight);
        rm.ApplyDisplaySettings(5, 16, int16_t(weight), rm.ColourScheme());
        for (int n = kRasterPaletteFirst; n < end; ++n) EXPECT_EQ(CurrentEntry(n), fileColour(n)) << n;
        const uint32_t base = CurrentEntry(rm.SchemeRow(rm.ColourScheme())[6]);
        const uint8_t* shade = rm.ShadeTable();
        for (int n = 0; n < kRasterPaletteFirst; ++n) {
            const int copy = shade[n];
            EXPECT_TRUE(copy >= end && copy < 168) << n << " -> " << copy;
            EXPECT_EQ(shade[copy], copy) << n;
            if (weight == 128) {
                EXPECT_EQ(CurrentEntry(copy), CurrentEntry(n)) << n;
            }
            if (weight == 0) {
                EXPECT_EQ(CurrentEntry(copy), base) << n;
            }
        }
    }
    // A computed fill colour keeps out of the raster entries too.
    const uint8_t fill = rm.DynamicColour(1, 2, 3);
    EXPECT_TRUE(fill < kRasterPaletteFirst || fill >= end) << int{fill};
    for (int n = kRasterPaletteFirst; n < end; ++n) EXPECT_EQ(CurrentEntry(n), fileColour(n)) << n;
    rm.SetPaletteMode(mode);
}

TEST_F(RasterCardTest, SampledPixelsShowTheirCellAtEveryZoom)
{
    const tSceneSamples scene = LoadSceneSamples();
    // View resolution in level-2 tile pixels per screen pixel, and the
    // level drawn: zoomed in, 1:1, between, zoomed out past each level.
    struct Zoom {
        double factor;
        int level;
    };
    const Zoom zooms[] = {{0.5, 2}, {1.0, 2}, {1.5, 2}, {3.0, 1}, {4.5, 0}, {6.0, 0}};
    for (const char* name : {"scene_mixed.lrm", "scene_rle.lrm"}) {
        PutFiles({{"SCENE.LRM", ReadFixture(name)}});
        tSharedRef<tRasterTable> table;
        ASSERT_TRUE(InTask([&] {
            RescanRasterFiles();
            table = RasterTableReference();
        }));
        ASSERT_TRUE(table);
        ASSERT_EQ(table->files.size(), 1u) << name;
        const uint8_t base = table->files[0].paletteBase;
        ASSERT_TRUE(InTask([&] {
            for (const Zoom& z : zooms) {
                for (const tScenePoint& p : scene.points) {
                    if (p.inkPoint && z.factor > 1.0) continue;  // the letter strokes are finer than the view
                    const uint8_t pixel = DrawCentredOn(*table, scene, p.mercator, z.factor);
                    EXPECT_EQ(pixel, uint8_t(base + p.colour[z.level]))
                        << name << " zoom " << z.factor << " cell " << p.row << "," << p.column;
                }
            }
        }));
        ClearRasterTable();
        ClearRasterTileCache();
    }
}

TEST_F(RasterCardTest, BadPixelDataDrawsNothingAndLogs)
{
    PutFiles({{"SHORT.LRM", ReadSeed("bad_rle_short.lrm")}});
    tSharedRef<tRasterTable> table;
    const int ringBefore = LogRingWriteIndex();
    ASSERT_TRUE(InTask([&] {
        RescanRasterFiles();
        table = RasterTableReference();
        ASSERT_EQ(table->files.size(), 1u);
        const tRasterFile& f = table->files[0];
        const tMercatorPoint centre{(f.northEast.y + f.southWest.y) / 2, (f.northEast.x + f.southWest.x) / 2};
        EXPECT_EQ(DrawCentredOn(*table, {f.northEast, f.southWest, {}}, centre, 1.0), kUntouched);
    }));
    int logged = 0;
    for (const std::string& l : LogLinesSince(ringBefore)) logged += l.find("unreadable") != std::string::npos;
    EXPECT_EQ(logged, 1);
}

}  // namespace
