// The chart engine's picture: a 4-bit-per-pixel bitmap and the primitives
// that draw into it (pixels, spans, rectangles, lines of four kinds, arcs,
// clipped segments, seed and boundary fills, small polygons, rectangle
// copies), with the engine's static pattern tables.
//
// Coordinates. Memory row 0 is the top row of the picture, so the picture
// goes to the screen unturned. The public drawing operations take y counted
// upward from the bottom row (north up) and turn it into a row with
// row = height - 1 - y; the routines that take a row say so.
//
// One record serves both the bitmap operations and the raster core; some
// operations go by two names in the engine's tables and are one routine here:
//   PutPixelRaw = PlotPixel          PutDot = PlotPenSquare
//   FillSpan = FillSpanH             FillSpanPatterned = FillSpanPattern
//   FillBlock = FillRows             DashStep = LinePatternBit
//   DrawLineFromPen = RasterLineTo   DrawThinLine = DrawSegment
//   DrawGlyphTransformed = DrawGlyph DrawGlyphPlain = DrawGlyphFast
//   DrawSymbol = DrawSymbolBitmap    SetPatternFill = SetTransparent
// Field names of the record that are two names: text flag = text direction,
// pattern filling = transparent, pattern colour = transparent key, fill
// pattern set/phase = pattern index/line sub-pattern, pattern mode = pattern
// enable, display flag = locked.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"
#include "charts/engine/wk_types.h"

struct wkFont;

// Coordinates from chart geometry may lie anywhere in 32 bits; sums and
// differences of them saturate instead of overflowing.
[[nodiscard]] constexpr int32_t WkSaturate32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// One entry of the fill pattern table: bit images, one bit per pixel.
struct wkFillPatternSet {
    const uint8_t* data = nullptr;
    int32_t width = 0;            // fill width in bits
    int32_t height = 0;           // fill height in rows
    int32_t bytesPerPattern = 0;  // also the line-pattern length in bytes
    int32_t patternCount = 0;     // patterns the set holds one after another
};

// One entry of the line pattern table (stored for the line drawing).
struct wkLinePattern {
    const uint8_t* data = nullptr;
    int32_t firstSize = 0;
    int32_t secondSize = 0;
    int32_t spare = 0;
    int32_t length = 0;
    int32_t lengthPerSecond = 0;
};

struct wkBitmap {
    uint32_t* pixels = nullptr;
    int32_t pixelsPerWord = 8;
    int32_t size = 0;  // bytes: wordsPerRow * rows * 4
    int32_t penX = 0;
    int32_t penRow = 0;  // memory row
    uint8_t rasterOp = 0;  // 0 copy, 8 AND, 16 OR, 24 XOR
    uint8_t colour = 15;
    int32_t width = 0;
    int32_t height = 0;
    int32_t wordsPerRow = 0;
    int32_t rows = 0;
    // Inclusive clip rectangle in memory rows (clipTop <= clipBottom).
    int32_t clipLeft = 0;
    int32_t clipTop = 0;
    int32_t clipRight = 0;
    int32_t clipBottom = 0;
    int32_t fontSlot = 0;
    const wkFont* font = nullptr;
    uint8_t textDirection = 0;  // 0 upright, 1 stacked down, 2 turned left, 3 turned right
    uint8_t textScaleX = 1;
    uint8_t textScaleY = 1;
    uint8_t lastGlyphWidth = 0;
    uint32_t reserved = 0;
    // Line pattern table selection.
    uint8_t linePattern = 0;
    uint8_t linePatternStep = 0;
    const uint8_t* linePatternPosition = nullptr;
    uint8_t linePatternState[3] = {0, 1, 1};
    // Bitmap images.
    uint8_t bitmapSet = 0;
    uint8_t bitmapImage = 0;
    const uint8_t* imageBytes = nullptr;
    uint8_t bitmapDirection = 0;  // 0 upright, 1 turned right, 2 turned 180, 3 turned left
    uint8_t bitmapRepeatX = 1;
    uint8_t bitmapRepeatY = 1;
    uint8_t transparentKey = 0;  // also the pattern colour
    // Fill pattern / dash pattern.
    uint32_t patternEnable = 0;  // pattern mode
    uint8_t patternSet = 0;      // 0..4
    uint8_t patternPhase = 0;    // pattern number; 15 with set 0 is the wavy line
    const uint8_t* patternBytes = nullptr;
    uint8_t patternByte = 0;
    uint8_t patternBit = 0;
    uint8_t pixelsPerBit = 1;
    uint8_t patternSpare = 1;
    uint8_t spareCounter = 0;
    uint8_t repeatCounter = 0;
    uint32_t locked = 0;       // display bitmap
    uint32_t transparent = 0;  // pattern filling
    int32_t penWidth = 1;
    int32_t thickLines = 0;  // line style: 0 thin, 1 thick (square pen)
    int32_t textAngle = 0;
};

// Whether a pixel (x, memory row) lies inside the bitmap's clip rectangle.
[[nodiscard]] inline bool WkInsideClip(const wkBitmap* bm, int32_t x, int32_t row)
{
    return x >= bm->clipLeft && x <= bm->clipRight && row >= bm->clipTop && row <= bm->clipBottom;
}

// Small polygon of the scan-line fill.
struct wkPolygon {
    int32_t count = 0;
    int32_t x[20] = {};
    int32_t y[20] = {};
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// What the display blit is asked to copy: the source rectangle (memory rows)
// and where it goes on the display.
// Hooks the adapter installs: told when a bitmap becomes the display, and
// asked to copy a rectangle to the screen.
using wkDisplayAttachHook = void (*)(wkBitmap* display);
using wkDisplayBlitHook = void (*)(const wkBlitRequest& request);
void SetDisplayHooks(wkDisplayAttachHook attach, wkDisplayBlitHook blit);

// Engine static tables.
inline constexpr int kWkFillPatternSets = 5;
inline constexpr int kWkLinePatterns = 30;
const wkFillPatternSet& FillPatternSetAt(int set);
void ResetRasterTables();

// ---- Set-up and state ------------------------------------------------------
wkResult InitBitmap(wkBitmap* bm, int32_t width, int32_t height, uint32_t* pixels);
wkResult MarkDisplayBitmap(wkBitmap* bm);
wkResult SetRasterOp(wkBitmap* bm, int32_t op);
wkResult SetThickMode(wkBitmap* bm, int32_t on);
wkResult SetPenWidth(wkBitmap* bm, int32_t width);
wkResult SetColour(wkBitmap* bm, int32_t colour);
wkResult SetClipRect(wkBitmap* bm, int32_t left, int32_t bottomY, int32_t right, int32_t topY);
wkResult DefineFillPattern(const uint8_t* data, int32_t set, int32_t width, int32_t height, int32_t bytesPerPattern,
                           int32_t patternCount);
wkResult SelectFillPattern(wkBitmap* bm, int32_t set);
wkResult SetFillPatternPhase(wkBitmap* bm, int32_t phase);
wkResult SetPatternMode(wkBitmap* bm, int32_t on);
wkResult SetPatternFill(wkBitmap* bm, int32_t on, int32_t colour);
wkResult DefineLinePattern(wkBitmap* bm, const uint8_t* data, int32_t pattern, int32_t firstSize, int32_t secondSize,
                           int32_t length);
wkResult SelectLinePattern(wkBitmap* bm, int32_t pattern);
wkResult SetLinePatternStep(wkBitmap* bm, int32_t step);
wkResult SetTextAngle(wkBitmap* bm, int32_t degrees);
// Colour at (x, y), or 255 for a null or display bitmap or outside the clip.
uint8_t ReadPixel(const wkBitmap* bm, int32_t x, int32_t y);

// ---- Pixel primitives (x, memory row) -------------------------------------
// The current colour through the raster operation; no clip test (pixels
// outside the bitmap are ignored).
void PutPixelRaw(wkBitmap* bm, int32_t x, int32_t row);
uint32_t WritePixelNibble(uint32_t word, int32_t shift, uint32_t colour, uint32_t op);
uint8_t GetPixelRaw(const wkBitmap* bm, int32_t x, int32_t row);
// Square of side 2 * pen width - 1 centred on (x, row), cut at the clip.
void PutDot(wkBitmap* bm, int32_t x, int32_t row);

// ---- Spans and rectangles (x, memory row; cut to the bitmap) --------------
void FillSpanH(wkBitmap* bm, int32_t x, int32_t row, int32_t length);
// The current colour through the raster operation into the pixels x0 .. x1 - 1
// of a row whose bit is set in bits (bit x & 31 of word x >> 5).
void PaintRowBits(wkBitmap* bm, int32_t row, const uint32_t* bits, int32_t x0, int32_t x1);
void FillSpanV(wkBitmap* bm, int32_t x, int32_t row, int32_t count);
void FillSpanPattern(wkBitmap* bm, int32_t x, int32_t row, int32_t length);
void FillRows(wkBitmap* bm, int32_t x, int32_t row, int32_t dx, int32_t drow);

// ---- Patterns and lines (memory rows) --------------------------------------
void ResetPatternState(wkBitmap* bm);
wkResult RasterResetPattern(wkBitmap* bm);
int LinePatternBit(wkBitmap* bm);
wkResult RasterLineTo(wkBitmap* bm, int32_t x, int32_t row);
wkResult RasterLineRel(wkBitmap* bm, int32_t dx, int32_t drow);
wkResult DrawClippedLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1);
wkResult DrawPlainLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1);
wkResult DrawThickLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1);
wkResult DrawWavyLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1);
int ClipSegment(const wkBitmap* bm, int32_t& x0, int32_t& row0, int32_t& x1, int32_t& row1);

// ---- Public drawing (y up) --------------------------------------------------
wkResult MoveTo(wkBitmap* bm, int32_t x, int32_t y);
wkResult LineTo(wkBitmap* bm, int32_t x, int32_t y);
wkResult MoveRel(wkBitmap* bm, int32_t dx, int32_t dy);
wkResult LineRel(wkBitmap* bm, int32_t dx, int32_t dy);
wkResult PlotPoint(wkBitmap* bm, int32_t x, int32_t y);
wkResult DrawSegment(wkBitmap* bm, int32_t clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
wkResult DrawArc(wkBitmap* bm, int32_t dx, int32_t dy, double start, double stop, int32_t radius);
// Rectangle with its lower-left corner at (x, y).
wkResult FillRect(wkBitmap* bm, int32_t x, int32_t y, int32_t width, int32_t height);
wkResult BoundaryFill(wkBitmap* bm, int32_t x, int32_t y);
wkResult SeedFill(wkBitmap* bm, int32_t x, int32_t y);
// Copies the rectangle with its lower-left corner at (x, y) of the source to
// the lower-left corner (destX, destY) of the destination.
wkResult CopyBitmapRect(const wkBitmap* src, int32_t x, int32_t y, int32_t width, int32_t height, wkBitmap* dst,
                        int32_t destX, int32_t destY);
wkResult ClearPolygon(wkPolygon* polygon);
wkResult AddPolygonPoint(wkPolygon* polygon, int32_t x, int32_t y);
wkResult FillPolygon(wkBitmap* bm, const wkPolygon* polygon);
wkResult OutlinePolygon(wkBitmap* bm, const wkPolygon* polygon);

// ---- Text utilities ----------------------------------------------------------
char* FormatInteger(int32_t value, char* buffer, int32_t base);
int32_t TextLength(const char* text);
void CopyName(char* dest, const char* source, int32_t count);
