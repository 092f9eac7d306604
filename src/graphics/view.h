// The view: the one drawing interface of windows, pages, controls, the sonar
// and the plotter.
//
// A view is bound to a display surface (a counted handle of a graphics
// context, made by the resource manager) and forwards every call to that
// surface's context. A view without a surface, or whose surface holds no
// context, draws nothing: every operation returns at once, and the ones that
// return a value return 0. Pages therefore make their view early and attach
// the surface when it exists.
//
// A view is used by the task that owns its page or control. It is not
// copied: it lives on the heap held through tSharedRef (a window and its
// controls share one) or as a member of its owner.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"

class tView : public tHeapObject {
public:
    // Empty: no surface, no context.
    tView() = default;
    // Drops the context reference and the surface handle.
    ~tView() override;
    tView(const tView&) = delete;
    tView& operator=(const tView&) = delete;

    // ---- surface --------------------------------------------------------
    // Takes the handle (the old surface's use count drops) and resolves its
    // context (none for an empty handle).
    void SetSurface(const tCountedHandle& surface);
    // A copy of the surface handle (an empty handle when none was set).
    void GetSurface(tCountedHandle& out) const;
    // The surface's width and height: 0; 1 with (0, 0) when the surface
    // holds no context; 2 (size untouched) when no surface was ever set.
    int32_t GetSize(tScreenPoint& size) const;
    // Hands the surface's frame to the LCD under the resource manager's
    // lock. 0, or 1 when there is no surface or it is not a 640 x 480 frame.
    int32_t Present();
    // Points the surface's pixels at the LCD frame buffer, so that drawing
    // shows without a flush (progress screens while normal screen updates
    // are stopped). 0, or 1 when that cannot be done.
    int32_t DrawIntoLcd();
    // The resolved context (null = draws nothing).
    [[nodiscard]] tGraphicsContext* Context() const { return mContext.Get(); }

    // ---- text -------------------------------------------------------------
    void DrawText(int32_t x, int32_t y, const tString& text, int32_t flags, int32_t angle);
    void DrawTextInBox(tScreenPoint position, const tString& text, int32_t flags, int32_t first, int32_t last,
                       int32_t spaceAbove, int32_t spaceBelow);
    void DrawTextWrapped(tScreenPoint position, const tString& text);

    // ---- pixels, spans, lines -------------------------------------------------
    void PlotPixel(int32_t x, int32_t y);
    void DrawShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t style, bool clip, int32_t weight);
    void DrawLineColours(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* colours);
    void DrawVLine(int32_t x, int32_t y1, int32_t y2);
    void DrawHLine(int32_t x1, int32_t y, int32_t x2);
    void DrawVLineClipped(int32_t x, int32_t y1, int32_t y2);
    void DrawHLineClipped(int32_t x1, int32_t y, int32_t x2);
    void DrawHLineShaded(int32_t x1, int32_t y, int32_t x2, int32_t colour, int32_t shade);
    void BlendVLine(int32_t x, int32_t y1, int32_t y2, int32_t colour, int32_t weight);
    void DrawSplitSpan(int32_t x, int32_t y, int32_t split, int32_t end);
    void DrawFrame(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t style, int32_t shade);

    // ---- circles, arcs, polygons ------------------------------------------------
    void DrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t type);
    // Equal radii draw exactly as DrawCircle.
    void DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t type);
    void DrawArc(int32_t cx, int32_t cy, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool thick);
    void DrawRingSegment(int32_t cx, int32_t cy, int32_t radius1, int32_t radius2, int32_t startAngle,
                         int32_t endAngle);
    void DrawTriangle(const tScreenPoint points[3], int32_t style, int32_t angle, tScreenPoint origin, int32_t scale,
                      int32_t shade);
    void DrawShadedQuad(tScreenPoint p1, tScreenPoint p2, tScreenPoint p3, tScreenPoint p4, int32_t percent);
    void BeginPolygon();
    void SetPolygonFill(bool usePattern);
    void PolygonVertex(int32_t x, int32_t y);
    void ClosePolygon();
    void FillPolygon();

    // ---- bitmaps and surfaces -------------------------------------------------------
    void DrawBitmap(int32_t x, int32_t y, const tBitmapSlot& bitmap, bool transparent, int32_t suppress);
    void DrawPaletteBitmap(int32_t x, int32_t y, const tPaletteBitmap& bitmap, bool transparent);
    void DrawBitmapReduced(int32_t x, int32_t y, const tBitmapSlot& bitmap, int32_t step);
    void DrawBitmapStretched(tClipRect destination, tClipRect source, const tBitmapSlot& bitmap);
    void DrawMirrored(int32_t x, int32_t y, const uint8_t* quarter, int32_t width, int32_t height,
                      const uint8_t* table, int32_t span);
    void DrawIcon(int32_t x, int32_t y, int32_t icon, bool useHotSpot, bool halo);
    void DrawIconWrapped(tScreenPoint position, int32_t icon);
    // Copies from a wrapping source surface, under the surface-copy mutex.
    void CopySurfaceWrapped(tScreenPoint destination, tScreenPoint size, const tCountedHandle& source,
                            tScreenPoint sourcePoint, int32_t rowShift);
    // Copies a window of another surface, under the surface-copy mutex.
    void CopySurfaceRect(tScreenPoint size, const tCountedHandle& source, tScreenPoint sourcePoint,
                         tScreenPoint destination, bool transparent);
    void ScrollRect(tScreenPoint corner1, tScreenPoint corner2, tScreenPoint offset);
    void RescaleRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t oldWidth, int32_t newWidth,
                     int32_t oldHeight, int32_t newHeight);

    // ---- state ------------------------------------------------------------------
    void SetColor(int32_t index, int32_t value);
    void SetColorFromScheme(int32_t index, int32_t entry);
    void SetFont(int32_t n);
    void SetBitmapSet(int32_t n);
    void SetFillPattern(int32_t n);
    void SetLinePattern(uint32_t bits, int32_t length);
    void SetPenWidth(int32_t width);
    void SetTickPhase(int32_t n);
    void SetClipRect(tClipRect rect);
    void PushState();
    void PopState();

private:
    tCountedHandle mSurface;
    tSharedRef<tGraphicsContext> mContext;
    bool mSurfaceSet = false;
};

// Encodes the current screen image (the frame last handed to the LCD) as a
// JPEG file of the given quality (1..100; others are cut to that range) with
// the colours of the LCD palette. out receives a new heap block holding the
// file, released by the caller as a plain block, and length its size in
// bytes. 0; 1 when no frame has been presented yet; 2 when the encoder or
// the heap failed. out and length are cleared on a failure.
int32_t ScreenToJpeg(int32_t quality, tSharedRef<uint8_t>& out, int32_t& length);
