/*
 * Joins seven constant image tables into one flat list of pointers and serves lookup and
 * registration from it. The list is built once, on the first call that needs it, and keeps the
 * order of the tables, so lookup and registration walk the images in the same sequence.
 * Registration reserves bitmap set 0 first, then goes over the list three times: for schemed
 * images, plain images and icon ids.
 */
#include "graphics/builtin_bitmaps.h"

#include "graphics/resource_facade.h"

namespace {

struct tFamily {
    const tBuiltinImage* images;
    const int32_t* count;
};

constexpr int32_t kCatalogueCapacity = 256;

struct tCatalogueTable {
    std::array<const tBuiltinImage*, kCatalogueCapacity> images{};
    int32_t count = 0;
};

const tCatalogueTable& Table()
{
    // A function-local static is initialised once, even when several threads arrive together. The
    // pointers it holds stay good because the image tables have static storage.
    static const tCatalogueTable table = [] {
        const tFamily families[] = {
            {kBuiltinMarks, &kBuiltinMarksCount},         {kBuiltinControls, &kBuiltinControlsCount},
            {kBuiltinMessages, &kBuiltinMessagesCount},   {kBuiltinWaypoints, &kBuiltinWaypointsCount},
            {kBuiltinMapSymbols, &kBuiltinMapSymbolsCount}, {kBuiltinPointers, &kBuiltinPointersCount},
            {kBuiltinFiles, &kBuiltinFilesCount},
        };
        tCatalogueTable t;
        for (const tFamily& f : families) {
            // Both limits are tested, so images past the 256th are left out and t.count never runs
            // beyond the array.
            for (int32_t i = 0; i < *f.count && t.count < kCatalogueCapacity; ++i) {
                t.images[static_cast<size_t>(t.count++)] = &f.images[i];
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

tBuiltinCatalogue BuiltinCatalogue()
{
    const tCatalogueTable& t = Table();
    return {t.images.data(), t.count};
}

const tBuiltinImage* FindBuiltinImage(int32_t set, int32_t column)
{
    const tCatalogueTable& t = Table();
    // If two images claim the same place, the first in table order wins.
    for (int32_t i = 0; i < t.count; ++i) {
        const tBuiltinImage* image = t.images[static_cast<size_t>(i)];
        if (image->set == set && image->column == column) return image;
    }
    return nullptr;
}

tPaletteBitmap BuiltinBitmap(const tBuiltinImage& image)
{
    return tPaletteBitmap(PackSize(image.width, image.height), image.pixels);
}

uint32_t BuiltinHotSpot(const tPaletteBitmap& bitmap)
{
    // The shift rounds odd sizes down: a 17 x 16 image gets the hot spot (8, 8).
    const int32_t w = static_cast<int16_t>(bitmap.width);
    const int32_t h = static_cast<int16_t>(bitmap.height);
    return PackSize(w >> 1, h >> 1);
}

void RegisterBuiltinBitmaps()
{
    (void)BitmapSetReserve(0, kBuiltinSetSlots, kBuiltinSetIconIds);
    const tCatalogueTable& t = Table();
    // Schemed images first, then the plain ones, then the icon ids.
    for (int pass = 0; pass < 2; ++pass) {
        const bool schemed = pass == 0;
        for (int32_t i = 0; i < t.count; ++i) {
            const tBuiltinImage& image = *t.images[static_cast<size_t>(i)];
            if (image.set != 0 || image.schemed != schemed) continue;
            const tPaletteBitmap bitmap = BuiltinBitmap(image);
            if (schemed) {
                (void)BitmapSetStoreSchemed(0, image.column, bitmap, BuiltinHotSpot(bitmap));
            } else {
                (void)BitmapSetStore(0, image.column, bitmap, BuiltinHotSpot(bitmap));
            }
        }
    }
    for (int32_t i = 0; i < t.count; ++i) {
        const tBuiltinImage& image = *t.images[static_cast<size_t>(i)];
        if (image.set == 0 && image.iconId != 0) (void)BitmapSetIndex(0, image.column, image.iconId);
    }
}
