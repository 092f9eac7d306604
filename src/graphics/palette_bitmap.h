// Palette bitmaps: the form in which images are handed to the resource
// manager (built-in artwork, map symbols) and in which schemed sources are
// kept. One byte per pixel, rows top to bottom, no padding: pixel (x, y) is
// byte y x width + x. Copies share the pixel block.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"

struct tPaletteBitmap {
    tSharedRef<uint8_t> pixels;   // null = empty
    uint16_t width = 0;
    uint16_t height = 0;

    tPaletteBitmap() = default;
    // Size packed as width (low 16 bits) and height (high 16 bits); shares
    // the block (a block outside the heap, such as constant data, is shared
    // without counting).
    tPaletteBitmap(uint32_t packedSize, const uint8_t* block);
    // Size only: allocates as SetSize does.
    explicit tPaletteBitmap(uint32_t packedSize);

    // Stores the size; when both are non-zero allocates width x height bytes
    // (contents undefined) as the new pixel block, otherwise drops the block.
    // When the heap cannot supply the block the bitmap becomes empty (0 x 0).
    void SetSize(uint32_t packedSize);
    // Replaces the pixel block reference (the same block is left alone).
    void SetPixels(const uint8_t* block);
    [[nodiscard]] uint32_t GetSize() const { return static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16); }
    [[nodiscard]] bool Empty() const { return pixels.Get() == nullptr || width == 0 || height == 0; }
    [[nodiscard]] const uint8_t* Data() const { return pixels.Get(); }
    [[nodiscard]] uint32_t ByteCount() const { return static_cast<uint32_t>(width) * height; }
};
