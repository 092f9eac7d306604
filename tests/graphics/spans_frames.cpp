// Pixel primitives and framed boxes: spans, shading, blending, fills and
// the frame styles' sizes and registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::kBackdrop;
using gfxtest::tTestSurface;

namespace {

TEST(Spans, ClippedSpanOnARowOutsideTheClipDrawsNothing)
{
    tTestSurface s(40, 30);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    // All four clip bounds are inclusive, so row 9 and column 31 miss the clip by exactly one.
    c.SetClipRect({5, 10, 30, 20});
    c.DrawHLineClipped(8, 9, 25);      // the row above the clip, columns inside
    c.DrawVLineClipped(31, 12, 15);    // the column right of the clip
    EXPECT_EQ(s.Changed(), 0);
    c.DrawHLineClipped(35, 12, 0);     // ends out of order, cut to 5..30
    EXPECT_EQ(s.Count(1), 26);
    EXPECT_EQ(s.At(5, 12), 1);
    EXPECT_EQ(s.At(30, 12), 1);
}

TEST(Spans, UnclippedSpansWithTheEndBeforeTheStartDrawNothing)
{
    tTestSurface s(20, 20);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    // In each call the end is one less than the start, the nearest miss. Unlike the clipped spans,
    // these do not swap their ends.
    c.DrawHLine(10, 5, 9);
    c.DrawVLine(5, 10, 9);
    c.DrawSplitSpan(10, 5, 12, 9);
    EXPECT_EQ(s.Changed(), 0);
    // Both ends are painted, so 3 to 7 gives 5 pixels. It also shows that the pen does draw here,
    // so the empty result above comes from the order of the ends.
    c.DrawHLine(3, 5, 7);
    EXPECT_EQ(s.Count(1), 5);
}

TEST(Spans, SplitSpanPaintsRegister0ThenRegister5)
{
    tTestSurface s(20, 4);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetColor(kColorBackground, 2);
    // The third argument is the first column of the second colour, not the last of the first.
    c.DrawSplitSpan(3, 1, 7, 12);
    EXPECT_EQ(s.Count(1), 4);    // 3..6
    EXPECT_EQ(s.Count(2), 6);    // 7..12
    EXPECT_EQ(s.At(6, 1), 1);
    EXPECT_EQ(s.At(7, 1), 2);
}

TEST(Spans, ShadingTwiceDarkensNoFurther)
{
    tResourceManager rm;
    rm.ApplyDisplaySettings(5, 16, 40, 0);
    // The surface has to share rm, because a private manager would not have the settings applied
    // above.
    tTestSurface s(30, 20, &rm);
    for (int x = 0; x < 30; ++x) {
        // The values run up to 29 * 8 + 19 = 251 without wrapping, and 20 rows cover each step of
        // 8, so every shade input from 0 to 251 occurs.
        for (int y = 0; y < 20; ++y) s.Set(x, y, static_cast<uint8_t>(x * 8 + y));
    }
    tGraphicsContext& c = s.Context();
    c.FillRect(0, 0, 29, 19, 0, 1);
    const std::vector<uint8_t> once = s.Snapshot();
    for (uint8_t v : once) EXPECT_TRUE(v >= 40 && v <= 167) << int(v);   // every pixel is a shaded copy
    c.FillRect(0, 0, 29, 19, 0, 1);
    // The first pass's results were the inputs of the second, so equality means that shading maps
    // each of them to itself.
    EXPECT_EQ(s.Snapshot(), once);
    // Colour 9 lies outside 40..167, so a span that painted its colour instead of shading would
    // change the snapshot.
    c.DrawHLineShaded(0, 3, 29, 9, 1);
    EXPECT_EQ(s.Snapshot(), once);
}

TEST(Spans, ShadedSpanWithoutShadePaintsItsColourAndLeavesRegister0)
{
    tTestSurface s(10, 3);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.DrawHLineShaded(2, 1, 5, 9, 0);
    EXPECT_EQ(s.Count(9), 4);
    EXPECT_EQ(c.Color(kColorPen), 1);
}

TEST(Spans, BlendWeights)
{
    struct tCase {
        uint8_t pixel, colour;
        int weight;
        uint8_t expected;
    };
    // The low 5 bits and the high 3 bits are blended as separate fields: 0x5A is 64 + 26 and 0xC3
    // is 192 + 3, so half way gives 128 + 14 = 0x8E.
    const tCase cases[] = {
        {0x5A, 0xC3, 128, 0x5A},   // 128 keeps the old pixel
        {0x5A, 0xC3, 0, 0xC3},     // 0 gives the colour
        // Half way: low fields (26 + 3) / 2 = 14, high fields (64 + 192) / 2 = 128.
        {0x5A, 0xC3, 64, 0x8E},
    };
    for (const tCase& k : cases) {
        tTestSurface s(3, 5);
        s.Fill(k.pixel);
        s.Context().BlendVLine(1, 0, 4, k.colour, k.weight);
        SCOPED_TRACE(k.weight);
        for (int y = 0; y < 5; ++y) EXPECT_EQ(s.At(1, y), k.expected);
        EXPECT_EQ(s.At(0, 2), k.pixel);
    }
}

TEST(Spans, FillRectCutsToTheSurfaceNotTheClip)
{
    tTestSurface s(20, 10);
    tGraphicsContext& c = s.Context();
    // This clip holds only 4 pixels, so a fill that obeyed it could not reach the 20 * 10 = 200
    // counted below.
    c.SetClipRect({5, 5, 6, 6});
    c.FillRect(-5, -5, 30, 30, 3, 0);
    EXPECT_EQ(s.Count(3), 200);
    c.SetColor(kColorPen, 1);
    c.FillRect(2, 2, 4, 3, 4, 0);
    EXPECT_EQ(s.Count(4), 6);
    EXPECT_EQ(c.Color(kColorPen), 1);
}

// Filled rectangles of every width from one pixel to past two 16-byte
// groups, inside the surface and cut by each of its edges, change exactly
// their pixels (compared with a pixel-by-pixel fill of the same rectangle).
TEST(Spans, FillRectOfEveryWidthChangesExactlyItsPixels)
{
    constexpr int32_t kWidth = 50;
    constexpr int32_t kHeight = 12;
    struct tPlace {
        const char* name;
        int32_t x;
        int32_t y;
    };
    tTestSurface s(kWidth, kHeight);
    tGraphicsContext& c = s.Context();
    for (int32_t w = 1; w <= 40; ++w) {
        for (const int32_t h : {1, 3, 7}) {
            // The side places move with the width: at w = 40 the left one spans -20..19 and the
            // right one 29..68, while at w = 1 they sit uncut on columns 0 and 49. With h = 1 the
            // top one lies wholly on row -1, so no pixel may change.
            const tPlace places[] = {{"inside", 3, 2},         {"odd offset", 7, 3},
                                     {"left edge", -w / 2, 1}, {"right edge", kWidth - w / 2 - 1, 4},
                                     {"top edge", 5, -1},      {"bottom edge", 6, kHeight - 2}};
            for (const tPlace& at : places) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " " + at.name);
                s.Fill(kBackdrop);
                std::vector<uint8_t> expected = s.Snapshot();
                for (int32_t y = std::max(at.y, 0); y < std::min(at.y + h, kHeight); ++y) {
                    for (int32_t x = std::max(at.x, 0); x < std::min(at.x + w, kWidth); ++x) {
                        expected[static_cast<size_t>(y * kWidth + x)] = 9;
                    }
                }
                // FillRect takes inclusive corners while the loops above stop before their end,
                // hence the - 1 on both.
                c.FillRect(at.x, at.y, at.x + w - 1, at.y + h - 1, 9, 0);
                ASSERT_TRUE(s.Snapshot() == expected);
                // The snapshot holds only the surface's own pixels, so a write before the first or
                // after the last of them shows only here.
                ASSERT_TRUE(s.GuardsIntact());
            }
        }
    }
}

TEST(Spans, LineColoursTakeOneBytePerPixelInOrder)
{
    tTestSurface s(20, 20);
    const uint8_t colours[6] = {1, 2, 3, 4, 5, 6};
    // The line runs leftwards with both ends included: the first colour goes to column 15 and the
    // sixth to column 10.
    s.Context().DrawLineColours(15, 2, 10, 2, colours);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.At(15 - i, 2), colours[i]);
}

// Box sizes where each style's minimum is and is not met.
TEST(Frames, StylesBelowTheirMinimumHeightDrawNothing)
{
    struct tCase {
        int style;
        int tooLow;    // a height that draws nothing
    };
    const tCase cases[] = {{4, 3}, {5, 3}, {8, 3}, {12, 3}, {15, 1}, {18, 1}, {22, 3}, {23, 1}, {24, 9}, {25, 3}};
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.style);
        tTestSurface s(40, 40);
        tGraphicsContext& c = s.Context();
        for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 1 + i);
        // Corners are inclusive, so this box is tooLow rows high and the next one row higher. For
        // style 24, rows 5..13 make 9 and draw nothing, while 5..14 make 10 and draw. The surface
        // needs no refill between the two, as the first call must leave it unchanged.
        c.DrawFrame(5, 5, 30, 5 + k.tooLow - 1, k.style, 0);
        EXPECT_EQ(s.Changed(), 0);
        c.DrawFrame(5, 5, 30, 5 + k.tooLow, k.style, 0);
        EXPECT_GT(s.Changed(), 0);
    }
    // Columns 5..7 are 3 wide but rows 5..20 are 16 high, so only the width can stop this box.
    tTestSurface s(40, 40);
    s.Context().SetColor(kColorBevelInnerDark, 1);
    s.Context().DrawFrame(5, 5, 7, 20, 23, 0);   // style 23 also needs width 4
    EXPECT_EQ(s.Changed(), 0);
}

TEST(Frames, OutlineOfTwoRowsDrawsOnlyTopAndBottom)
{
    tTestSurface s(20, 10);
    s.Context().SetColor(kColorPen, 1);
    s.Context().DrawFrame(2, 3, 9, 4, 14, 0);
    EXPECT_EQ(s.Count(1), 16);
    s.Fill(kBackdrop);
    s.Context().DrawFrame(2, 3, 9, 7, 14, 0);
    // Two full rows of 8, plus both sides on the 3 rows between them, make 22.
    EXPECT_EQ(s.Count(1), 2 * 8 + 2 * 3);
}

TEST(Frames, RegistersAreLeftAsTheyWere)
{
    tTestSurface s(40, 40);
    tGraphicsContext& c = s.Context();
    for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 1 + i);
    // The registers are not set again between styles, so a value that one style leaves behind can
    // carry on to the check at the end.
    for (int style = 0; style < 27; ++style) c.DrawFrame(2, 2, 30, 30, style, 0);
    for (int i = 0; i < kColorRegisterCount; ++i) EXPECT_EQ(c.Color(i), 1 + i);
}

// Which register fills the interior and how far in, per style.
TEST(Frames, InteriorFillOfEachStyle)
{
    struct tCase {
        int style;
        int inset;
        int reg;
    };
    // Styles 27 and -3 lie outside the 0..26 that other tests loop over, and expect the same as
    // style 0: the whole box in register 5.
    const tCase cases[] = {{0, 0, 5},  {2, 0, 11},  {3, 0, 13},  {4, 2, 5},  {6, 2, 11}, {7, 2, 13}, {8, 2, 5},
                           {9, 2, 11}, {10, 2, 13}, {15, 1, 5},  {16, 1, 11}, {17, 1, 13}, {18, 1, 5}, {19, 1, 11},
                           {20, 1, 13}, {21, 1, 5}, {24, 5, 5}, {25, 2, 5}, {27, 0, 5}, {-3, 0, 5}};
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.style);
        tTestSurface s(40, 40);
        tGraphicsContext& c = s.Context();
        for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 1 + i);
        c.DrawFrame(4, 6, 33, 29, k.style, 0);
        const int w = 30 - 2 * k.inset;
        const int h = 24 - 2 * k.inset;
        // The count is exact, so it also fails if a border uses the fill's register. The box is 30
        // by 24, and style 4 with inset 2 leaves 26 * 20 = 520. The two corners checked next fix
        // where those pixels lie, which a count cannot.
        EXPECT_EQ(s.Count(static_cast<uint8_t>(1 + k.reg)), w * h);
        EXPECT_EQ(s.At(4 + k.inset, 6 + k.inset), 1 + k.reg);
        EXPECT_EQ(s.At(33 - k.inset, 29 - k.inset), 1 + k.reg);
        EXPECT_EQ(s.ChangedOutside(4, 6, 33, 29), 0);
    }
}

TEST(Frames, BevelsTakeTheirRegistersOnTheRightSides)
{
    tTestSurface s(20, 20);
    tGraphicsContext& c = s.Context();
    for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 1 + i);
    c.DrawFrame(2, 2, 12, 12, 4, 0);   // raised: outer 9 top/left, 6 bottom/right; inner 7 and 8
    // The samples keep 3 pixels away from the box corners, clear of the places where two sides
    // meet.
    EXPECT_EQ(s.At(5, 2), 1 + 9);
    EXPECT_EQ(s.At(2, 5), 1 + 9);
    EXPECT_EQ(s.At(5, 3), 1 + 7);
    EXPECT_EQ(s.At(12, 5), 1 + 6);
    EXPECT_EQ(s.At(5, 12), 1 + 6);
    EXPECT_EQ(s.At(11, 5), 1 + 8);
    // This goes over the raised box without a refill. Each place sampled below expects a different
    // register than before, so a side left unpainted fails.
    c.DrawFrame(2, 2, 12, 12, 8, 0);   // sunken: the same places, other registers
    EXPECT_EQ(s.At(5, 2), 1 + 8);
    EXPECT_EQ(s.At(5, 3), 1 + 6);
    EXPECT_EQ(s.At(12, 5), 1 + 9);
    EXPECT_EQ(s.At(11, 5), 1 + 7);
}

TEST(Frames, PatternTileStartsAtTheBoxCorner)
{
    tResourceManager rm;
    ASSERT_EQ(rm.BitmapSetReserve(0, 1, 0), 0);
    tPaletteBitmap p(PackSize(3, 2));
    const uint8_t px[6] = {1, 2, 3, 4, 5, 255};
    std::copy(px, px + 6, p.pixels.Get());
    ASSERT_EQ(rm.BitmapSetStore(0, 0, p, 0), 0);
    // rm is declared before the surface and so outlives it, which matters because the surface
    // keeps a plain pointer to it.
    tTestSurface s(20, 20, &rm);
    tGraphicsContext& c = s.Context();
    c.DrawFrame(2, 2, 10, 10, 13, 0);   // no pattern set: nothing
    EXPECT_EQ(s.Changed(), 0);
    c.SetBitmapSet(0);
    c.SetFillPattern(0);
    // The tile is 3 by 2. Counted from the surface's origin, column 5 would show tile column 5 % 3
    // = 2, value 3; counted from the box corner it shows 1. The tile repeats at column 8 and row
    // 6.
    c.DrawFrame(5, 4, 11, 8, 13, 0);
    EXPECT_EQ(s.At(5, 4), 1);
    EXPECT_EQ(s.At(8, 4), 1);
    EXPECT_EQ(s.At(6, 5), 5);
    EXPECT_EQ(s.At(7, 5), 255);   // opaque: 255 is copied as it is
    EXPECT_EQ(s.At(5, 6), 1);
    EXPECT_EQ(s.ChangedOutside(5, 4, 11, 8), 0);
}

TEST(Frames, GrooveBarLayout)
{
    tTestSurface s(30, 30);
    tGraphicsContext& c = s.Context();
    for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 1 + i);
    c.DrawFrame(2, 2, 21, 11, 22, 0);   // height 10: m = 2 + 3 = 5
    EXPECT_EQ(s.At(2, 2), kBackdrop);   // the corners of the top row stay
    EXPECT_EQ(s.At(3, 2), 1 + 8);
    EXPECT_EQ(s.At(2, 5), 1 + 8);
    // Rows 6 and 7 are m + 1 and m + 2, where the look changes: the left side goes from register 8
    // to 7, the inside from 6 to 9.
    EXPECT_EQ(s.At(2, 6), 1 + 8);
    EXPECT_EQ(s.At(5, 6), 1 + 6);
    EXPECT_EQ(s.At(5, 7), 1 + 9);
    EXPECT_EQ(s.At(2, 7), 1 + 7);
    EXPECT_EQ(s.At(5, 9), 1 + 7);
    EXPECT_EQ(s.At(5, 11), 1 + 7);
    EXPECT_EQ(s.At(21, 11), kBackdrop);
}

TEST(Frames, ABoxReachingPastTheSurfaceEdgeStaysInside)
{
    tTestSurface s(30, 20);
    tGraphicsContext& c = s.Context();
    for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 1 + i);
    // Only columns 20..29 and rows 12..19 exist. An uncut corner at (45, 30) would be byte 30 * 30
    // + 45 = 945, 345 bytes into the guard after the 600 pixels, so the guard check catches it. A
    // span running on into the next row shows as a change outside the box.
    for (int style = 0; style < 27; ++style) c.DrawFrame(20, 12, 45, 30, style, 0);
    EXPECT_TRUE(s.GuardsIntact());
    EXPECT_EQ(s.ChangedOutside(20, 12, 29, 19), 0);
}

}  // namespace
