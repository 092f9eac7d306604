// 32-bit pixel canvases for the emulator window's pictures (the bezel, the
// window's client area) and the drawing the window needs on them.
//
// Pixels are 0x00RRGGBB words (the byte order B, G, R, 0 in memory), the same
// layout as the LCD's colour table, so a colour-table entry is a pixel.
#pragma once

#include <cstdint>
#include <vector>

// A rectangle with exclusive right and bottom edges.
struct tHostRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const tHostRect&) const = default;
};

tHostRect RectIntersect(const tHostRect& a, const tHostRect& b);
// The smallest rectangle holding both; an empty one adds nothing.
tHostRect RectUnion(const tHostRect& a, const tHostRect& b);

struct tHostCanvas {
    std::uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;  // in pixels
    std::vector<std::uint32_t> storage;

    // Makes an owned canvas of the given size, filled with colour.
    void Allocate(int w, int h, std::uint32_t colour = 0);
    // Points the canvas at pixels owned elsewhere.
    void Wrap(std::uint32_t* p, int w, int h, int strideInPixels);
    bool Valid() const { return pixels != nullptr && width > 0 && height > 0; }
    tHostRect Bounds() const { return {0, 0, width, height}; }
    std::uint32_t* Row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
};

void CanvasFill(tHostCanvas& dst, const tHostRect& rect, std::uint32_t colour);

// Copies the part src_rect of src to (x, y) of dst, clipped to both canvases.
void CanvasCopy(tHostCanvas& dst, int x, int y, const tHostCanvas& src, const tHostRect& srcRect);

// Draws a width x height picture of 8-bit indexes (rows stride bytes apart)
// through table at (x, y) of dst, only inside clip.
void CanvasDrawIndexed(tHostCanvas& dst, int x, int y, const std::uint8_t* pixels, int width,
                       int height, int stride, const std::uint32_t table[256],
                       const tHostRect& clip);

// Scales all of src onto the rectangle to of dst with bilinear filtering.
void CanvasStretch(tHostCanvas& dst, const tHostRect& to, const tHostCanvas& src);

// Draws text with the built-in font at (x, y), each glyph row doubled so that
// a line is 16 pixels high; fg on an opaque bg box. Returns the width drawn.
int CanvasDrawText(tHostCanvas& dst, int x, int y, const char* text, std::uint32_t fg,
                   std::uint32_t bg);
constexpr int kCanvasTextLineHeight = 16;
