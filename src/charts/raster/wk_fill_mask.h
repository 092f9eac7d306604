// Even-odd area fill through a one-bit coverage mask: every edge of a
// feature's rings goes into one edge table, the table is scanned once and
// each span between a pair of crossings is exclusive-or'ed into the mask, so
// holes and overlapping parts combine by the even-odd rule. The set runs of
// the mask are then painted into the picture in one colour or pattern.
//
// Points are picture pixels with y counted up from the bottom row, as for
// the public drawing operations; mask row r holds y = clip y max - r, the
// same memory row as the picture's when both have the same height.
#pragma once

#include <cstdint>

#include "charts/engine/wk_result.h"

struct wkBitmap;

inline constexpr int32_t kWkMaskMaxWidth = 1280;
inline constexpr int32_t kWkMaskMaxHeight = 1024;
inline constexpr int32_t kWkMaskEdges = 10000;

struct SwkBoundBox {
    int32_t x0, y0, x1, y1;
};

struct swkFillEdge {
    int32_t topY;
    int32_t bottomY;
    // x at the current scan line and its step per line, 10 fraction bits.
    // Kept in 64 bits: vertices far outside the picture (deep zoom) neither
    // overflow nor cost scan lines, since scanning covers the clip rows only;
    // an edge that begins above the clip rows starts at its exact x there, so
    // the truncated step does not pile up over rows that are never drawn.
    int64_t x;
    int64_t step;
    int64_t dxTotal;  // bottom x - top x, 10 fraction bits
};

struct swkFillMask {
    uint32_t* bits = nullptr;
    int32_t bitsPerWord = 32;
    int32_t size = 0;
    int32_t clipXMin = 0, clipYMin = 0, clipXMax = -1, clipYMax = -1;
    int32_t wordsPerRow = 0;
    int32_t rows = 0;
    int32_t dirtyX0 = -1, dirtyY0 = -1, dirtyX1 = -1, dirtyY1 = -1;
    swkFillEdge edges[kWkMaskEdges];
    int32_t edgeCount = 0;
    int32_t nextEdge = 0;
    int32_t activeCount = 0;
    int32_t clipMode = 0;  // 0 outside, 1 inside, 2 partly inside, 3 no box
    swkFillEdge active[kWkMaskEdges];  // the active edges of the scan line, by x
};

// Words the mask buffer of a width x height mask needs.
int32_t FillMaskWords(int32_t width, int32_t height);

wkResult FillMaskInit(swkFillMask* mask, int32_t width, int32_t height, uint32_t* buffer);
wkResult FillMaskBegin(swkFillMask* mask, const SwkBoundBox* box, int32_t clearFirst);
wkResult FillMaskAddPolyline(swkFillMask* mask, const int32_t* points, int32_t count);
wkResult FillMaskScan(swkFillMask* mask);
wkResult FillMaskPaint(swkFillMask* mask, wkBitmap* bm, int32_t colour);
wkResult FillMaskClear(swkFillMask* mask);
wkResult FillMaskLimitSize(const wkBitmap* engine, int32_t* maxWidth, int32_t* maxHeight);
int32_t ClipOutcode(int32_t x, int32_t y, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
