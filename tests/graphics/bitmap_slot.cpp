// 8-bit images: sizes, shared pixel blocks and the stream form.
#include <gtest/gtest.h>

#include "foundation/heap.h"
#include "foundation/streams.h"
#include "graphics/bitmap_slot.h"
#include "graphics/palette_bitmap.h"

namespace {

TEST(BitmapSlot, SizeAllocatesOrReleases)
{
    // The size is packed as width, height. The rows have no padding here, so the stride equals the
    // width and pixel (2, 1) lies at 1 * 7 + 2 = 9.
    tBitmapSlot b;
    EXPECT_TRUE(b.SetSize(PackSize(7, 3)));
    EXPECT_EQ(b.width, 7);
    EXPECT_EQ(b.height, 3);
    EXPECT_EQ(b.stride, 7);
    EXPECT_NE(b.Data(), nullptr);
    EXPECT_EQ(b.PixelOffset(2, 1), 9);
    tBitmapSlot copy = b;   // copies share the block
    EXPECT_EQ(copy.Data(), b.Data());
    // The word of a counted block is negative and moves by one per holder: two slots give -3, and
    // the one left after b lets go gives -2.
    EXPECT_EQ(RefCountWord(b.Data()), -3);
    // A zero side is a valid request: the call succeeds and drops only b's hold, while copy keeps
    // the pixels.
    EXPECT_TRUE(b.SetSize(PackSize(0, 7)));
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(RefCountWord(copy.Data()), -2);
    EXPECT_FALSE(b.SetSize(PackSize(-4, 2)));
    EXPECT_TRUE(b.Empty());
    // Both corners belong to the rectangle: 10 - 3 + 1 = 8 columns and 4 - 4 + 1 = 1 row.
    EXPECT_EQ(InclusiveRectSize(3, 4, 10, 4).width, 8);
    EXPECT_EQ(InclusiveRectSize(3, 4, 10, 4).height, 1);
}

TEST(PaletteBitmap, ConstantPixelsAreSharedWithoutCounting)
{
    static const uint8_t kPixels[6] = {1, 2, 3, 4, 5, 6};
    {
        // The inner scope destroys both bitmaps before the array is read again, so their release
        // must leave static memory alone.
        tPaletteBitmap a(PackSize(3, 2), kPixels);
        tPaletteBitmap b = a;
        EXPECT_EQ(b.Data(), kPixels);
        EXPECT_EQ(b.GetSize(), PackSize(3, 2));
    }
    EXPECT_EQ(kPixels[5], 6);
    tPaletteBitmap empty(PackSize(0, 7));
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.Data(), nullptr);
}

TEST(BitmapSlot, StreamRoundTrip)
{
    tBitmapSlot b;
    ASSERT_TRUE(b.SetSize(PackSize(5, 4)));
    // The largest value is 19 * 13 = 247, so no two of the 20 bytes are equal.
    for (int i = 0; i < 20; ++i) b.Data()[i] = static_cast<uint8_t>(i * 13);
    tMemoryStream stream;
    WriteBitmapSlot(stream, b);
    EXPECT_FALSE(stream.Failed());
    tBitmapSlot back;
    ReadBitmapSlot(stream, back);
    EXPECT_FALSE(stream.Failed());
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 4);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(back.Data()[i], b.Data()[i]);
}

TEST(BitmapSlot, MalformedSizeFailsTheStream)
{
    tMemoryStream stream;
    stream.WriteI16(-3).WriteI16(4);
    tBitmapSlot back;
    ReadBitmapSlot(stream, back);
    EXPECT_TRUE(stream.Failed());
    EXPECT_TRUE(back.Empty());
}

}  // namespace
