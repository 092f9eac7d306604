// The reviewed test card of the chart picture: every kind of primitive,
// fill, pattern, font and symbol drawn into a 1024 x 768 engine picture and
// compared with tests/charts/golden/raster_test_card.png, written through the
// chart palette (UNITSIM_UPDATE_GOLDEN=1 rewrites it after a deliberate
// change). North is up: the arrow and its "N" are drawn with y counted
// upward and must appear at the top of the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "charts/support/raster_model.h"
#include "platform/png_writer.h"
#include "support/png_io.h"

namespace {

// The chart palette of the second chart format (presentation mode 0).
constexpr uint8_t kChartPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0xB4, 0xC8, 0x6D}, {0xFE, 0xDC, 0x69}, {0x00, 0x00, 0xFF},
    {0xCC, 0x00, 0xCC}, {0x82, 0xE7, 0xEE}, {0xEA, 0xEA, 0xEA}, {0x96, 0x96, 0x96}, {0xFF, 0x33, 0x00},
    {0x22, 0xB4, 0x22}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0x96, 0x51, 0xC7}, {0xDE, 0xF7, 0xFC},
    {0xFF, 0xFF, 0xFF}};

bool WriteChartPng(const std::string& path, int32_t w, int32_t h, const std::vector<uint8_t>& px)
{
    uint8_t rgb[768] = {};
    for (int i = 0; i < 16; ++i) std::memcpy(rgb + 3 * i, kChartPalette[i], 3);
    std::vector<uint8_t> png;
    return PngEncodeIndexed(w, h, px.data(), static_cast<size_t>(w), rgb, png) && PngWriteFile(path, png);
}

void Polygon(swkFillMask* mask, std::initializer_list<std::pair<int32_t, int32_t>> pts)
{
    std::vector<int32_t> flat;
    for (auto [x, y] : pts) flat.push_back(x), flat.push_back(y);
    flat.push_back(pts.begin()->first), flat.push_back(pts.begin()->second);
    FillMaskAddPolyline(mask, flat.data(), static_cast<int32_t>(flat.size() / 2));
}

void DrawTestCard(RasterPicture& pic, swkFillMask* mask)
{
    wkBitmap* bm = &pic.bm;
    // Sea.
    SetColour(bm, 14);
    FillRect(bm, 0, 0, 1024, 768);

    // Land with a lake (one feature, even-odd), then a patterned shoal and
    // an anchorage through the fill patterns.
    FillMaskBegin(mask, nullptr, 1);
    Polygon(mask, {{40, 60}, {420, 40}, {470, 260}, {300, 330}, {60, 280}});
    Polygon(mask, {{180, 120}, {300, 130}, {260, 220}, {170, 200}});
    FillMaskScan(mask);
    FillMaskPaint(mask, bm, 3);
    FillMaskBegin(mask, nullptr, 1);
    Polygon(mask, {{500, 60}, {700, 80}, {690, 250}, {520, 230}});
    FillMaskScan(mask);
    SelectFillPattern(bm, 1);
    SetFillPatternPhase(bm, 2);
    SetPatternMode(bm, 1);
    FillMaskPaint(mask, bm, 4);
    FillMaskBegin(mask, nullptr, 1);
    Polygon(mask, {{720, 40}, {990, 40}, {990, 300}, {720, 300}});
    FillMaskScan(mask);
    SelectFillPattern(bm, 3);
    SetFillPatternPhase(bm, 0);
    FillMaskPaint(mask, bm, 13);
    SetPatternMode(bm, 0);

    // Outline of the land, dashed lines of set 0, thick, wavy.
    SetColour(bm, 0);
    wkPolygon poly;
    ClearPolygon(&poly);
    for (auto [x, y] : {std::pair{40, 60}, {420, 40}, {470, 260}, {300, 330}, {60, 280}}) AddPolygonPoint(&poly, x, y);
    OutlinePolygon(bm, &poly);
    SelectFillPattern(bm, 0);
    for (int dash = 0; dash < 5; ++dash) {
        SetFillPatternPhase(bm, dash);
        SetPatternMode(bm, 1);
        MoveTo(bm, 40, 380 + dash * 12);
        LineTo(bm, 400, 380 + dash * 12);
    }
    SetFillPatternPhase(bm, 15);
    SetPatternMode(bm, 1);
    SetColour(bm, 9);
    MoveTo(bm, 40, 450);
    LineTo(bm, 400, 470);
    SetPatternMode(bm, 0);
    SetThickMode(bm, 1);
    SetPenWidth(bm, 3);
    SetColour(bm, 10);
    MoveTo(bm, 40, 500);
    LineTo(bm, 400, 540);
    SetThickMode(bm, 0);
    SetPenWidth(bm, 1);

    // Arcs: a full circle as two halves; clipped segments in a clip window.
    SetColour(bm, 5);
    MoveTo(bm, 480, 420);
    DrawArc(bm, 0, 0, 0.0, std::numbers::pi, 40);
    MoveTo(bm, 480, 420);
    DrawArc(bm, 0, 0, std::numbers::pi, 2 * std::numbers::pi, 40);
    SetClipRect(bm, 560, 360, 700, 480);
    SetColour(bm, 8);
    FillRect(bm, 540, 340, 200, 160);
    SetColour(bm, 15);
    for (int i = 0; i < 12; ++i) DrawSegment(bm, 1, 520 + i * 20, 330, 760 - i * 15, 500);
    SetClipRect(bm, 0, 0, 1023, 767);

    // Boundary fill of an outlined box, scan-line polygon, XOR rectangle.
    SetColour(bm, 11);
    MoveTo(bm, 760, 360);
    LineTo(bm, 860, 360);
    LineTo(bm, 860, 460);
    LineTo(bm, 760, 460);
    LineTo(bm, 760, 360);
    BoundaryFill(bm, 800, 400);
    ClearPolygon(&poly);
    for (auto [x, y] : {std::pair{880, 360}, {1000, 380}, {940, 470}}) AddPolygonPoint(&poly, x, y);
    SetColour(bm, 1);
    FillPolygon(bm, &poly);
    SetRasterOp(bm, 24);
    SetColour(bm, 15);
    FillRect(bm, 900, 390, 60, 40);
    SetRasterOp(bm, 0);

    // North arrow with its letter, y up.
    SetColour(bm, 0);
    MoveTo(bm, 512, 670);
    LineTo(bm, 512, 720);
    ClearPolygon(&poly);
    for (auto [x, y] : {std::pair{502, 710}, {522, 710}, {512, 730}}) AddPolygonPoint(&poly, x, y);
    FillPolygon(bm, &poly);
    SelectFont(bm, 4);
    SetPatternFill(bm, 1, 0);
    MoveTo(bm, 508, 736);
    DrawText(bm, "N");
    SetPatternFill(bm, 0, 0);

    // Every chart font (opaque: white ink on the glyph boxes' colour 0),
    // then angled, turned and scaled text, transparent.
    SetColour(bm, 15);
    int32_t y = 750;
    for (int slot = 0; slot < 9; ++slot) {
        y -= FontHeight(slot) + 2;
        SelectFont(bm, slot);
        MoveTo(bm, slot < 7 ? 40 : 240, slot < 7 ? y : y + 100);
        DrawText(bm, slot == 8 ? "Bay 12" : "Harbour 0.5 kn");
    }
    SetPatternFill(bm, 1, 0);
    SetColour(bm, 0);
    SelectFont(bm, 3);
    SetTextAngle(bm, 30);
    MoveTo(bm, 600, 560);
    DrawText(bm, "angled 30");
    SetTextAngle(bm, 180);
    MoveTo(bm, 900, 560);
    DrawText(bm, "111");
    SetTextAngle(bm, 0);
    SetTextDirection(bm, 3);
    MoveTo(bm, 960, 740);
    DrawText(bm, "down");
    SetTextDirection(bm, 2);
    MoveTo(bm, 990, 600);
    DrawText(bm, "up");
    SetTextDirection(bm, 0);
    SetTextScale(bm, 2, 2);
    SetColour(bm, 9);
    MoveTo(bm, 600, 620);
    DrawText(bm, "x2");
    SetTextScale(bm, 1, 1);
    SetPatternFill(bm, 0, 0);

    // Symbols on the sea, transparent background.
    InstallChartSymbols(bm);
    SetPatternFill(bm, 1, kWkSymbolTransparentKey);
    const int marks[] = {1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 77, 81, 141, 142, 143, 144, 145, 146, 147, 148,
                         149, 150, 151, 153, 156, 157, 158, 160, 165, 166, 167, 168, 170};
    int32_t x = 420;
    for (int image : marks) {
        MoveTo(bm, x, 300 - 28 + 1);
        if (x > 990) break;
        DrawSymbolBitmap(bm, 20, image);
        x += 34;
    }
    x = 40;
    for (int image = 0; image < 14; ++image, x += 22) {
        MoveTo(bm, x, 220 - 18);
        DrawSymbolBitmap(bm, 24, image);
    }
    for (int image = 0; image < 18; ++image, x += 31) {
        MoveTo(bm, x < 990 ? x : 990, 360);
        if (x >= 990) break;
        DrawSymbolBitmap(bm, 22, image);
    }
    x = 40;
    for (int image : {4, 9, 10, 11, 12, 77, 141, 142, 143, 147, 148, 149}) {
        MoveTo(bm, x, 20);
        DrawSymbolBitmap(bm, 27, image);
        x += 26;
    }
    SetPatternFill(bm, 0, 0);

    // A copied rectangle: the north arrow again at the lower right.
    CopyBitmapRect(bm, 480, 660, 64, 96, bm, 950, 10);
}

TEST(RasterGoldenCard, MatchesTheReviewedPicture)
{
    ASSERT_EQ(InitEngineFonts(0, 9), kWkSuccess);
    std::vector<std::unique_ptr<wkFont>> fonts;
    for (int i = 0; i < 9; ++i) {
        fonts.push_back(std::make_unique<wkFont>());
        InitChartFont(fonts.back().get(), i);
        RegisterFont(fonts.back().get(), i);
    }
    DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
    RasterPicture pic(1024, 768);
    auto mask = std::make_unique<swkFillMask>();
    std::vector<uint32_t> maskBits(FillMaskWords(1024, 768));
    FillMaskInit(mask.get(), 1024, 768, maskBits.data());
    DrawTestCard(pic, mask.get());
    const std::vector<uint8_t> px = pic.Pixels();

    // North up: the arrow's tip and the letter lie near the top rows.
    EXPECT_EQ(pic.At(512, 767 - 729), 0);
    std::string golden = UNITSIM_SOURCE_DIR;
    golden.append("/tests/charts/golden/raster_test_card.png");
    const std::string actual = PictureOutputPath("charts", "raster_test_card.actual.png");
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(WriteChartPng(golden, 1024, 768, px));
    } else {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> want;
        ASSERT_TRUE(ReadPng(golden, w, h, want)) << "no golden " << golden;
        ASSERT_EQ(w, 1024);
        ASSERT_EQ(h, 768);
        const std::string diff = FirstDifference(px, want, 1024);
        if (!diff.empty()) WriteChartPng(actual, 1024, 768, px);
        EXPECT_EQ(diff, "") << "drawn picture: " << actual;
    }
    ResetGlyphTables();
    ResetRasterTables();
}

}  // namespace
