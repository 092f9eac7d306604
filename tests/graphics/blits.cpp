// Bitmaps and blits: transparency codes, icons by index and id with hot
// spot and halo, clipping of blits, torus copies, copies of windows of
// other surfaces, scrolling and rescaling in place.
#include <gtest/gtest.h>

#include <random>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::kBackdrop;
using gfxtest::tTestSurface;

namespace {

// Fills the pixels row by row with no gap between rows, so pixel (x, y) is at y * w + x. The
// callback gets image coordinates, not surface ones.
tPaletteBitmap Bitmap(int w, int h, const std::function<uint8_t(int, int)>& pixel)
{
    tPaletteBitmap b(PackSize(w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) b.pixels[y * w + x] = pixel(x, y);
    }
    return b;
}

tBitmapSlot Slot(int w, int h, const std::function<uint8_t(int, int)>& pixel)
{
    tBitmapSlot b;
    b.SetSize(PackSize(w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) b.Data()[y * w + x] = pixel(x, y);
    }
    return b;
}

// Bitmap set 0: item 0 a 5 x 4 block of colour 1 (hot spot 2, 1), item 1
// empty, item 2 a 3 x 3 plus of colour 4; icon id 10000 -> item 2, 10001
// unmapped.
struct tIcons {
    tResourceManager rm;
    tIcons()
    {
        // The set must be reserved before anything is stored in it. Three items and two icon ids
        // are reserved, which leaves item 1 and the second id inside the range but unused.
        EXPECT_EQ(rm.BitmapSetReserve(0, 3, 2), 0);
        EXPECT_EQ(rm.BitmapSetStore(0, 0, Bitmap(5, 4, [](int, int) { return uint8_t{1}; }), PackSize(2, 1)), 0);
        EXPECT_EQ(rm.BitmapSetStore(0, 2, Bitmap(3, 3, [](int x, int y) { return uint8_t(x == 1 || y == 1 ? 4 : 255); }), 0), 0);
        EXPECT_EQ(rm.BitmapSetIndex(0, 2, kIconIdBase), 0);
    }
};

TEST(Icons, ResolveByItemAndById)
{
    struct tCase {
        int icon;
        int expectedPixels;
    };
    // Icon 1 is reserved but empty and 3 is past the last item. Of the ids, base + 1 is reserved
    // but unmapped and base + 2 is past the two reserved ones. All of these draw nothing rather
    // than fail.
    const tCase cases[] = {{0, 20}, {1, 0}, {2, 5}, {3, 0}, {kIconIdBase, 5}, {kIconIdBase + 1, 0},
                           {kIconIdBase + 2, 0}, {kNoIcon, 0}, {-1, 0}};
    tIcons icons;
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.icon);
        // A fresh surface for each case keeps the count of changed pixels to that single draw.
        tTestSurface s(20, 20, &icons.rm);
        s.Context().SetBitmapSet(0);
        s.Context().DrawIcon(5, 5, k.icon, false, false);
        EXPECT_EQ(s.Changed(), k.expectedPixels);
    }
    tTestSurface s(20, 20, &icons.rm);   // no bitmap set: nothing
    s.Context().DrawIcon(5, 5, 0, false, false);
    EXPECT_EQ(s.Changed(), 0);
}

TEST(Icons, HotSpotAndClipping)
{
    tIcons icons;
    tTestSurface s(20, 20, &icons.rm);
    tGraphicsContext& c = s.Context();
    c.SetBitmapSet(0);
    c.DrawIcon(10, 10, 0, true, false);   // hot spot (2, 1): top left at (8, 9)
    EXPECT_EQ(s.At(8, 9), 1);
    EXPECT_EQ(s.At(12, 12), 1);
    EXPECT_EQ(s.At(7, 9), kBackdrop);
    EXPECT_EQ(s.Changed(), 20);
    // Painting the backdrop again resets what Changed counts, so the first icon does not add to
    // the clipped one.
    s.Fill(kBackdrop);
    c.SetClipRect({6, 0, 19, 19});
    // The icon covers columns 3 to 7 and the clip begins at 6, so columns 6 and 7 remain, four
    // rows high.
    c.DrawIcon(3, 2, 0, false, false);    // starts 3 columns left of the clip
    EXPECT_EQ(s.Changed(), 2 * 4);        // its fourth and fifth columns
    EXPECT_EQ(s.At(6, 2), 1);
    EXPECT_EQ(s.At(7, 5), 1);
}

TEST(Icons, HaloIsATwoPixelRingInRegister16)
{
    tIcons icons;
    tTestSurface s(20, 20, &icons.rm);
    tGraphicsContext& c = s.Context();
    c.SetBitmapSet(0);
    c.SetColor(kColorHalo, 9);
    c.DrawIcon(8, 8, 2, false, true);     // the plus occupies (9, 8..10) and (8..10, 9)
    auto icon = [](int x, int y) { return (x == 9 && y >= 8 && y <= 10) || (y == 9 && x >= 8 && x <= 10); };
    // These are the twelve neighbours whose horizontal and vertical distances add up to 1 or 2, so
    // the ring is a diamond: (2, 0) belongs to it and (2, 1) does not.
    const int offsets[12][2] = {{0, 1}, {0, -1}, {0, -2}, {0, 2}, {1, 0}, {1, 1}, {1, -1}, {-1, 0}, {-1, 1}, {-1, -1}, {2, 0}, {-2, 0}};
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            bool halo = false;
            for (const auto& o : offsets) halo = halo || icon(x - o[0], y - o[1]);
            // The icon is tested first because its own pixels lie within reach of each other's
            // ring and must keep colour 4.
            const uint8_t expected = icon(x, y) ? 4 : halo ? 9 : kBackdrop;
            EXPECT_EQ(s.At(x, y), expected) << x << "," << y;
        }
    }
}

TEST(Blits, TransparencyCodes)
{
    const tBitmapSlot all254 = Slot(4, 4, [](int, int) { return uint8_t{254}; });
    tTestSurface s(10, 10);
    tGraphicsContext& c = s.Context();
    // With the transparency flag set, 254 is left out of a bitmap slot. The same image drawn with
    // the flag clear below writes all 16 pixels as 254.
    c.DrawBitmap(2, 2, all254, true, 0);
    EXPECT_EQ(s.Changed(), 0);
    c.DrawBitmap(2, 2, all254, false, 1);   // suppressed
    EXPECT_EQ(s.Changed(), 0);
    c.DrawBitmap(2, 2, all254, false, 0);
    EXPECT_EQ(s.Count(254), 16);

    // Palette bitmaps: 255 left out, 254 in register 0, 253 as it is.
    tTestSurface p(10, 10);
    p.Context().SetColor(kColorPen, 6);
    const uint8_t codes[4] = {255, 254, 253, 12};
    // The codes mean something else here than for a bitmap slot: 254 is drawn in the pen colour,
    // so the second pixel becomes 6 instead of being skipped.
    p.Context().DrawPaletteBitmap(1, 1, Bitmap(4, 1, [&](int x, int) { return codes[x]; }), true);
    EXPECT_EQ(p.At(1, 1), kBackdrop);
    EXPECT_EQ(p.At(2, 1), 6);
    EXPECT_EQ(p.At(3, 1), 253);
    EXPECT_EQ(p.At(4, 1), 12);
}

TEST(Blits, ReducedAndStretched)
{
    const tBitmapSlot b = Slot(6, 4, [](int x, int y) { return uint8_t(10 * y + x); });
    tTestSurface s(20, 20);
    // A reduction by 2 takes every second pixel of every second row. Surface pixel (3, 2) is (2,
    // 1) in the result and comes from source pixel (4, 2), which holds 10 * 2 + 4 = 24.
    s.Context().DrawBitmapReduced(1, 1, b, 2);
    EXPECT_EQ(s.At(1, 1), 0);
    EXPECT_EQ(s.At(2, 1), 2);
    EXPECT_EQ(s.At(3, 2), 24);
    EXPECT_EQ(s.Changed(), 3 * 2);
    tTestSurface t(20, 20);
    // Both rectangles include their last row and column: 2 to 13 is 12 columns and 2 to 9 is 8
    // rows, against 6 by 4 in the source.
    t.Context().DrawBitmapStretched({2, 2, 13, 9}, {0, 0, 5, 3}, b);   // exactly twice the size
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) EXPECT_EQ(t.At(2 + x, 2 + y), 10 * (y / 2) + x / 2) << x << "," << y;
    }
}

TEST(Blits, MirroredQuarters)
{
    tTestSurface s(20, 20);
    const uint8_t quarter[2 * 3] = {255, 1, 2, 3, 255, 7};   // row 0 starts late; row 1 ends at the 255
    const uint8_t table[9] = {100, 101, 102, 103, 104, 105, 106, 107, 108};
    // The quarter is 3 wide and 2 high and its first column lands at x = 10. The mirror images of
    // column x and row y are 19 - x and 19 - y, so the pixel at (11, 8) returns at (8, 8), (11,
    // 11) and (8, 11), with a different table entry in each quarter.
    s.Context().DrawMirrored(10, 10, quarter, 3, 2, table, 8);
    // Row 0 of the image lies h rows above y; half = 4.
    EXPECT_EQ(s.At(11, 8), 101);   // table[v]
    EXPECT_EQ(s.At(12, 8), 102);
    EXPECT_EQ(s.At(11, 11), 103);  // table[half - v], mirrored below
    EXPECT_EQ(s.At(8, 11), 105);   // table[half + v], mirrored to the left
    EXPECT_EQ(s.At(8, 8), 107);    // table[span - v]
    EXPECT_EQ(s.At(10, 9), 103);   // row 1: 3 ...
    EXPECT_EQ(s.At(12, 9), kBackdrop);   // ... and the 255 ends the row before the 7
    // Three quarter pixels are drawn, two from row 0 and one from row 1, and each appears in four
    // places.
    EXPECT_EQ(s.Changed(), 4 * 3);
}

TEST(Blits, CopyWindowPartlyOutsideTheSourceFillsWithRegister5)
{
    tTestSurface src(10, 8, nullptr, 7);
    tTestSurface s(30, 20, &src.Manager());
    s.Context().SetColor(kColorBackground, 2);
    // The window starts 5 columns left of the source and its last two rows lie below it. Only
    // columns 8 to 14 and rows 3 to 6 of the target get source pixels; the rest of the 12 by 6
    // area gets the background colour.
    s.Context().CopySurfaceRect(12, 6, src.Context(), -5, 4, 3, 3, false);
    for (int y = 3; y < 9; ++y) {
        for (int x = 3; x < 15; ++x) {
            const int sx = x - 3 - 5;
            const int sy = y - 3 + 4;
            const bool onSource = sx >= 0 && sx < 10 && sy < 8;
            EXPECT_EQ(s.At(x, y), onSource ? 7 : 2) << x << "," << y;
        }
    }
    EXPECT_EQ(s.ChangedOutside(3, 3, 14, 8), 0);
}

TEST(Blits, CopyWithinOneSurfaceOverlapping)
{
    tTestSurface s(20, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) s.Set(x, y, uint8_t(x + 20 * y));
    }
    // The areas overlap, so the copy overwrites part of its own source and the expected pixels
    // must be saved first. A plain copy from the top would write row 5 from row 2 and later read
    // row 5 as source.
    const std::vector<uint8_t> before = s.Snapshot();
    s.Context().CopySurfaceRect(10, 10, s.Context(), 2, 2, 4, 5, false);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) EXPECT_EQ(s.At(4 + x, 5 + y), before[(2 + y) * 20 + 2 + x]);
    }
}

TEST(Blits, ScrollLeavesTheUncoveredRows)
{
    tTestSurface s(32, 24);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) s.Set(x, y, uint8_t(y));
    }
    // Rows move down by 10, so row 10 shows old row 0 and row 23 shows old row 13. Rows 0 to 9 are
    // uncovered and keep their old pixels; nothing clears them.
    s.Context().ScrollRect({0, 0}, {31, 23}, {0, 10});
    for (int y = 0; y < 24; ++y) EXPECT_EQ(s.At(5, y), y < 10 ? y : y - 10) << y;
    // A move by zero must leave the result of the first scroll as it is.
    s.Context().ScrollRect({0, 0}, {31, 23}, {0, 0});
    EXPECT_EQ(s.At(5, 23), 13);
}

TEST(Blits, TorusCopiesMatchAPixelByPixelCopy)
{
    // The fixed seed gives the same trials on each run, so a trial number in a failure message can
    // be reproduced.
    std::mt19937 rng(7);
    tResourceManager rm;
    for (int trial = 0; trial < 40; ++trial) {
        tTestSurface src(37, 23, &rm);
        for (int i = 0; i < 37 * 23; ++i) src.Pixels()[i] = uint8_t(rng());
        tTestSurface dst(29, 31, &rm);
        const int dx = int(rng() % 200) - 100, dy = int(rng() % 200) - 100;
        const int sx = int(rng() % 200) - 100, sy = int(rng() % 200) - 100;
        // The width and height stay within the target's 29 by 31, so a copy never wraps onto
        // itself and no target pixel is written twice. The shift of 0 to 2 makes the source
        // advance by 1, 2 or 4 rows per target row.
        const int w = int(rng() % 29) + 1, h = int(rng() % 31) + 1, shift = int(rng() % 3);
        dst.Context().CopySurfaceWrapped(dx, dy, w, h, src.Context(), sx, sy, shift);
        // The remainder in C++ takes the sign of its left operand, so negative positions need the
        // second step: -5 % 37 is -5, and adding 37 gives 32.
        auto mod = [](int a, int m) { return ((a % m) + m) % m; };
        std::vector<uint8_t> expected(29 * 31, kBackdrop);
        for (int r = 0; r < h; ++r) {
            for (int col = 0; col < w; ++col) {
                const int srow = mod(sy + (r << shift), 23);
                expected[mod(dy + r, 31) * 29 + mod(dx + col, 29)] = src.At(mod(sx + col, 37), srow);
            }
        }
        ASSERT_EQ(dst.Snapshot(), expected) << "trial " << trial;
    }
}

TEST(Blits, WrappedIconSplitsAtTheSurfaceEdges)
{
    tIcons icons;
    tTestSurface s(20, 16, &icons.rm);
    s.Context().SetBitmapSet(0);
    s.Context().DrawIconWrapped(18, 14, 0);   // 5 x 4 from (18, 14): wraps right and down
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Columns 18, 19, 0, 1, 2 and rows 14, 15, 0, 1 are covered. The item's hot spot (2,
            // 1) plays no part, or the block would begin at (16, 13).
            const bool in = (x >= 18 || x <= 2) && (y >= 14 || y <= 1);
            EXPECT_EQ(s.At(x, y), in ? 1 : kBackdrop) << x << "," << y;
        }
    }
}

TEST(Blits, RescaleHalvesAndDoublesInPlace)
{
    tTestSurface s(20, 20);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorBackground, 2);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) s.Set(4 + x, 4 + y, uint8_t(10 * y + x));
    }
    // The ratios 8 to 4 halve both directions. The result stays in the top left quarter of the
    // same 8 by 8 area and the freed part is filled with the background colour.
    c.RescaleRect(4, 4, 8, 8, 8, 4, 8, 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Result pixel (x, y) comes from source pixel (2x, 2y), so (1, 1) holds 22.
            const uint8_t expected = (x < 4 && y < 4) ? uint8_t(10 * 2 * y + 2 * x) : 2;
            EXPECT_EQ(s.At(4 + x, 4 + y), expected) << x << "," << y;
        }
    }
    // This works on the halved picture, not the first one, so the pixels dropped before stay lost
    // and the rest appear as 2 by 2 blocks. Pixel (7, 7) repeats (3, 3) of the halved picture, 60
    // + 6 = 66. The background fill is pushed out of the area entirely.
    c.RescaleRect(4, 4, 8, 8, 4, 8, 4, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(s.At(4 + x, 4 + y), uint8_t(10 * 2 * (y / 2) + 2 * (x / 2))) << x << "," << y;
    }
    EXPECT_EQ(s.ChangedOutside(4, 4, 11, 11), 0);
}

}  // namespace
