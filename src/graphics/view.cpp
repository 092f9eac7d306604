/*
 * Binds a view to the graphics context behind a surface handle and passes drawing calls on to it.
 * SetSurface looks the context up once; the other methods use the one it kept, and without one
 * they draw nothing. Text goes to the free functions of the text module, and copies from another
 * surface run under one shared mutex. Separately, ScreenToJpeg turns the last presented frame into
 * a JPEG in memory: it reads the palette, expands the rows to RGB, lets libjpeg encode them and
 * hands back a copy in a shared block.
 */
#include "graphics/view.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "graphics/graphics_service.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "graphics/text_draw.h"
#include "kernel/sync.h"
#include "kernel/task.h"

namespace {

// Guards copies between surfaces: the sonar's scroll surfaces are written by
// one task and copied by others.
tMutex gSurfaceCopyMutex;

}  // namespace

tView::~tView() = default;

void tView::SetSurface(const tCountedHandle& surface)
{
    mSurface = surface;
    // Set even when the handle leads to no context, so GetSize can tell a view that was never
    // given a surface (2) from one whose surface has no context (1).
    mSurfaceSet = true;
    tGraphicsContext* context = SurfaceContext(mSurface);
    if (context != nullptr) {
        mContext = tSharedRef<tGraphicsContext>(context);
    } else {
        mContext = nullptr;
    }
}

void tView::GetSurface(tCountedHandle& out) const
{
    out = mSurface;
}

// Returns 2 and leaves size untouched before any SetSurface, 1 with a zero size when the surface
// has no context, and 0 with the size otherwise.
int32_t tView::GetSize(tScreenPoint& size) const
{
    if (!mSurfaceSet) return 2;
    if (!mContext) {
        size = {0, 0};
        return 1;
    }
    size = {static_cast<int16_t>(mContext->Width()), static_cast<int16_t>(mContext->Height())};
    return 0;
}

int32_t tView::Present()
{
    if (!mContext) return kPresentRefused;
    tResourceManager& manager = mContext->Manager();
    // The manager stays locked for the whole of PresentFrame. The lock is released by hand, so a
    // return added between the two calls would leave it held.
    manager.Lock();
    const int32_t status = PresentFrame(*mContext);
    manager.Unlock();
    return status;
}

int32_t tView::DrawIntoLcd()
{
    if (!mContext) return kPresentRefused;
    return AttachLcdFrame(*mContext);
}

// ---- text -----------------------------------------------------------------

void tView::DrawText(int32_t x, int32_t y, const tString& text, int32_t flags, int32_t angle)
{
    // The call below needs its leading colons: inside the class the plain name finds this method,
    // which does not take a context.
    if (!mContext) return;
    ::DrawText(*mContext, x, y, text, flags, angle);
}

void tView::DrawTextInBox(tScreenPoint position, const tString& text, int32_t flags, int32_t first, int32_t last,
                          int32_t spaceAbove, int32_t spaceBelow)
{
    // The free function takes first and last before the text and the flags, while this method
    // takes them after. All are plain integers, so the compiler would not notice a swap.
    if (!mContext) return;
    ::DrawTextInBox(*mContext, position.x, position.y, first, last, text, flags, spaceAbove, spaceBelow);
}

void tView::DrawTextWrapped(tScreenPoint position, const tString& text)
{
    if (!mContext) return;
    ::DrawTextWrapped(*mContext, position.x, position.y, text);
}

// ---- pixels, spans, lines ---------------------------------------------------

void tView::PlotPixel(int32_t x, int32_t y)
{
    // Drawing calls report no status: without a context the call is simply dropped, here and in
    // the forwarding methods below.
    if (mContext) mContext->PlotPixel(x, y);
}

void tView::DrawShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t style, bool clip, int32_t weight)
{
    if (mContext) mContext->DrawShape(x1, y1, x2, y2, style, clip, weight);
}

void tView::DrawLineColours(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* colours)
{
    if (mContext && colours != nullptr) mContext->DrawLineColours(x1, y1, x2, y2, colours);
}

void tView::DrawVLine(int32_t x, int32_t y1, int32_t y2)
{
    if (mContext) mContext->DrawVLine(x, y1, y2);
}

void tView::DrawHLine(int32_t x1, int32_t y, int32_t x2)
{
    if (mContext) mContext->DrawHLine(x1, y, x2);
}

void tView::DrawVLineClipped(int32_t x, int32_t y1, int32_t y2)
{
    if (mContext) mContext->DrawVLineClipped(x, y1, y2);
}

void tView::DrawHLineClipped(int32_t x1, int32_t y, int32_t x2)
{
    if (mContext) mContext->DrawHLineClipped(x1, y, x2);
}

void tView::DrawHLineShaded(int32_t x1, int32_t y, int32_t x2, int32_t colour, int32_t shade)
{
    if (mContext) mContext->DrawHLineShaded(x1, y, x2, colour, shade);
}

void tView::BlendVLine(int32_t x, int32_t y1, int32_t y2, int32_t colour, int32_t weight)
{
    if (mContext) mContext->BlendVLine(x, y1, y2, colour, weight);
}

void tView::DrawSplitSpan(int32_t x, int32_t y, int32_t split, int32_t end)
{
    if (mContext) mContext->DrawSplitSpan(x, y, split, end);
}

void tView::DrawFrame(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t style, int32_t shade)
{
    if (mContext) mContext->DrawFrame(left, top, right, bottom, style, shade);
}

// ---- circles, arcs, polygons ------------------------------------------------

void tView::DrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t type)
{
    if (mContext) mContext->DrawCircle(cx, cy, r, type);
}

void tView::DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t type)
{
    if (!mContext) return;
    // Equal radii take the circle routine with the same type value, so a type must mean the same
    // to both routines.
    if (rx == ry) {
        DrawCircle(cx, cy, rx, type);
        return;
    }
    mContext->DrawEllipse(cx, cy, rx, ry, type);
}

void tView::DrawArc(int32_t cx, int32_t cy, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool thick)
{
    if (mContext) mContext->DrawArc(cx, cy, x1, y1, x2, y2, thick);
}

void tView::DrawRingSegment(int32_t cx, int32_t cy, int32_t radius1, int32_t radius2, int32_t startAngle,
                            int32_t endAngle)
{
    if (mContext) mContext->DrawRingSegment(cx, cy, radius1, radius2, startAngle, endAngle);
}

void tView::DrawTriangle(const tScreenPoint points[3], int32_t style, int32_t angle, tScreenPoint origin,
                         int32_t scale, int32_t shade)
{
    // An array parameter is really a pointer, so the 3 in the signature does not rule out null.
    if (mContext && points != nullptr) mContext->DrawTriangle(points, style, angle, origin, scale, shade);
}

void tView::DrawShadedQuad(tScreenPoint p1, tScreenPoint p2, tScreenPoint p3, tScreenPoint p4, int32_t percent)
{
    if (mContext) mContext->DrawShadedQuad(p1, p2, p3, p4, percent);
}

void tView::BeginPolygon()
{
    if (mContext) mContext->BeginPolygon();
}

void tView::SetPolygonFill(bool usePattern)
{
    if (mContext) mContext->SetPolygonFill(usePattern);
}

void tView::PolygonVertex(int32_t x, int32_t y)
{
    if (mContext) mContext->PolygonVertex(x, y);
}

void tView::ClosePolygon()
{
    if (mContext) mContext->ClosePolygon();
}

void tView::FillPolygon()
{
    if (mContext) mContext->FillPolygon();
}

// ---- bitmaps and surfaces ---------------------------------------------------

void tView::DrawBitmap(int32_t x, int32_t y, const tBitmapSlot& bitmap, bool transparent, int32_t suppress)
{
    if (mContext) mContext->DrawBitmap(x, y, bitmap, transparent, suppress);
}

void tView::DrawPaletteBitmap(int32_t x, int32_t y, const tPaletteBitmap& bitmap, bool transparent)
{
    if (mContext) mContext->DrawPaletteBitmap(x, y, bitmap, transparent);
}

void tView::DrawBitmapReduced(int32_t x, int32_t y, const tBitmapSlot& bitmap, int32_t step)
{
    if (mContext) mContext->DrawBitmapReduced(x, y, bitmap, step);
}

void tView::DrawBitmapStretched(tClipRect destination, tClipRect source, const tBitmapSlot& bitmap)
{
    if (mContext) mContext->DrawBitmapStretched(destination, source, bitmap);
}

void tView::DrawMirrored(int32_t x, int32_t y, const uint8_t* quarter, int32_t width, int32_t height,
                         const uint8_t* table, int32_t span)
{
    if (mContext && quarter != nullptr && table != nullptr) {
        mContext->DrawMirrored(x, y, quarter, width, height, table, span);
    }
}

void tView::DrawIcon(int32_t x, int32_t y, int32_t icon, bool useHotSpot, bool halo)
{
    if (mContext) mContext->DrawIcon(x, y, icon, useHotSpot, halo);
}

void tView::DrawIconWrapped(tScreenPoint position, int32_t icon)
{
    if (mContext) mContext->DrawIconWrapped(position.x, position.y, icon);
}

void tView::CopySurfaceWrapped(tScreenPoint destination, tScreenPoint size, const tCountedHandle& source,
                               tScreenPoint sourcePoint, int32_t rowShift)
{
    if (!mContext) return;
    tGraphicsContext* from = SurfaceContext(source);
    if (from == nullptr) return;
    // Held until the method returns. One mutex serves every view, so copies made here and in
    // CopySurfaceRect run one at a time, whichever surfaces they involve.
    tMutexGuard guard(gSurfaceCopyMutex);
    mContext->CopySurfaceWrapped(destination.x, destination.y, size.x, size.y, *from, sourcePoint.x, sourcePoint.y,
                                 rowShift);
}

void tView::CopySurfaceRect(tScreenPoint size, const tCountedHandle& source, tScreenPoint sourcePoint,
                            tScreenPoint destination, bool transparent)
{
    // The view's own surface is the destination. The source is looked up afresh on each call, and
    // a handle without a context ends the copy before the mutex is taken.
    if (!mContext) return;
    tGraphicsContext* from = SurfaceContext(source);
    if (from == nullptr) return;
    tMutexGuard guard(gSurfaceCopyMutex);
    mContext->CopySurfaceRect(size.x, size.y, *from, sourcePoint.x, sourcePoint.y, destination.x, destination.y,
                              transparent);
}

void tView::ScrollRect(tScreenPoint corner1, tScreenPoint corner2, tScreenPoint offset)
{
    if (mContext) mContext->ScrollRect(corner1, corner2, offset);
}

void tView::RescaleRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t oldWidth, int32_t newWidth,
                        int32_t oldHeight, int32_t newHeight)
{
    if (mContext) mContext->RescaleRect(x, y, width, height, oldWidth, newWidth, oldHeight, newHeight);
}

// ---- state --------------------------------------------------------------------

void tView::SetColor(int32_t index, int32_t value)
{
    if (mContext) mContext->SetColor(index, value);
}

void tView::SetColorFromScheme(int32_t index, int32_t entry)
{
    if (mContext) mContext->SetColorFromScheme(index, entry);
}

void tView::SetFont(int32_t n)
{
    // The colons pick the free function, as in DrawText.
    if (mContext) ::SetFont(*mContext, n);
}

void tView::SetBitmapSet(int32_t n)
{
    if (mContext) mContext->SetBitmapSet(n);
}

void tView::SetFillPattern(int32_t n)
{
    if (mContext) mContext->SetFillPattern(n);
}

void tView::SetLinePattern(uint32_t bits, int32_t length)
{
    if (mContext) mContext->SetLinePattern(bits, length);
}

void tView::SetPenWidth(int32_t width)
{
    if (mContext) mContext->SetPenWidth(width);
}

void tView::SetTickPhase(int32_t n)
{
    if (mContext) mContext->SetTickPhase(n);
}

void tView::SetClipRect(tClipRect rect)
{
    if (mContext) mContext->SetClipRect(rect);
}

void tView::PushState()
{
    // The saved state belongs to the context and not to the view. After a SetSurface in between,
    // PopState would act on the other surface's context, so keep each pair on one surface.
    if (mContext) mContext->PushState();
}

void tView::PopState()
{
    if (mContext) mContext->PopState();
}

// ---- the screen as a JPEG file ------------------------------------------------

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the encoder's frame, where only plain data lives.
struct tJpegError {
    // Must stay the first member: libjpeg hands back a pointer to this manager, and JpegErrorExit
    // casts it to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf resume;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<tJpegError*>(info->err);
    // The 1 is what setjmp returns the second time, which sends the encoder into its failure
    // branch.
    std::longjmp(error->resume, 1);
}

// Replaces libjpeg's default handler, which prints messages to stderr.
void JpegSilent(j_common_ptr /*info*/) {}

// One row of palette indexes as RGB triples. Kept out of the encoder's
// frame: a function that calls setjmp is compiled with its locals kept in
// memory, which made this per-pixel loop several times slower there.
[[gnu::noinline]] void PaletteRowToRgb(const uint8_t* src, int32_t width, const uint8_t* rgb, JSAMPLE* row)
{
    // Each index selects three bytes: index 5 copies rgb[15] to rgb[17]. The row must hold 3 *
    // width bytes, and the table all 256 entries, as no index is checked.
    for (int32_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, rgb + 3 * src[x], 3);
}

// The encoder proper: no C++ object with a destructor lives in this frame,
// so a jump back from libjpeg skips nothing. On success *output holds a
// malloc'ed block of *size bytes, which the caller frees.
bool EncodeRgbRows(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const uint8_t* rgb,
                   int32_t quality, unsigned char** output, unsigned long* size, JSAMPLE* row)
{
    jpeg_compress_struct info;
    tJpegError error;
    info.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills the whole manager with defaults and would overwrite
    // these handlers.
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegSilent;
    *output = nullptr;
    *size = 0;
    // Returns 0 when called directly and 1 after an error. It has to come before
    // jpeg_create_compress, since that call can already fail and would otherwise jump through an
    // unset buffer.
    if (setjmp(error.resume) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // With a null pointer and size 0 on entry, libjpeg allocates the output block itself and
    // enlarges it as needed.
    jpeg_mem_dest(&info, output, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and it overwrites the quality and sampling settings.
    // Those must therefore follow it, and must be done before jpeg_start_compress.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // A screen is sharp text and thin coloured lines: colour is kept at full
    // resolution, not halved as for photographs, so labels stay legible.
    for (int c = 0; c < info.num_components; ++c) {
        // The default gives brightness factors of 2 by 2, so four pixels share one colour sample.
        // With 1 everywhere each pixel keeps its own.
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    for (int32_t y = 0; y < height; ++y) {
        // Rows lie stride bytes apart, which need not equal the width. The offset is computed in
        // pointer width so that the product does not overflow 32 bits.
        PaletteRowToRgb(pixels + static_cast<intptr_t>(y) * stride, width, rgb, row);
        JSAMPROW rows[1] = {row};
        (void)jpeg_write_scanlines(&info, rows, 1);
        // True for rows 31, 63, 95 and so on: every 32 rows a long encoding gives other tasks a
        // chance to run.
        if ((y & 31) == 31) KernelPreemptionPoint();
    }
    // Flushes the remaining data and stores the final block and its length in *output and *size,
    // so it must come before the destroy call.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

// Returns 0 with the JPEG, 1 when there is no presented frame, and 2 when memory or the encoding
// fails. The outputs are cleared first and filled only at the very end, so a failure leaves them
// empty.
int32_t ScreenToJpeg(int32_t quality, tSharedRef<uint8_t>& out, int32_t& length)
{
    out = nullptr;
    length = 0;
    tBitmapSlot frame;
    if (!LastPresentedFrame(frame)) return 1;

    uint8_t rgb[256 * 3];
    const tLcdPort& port = LcdPort();
    // All 256 entries are read, so every possible pixel byte has a colour and the row loop needs
    // no range check.
    for (int32_t i = 0; i < 256; ++i) port.getPaletteEntry(i, &rgb[3 * i], &rgb[3 * i + 1], &rgb[3 * i + 2]);

    const int32_t width = frame.width;
    const int32_t height = frame.height;
    // Allocated here and not in EncodeRgbRows, because a jump out of libjpeg would skip the
    // destructor of a shared reference living there. A width of 320 needs 960 bytes.
    tSharedRef<uint8_t> row(static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(width) * 3)));
    if (!row) return 2;
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    // The quality is forced into 1 to 100, so 0 encodes as 1 and 250 as 100.
    const bool ok = EncodeRgbRows(frame.Data(), width, height, frame.stride, rgb, std::clamp(quality, 1, 100),
                                  &encoded, &size, row.Get());
    // The length is returned as an int32_t, so a larger result counts as a failure. The limit also
    // keeps the cast to uint32_t below from losing bits.
    if (!ok || encoded == nullptr || size == 0 || size > static_cast<unsigned long>(INT32_MAX)) {
        std::free(encoded);
        return 2;
    }
    // libjpeg's block comes from malloc and has to go back through free, while the caller gets a
    // block from MemAlloc, hence the copy. Both blocks exist at once for a moment, so the peak
    // need is twice the encoded size.
    tSharedRef<uint8_t> block(static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(size))));
    if (block) std::memcpy(block.Get(), encoded, size);
    // Freed before the null test, so the encoder's block is released whether or not the second
    // allocation worked.
    std::free(encoded);
    if (!block) return 2;
    out = std::move(block);
    length = static_cast<int32_t>(size);
    return 0;
}
