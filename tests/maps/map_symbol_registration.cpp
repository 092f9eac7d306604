// The map symbols of bitmap set 2: 27 images in size order, centre hot
// spots, palette pixels stored as they are.
#include <gtest/gtest.h>

#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_manager.h"
#include "maps/map_symbol_registration.h"

namespace {

// Registers the symbols, then checks each stored item against the size table here and against the
// pixels of the built-in image with the same index.
TEST(MapSymbols, SetTwoHoldsTheSymbolsInOrder)
{
    // Width, then height, indexed by symbol number. A missing pair would still compile and become
    // {0, 0}, while an extra one would not compile.
    const std::pair<int, int> sizes[kMapSymbolCount] = {
        {25, 25}, {34, 35}, {34, 35}, {18, 27}, {18, 27}, {18, 27}, {18, 27}, {18, 27}, {18, 27},
        {18, 27}, {13, 19}, {13, 19}, {13, 19}, {13, 19}, {13, 19}, {16, 26}, {22, 19}, {7, 7},
        {28, 28}, {13, 24}, {18, 18}, {18, 18}, {18, 18}, {18, 18}, {18, 18}, {17, 20}, {17, 20},
    };
    MapSymbolRegistration();
    MapSymbolRegistration();   // a second run stores the same images
    const tBitmapSetRow* row = ResourceManager().BitmapSet(kMapSymbolSet);
    ASSERT_NE(row, nullptr);
    // Fatal, because the loop indexes items up to this count.
    ASSERT_EQ(row->itemCount, kMapSymbolCount);
    for (int i = 0; i < kMapSymbolCount; ++i) {
        SCOPED_TRACE(i);
        const tBitmapSetItem& item = row->items[i];
        ASSERT_EQ(item.image.width, sizes[i].first);
        ASSERT_EQ(item.image.height, sizes[i].second);
        // Integer division rounds down: the 25 by 25 symbol expects 12, and a height of 35 gives
        // 17.
        EXPECT_EQ(item.hotSpotX, sizes[i].first / 2);
        EXPECT_EQ(item.hotSpotY, sizes[i].second / 2);
        EXPECT_TRUE(item.source.Empty());
        const tBuiltinImage* image = FindBuiltinImage(kMapSymbolSet, i);
        ASSERT_NE(image, nullptr);
        // ASSERT ends the test at the first differing pixel, so one wrong image does not report
        // hundreds of failures.
        for (int p = 0; p < image->width * image->height; ++p) ASSERT_EQ(item.image.Data()[p], image->pixels[p]);
    }
}

}  // namespace
