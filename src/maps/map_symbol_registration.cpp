/*
 * Copies the built-in map images into the resource manager's bitmap set, one column per image.
 */
#include "maps/map_symbol_registration.h"

#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"

void MapSymbolRegistration()
{
    (void)BitmapSetReserve(kMapSymbolSet, kMapSymbolCount, 0);
    for (int32_t column = 0; column < kMapSymbolCount; ++column) {
        const tBuiltinImage* image = FindBuiltinImage(kMapSymbolSet, column);
        // A missing image leaves its column unfilled; the later symbols keep their numbers.
        if (image == nullptr) continue;
        const tPaletteBitmap bitmap = BuiltinBitmap(*image);
        (void)BitmapSetStore(kMapSymbolSet, column, bitmap, BuiltinHotSpot(bitmap));
    }
}
