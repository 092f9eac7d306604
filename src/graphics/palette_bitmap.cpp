/*
 * Unpacks a size word into width and height and ties the bitmap to a shared pixel block, either
 * the caller's or a newly allocated one.
 */
#include "graphics/palette_bitmap.h"

tPaletteBitmap::tPaletteBitmap(uint32_t packedSize, const uint8_t* block)
    : width(static_cast<uint16_t>(packedSize & 0xFFFFu)), height(static_cast<uint16_t>(packedSize >> 16))
{
    pixels.Assign(const_cast<uint8_t*>(block));
}

tPaletteBitmap::tPaletteBitmap(uint32_t packedSize)
{
    SetSize(packedSize);
}

void tPaletteBitmap::SetSize(uint32_t packedSize)
{
    width = static_cast<uint16_t>(packedSize & 0xFFFFu);
    height = static_cast<uint16_t>(packedSize >> 16);
    if (width == 0 || height == 0) {
        pixels.Reset();
        return;
    }
    tSharedRef<uint8_t> block(static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(width) * height)));
    if (!block) {
        // The move below still runs with the null block, so the old pixels are released too.
        width = height = 0;
    }
    pixels = std::move(block);
}

void tPaletteBitmap::SetPixels(const uint8_t* block)
{
    pixels.Assign(const_cast<uint8_t*>(block));
}
