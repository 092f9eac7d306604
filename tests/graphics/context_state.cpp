// The drawing state of a context: colour registers, clip rectangle, line
// patterns and the stack of saved states.
#include <gtest/gtest.h>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::tTestSurface;

namespace {

// Each register gets its own value (100 + i) first, so a write that slipped past either end of the
// table and landed in a neighbouring register would show in the final loop. The indexes -1 and
// kColorRegisterCount are the nearest ones outside.
TEST(ContextState, SetColorIgnoresRegistersOutsideTheTable)
{
    tTestSurface s(8, 8);
    tGraphicsContext& c = s.Context();
    for (int i = 0; i < kColorRegisterCount; ++i) c.SetColor(i, 100 + i);
    c.SetColor(-1, 7);
    c.SetColor(kColorRegisterCount, 7);
    for (int i = 0; i < kColorRegisterCount; ++i) EXPECT_EQ(c.Color(i), 100 + i);
}

// The corners are put in order first and cut afterwards, each edge only against its own side of
// the surface. {50, 5, 60, 6} on a 40 pixel wide surface keeps left at 50 while right is cut to
// 39. The result is an empty rectangle with left > right, which is not put in order again.
TEST(ContextState, SetClipRectOrdersAndCutsToTheSurface)
{
    struct tCase {
        const char* legend;
        tClipRect in;
        tClipRect out;
    };
    const tCase cases[] = {
        {"inside", {2, 3, 10, 12}, {2, 3, 10, 12}},
        {"pairs swapped", {10, 12, 2, 3}, {2, 3, 10, 12}},
        {"reaching past every edge", {-5, -6, 100, 200}, {0, 0, 39, 29}},
        {"right of the surface: left > right", {50, 5, 60, 6}, {50, 5, 39, 6}},
        {"below the surface: top > bottom", {1, 40, 3, 45}, {1, 40, 3, 29}},
    };
    // Clip edges are inclusive, so the largest right and bottom on this surface are 39 and 29.
    tTestSurface s(40, 30);
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.legend);
        s.Context().SetClipRect(k.in);
        const tClipRect got = s.Context().state.clip;
        EXPECT_EQ(got.left, k.out.left);
        EXPECT_EQ(got.top, k.out.top);
        EXPECT_EQ(got.right, k.out.right);
        EXPECT_EQ(got.bottom, k.out.bottom);
    }
}

TEST(ContextState, ANewContextClipsToItsWholeSurface)
{
    tTestSurface s(40, 30);
    const tClipRect clip = s.Context().state.clip;
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.top, 0);
    EXPECT_EQ(clip.right, 39);
    EXPECT_EQ(clip.bottom, 29);
    EXPECT_EQ(s.Context().state.font, nullptr);
    EXPECT_EQ(s.Context().state.bitmapSet, nullptr);
    EXPECT_EQ(s.Context().state.penWidth, 0);
    EXPECT_EQ(s.Context().SavedDepth(), 0);
}

// The stack holds ten states, and a push onto a full stack is dropped instead of pushing out the
// oldest entry. The ten pops therefore end at pen colour 1, saved by the first push; losing the
// oldest entry would end at 10.
TEST(ContextState, ElevenPushesAndElevenPopsRestoreTheFirstSavedState)
{
    tTestSurface s(8, 8);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetPenWidth(1);
    for (int i = 0; i < 11; ++i) {
        // The push comes before the changes, so each entry holds the values of the pass before it.
        c.PushState();
        c.SetColor(kColorPen, 10 + i);
        c.SetPenWidth(10 + i);
    }
    EXPECT_EQ(c.SavedDepth(), 10);
    for (int i = 0; i < 10; ++i) c.PopState();
    EXPECT_EQ(c.SavedDepth(), 0);
    EXPECT_EQ(c.Color(kColorPen), 1);
    EXPECT_EQ(c.state.penWidth, 1);
    c.PopState();   // the eleventh pop does nothing
    EXPECT_EQ(c.Color(kColorPen), 1);
    EXPECT_EQ(c.SavedDepth(), 0);
}

TEST(ContextState, PopRestoresClipPatternAndBitmapSet)
{
    // Declared before the surface that is given its address, so it is destroyed after that
    // surface.
    tResourceManager rm;
    ASSERT_EQ(rm.BitmapSetReserve(3, 1, 0), 0);
    tPaletteBitmap p(PackSize(2, 2));
    std::fill(p.pixels.Get(), p.pixels.Get() + 4, uint8_t{4});
    ASSERT_EQ(rm.BitmapSetStore(3, 0, p, 0), 0);
    tTestSurface s(20, 20, &rm);
    tGraphicsContext& c = s.Context();
    c.PushState();
    c.SetClipRect({1, 2, 3, 4});
    c.SetBitmapSet(3);
    c.SetFillPattern(0);
    // Shows that a pattern was really set; without this, an empty pattern after the pop would
    // prove nothing.
    EXPECT_FALSE(c.state.fillPattern.Empty());
    c.PopState();
    EXPECT_EQ(c.state.clip.right, 19);
    EXPECT_EQ(c.state.bitmapSet, nullptr);
    EXPECT_TRUE(c.state.fillPattern.Empty());
}

// Row 99 is accepted although this test stores no bitmaps in it. A refused number keeps the row
// chosen before and does not clear it to null.
TEST(ContextState, SetBitmapSetAcceptsOnlyRows0To99)
{
    tTestSurface s(8, 8);
    tGraphicsContext& c = s.Context();
    c.SetBitmapSet(99);
    const tBitmapSetRow* row99 = c.state.bitmapSet;
    EXPECT_NE(row99, nullptr);
    c.SetBitmapSet(100);
    c.SetBitmapSet(-1);
    EXPECT_EQ(c.state.bitmapSet, row99);
}

// Up to 32 bits the pattern is kept as given and reload marks its highest position: length 4 gives
// 0b1000. A longer one becomes a single run: 0b101 has three significant bits, so bits is 0b111,
// onLength 3 and countdown 40 - 3 = 37, with reload 0.
TEST(ContextState, LinePatternEncoding)
{
    struct tCase {
        uint32_t bits;
        int32_t length;
        tLinePattern expected;
    };
    const tCase cases[] = {
        {0b0011, 4, {0b0011, 0b1000, 0, 0, 0}},
        {0xF0F0F0F0u, 32, {0xF0F0F0F0u, 0x80000000u, 0, 0, 0}},
        // Long patterns: as many set bits as bits has significant bits, then
        // a countdown.
        {0b101, 40, {0b111, 0, 37, 3, 40}},
        {0, 64, {0, 0, 64, 0, 64}},
    };
    tTestSurface s(8, 8);
    for (const tCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << "/" << k.length);
        s.Context().SetLinePattern(k.bits, k.length);
        const tLinePattern& p = s.Context().state.linePattern;
        EXPECT_EQ(p.bits, k.expected.bits);
        EXPECT_EQ(p.reload, k.expected.reload);
        EXPECT_EQ(p.countdown, k.expected.countdown);
        EXPECT_EQ(p.onLength, k.expected.onLength);
        EXPECT_EQ(p.period, k.expected.period);
    }
}

TEST(ContextState, SetColorFromSchemeReadsTheCurrentScheme)
{
    tResourceManager rm;
    tTestSurface s(8, 8, &rm);
    tGraphicsContext& c = s.Context();
    c.SetColorFromScheme(kColorText, 10);        // scheme 0 entry 10 is 1
    EXPECT_EQ(c.Color(kColorText), 1);
    // The register holds 1 at this point, so reading 0 shows that an entry outside the scheme is
    // written as 0 and does not leave the register alone.
    c.SetColorFromScheme(kColorText, 100);       // outside the scheme: 0
    EXPECT_EQ(c.Color(kColorText), 0);
    rm.ApplyDisplaySettings(5, 16, 10, 2);
    c.SetColorFromScheme(kColorText, 10);        // scheme 2 entry 10 is 9
    EXPECT_EQ(c.Color(kColorText), 9);
}

}  // namespace
