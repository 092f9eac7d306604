// Copying a glyph image onto a surface through the substitution of one text
// pass (text_draw.cpp draws every upright glyph with it).
//
// Image values below kPixelOutline are palette indices copied as they are;
// kPixelBody (254) becomes the pass's body colour and kPixelOutline (253) its
// outline colour where the pass draws that kind (colour >= 0); everything
// else, kPixelTransparent (255) included, keeps the picture.
#pragma once

#include <cstdint>

#include "graphics/font.h"
#include "graphics/graphics_context.h"

// An inclusive pixel rectangle of a surface (empty when left > right or
// top > bottom).
struct tPixelArea {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    [[nodiscard]] bool Empty() const { return left > right || top > bottom; }
    [[nodiscard]] bool Misses(int32_t l, int32_t t, int32_t r, int32_t b) const
    {
        return r < left || l > right || b < top || t > bottom;
    }
};

// The substitution of one pass: the colour of body and outline pixels, or -1
// to leave them out.
struct tGlyphPass {
    int32_t body;
    int32_t outline;
};

// One image pixel p onto the picture's pixel d through `pass`.
inline void PutGlyphPixel(uint8_t* d, uint8_t p, const tGlyphPass& pass)
{
    if (p < kPixelOutline) {
        *d = p;
    } else if (p == kPixelBody) {
        if (pass.body >= 0) *d = static_cast<uint8_t>(pass.body);
    } else if (p == kPixelOutline) {
        if (pass.outline >= 0) *d = static_cast<uint8_t>(pass.outline);
    }
}

// A glyph image: `height` rows of `width` pixels, `stride` bytes apart;
// placeholdersOnly when it holds no palette pixels (every pixel is 253, 254
// or 255), which lets the copy skip the palette test.
struct tGlyphImage {
    const uint8_t* pixels;
    int32_t stride;
    int32_t width;
    int32_t height;
    bool placeholdersOnly;
};

// What a font keeps of each glyph image, found in one pass over its pixels:
// whether it holds palette pixels, and the rectangles a body pass and an
// outline pass change (as FindGlyphInk gives them).
struct tGlyphScan {
    bool placeholdersOnly;
    tGlyphInk bodyInk;
    tGlyphInk outlineInk;
};
tGlyphScan ScanGlyphImage(const tGlyphImage& image);

// True when every pixel of the image is 253, 254 or 255.
bool HoldsPlaceholdersOnly(const tGlyphImage& image);

// The smallest rectangle of the image that holds every pixel the pass
// changes: palette pixels, and body and outline pixels where it draws them.
// Copying only it changes the same pixels as copying the whole image.
tGlyphInk FindGlyphInk(const tGlyphImage& image, const tGlyphPass& pass);

// Copies the image with its top-left at (x, y) through `pass`, cut to
// `area`, which must lie inside the context's surface.
void BlitGlyphImage(const tGraphicsContext& c, const tPixelArea& area, const tGlyphImage& image, int32_t x, int32_t y,
                    const tGlyphPass& pass);
