// The graphics context: one 8-bit drawing surface together with its drawing
// state (colour registers, clip rectangle, font, fill and line patterns, pen
// width, bitmap set) and a stack of ten saved states.
//
// Pages and controls reach a context through tView; the drawing tasks of the
// sonar, the plotter and the gauges use their own surfaces. A context is used
// by one task at a time and drawing takes no lock: the resource manager's
// lock is taken only where a call reads its tables (scheme colours, fill
// patterns, icons).
//
// Coordinates are signed 32-bit pixels, x to the right, y downwards, (0, 0)
// the top left of the surface. Every primitive keeps its writes inside the
// surface. The ones documented as clipped also stay inside the clip
// rectangle; the unclipped ones (DrawHLine, DrawVLine, DrawSplitSpan,
// FillRect, DrawLineColours, DrawPaletteBitmap, DrawBitmapStretched,
// DrawMirrored, ScrollRect, RescaleRect) only cut what would leave the
// surface, so a caller that keeps inside the surface gets exactly its pixels.
//
// Text drawing (SetFont, DrawText, DrawTextInBox, DrawTextWrapped) and the
// frame flush live in their own source files and use the same state: the
// font slot of tDrawState and the pixel address below.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/counted_handle.h"
#include "graphics/bitmap_slot.h"
#include "graphics/palette_bitmap.h"

struct tFont;
struct tBitmapSetRow;
class tString;
class tResourceManager;

// Colour registers, by the index SetColor takes.
enum : int {
    kColorPen = 0,              // pixels, spans, lines, outlines, frame lines
    kColorText = 1,
    kColorTextOutline = 2,      // 255 = no outline
    kColorShadowedText = 3,
    kColorShadow = 4,
    kColorBackground = 5,       // box interiors, shape and polygon fills
    kColorBevelOuterDark = 6,
    kColorBevelInnerLight = 7,
    kColorBevelInnerDark = 8,
    kColorBevelOuterLight = 9,
    kColorSchemeText = 10,
    kColorSchemeBackground = 11,
    kColorSchemeTextHighlighted = 12,
    kColorSchemeBackgroundHighlighted = 13,
    kColorSchemeTextAlternate = 14,
    kColorSchemeTextHighlightedAlternate = 15,
    kColorHalo = 16,            // icon halo
    kColorGap = 17,             // gaps of patterned lines; 255 = untouched
    kColorRegisterCount = 18,
};

// Pixel value that every transparent copy leaves out, and the two
// placeholders that drawing operations substitute.
inline constexpr uint8_t kPixelTransparent = 255;
inline constexpr uint8_t kPixelBody = 254;
inline constexpr uint8_t kPixelOutline = 253;

// Inclusive rectangle.
struct tClipRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = -1;
    int16_t bottom = -1;
};

// A point as the drawing calls pack it: two signed 16-bit values.
struct tScreenPoint {
    int16_t x = 0;
    int16_t y = 0;
};

// Line pattern (see SetLinePattern): bit 0 belongs to the next pixel.
struct tLinePattern {
    uint32_t bits = 0;
    uint32_t reload = 0;      // or-ed in at the top when a set bit leaves (short patterns)
    int32_t countdown = 0;    // pixels until a long pattern restarts; 0 = none
    int32_t onLength = 0;     // set bits a long pattern restarts with
    int32_t period = 0;       // the long pattern's length; 0 for short patterns
};

// Polygon fill modes.
enum : int32_t { kPolygonSolid = 0, kPolygonPattern = 1, kPolygonNotChosen = 2 };

// The part of the context that PushState saves and PopState restores.
struct tDrawState {
    const tFont* font = nullptr;                  // null until a font is chosen
    tLinePattern linePattern;
    int32_t tickCountdown = 0;                    // tick-marked line styles
    tClipRect clip;
    tBitmapSlot fillPattern;                      // empty = no pattern
    int32_t polygonFillMode = kPolygonNotChosen;
    std::array<uint8_t, kColorRegisterCount> colors{};
    int32_t penWidth = 0;
    const tBitmapSetRow* bitmapSet = nullptr;     // one of the manager's 100 rows
};

inline constexpr int kSavedStateCount = 10;

// Contexts are heap objects held through tSharedRef and, as display
// surfaces, through tCountedHandle (made by tResourceManager::CreateSurface).
class tGraphicsContext : public tCountedObject {
public:
    // A context without a surface (draws nothing until one is attached).
    explicit tGraphicsContext(tResourceManager* manager = nullptr);
    // A context over an existing block of width x height bytes, which the
    // context neither copies nor frees (a heap block gains a holder). The clip
    // rectangle becomes the whole surface. manager null = the system's one.
    tGraphicsContext(uint8_t* pixels, int32_t width, int32_t height, tResourceManager* manager = nullptr);
    // Returns the surface's budget to the resource manager and releases the
    // pixels, mask, pattern and saved states.
    ~tGraphicsContext() override;
    // Called by tCountedHandle when the last handle goes; does nothing (the
    // context lives while any reference holds it).
    void Release() override;

    tGraphicsContext(const tGraphicsContext&) = delete;
    tGraphicsContext& operator=(const tGraphicsContext&) = delete;

    // ---- state --------------------------------------------------------
    // Register 0..17 := palette index value; another index changes nothing.
    void SetColor(int32_t index, int32_t value);
    // Register := the palette index of entry 0..99 of the current colour
    // scheme (0 for any other entry), read under the manager's lock.
    void SetColorFromScheme(int32_t index, int32_t entry);
    // Orders each pair, then cuts the rectangle to the surface. A rectangle
    // wholly outside leaves an empty clip, and clipped drawing draws nothing.
    void SetClipRect(tClipRect rect);
    // Selects bitmap set 0..99 for icons and fill patterns; other values are
    // ignored.
    void SetBitmapSet(int32_t n);
    // Makes bitmap n of the current bitmap set the fill pattern (under the
    // manager's lock): n above the set's count becomes 0; n equal to the
    // count, negative n or no bitmap set change nothing. An empty item
    // leaves no pattern.
    void SetFillPattern(int32_t n);
    // bits repeat every length pixels, bit 0 first (length up to 32); a
    // longer length draws as many set pixels as bits has significant bits,
    // then gaps up to length.
    void SetLinePattern(uint32_t bits, int32_t length);
    void SetPenWidth(int32_t width) { state.penWidth = width; }
    void SetTickPhase(int32_t n) { state.tickCountdown = 4 * n; }
    // Saves the drawing state (up to 10 deep; beyond that nothing happens).
    void PushState();
    // Restores the last saved state (nothing at depth 0).
    void PopState();
    [[nodiscard]] int32_t SavedDepth() const { return mDepth; }

    // ---- text (text.cpp) ----------------------------------------------
    // Font slot 0..33 (an empty slot is logged and changes nothing).
    void SetFont(int32_t n);
    void DrawText(int32_t x, int32_t y, const tString& text, int32_t flags, int32_t angle);
    void DrawTextInBox(int32_t x, int32_t y, int32_t first, int32_t last, const tString& text, int32_t flags,
                       int32_t spaceAbove, int32_t spaceBelow);
    void DrawTextWrapped(int32_t x, int32_t y, const tString& text);

    // ---- pixel primitives (spans.cpp) ----------------------------------
    // Clipped pixel in register 0.
    void PlotPixel(int32_t x, int32_t y);
    // Spans in register 0, both ends included; nothing when the end lies
    // before the start. Unclipped (cut to the surface only).
    void DrawHLine(int32_t x1, int32_t y, int32_t x2);
    void DrawVLine(int32_t x, int32_t y1, int32_t y2);
    // The same, ends put in order and cut to the clip rectangle.
    void DrawHLineClipped(int32_t x1, int32_t y, int32_t x2);
    void DrawVLineClipped(int32_t x, int32_t y1, int32_t y2);
    // Clipped span: shade > 0 replaces each pixel p by the shade table's
    // entry for p; otherwise paints colour (register 0 is left alone).
    void DrawHLineShaded(int32_t x1, int32_t y, int32_t x2, int32_t colour, int32_t shade);
    // Clipped column blended with colour at weight 0..128 (128 keeps the old
    // pixel, 0 gives colour) on the two packed fields of a palette index.
    void BlendVLine(int32_t x, int32_t y1, int32_t y2, int32_t colour, int32_t weight);
    // x..split-1 in register 0, split..end in register 5. Unclipped.
    void DrawSplitSpan(int32_t x, int32_t y, int32_t split, int32_t end);
    // Rectangle cut to the surface (not the clip): shade > 0 shades every
    // pixel, otherwise paints colour.
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour, int32_t shade);
    // Framed box in one of 27 styles (0..26; above 26 as 0), cut to the clip
    // rectangle. The registers are left as they were.
    void DrawFrame(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t style, int32_t shade);
    // The pixels of the line from (x1, y1) to (x2, y2), both ends included,
    // the n-th taking colours[n]; colours must hold one byte per pixel
    // (max(|dx|, |dy|) + 1). Unclipped.
    void DrawLineColours(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* colours);

    // ---- lines, circles, ellipses (lines.cpp, circles.cpp) -------------
    // Styled line, both ends included, style 0..18 (others as 0). clip true
    // cuts it to the clip rectangle; clip false means the caller keeps it in
    // the surface (what leaves the surface is cut). weight 1..128 makes the
    // thick style 8 translucent.
    void DrawShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t style, bool clip, int32_t weight);
    // Circle of radius r, type 0..7 (others as 0), clipped.
    void DrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t type);
    // Ellipse with half-axes rx, ry; equal radii draw as DrawCircle. Clipped.
    void DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t type);
    // Arc of the circle about (cx, cy) through (x1, y1), from there to
    // (x2, y2); thick draws 2 by 2 dots. Clipped.
    void DrawArc(int32_t cx, int32_t cy, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool thick);

    // ---- polygons, triangles (polygon.cpp) -----------------------------
    // Calling order: BeginPolygon, SetPolygonFill, PolygonVertex per vertex
    // ending with the first again, ClosePolygon, FillPolygon. Fills are cut
    // to the clip rectangle; vertices may lie outside the surface.
    void BeginPolygon();
    void SetPolygonFill(bool usePattern);
    void PolygonVertex(int32_t x, int32_t y);
    void ClosePolygon();
    void FillPolygon();
    // Pattern pixel at (x mod pattern width, y mod pattern height) unless it
    // is 255. Clipped.
    void PlotPatternPixel(int32_t x, int32_t y);
    // Filled band between radius1 and radius2 from angle a0 to a1 (whole
    // degrees, clockwise from straight up).
    void DrawRingSegment(int32_t cx, int32_t cy, int32_t radius1, int32_t radius2, int32_t a0, int32_t a1);
    // Triangle, style 0..5 (6 and above as 3). scale != 0 first rotates the
    // points by angle and scales them (16.16), then moves them by origin.
    void DrawTriangle(const tScreenPoint points[3], int32_t style, int32_t angle, tScreenPoint origin,
                      int32_t scale, int32_t shade);
    // Shades the quadrilateral p1-p2-p3-p4 through the shade table.
    void DrawShadedQuad(tScreenPoint p1, tScreenPoint p2, tScreenPoint p3, tScreenPoint p4, int32_t percent);

    // ---- bitmaps and blits (blits.cpp) ---------------------------------
    // Whole bitmap at (x, y), clipped; transparent leaves 253..255 out.
    // Nothing when suppress > 0.
    void DrawBitmap(int32_t x, int32_t y, const tBitmapSlot& bitmap, bool transparent, int32_t suppress);
    // Unclipped blit; transparent leaves 255 out and draws 254 in register 0.
    void DrawPaletteBitmap(int32_t x, int32_t y, const tPaletteBitmap& bitmap, bool transparent);
    // Every step-th pixel of every step-th row, opaque, clipped. step < 1
    // draws nothing.
    void DrawBitmapReduced(int32_t x, int32_t y, const tBitmapSlot& bitmap, int32_t step);
    // Nearest-pixel scaling of the source rectangle onto the destination
    // rectangle (both inclusive), 255 transparent. Unclipped.
    void DrawBitmapStretched(tClipRect destination, tClipRect source, const tBitmapSlot& bitmap);
    // The quarter image (width x height bytes) four times about (x, y),
    // mirrored, through colour table[0..span]. Unclipped.
    void DrawMirrored(int32_t x, int32_t y, const uint8_t* quarter, int32_t width, int32_t height,
                      const uint8_t* table, int32_t span);
    // Icon of the current bitmap set: item index below 10000, or icon id
    // 10000 + k through the set's index table; 20000 = none. useHotSpot moves
    // it by minus its hot spot; halo draws a two-pixel ring in register 16
    // around it. Clipped.
    void DrawIcon(int32_t x, int32_t y, int32_t icon, bool useHotSpot, bool halo);
    // Icon on a surface that wraps at its edges (254 as register 0, 253 as
    // register 5).
    void DrawIconWrapped(int32_t x, int32_t y, int32_t icon);
    // Copies height rows (every 2^rowShift-th row of the source) of a
    // wrapping source surface onto this wrapping surface. Opaque. The caller
    // holds the surface-copy mutex.
    void CopySurfaceWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const tGraphicsContext& source,
                            int32_t sourceX, int32_t sourceY, int32_t rowShift);
    // Copies the window (sourceX, sourceY, width, height) of source to (x, y),
    // clipped; the part of the window outside the source image is filled
    // with register 5. transparent: 255 left out, 254 as register 0, 253 as
    // register 5.
    void CopySurfaceRect(int32_t width, int32_t height, const tGraphicsContext& source, int32_t sourceX,
                         int32_t sourceY, int32_t x, int32_t y, bool transparent);
    // Moves the pixels of the rectangle between the corners by (dx, dy),
    // cut to the surface; the area left behind keeps its pixels.
    void ScrollRect(tScreenPoint corner1, tScreenPoint corner2, tScreenPoint offset);
    // Resamples the content of the rectangle from oldHeight to newHeight rows
    // and from oldWidth to newWidth columns in place; freed rows and columns
    // take register 5.
    void RescaleRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t oldWidth, int32_t newWidth,
                     int32_t oldHeight, int32_t newHeight);

    // ---- access for the drawing code ------------------------------------
    [[nodiscard]] int32_t Width() const { return surface.width; }
    [[nodiscard]] int32_t Height() const { return surface.height; }
    [[nodiscard]] uint8_t* Pixels() const { return surface.Data(); }
    [[nodiscard]] tResourceManager& Manager() const { return *mManager; }
    [[nodiscard]] uint8_t Color(int32_t index) const { return state.colors[static_cast<size_t>(index)]; }

    // ---- fields ------------------------------------------------------------
    tBitmapSlot surface;
    int32_t cost = 0;                 // bytes charged against the video-memory budget
    int32_t sharedBufferBytes = 0;    // bytes taken from the shared full-screen buffer
    bool maskFlag = false;            // the polygon mask exists or may be created
    uint8_t* pixelAddress = nullptr;  // the pixel block, as the frame flush last set it

    // Polygon mask: one bit per pixel, bit (x mod 32) of word x / 32 of row
    // y, set where the outline toggles the inside state of its row (a pixel
    // is inside when an odd number of toggles lie at or left of it).
    tSharedRef<uint32_t> mask;
    int32_t maskWordsPerRow = 0;
    int32_t firstDirtyRow = 0;
    int32_t lastDirtyRow = -1;
    // Polygon walk (kept in full 32-bit range: vertices may lie outside the
    // surface).
    int32_t lastDirection = 0;        // +1 down, -1 up, 0 none yet
    int32_t firstDirection = 0;
    bool hasPreviousVertex = false;
    int32_t previousX = -1;
    int32_t previousY = -1;
    int32_t firstEdgeX = -1;          // start of the first sloped edge
    int32_t firstEdgeY = -1;

    // Band phase of line style 15, 0..13. Kept per context: a drawing task
    // that is preempted must not have its band shifted by another task.
    int32_t bandPhase = 0;

    tDrawState state;

private:
    friend class tResourceManager;

    tResourceManager* mManager;
    int32_t mDepth = 0;
    std::array<tDrawState, kSavedStateCount> mSaved;
};

// The context a surface handle holds, or null (no object, or an object that
// is not a graphics context).
[[nodiscard]] tGraphicsContext* SurfaceContext(const tCountedHandle& surface);
