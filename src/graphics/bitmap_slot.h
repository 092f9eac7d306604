// 8-bit images: the pixels of a drawing surface, of a fill pattern and of
// every stored bitmap. One byte per pixel holds a palette index; rows run top
// to bottom and are packed (the row stride equals the width).
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"

class tBufferedStream;

// Packs a size as the drawing code passes it around: width in the low and
// height in the high 16 bits.
inline constexpr uint32_t PackSize(int32_t width, int32_t height)
{
    return (static_cast<uint32_t>(width) & 0xFFFFu) | (static_cast<uint32_t>(height) << 16);
}
inline constexpr int16_t PackedWidth(uint32_t size) { return static_cast<int16_t>(size & 0xFFFFu); }
inline constexpr int16_t PackedHeight(uint32_t size) { return static_cast<int16_t>(size >> 16); }

// Width and height of an inclusive rectangle.
struct tRectSize {
    int32_t width;
    int32_t height;
};
inline constexpr tRectSize InclusiveRectSize(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return {right - left + 1, bottom - top + 1};
}

// An 8-bit image. Copies share the pixel block (one more holder). A block
// that does not come from the heap (a frame buffer, constant data) is shared
// without counting.
struct tBitmapSlot {
    tSharedRef<uint8_t> pixels;   // null = no image
    int16_t width = 0;
    int16_t height = 0;
    int32_t stride = 0;           // bytes from one row to the next (= width)

    // Sets width and height (packed as PackSize does) and the stride. When
    // both are non-zero a new block of width x height bytes (contents
    // undefined) replaces the pixels; otherwise the pixels are released. A
    // negative size, or a block the heap cannot supply, leaves the slot empty
    // (0 x 0, no pixels), so no caller can index a missing block. Returns
    // true when the slot now holds the asked size.
    bool SetSize(uint32_t packedSize);

    // Makes the slot an image over an existing block (not copied, not freed by
    // the slot when it lies outside the heap).
    void Attach(uint8_t* block, int32_t w, int32_t h);

    [[nodiscard]] uint8_t* Data() const { return pixels.Get(); }
    [[nodiscard]] bool Empty() const { return pixels.Get() == nullptr || width <= 0 || height <= 0; }
    // Byte offset of pixel (x, y).
    [[nodiscard]] int32_t PixelOffset(int32_t x, int32_t y) const { return x + y * stride; }
    [[nodiscard]] uint8_t* Row(int32_t y) const { return pixels.Get() + static_cast<intptr_t>(y) * stride; }
};

// Stream form: width and height as a screen point (two i16), then
// width x height pixel bytes, rows top to bottom.
tBufferedStream& WriteBitmapSlot(tBufferedStream& stream, const tBitmapSlot& bitmap);
// Reads the size, allocates the pixels and reads them. A negative size, or
// one the heap cannot supply, marks the stream failed and leaves the slot
// empty without reading the bytes.
tBufferedStream& ReadBitmapSlot(tBufferedStream& stream, tBitmapSlot& bitmap);
