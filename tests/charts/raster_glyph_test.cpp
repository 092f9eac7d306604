// Glyphs, fonts, bitmap images and the built-in artwork of the chart picture.
#include <gtest/gtest.h>

#include <cstring>

#include "charts/raster/data/chart_art_data.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "charts/support/raster_model.h"

namespace {

// The sizes follow from one another. A row holds half a byte per pixel, rounded up to a multiple
// of 4 bytes, and a glyph is one width byte plus its rows: 9 pixels need 5 bytes, padded to 8, and
// 15 rows make 1 + 15 * 8 = 121.
TEST(ChartFonts, RecordsHaveTheTabledMetrics)
{
    struct Case {
        int32_t (*init)(wkFont*);
        int32_t w, h, bytesPerGlyph, rowBytes, first, last, descent;
    } cases[] = {
        {InitChartFont6x9, 6, 9, 37, 4, 0, 255, 2},       {InitChartFont6x11, 6, 11, 45, 4, 0, 255, 2},
        {InitChartFont7x13, 7, 13, 53, 4, 0, 255, 3},     {InitChartFont9x15, 9, 15, 121, 8, 0, 255, 3},
        {InitChartFont11x18, 11, 18, 145, 8, 0, 255, 4},  {InitChartFont18x31, 18, 31, 373, 12, 0, 255, 7},
        {InitChartFont19x25, 19, 25, 301, 12, 32, 127, 5}, {InitChartFont25x38, 25, 38, 609, 16, 0, 255, 8},
        {InitChartFont36x45, 36, 45, 901, 20, 32, 127, 13},
    };
    for (const Case& c : cases) {
        wkFont f;
        // Stops at a failed setup, because the fields read below would then hold no metrics.
        ASSERT_EQ(c.init(&f), 0);
        EXPECT_EQ(f.maxWidth, c.w) << f.name;
        EXPECT_EQ(f.height, c.h) << f.name;
        EXPECT_EQ(f.bytesPerGlyph, c.bytesPerGlyph) << f.name;
        EXPECT_EQ(f.rowBytes, c.rowBytes) << f.name;
        EXPECT_EQ(f.first, c.first) << f.name;
        EXPECT_EQ(f.last, c.last) << f.name;
        EXPECT_EQ(f.descent, c.descent) << f.name;
        EXPECT_EQ(c.init(nullptr), 1);
    }
}

// Every glyph of every chart font: the fast painter paints exactly the
// glyph's width, the pen advances by it, and the general painter's ink lies
// within it; printable characters have ink.
TEST(ChartFonts, AdvanceEqualsDrawnWidth)
{
    for (int index = 0; index < kChartFontCount; ++index) {
        wkFont font;
        InitChartFont(&font, index);
        RegisterFont(&font, 40);
        for (int code = font.first; code <= font.last; ++code) {
            RasterPicture p(100, 60);
            SetColour(&p.bm, 7);
            // The whole picture gets a colour that is neither ink nor background, so a pixel still
            // at 7 was not painted.
            FillRows(&p.bm, 0, 0, 99, 59);
            SelectFont(&p.bm, 40);
            SetColour(&p.bm, 15);
            // The pen marks the lower left corner of the glyph. From here even the largest font,
            // 36 wide and 45 high, stays inside the picture, with columns up to 55 and rows from
            // 11.
            p.bm.penX = 20;
            p.bm.penRow = 55;
            const int32_t w = GlyphWidth(&font, static_cast<uint8_t>(code));
            ASSERT_EQ(DrawGlyphFast(&p.bm, static_cast<uint8_t>(code)), kWkSuccess) << font.name << " " << code;
            EXPECT_EQ(p.bm.penX, 20 + w) << font.name << " " << code;
            int ink = 0;
            for (int32_t r = 0; r < 60; ++r)
                for (int32_t x = 0; x < 100; ++x) {
                    const bool inBox = x >= 20 && x < 20 + w && r <= 55 && r > 55 - font.height;
                    if (inBox) {
                        // The painter is opaque, so blank pixels of the box must have been painted
                        // as well and not only the ink.
                        ASSERT_NE(p.At(x, r), 7) << font.name << " " << code << " leaves a box pixel";
                        ink += p.At(x, r) == 15;
                    } else {
                        ASSERT_EQ(p.At(x, r), 7) << font.name << " " << code << " paints outside its width";
                    }
                }
            // Codes 127 to 160 and 173 may be blank: in Latin-1 they are controls, the no-break
            // space and the soft hyphen. They must still draw and advance like the others.
            const bool printable = (code > 32 && code < 127) || (code > 160 && code <= 255 && code != 173);
            if (printable) {
                EXPECT_GT(ink, 0) << font.name << " " << code;
            }
        }
        // The font was registered by address and belongs to this turn of the loop, so the tables
        // are emptied before it goes.
        ResetGlyphTables();
    }
}

TEST(ChartFonts, CodesOutsideTheFontDrawNothing)
{
    wkFont font;
    InitChartFont19x25(&font);
    RegisterFont(&font, 6);
    for (const bool fast : {true, false}) {
        // The font holds codes 32 to 127. 31 and 128 are its direct neighbours and catch a limit
        // that is off by one.
        for (const uint8_t code : {uint8_t{10}, uint8_t{31}, uint8_t{128}, uint8_t{200}, uint8_t{255}}) {
            RasterPicture p(60, 40);
            SelectFont(&p.bm, 6);
            // The horizontal scale of 2 gives the general painter a case of its own beside the
            // unscaled one of the fast painter.
            SetTextScale(&p.bm, fast ? 1 : 2, 1);
            p.bm.penX = 5;
            p.bm.penRow = 35;
            EXPECT_EQ(fast ? DrawGlyphFast(&p.bm, code) : DrawGlyph(&p.bm, code), kWkRasterClipped) << int(code);
            EXPECT_EQ(p.bm.penX, 5);
            EXPECT_EQ(p.Pixels(), std::vector<uint8_t>(60 * 40, 0)) << int(code);
        }
    }
    ResetGlyphTables();
}

// A hand-made font of one glyph 3 wide and 2 high: ink at column 0 of the
// bottom row and column 2 of the top row.
struct TinyFont {
    // Four bytes for the glyph's offset, one for its width, and two rows of four bytes each.
    uint8_t table[4 + 1 + 2 * 4] = {};
    wkFont font;
    TinyFont()
    {
        table[0] = 4;  // offset of the glyph
        table[4] = 3;  // width
        table[5] = 0x0F;         // bottom row, column 0
        table[5 + 4 + 1] = 0x0F; // top row, column 2 (byte 1, low nibble)
        // The font points into this very object, so a TinyFont must not be copied or moved and has
        // to outlive the drawing done with it.
        font.glyphTable = table;
        font.maxWidth = 3;
        font.height = 2;
        font.first = font.last = 'A';
        RegisterFont(&font, 49);
    }
};

// In direction 0 the columns run right and the rows up. Direction 1 keeps the glyph upright but
// moves the pen down by its height, 10 to 12. In direction 2 the columns run up and in direction 3
// down, and the pen follows by the width of 3. A horizontal scale of 2 doubles that to 16.
TEST(Glyphs, Directions)
{
    TinyFont tiny;
    struct Case {
        int direction, xs, ys;
        std::vector<std::pair<int32_t, int32_t>> ink;
        int32_t penX, penRow;
    } cases[] = {
        {0, 1, 1, {{10, 10}, {12, 9}}, 13, 10},
        {1, 1, 1, {{10, 10}, {12, 9}}, 10, 12},
        {2, 1, 1, {{10, 10}, {9, 8}}, 10, 7},
        {3, 1, 1, {{10, 10}, {11, 12}}, 10, 13},
        {0, 2, 1, {{10, 10}, {11, 10}, {14, 9}, {15, 9}}, 16, 10},
        {0, 1, 2, {{10, 10}, {10, 9}, {12, 8}, {12, 7}}, 13, 10},
    };
    for (const Case& c : cases) {
        RasterPicture p(30, 30);
        SetColour(&p.bm, 7);
        FillRows(&p.bm, 0, 0, 29, 29);
        SelectFont(&p.bm, 49);
        SetColour(&p.bm, 12);
        SetTextDirection(&p.bm, c.direction);
        SetTextScale(&p.bm, c.xs, c.ys);
        SetPatternFill(&p.bm, 1, 0);  // transparent: only ink shows
        p.bm.penX = 10;
        p.bm.penRow = 10;
        EXPECT_EQ(DrawGlyph(&p.bm, 'A'), kWkSuccess);
        std::vector<std::pair<int32_t, int32_t>> got;
        // Going through x first and then the rows yields the pixels in the order of sorted pairs,
        // so only the expected list needs sorting.
        for (int32_t x = 0; x < 30; ++x)
            for (int32_t r = 0; r < 30; ++r)
                if (p.At(x, r) != 7) got.emplace_back(x, r);
        auto want = c.ink;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "direction " << c.direction << " scale " << c.xs << "x" << c.ys;
        EXPECT_EQ(p.bm.penX, c.penX) << "direction " << c.direction;
        EXPECT_EQ(p.bm.penRow, c.penRow) << "direction " << c.direction;
        for (auto [x, r] : c.ink) EXPECT_EQ(p.At(x, r), 12);
    }
    ResetGlyphTables();
}

TEST(Glyphs, OpaqueTransparentAndClipped)
{
    TinyFont tiny;
    RasterPicture p(20, 20);
    SetColour(&p.bm, 7);
    FillRows(&p.bm, 0, 0, 19, 19);
    SelectFont(&p.bm, 49);
    SetColour(&p.bm, 0);
    SetPatternFill(&p.bm, 1, 0);
    p.bm.penX = 2, p.bm.penRow = 5;
    DrawGlyph(&p.bm, 'A');
    EXPECT_EQ(p.At(2, 5), 0) << "ink in colour 0 is drawn in transparent mode";
    EXPECT_EQ(p.At(3, 5), 7) << "zero nibbles leave the picture alone";
    SetPatternFill(&p.bm, 0, 0);
    SetColour(&p.bm, 9);
    // Only penX is set: drawing in direction 0 has left the row at 5.
    p.bm.penX = 8;
    DrawGlyph(&p.bm, 'A');
    EXPECT_EQ(p.At(9, 5), 0) << "opaque: the background paints colour 0";
    EXPECT_EQ(p.bm.colour, 9);
    // Overlapping the clip edge: the general painter draws a part, the fast
    // one nothing and keeps the pen.
    p.bm.penX = 18;
    // Of the columns 18 to 20 the last is outside the picture. The result reports the clipping,
    // yet the visible part is drawn and the pen moves by the full width.
    EXPECT_EQ(DrawGlyph(&p.bm, 'A'), kWkRasterClipped);
    EXPECT_EQ(p.At(18, 5), 9);
    EXPECT_EQ(p.bm.penX, 21);
    p.bm.penX = 18, p.bm.penRow = 12;
    EXPECT_EQ(DrawGlyphFast(&p.bm, 'A'), kWkRasterClipped);
    EXPECT_EQ(p.At(18, 12), 7);
    EXPECT_EQ(p.bm.penX, 18);
    ResetGlyphTables();
}

// The pen goes along the angle until it has covered the cell's full width or full height,
// whichever comes first. At 30 degrees the width decides, and 6 * tan 30 = 3.46 gives 3. At 80
// degrees the height decides, and 9 / tan 80 = 1.59 gives 2.
TEST(Glyphs, AdvanceAtAngle)
{
    struct Case {
        int32_t angle, w, h;
        int32_t dx, dy;
    } cases[] = {
        {0, 6, 9, 6, 0},     {30, 6, 9, 6, 3},    {45, 10, 10, 10, 10}, {80, 6, 9, 2, 9},  {90, 6, 9, 0, 9},
        {100, 6, 9, -2, 9},  {135, 10, 10, -10, 10}, {180, 6, 9, -6, 0}, {200, 6, 9, -6, -2}, {270, 6, 9, 0, -9},
        {300, 6, 9, 5, -9},  {350, 6, 9, 6, -1},
    };
    for (const Case& c : cases) {
        // The start value of 99 occurs in no case, so an output left unwritten cannot pass for a
        // 0.
        int32_t dx = 99, dy = 99;
        GlyphAdvanceAtAngle(c.angle, c.w, c.h, 1, 1, &dx, &dy);
        EXPECT_EQ(dx, c.dx) << c.angle;
        EXPECT_EQ(dy, c.dy) << c.angle;
    }
}

TEST(Glyphs, TextAtAngleReadsLeftToRight)
{
    wkFont font;
    InitChartFont9x15(&font);
    RegisterFont(&font, 3);
    // Equal widths, and narrow letters between wide ones (whose opaque boxes
    // must not cover them).
    for (const char* text : {"123", "Shingle bank", "il1Wil", "Caution: ferry traffic"}) {
        SCOPED_TRACE(text);
        RasterPicture forward(240, 40), turned(240, 40);
        for (RasterPicture* p : {&forward, &turned}) SelectFont(&p->bm, 3);
        MoveTo(&forward.bm, 10, 10);
        EXPECT_EQ(DrawText(&forward.bm, text), kWkSuccess);
        const int32_t end = forward.bm.penX;
        // At 180 degrees the pen walks left and the characters come last
        // first: the string ends at the anchor and reads the same.
        SetTextAngle(&turned.bm, 180);
        MoveTo(&turned.bm, end, 10);
        // The pen marks a glyph's left side even when the text runs left, so the last character
        // must start one own width before the end. With three characters of width 9 the text from
        // 10 ends at 37, and the turned pen starts at 28 and stops at 1.
        const int32_t last = GlyphWidth(&font, static_cast<uint8_t>(text[std::strlen(text) - 1]));
        // This replaces only the x that MoveTo has set; the row from MoveTo is kept, which puts
        // both texts on the same line.
        turned.bm.penX = end - last;
        const int32_t anchorRow = turned.bm.penRow;
        EXPECT_EQ(DrawText(&turned.bm, text), kWkSuccess);
        EXPECT_EQ(turned.Pixels(), forward.Pixels());
        // The pen has walked the whole text's width to the left.
        EXPECT_EQ(turned.bm.penX, end - last - (end - 10));
        EXPECT_EQ(turned.bm.penRow, anchorRow);
    }
    ResetGlyphTables();
}

TEST(Images, DirectionsRepeatsAndKey)
{
    // Each pixel is half a byte, the left one in the upper half. The four values differ, so any
    // swap of rows or columns shows.
    static const uint8_t image[2] = {0x12, 0x34};  // bottom row 1 2, top row 3 4
    struct Case {
        int direction;
        std::vector<std::tuple<int32_t, int32_t, int>> px;
    } cases[] = {
        {0, {{10, 10, 1}, {11, 10, 2}, {10, 9, 3}, {11, 9, 4}}},
        {1, {{10, 10, 1}, {10, 11, 2}, {11, 10, 3}, {11, 11, 4}}},
        {2, {{10, 10, 1}, {9, 10, 2}, {10, 11, 3}, {9, 11, 4}}},
        {3, {{10, 10, 1}, {10, 9, 2}, {9, 10, 3}, {9, 9, 4}}},
    };
    // The directions are quarter turns clockwise about the pen: columns run right, down, left and
    // up, and rows run up, right, down and left.
    for (const Case& c : cases) {
        RasterPicture p(20, 20);
        ASSERT_EQ(RegisterBitmapSet(&p.bm, 5, image, 2, 2, 2, 1), kWkSuccess);
        SetBitmapDirection(&p.bm, c.direction);
        p.bm.penX = 10, p.bm.penRow = 10;
        SetColour(&p.bm, 13);
        EXPECT_EQ(DrawBitmapImage(&p.bm, 0), kWkSuccess);
        int set = 0;
        for (uint8_t v : p.Pixels()) set += v != 0;
        // No pixel of the image is 0, so a count of four shows that nothing was painted beside the
        // expected places.
        EXPECT_EQ(set, 4) << "direction " << c.direction;
        for (auto [x, r, v] : c.px) EXPECT_EQ(p.At(x, r), v) << "direction " << c.direction << " at " << x << "," << r;
        // Unlike a glyph, an image leaves the pen where it was, and its pixels bring their own
        // colours without changing the current one.
        EXPECT_EQ(p.bm.penX, 10);
        EXPECT_EQ(p.bm.colour, 13);
    }
    RasterPicture p(20, 20);
    RegisterBitmapSet(&p.bm, 5, image, 2, 2, 2, 1);
    SetColour(&p.bm, 7);
    FillRows(&p.bm, 0, 0, 19, 19);
    SetPatternFill(&p.bm, 1, 2);
    // Each image pixel becomes two columns wide: value 1 covers 10 and 11, and value 2, the key,
    // would cover 12 and 13. The rows are not doubled.
    SetBitmapRepeat(&p.bm, 2, 1);
    p.bm.penX = 10, p.bm.penRow = 10;
    DrawBitmapImage(&p.bm, 0);
    EXPECT_EQ(p.At(10, 10), 1);
    EXPECT_EQ(p.At(11, 10), 1);
    EXPECT_EQ(p.At(12, 10), 7) << "the key colour is left out";
    EXPECT_EQ(p.At(12, 9), 4);
    EXPECT_EQ(p.At(13, 9), 4);
    EXPECT_EQ(DrawBitmapImage(&p.bm, 1), kWkRasterClipped) << "an image the set does not hold";
    ResetGlyphTables();
}

TEST(ChartArt, EngineFontsPatternsAndSymbols)
{
    // An unsupported character set is refused with its own code before the valid call is tried.
    EXPECT_EQ(InitEngineFonts(2, 9), kWkFontCharacterSet);
    ASSERT_EQ(InitEngineFonts(0, 9), kWkSuccess);
    EXPECT_EQ(FontHeight(9), 9);
    EXPECT_EQ(FontHeight(10), 11);
    EXPECT_EQ(FontHeight(11), 15);
    EXPECT_EQ(FontMaxWidth(11), 9);
    // The three fonts take the slots 9, 10 and 11 from the given base; a slot without a font
    // reports height 0.
    EXPECT_EQ(FontHeight(12), 0);
    struct Pattern {
        int set, w, h, bytes, atLeast;
    } patterns[] = {{1, 16, 16, 32, 6}, {2, 16, 20, 40, 1}, {3, 105, 105, 1470, 12}};
    // Pattern rows hold one bit per pixel in whole bytes: 105 columns need 14 bytes, and 105 rows
    // make 1470. The number of patterns is only a lower limit.
    for (const Pattern& p : patterns) {
        const wkFillPatternSet& s = FillPatternSetAt(p.set);
        EXPECT_EQ(s.width, p.w);
        EXPECT_EQ(s.height, p.h);
        EXPECT_EQ(s.bytesPerPattern, p.bytes);
        EXPECT_GE(s.patternCount, p.atLeast);
    }
    RasterPicture pic(64, 64);
    ASSERT_EQ(InstallChartSymbols(&pic.bm), kWkSuccess);
    struct Set {
        int set, columns, rows, bytes, needImage;
    } sets[] = {{20, 32, 28, 448, 170}, {22, 29, 33, 528, 17}, {23, 14, 12, 96, 0}, {24, 18, 18, 216, 13},
                {25, 28, 21, 336, 0},   {26, 30, 29, 464, 0},  {27, 24, 15, 180, 147}, {0, 3, 3, 6, 0}};
    // Rows hold half a byte per pixel. In the sets from 20 on they are padded to 4 bytes, so 29
    // columns take 16 bytes and 33 rows make 528. Set 0 uses 2 bytes for its 3 columns.
    for (const Set& s : sets) {
        const wkBitmapSet& b = BitmapSetAt(s.set);
        EXPECT_EQ(b.columns, s.columns) << s.set;
        EXPECT_EQ(b.rows, s.rows) << s.set;
        EXPECT_EQ(b.bytesPerImage, s.bytes) << s.set;
        // Images are numbered from 0, so having image 170 takes at least 171 of them.
        EXPECT_GT(b.imageCount, s.needImage) << s.set;
    }
    struct Anchor {
        int set, image, ax, ay;
    } anchors[] = {{20, 4, 5, 11}, {27, 4, 5, 2},  {22, 17, 4, 28}, {24, 1, 2, 16}, {24, 4, 2, 16},
                   {24, 5, 4, 13}, {24, 8, 4, 13}, {24, 9, 8, 12},  {24, 10, 5, 13}, {24, 13, 5, 13},
                   {24, 0, 5, 11}};
    for (const Anchor& a : anchors) {
        // The start values are negative, so an anchor that was reported but not written is
        // noticed.
        int32_t ax = -1, ay = -1;
        EXPECT_TRUE(SymbolAnchor(a.set, a.image, &ax, &ay));
        EXPECT_EQ(ax, a.ax) << a.set << "/" << a.image;
        EXPECT_EQ(ay, a.ay) << a.set << "/" << a.image;
    }
    // A set without anchors answers false, and the outputs may then be null.
    EXPECT_FALSE(SymbolAnchor(23, 0, nullptr, nullptr));
    // Buoy colours: the red can buoy has red, the green conical one green.
    struct Colour {
        int image, colour;
    } colours[] = {{142, 9}, {143, 10}, {144, 11}};
    for (const Colour& c : colours) {
        RasterPicture q(64, 64);
        InstallChartSymbols(&q.bm);
        SetPatternFill(&q.bm, 1, kWkSymbolTransparentKey);
        // The image of 32 x 28 covers columns 10 to 41 and rows 23 to 50, so the pixel (10, 30)
        // tested below lies inside its box and must have been left out as the key colour.
        q.bm.penX = 10, q.bm.penRow = 50;
        EXPECT_EQ(DrawSymbolBitmap(&q.bm, 20, c.image), kWkSuccess);
        int hits = 0;
        for (uint8_t v : q.Pixels()) hits += v == c.colour;
        EXPECT_GT(hits, 20) << c.image;
        EXPECT_EQ(q.At(10, 30), 0) << "transparent background";
    }
    RasterPicture dot(8, 8);
    InstallChartSymbols(&dot.bm);
    // The 3 x 3 image covers columns 2 to 4 and rows 2 to 4, with (3, 3) as its centre.
    dot.bm.penX = 2, dot.bm.penRow = 4;
    DrawSymbolBitmap(&dot.bm, 0, 0);
    EXPECT_EQ(dot.At(3, 3), 12) << "the dot of set 0";
    // Fonts and symbols are kept apart from the fill patterns, and this test has loaded both, so
    // both resets are needed.
    ResetGlyphTables();
    ResetRasterTables();
}

}  // namespace
