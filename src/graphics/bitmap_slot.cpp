/*
 * Gives an 8-bit image slot its pixel block, newly allocated or attached, and moves images to and
 * from a stream. The reader must size the slot before it fills it, because SetSize supplies the
 * block that the bytes go into.
 */
#include "graphics/bitmap_slot.h"

#include "foundation/streams.h"

bool tBitmapSlot::SetSize(uint32_t packedSize)
{
    const int32_t w = PackedWidth(packedSize);
    const int32_t h = PackedHeight(packedSize);
    // A size with one zero side is recorded as asked and counts as success: 0 x 40 keeps its
    // height but has no block.
    if (w <= 0 || h <= 0) {
        pixels.Reset();
        width = static_cast<int16_t>(w < 0 || h < 0 ? 0 : w);
        height = static_cast<int16_t>(w < 0 || h < 0 ? 0 : h);
        stride = width;
        return w >= 0 && h >= 0;
    }
    // Each side is at most 32767, so the product fits 32 bits.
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

tBufferedStream& WriteBitmapSlot(tBufferedStream& stream, const tBitmapSlot& bitmap)
{
    const int32_t w = bitmap.Data() != nullptr ? bitmap.width : 0;
    const int32_t h = bitmap.Data() != nullptr ? bitmap.height : 0;
    stream.WriteI16(static_cast<int16_t>(w)).WriteI16(static_cast<int16_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.Row(y);
        for (int32_t x = 0; x < w; ++x) stream.WriteU8(row[x]);
    }
    return stream;
}

tBufferedStream& ReadBitmapSlot(tBufferedStream& stream, tBitmapSlot& bitmap)
{
    int16_t w = 0;
    int16_t h = 0;
    stream.ReadI16(w).ReadI16(h);
    if (!stream.LastReadOk()) {
        bitmap.SetSize(0);
        return stream;
    }
    if (w < 0 || h < 0 || !bitmap.SetSize(PackSize(w, h))) {
        // Needed for a negative side: the test then stops before SetSize runs, and the slot would
        // keep its old image.
        bitmap.SetSize(0);
        stream.MarkFailed();
        return stream;
    }
    if (w > 0 && h > 0) stream.ReadBytes(bitmap.Data(), static_cast<int32_t>(w) * h);
    return stream;
}
