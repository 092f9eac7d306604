// Bitmaps and blits: the two copy kernels, plain and transparent blits,
// icons with hot spot and halo, reduced, stretched and mirrored blits,
// copies between surfaces (also on surfaces that wrap at their edges), and
// moving or rescaling an area in place.
#include <algorithm>
#include <cstring>

#include "graphics/graphics_context.h"
#include "graphics/raster_internal.h"
#include "graphics/resource_manager.h"

using namespace gfx;

namespace gfx {

// memmove copes with overlap inside a row, but the rows go top down. A copy to lower rows of the
// same image therefore has to be made row by row from the bottom, as CopySurfaceRect does.
void CopyRows(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t dstStride, int32_t srcStride)
{
    if (width <= 0 || rows <= 0) return;
    for (int32_t r = 0; r < rows; ++r, dst += dstStride, src += srcStride) {
        std::memmove(dst, src, static_cast<size_t>(width));
    }
}

void CopyRowsKeyed(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t dstStride,
                   int32_t srcStride, uint8_t colour254, uint8_t colour253)
{
    if (width <= 0 || rows <= 0) return;
    // The two replacement colours are put in before the transparency test, so a caller that passes
    // kPixelTransparent for one of them leaves those pixels undrawn. A replaced value is not
    // replaced a second time.
    auto one = [&](uint8_t* d, uint8_t v) {
        if (v == kPixelBody) {
            v = colour254;
        } else if (v == kPixelOutline) {
            v = colour253;
        }
        if (v != kPixelTransparent) *d = v;
    };
    for (int32_t r = 0; r < rows; ++r, dst += dstStride, src += srcStride) {
        // With dst = src + 1, a forward loop would overwrite src[1] with the first pixel before
        // reading it, and smear that pixel along the row.
        if (dst > src && dst < src + width) {
            for (int32_t i = width - 1; i >= 0; --i) one(dst + i, src[i]);   // overlapping, copy backwards
        } else {
            for (int32_t i = 0; i < width; ++i) one(dst + i, src[i]);
        }
    }
}

}  // namespace gfx

namespace {

int32_t Mod(int32_t a, int32_t m)
{
    // C++ gives the remainder the sign of a, so -3 % 320 is -3; adding m turns it into 317. m must
    // be positive.
    const int32_t r = a % m;
    return r < 0 ? r + m : r;
}

// Every pixel of image that is not 255 becomes colour (the halo mask).
void MaskBlit(const tGraphicsContext& c, int32_t x, int32_t y, const tBitmapSlot& image, uint8_t colour,
              const tBounds& b)
{
    tBlitArea a;
    // The clipped area holds the surface position in x and y and the matching offset into the
    // image in sx and sy, so a cut on the left or top also skips source pixels.
    if (!ClipBlit(x, y, image.width, image.height, b, a)) return;
    for (int32_t r = 0; r < a.h; ++r) {
        const uint8_t* src = image.Row(a.sy + r) + a.sx;
        uint8_t* dst = PixelPtr(c, a.x, a.y + r);
        for (int32_t i = 0; i < a.w; ++i) {
            if (src[i] != kPixelTransparent) dst[i] = colour;
        }
    }
}

// Copies w columns of one row between two surfaces that wrap at their
// right edges, splitting at each wrap.
void CopyWrappedRow(uint8_t* dstRow, int32_t dstWidth, int32_t dstCol, const uint8_t* srcRow, int32_t srcWidth,
                    int32_t srcCol, int32_t w)
{
    while (w > 0) {
        // Both columns must start inside their rows, or n would not be positive and the loop would
        // not advance. With 40 columns to copy, source column 30 of 50 and destination column 90
        // of 100, the pieces are 10, 10 and 20 long.
        const int32_t n = std::min({w, srcWidth - srcCol, dstWidth - dstCol});
        std::memmove(dstRow + dstCol, srcRow + srcCol, static_cast<size_t>(n));
        w -= n;
        srcCol += n;
        dstCol += n;
        if (srcCol == srcWidth) srcCol = 0;
        if (dstCol == dstWidth) dstCol = 0;
    }
}

}  // namespace

void tGraphicsContext::DrawBitmap(int32_t x, int32_t y, const tBitmapSlot& bitmap, bool transparent, int32_t suppress)
{
    if (suppress > 0 || bitmap.Empty() || Pixels() == nullptr) return;
    tBlitArea a;
    if (!ClipBlit(x, y, bitmap.width, bitmap.height, ClipBounds(*this), a)) return;
    uint8_t* dst = PixelPtr(*this, a.x, a.y);
    const uint8_t* src = bitmap.Row(a.sy) + a.sx;
    if (transparent) {
        // Passing the transparent value for both replacement colours leaves out body and outline
        // pixels as well as transparent ones.
        CopyRowsKeyed(dst, src, a.w, a.h, surface.stride, bitmap.stride, kPixelTransparent, kPixelTransparent);
    } else {
        CopyRows(dst, src, a.w, a.h, surface.stride, bitmap.stride);
    }
}

void tGraphicsContext::DrawPaletteBitmap(int32_t x, int32_t y, const tPaletteBitmap& bitmap, bool transparent)
{
    if (bitmap.Empty() || Pixels() == nullptr) return;
    tBlitArea a;
    // This blit is limited by the surface alone, whereas DrawBitmap also keeps to the clip bounds.
    if (!ClipBlit(x, y, bitmap.width, bitmap.height, SurfaceBounds(*this), a)) return;
    uint8_t* dst = PixelPtr(*this, a.x, a.y);
    const uint8_t* src = bitmap.Data() + static_cast<intptr_t>(a.sy) * bitmap.width + a.sx;
    if (transparent) {
        // Body pixels take the pen colour, while outline pixels are replaced by themselves and so
        // keep their value.
        CopyRowsKeyed(dst, src, a.w, a.h, surface.stride, bitmap.width, Color(kColorPen), kPixelOutline);
    } else {
        CopyRows(dst, src, a.w, a.h, surface.stride, bitmap.width);
    }
}

void tGraphicsContext::DrawBitmapReduced(int32_t x, int32_t y, const tBitmapSlot& bitmap, int32_t step)
{
    if (step < 1 || bitmap.Empty() || Pixels() == nullptr) return;
    // Rounding up keeps a last partial step: width 10 with step 4 gives 3 columns, read from 0, 4
    // and 8, and the last one read is still inside the bitmap.
    const int32_t w = (bitmap.width + step - 1) / step;
    const int32_t h = (bitmap.height + step - 1) / step;
    tBlitArea a;
    if (!ClipBlit(x, y, w, h, ClipBounds(*this), a)) return;
    for (int32_t r = 0; r < a.h; ++r) {
        const uint8_t* src = bitmap.Row((a.sy + r) * step);
        uint8_t* dst = PixelPtr(*this, a.x, a.y + r);
        for (int32_t i = 0; i < a.w; ++i) dst[i] = src[(a.sx + i) * step];
    }
}

void tGraphicsContext::DrawBitmapStretched(tClipRect destination, tClipRect source, const tBitmapSlot& bitmap)
{
    if (bitmap.Empty() || Pixels() == nullptr) return;
    const int32_t dw = destination.right - destination.left + 1;
    const int32_t dh = destination.bottom - destination.top + 1;
    // The source is cut to the bitmap before the steps are worked out, so the part that remains is
    // stretched over the whole destination.
    const int32_t sl = std::max<int32_t>(source.left, 0);
    const int32_t st = std::max<int32_t>(source.top, 0);
    const int32_t sw = std::min<int32_t>(source.right, bitmap.width - 1) - sl + 1;
    const int32_t sh = std::min<int32_t>(source.bottom, bitmap.height - 1) - st + 1;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Steps are in 1/256 pixel and come from the unclipped destination size; the loops add the
    // clip offset to the index, so clipping does not shift the picture. For 10 source columns over
    // 4, the step is 640 and the columns read are 0, 2, 5 and 7.
    const int64_t stepX = (static_cast<int64_t>(sw) << 8) / dw;
    const int64_t stepY = (static_cast<int64_t>(sh) << 8) / dh;
    tBlitArea a;
    if (!ClipBlit(destination.left, destination.top, dw, dh, SurfaceBounds(*this), a)) return;
    for (int32_t r = 0; r < a.h; ++r) {
        const int32_t syRow = st + static_cast<int32_t>(((a.sy + r) * stepY) >> 8);
        const uint8_t* src = bitmap.Row(std::min(syRow, bitmap.height - 1));
        uint8_t* dst = PixelPtr(*this, a.x, a.y + r);
        for (int32_t i = 0; i < a.w; ++i) {
            const int32_t sx = std::min(sl + static_cast<int32_t>(((a.sx + i) * stepX) >> 8), bitmap.width - 1);
            const uint8_t v = src[sx];
            if (v != kPixelTransparent) dst[i] = v;
        }
    }
}

void tGraphicsContext::DrawMirrored(int32_t x, int32_t y, const uint8_t* quarter, int32_t width, int32_t height,
                                    const uint8_t* table, int32_t span)
{
    if (quarter == nullptr || table == nullptr || width <= 0 || height <= 0 || span < 0 || Pixels() == nullptr) return;
    const tBounds b = SurfaceBounds(*this);
    // The quarter's pixels are not colours but indices into table, which needs span + 1 entries.
    // With span 8, half is 4, and a pixel of 1 becomes 1 at upper right, 3 at lower right, 5 at
    // lower left and 7 at upper left, so indices grow clockwise.
    const int32_t half = span >> 1;
    auto put = [&](int32_t px, int32_t py, int32_t index) {
        if (index >= 0 && index <= span) Pixel(*this, px, py, table[index], b);
    };
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* row = quarter + static_cast<intptr_t>(i) * width;
        int32_t j = 0;
        while (j < width && row[j] == kPixelTransparent) ++j;
        // Only the first run of non-transparent pixels in a row is drawn. The mirrored positions
        // use x - 1 - j and y + height - 1 - i, so the centre lies between pixels and no row or
        // column is drawn twice.
        for (; j < width && row[j] != kPixelTransparent; ++j) {
            const int32_t v = row[j];
            put(x + j, y - height + i, v);
            put(x + j, y + height - 1 - i, half - v);
            put(x - 1 - j, y + height - 1 - i, half + v);
            put(x - 1 - j, y - height + i, span - v);
        }
    }
}

void tGraphicsContext::DrawIcon(int32_t x, int32_t y, int32_t icon, bool useHotSpot, bool halo)
{
    if (Pixels() == nullptr) return;
    tResolvedIcon item;
    if (!Manager().ResolveIcon(state.bitmapSet, icon, item)) return;
    if (useHotSpot) {
        x -= item.hotSpotX;
        y -= item.hotSpotY;
    }
    const tBounds b = ClipBounds(*this);
    if (halo) {
        // These are all the offsets within two steps of the icon, counted along rows and columns,
        // except (0, 0), which the icon itself covers afterwards.
        static constexpr int8_t kHalo[12][2] = {{0, 1},  {0, -1}, {0, -2},  {0, 2},  {1, 0},  {1, 1},
                                                {1, -1}, {-1, 0}, {-1, 1}, {-1, -1}, {2, 0}, {-2, 0}};
        // The halo comes before the icon so that the icon lies on top, and before its clip test,
        // because a halo can reach into the bounds while the icon is wholly outside.
        for (const auto& o : kHalo) MaskBlit(*this, x + o[0], y + o[1], item.image, Color(kColorHalo), b);
    }
    tBlitArea a;
    if (!ClipBlit(x, y, item.image.width, item.image.height, b, a)) return;
    CopyRowsKeyed(PixelPtr(*this, a.x, a.y), item.image.Row(a.sy) + a.sx, a.w, a.h, surface.stride,
                  item.image.stride, item.keyColour, item.keyColour);
}

void tGraphicsContext::DrawIconWrapped(int32_t x, int32_t y, int32_t icon)
{
    if (Pixels() == nullptr) return;
    tResolvedIcon item;
    if (!Manager().ResolveIcon(state.bitmapSet, icon, item)) return;
    const int32_t W = Width();
    const int32_t H = Height();
    // Limiting the icon to the surface size keeps a wrapped icon from drawing over its own start.
    const int32_t w = std::min<int32_t>(item.image.width, W);
    const int32_t h = std::min<int32_t>(item.image.height, H);
    const int32_t x0 = Mod(x, W);
    const int32_t y0 = Mod(y, H);
    const uint8_t c254 = Color(kColorPen);
    const uint8_t c253 = Color(kColorBackground);
    // On a surface 100 wide, a 16-wide icon at x = 95 puts 5 columns at the right edge and 11 at
    // column 0. When nothing wraps, the second part has width 0 and CopyRowsKeyed returns at once.
    const int32_t firstPart = std::min(w, W - x0);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* src = item.image.Row(r);
        uint8_t* dst = PixelPtr(*this, 0, (y0 + r) % H);
        CopyRowsKeyed(dst + x0, src, firstPart, 1, 0, 0, c254, c253);
        CopyRowsKeyed(dst, src + firstPart, w - firstPart, 1, 0, 0, c254, c253);
    }
}

void tGraphicsContext::CopySurfaceWrapped(int32_t x, int32_t y, int32_t width, int32_t height,
                                          const tGraphicsContext& source, int32_t sourceX, int32_t sourceY,
                                          int32_t rowShift)
{
    if (Pixels() == nullptr || source.Pixels() == nullptr || width <= 0 || height <= 0) return;
    const int32_t shift = std::clamp(rowShift, 0, 15);
    // The width is limited to both surfaces, but the height only to this one, since the source
    // rows may wrap and repeat.
    const int32_t w = std::min({width, Width(), source.Width()});
    const int32_t h = std::min(height, Height());
    const int32_t dstCol = Mod(x, Width());
    const int32_t srcCol = Mod(sourceX, source.Width());
    for (int32_t r = 0; r < h; ++r) {
        // Source rows advance by 2^shift for each row drawn, while columns are not thinned. In a
        // source 200 high, sourceY = -2 starts at row 198, and with shift 2 the next row is 202 %
        // 200 = 2. The sum is 64-bit because a shifted row number can pass 32 bits.
        const int32_t srcRow = static_cast<int32_t>((static_cast<int64_t>(Mod(sourceY, source.Height())) +
                                                     (static_cast<int64_t>(r) << shift)) % source.Height());
        const int32_t dstRow = Mod(y + r, Height());
        CopyWrappedRow(PixelPtr(*this, 0, dstRow), Width(), dstCol, PixelPtr(source, 0, srcRow), source.Width(),
                       srcCol, w);
    }
}

void tGraphicsContext::CopySurfaceRect(int32_t width, int32_t height, const tGraphicsContext& source, int32_t sourceX,
                                       int32_t sourceY, int32_t x, int32_t y, bool transparent)
{
    if (Pixels() == nullptr || width <= 0 || height <= 0) return;
    const tBounds b = ClipBounds(*this);
    if (b.Empty()) return;
    const uint8_t back = Color(kColorBackground);
    // A source without pixels counts as 0 x 0, so every visible row takes the branch that fills it
    // with the background.
    const int32_t sw = source.Pixels() != nullptr ? source.Width() : 0;
    const int32_t sh = source.Pixels() != nullptr ? source.Height() : 0;
    // Columns of the window that lie on the source image.
    const int32_t inFrom = std::clamp(-sourceX, 0, width);
    // With sourceX = -10, a source 100 wide and a window 200 wide, columns 10 to 109 come from the
    // source, and 0 to 9 and 110 to 199 are filled with the background.
    const int32_t inTo = std::clamp(sw - sourceX, 0, width);   // exclusive
    // Rows in the order that keeps an overlapping copy within one surface
    // intact.
    const bool upwards = &source == this && y > sourceY;
    for (int32_t n = 0; n < height; ++n) {
        // Moving down from row 10 to row 20, row 30 must be written before row 20, because it
        // reads the old contents of row 20.
        const int32_t r = upwards ? height - 1 - n : n;
        const int32_t dy = y + r;
        if (dy < b.top || dy > b.bottom) continue;
        const int32_t syRow = sourceY + r;
        if (syRow < 0 || syRow >= sh || inFrom >= inTo) {
            HSpan(*this, x, x + width - 1, dy, back, b);
            continue;
        }
        HSpan(*this, x, x + inFrom - 1, dy, back, b);
        HSpan(*this, x + inTo, x + width - 1, dy, back, b);
        tBlitArea a;
        if (!ClipBlit(x + inFrom, dy, inTo - inFrom, 1, b, a)) continue;
        const uint8_t* src = PixelPtr(source, sourceX + inFrom + a.sx, syRow);
        uint8_t* dst = PixelPtr(*this, a.x, dy);
        if (transparent) {
            // A single row is copied, so the strides do not matter and are passed as 0.
            CopyRowsKeyed(dst, src, a.w, 1, 0, 0, Color(kColorPen), back);
        } else {
            CopyRows(dst, src, a.w, 1, 0, 0);
        }
    }
}

void tGraphicsContext::ScrollRect(tScreenPoint corner1, tScreenPoint corner2, tScreenPoint offset)
{
    if (Pixels() == nullptr || (offset.x == 0 && offset.y == 0)) return;
    const tBounds s = SurfaceBounds(*this);
    const tBounds area = tBounds{std::min(corner1.x, corner2.x), std::min(corner1.y, corner2.y),
                                 std::max(corner1.x, corner2.x), std::max(corner1.y, corner2.y)}
                             .Intersect(s);
    // The target may lie partly outside the area but is cut to the surface. An area of columns 0
    // to 99 moved right by 30 on a surface 110 wide fills 30 to 109, read from 0 to 79; the
    // columns it leaves keep their old pixels.
    const tBounds target =
        tBounds{area.left + offset.x, area.top + offset.y, area.right + offset.x, area.bottom + offset.y}.Intersect(s);
    if (area.Empty() || target.Empty()) return;
    const int32_t w = target.right - target.left + 1;
    const int32_t h = target.bottom - target.top + 1;
    for (int32_t n = 0; n < h; ++n) {
        // Moving down starts at the bottom row, so each source row is read before it is
        // overwritten; memmove handles a sideways overlap.
        const int32_t r = offset.y > 0 ? h - 1 - n : n;
        const int32_t ty = target.top + r;
        std::memmove(PixelPtr(*this, target.left, ty), PixelPtr(*this, target.left - offset.x, ty - offset.y),
                     static_cast<size_t>(w));
    }
}

void tGraphicsContext::RescaleRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t oldWidth,
                                   int32_t newWidth, int32_t oldHeight, int32_t newHeight)
{
    if (Pixels() == nullptr) return;
    const tBounds s = SurfaceBounds(*this);
    const tBounds area = tBounds{x, y, x + width - 1, y + height - 1}.Intersect(s);
    if (area.Empty()) return;
    const int32_t w = area.right - area.left + 1;
    const int32_t h = area.bottom - area.top + 1;
    // Old and new sizes are limited to the visible area, so neither the reads nor the writes below
    // can leave the surface.
    const int32_t oh = std::clamp(oldHeight, 0, h);
    const int32_t nh = std::clamp(newHeight, 0, h);
    const int32_t ow = std::clamp(oldWidth, 0, w);
    const int32_t nw = std::clamp(newWidth, 0, w);
    const uint8_t back = Color(kColorBackground);
    auto row = [&](int32_t r) { return PixelPtr(*this, area.left, area.top + r); };

    // Rows: dest row j takes source row j x old / new; growing works from the
    // bottom up, shrinking from the top down, so no row is overwritten
    // before it is read.
    if (oh > 0 && nh != oh) {
        if (nh > oh) {
            for (int32_t j = nh - 1; j >= 0; --j) {
                // Growing from 4 to 6 rows, rows 5 down to 0 take source rows 3, 2, 2, 1, 0 and 0;
                // the source is never below its destination.
                const int32_t src = static_cast<int32_t>(static_cast<int64_t>(j) * oh / nh);
                if (src != j) std::memmove(row(j), row(src), static_cast<size_t>(w));
            }
        } else {
            for (int32_t j = 0; j < nh; ++j) {
                // Shrinking from 6 to 4 rows, rows 0 to 3 take 0, 1, 3 and 4, and the two rows
                // left over are cleared to the background.
                const int32_t src = static_cast<int32_t>(static_cast<int64_t>(j) * oh / nh);
                if (src != j) std::memmove(row(j), row(src), static_cast<size_t>(w));
            }
            for (int32_t j = nh; j < oh; ++j) std::memset(row(j), back, static_cast<size_t>(w));
        }
    }
    // After the vertical pass only the first nh rows hold the picture. When oh is 0 that pass was
    // skipped, and all rows of the area are scaled sideways.
    const int32_t rows = oh > 0 ? nh : h;
    if (ow > 0 && nw != ow) {
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* p = row(r);
            if (nw > ow) {
                // The same rule applies within a row: growing runs from the right and shrinking
                // from the left, so each pixel is read before it is replaced.
                for (int32_t j = nw - 1; j >= 0; --j) p[j] = p[static_cast<int64_t>(j) * ow / nw];
            } else {
                for (int32_t j = 0; j < nw; ++j) p[j] = p[static_cast<int64_t>(j) * ow / nw];
                std::memset(p + nw, back, static_cast<size_t>(ow - nw));
            }
        }
    }
}
