#include "graphics/bitmap_slot.h"

bool tBitmapSlot::SetSize(uint32_t packedSize)
{
    const int32_t w = PackedWidth(packedSize);
    const int32_t h = PackedHeight(packedSize);
    if (w <= 0 || h <= 0) {
        pixels.Reset();
        width = static_cast<int16_t>(w < 0 || h < 0 ? 0 : w);
        height = static_cast<int16_t>(w < 0 || h < 0 ? 0 : h);
        stride = width;
        return w >= 0 && h >= 0;
    }
    tSharedRef<uint8_t> block(static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(w) * static_cast<uint32_t>(h))));
    if (!block) {
        pixels.Reset();
        width = height = 0;
        stride = 0;
        return false;
    }
    pixels = std::move(block);
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    stride = w;
    return true;
}

void tBitmapSlot::Attach(uint8_t* block, int32_t w, int32_t h)
{
    pixels.Assign(block);
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    stride = w;
}
