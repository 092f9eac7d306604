#include "charts/raster/wk_fill_mask.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "charts/raster/wk_raster.h"

namespace {

bool MaskDirtyClean(const swkFillMask* m) { return m->dirtyX0 == -1 && m->dirtyY0 == -1 && m->dirtyX1 == -1 && m->dirtyY1 == -1; }

bool MaskDirtyInverted(const swkFillMask* m) { return m->dirtyX0 > m->dirtyX1 || m->dirtyY0 > m->dirtyY1; }

// Inverts n words, four at a time where it can (two 64-bit halves the
// compiler joins into one vector operation).
void InvertWords(uint32_t* words, int32_t n)
{
    int32_t w = 0;
    for (; w + 4 <= n; w += 4) {
        uint64_t lo, hi;
        std::memcpy(&lo, words + w, 8);
        std::memcpy(&hi, words + w + 2, 8);
        lo = ~lo, hi = ~hi;
        std::memcpy(words + w, &lo, 8);
        std::memcpy(words + w + 2, &hi, 8);
    }
    for (; w < n; ++w) words[w] = ~words[w];
}

// Exclusive-or of columns a .. b - 1 (a < b) of one mask row, as the
// columns from a on and the columns from b on: the words from a's up to b's
// inverted, then the bits from a on in a's word and from b on in b's word
// inverted back. b lies inside the row, so its word exists.
void MaskXorColumns(uint32_t* line, int32_t a, int32_t b)
{
    const int32_t wa = a >> 5, wb = b >> 5;
    line[wa] ^= ~0u << (a & 31);
    InvertWords(line + wa + 1, wb - wa);
    line[wb] ^= ~0u << (b & 31);
}

}  // namespace

int32_t FillMaskWords(int32_t width, int32_t height) { return (width + 31) / 32 * height; }

int32_t ClipOutcode(int32_t x, int32_t y, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax)
{
    int32_t code = y > ymax ? 1 : (y < ymin ? 2 : 0);
    code |= x > xmax ? 4 : (x < xmin ? 8 : 0);
    return code;
}

wkResult FillMaskInit(swkFillMask* mask, int32_t width, int32_t height, uint32_t* buffer)
{
    if (mask == nullptr || buffer == nullptr) return kWkRasterNull;
    if (width <= 0 || height <= 0) return kWkRasterWidth;
    mask->bits = buffer;
    mask->clipXMin = 0, mask->clipYMin = 0;
    mask->clipXMax = width - 1, mask->clipYMax = height - 1;
    mask->wordsPerRow = (width + 31) / 32;
    mask->rows = height;
    mask->size = mask->wordsPerRow * height * 4;
    mask->dirtyX0 = 0, mask->dirtyY0 = 0, mask->dirtyX1 = width - 1, mask->dirtyY1 = height - 1;
    FillMaskClear(mask);
    mask->clipMode = 0;
    mask->edgeCount = mask->nextEdge = mask->activeCount = 0;
    return kWkSuccess;
}

wkResult FillMaskClear(swkFillMask* mask)
{
    if (mask == nullptr || mask->bits == nullptr) return kWkRasterNull;
    if (MaskDirtyClean(mask)) return kWkRasterNothingToDo;
    if (!MaskDirtyInverted(mask)) {
        const int32_t y0 = std::max(mask->dirtyY0, mask->clipYMin), y1 = std::min(mask->dirtyY1, mask->clipYMax);
        const int32_t w0 = std::max(mask->dirtyX0, mask->clipXMin) >> 5;
        const int32_t w1 = std::min(mask->dirtyX1, mask->clipXMax) >> 5;
        if (w0 == 0 && w1 == mask->wordsPerRow - 1 && y0 <= y1) {
            // Whole rows lie one after another: one fill.
            std::fill_n(mask->bits + static_cast<size_t>(mask->clipYMax - y1) * mask->wordsPerRow,
                        static_cast<size_t>(y1 - y0 + 1) * mask->wordsPerRow, 0u);
        } else {
            for (int32_t y = y0; y <= y1; ++y) {
                uint32_t* line = mask->bits + static_cast<size_t>(mask->clipYMax - y) * mask->wordsPerRow;
                std::fill(line + w0, line + w1 + 1, 0u);
            }
        }
    }
    mask->dirtyX0 = mask->dirtyY0 = mask->dirtyX1 = mask->dirtyY1 = -1;
    return kWkSuccess;
}

wkResult FillMaskBegin(swkFillMask* mask, const SwkBoundBox* box, int32_t clearFirst)
{
    if (mask == nullptr || mask->bits == nullptr) return kWkRasterNull;
    if (clearFirst == 1) {
        const wkResult r = FillMaskClear(mask);
        if (WkIsError(r)) return r;
    }
    mask->edgeCount = mask->nextEdge = mask->activeCount = 0;
    if (box == nullptr) {
        mask->clipMode = 3;
        mask->dirtyX0 = mask->clipXMax, mask->dirtyX1 = mask->clipXMin;
        mask->dirtyY0 = mask->clipYMax, mask->dirtyY1 = mask->clipYMin;
        return kWkSuccess;
    }
    const int32_t bx0 = std::min(box->x0, box->x1), bx1 = std::max(box->x0, box->x1);
    const int32_t by0 = std::min(box->y0, box->y1), by1 = std::max(box->y0, box->y1);
    const int32_t c0 = ClipOutcode(bx0, by0, mask->clipXMin, mask->clipYMin, mask->clipXMax, mask->clipYMax);
    const int32_t c1 = ClipOutcode(bx1, by1, mask->clipXMin, mask->clipYMin, mask->clipXMax, mask->clipYMax);
    if (c0 == 0 && c1 == 0) {
        mask->clipMode = 1;
        mask->dirtyX0 = bx0, mask->dirtyY0 = by0, mask->dirtyX1 = bx1, mask->dirtyY1 = by1;
    } else if ((c0 & c1) != 0) {
        mask->clipMode = 0;
        mask->dirtyX0 = mask->dirtyY0 = mask->dirtyX1 = mask->dirtyY1 = -1;
    } else {
        mask->clipMode = 2;
        mask->dirtyX0 = std::max(bx0, mask->clipXMin), mask->dirtyX1 = std::min(bx1, mask->clipXMax);
        mask->dirtyY0 = std::max(by0, mask->clipYMin), mask->dirtyY1 = std::min(by1, mask->clipYMax);
    }
    return kWkSuccess;
}

wkResult FillMaskAddPolyline(swkFillMask* mask, const int32_t* points, int32_t count)
{
    if (mask == nullptr || (points == nullptr && count > 0)) return kWkRasterNull;
    if (count < 2 || mask->clipMode == 0) return kWkSuccess;
    if (static_cast<int64_t>(mask->edgeCount) + count >= kWkMaskEdges) return kWkRasterTableFull;
    for (int32_t i = 0; i + 1 < count; ++i) {
        int64_t xa = points[2 * i], ya = points[2 * i + 1];
        int64_t xb = points[2 * i + 2], yb = points[2 * i + 3];
        if (ya == yb) continue;
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        // An edge that covers no scan line of the clip rows changes no span.
        if (yb <= mask->clipYMin || ya > mask->clipYMax) continue;
        swkFillEdge& e = mask->edges[mask->edgeCount++];
        e.topY = static_cast<int32_t>(ya);
        e.bottomY = static_cast<int32_t>(yb);
        e.x = xa * 1024;
        e.step = (xb - xa) * 1024 / (yb - ya);
        e.dxTotal = (xb - xa) * 1024;
    }
    return kWkSuccess;
}

wkResult FillMaskScan(swkFillMask* mask)
{
    if (mask == nullptr || mask->bits == nullptr) return kWkRasterNull;
    if (mask->edgeCount == 0) return kWkRasterNothingToDo;
    swkFillEdge* edges = mask->edges;
    const int32_t count = mask->edgeCount;
    mask->edgeCount = mask->nextEdge = mask->activeCount = 0;
    const int32_t xMin = mask->clipXMin, xMax = mask->clipXMax;
    // An edge crosses its scan lines between its two ends (the steps are cut
    // towards its slope), so a feature wholly left or wholly right of the
    // clip columns sets no bit and costs no scan line.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t a = edges[i].x, b = edges[i].x + edges[i].dxTotal;
        lo = std::min({lo, a, b});
        hi = std::max({hi, a, b});
    }
    if ((lo + 512) / 1024 > xMax || (hi + 512) / 1024 < xMin) return kWkSuccess;
    std::sort(edges, edges + count, [](const swkFillEdge& a, const swkFillEdge& b) { return a.topY < b.topY; });
    swkFillEdge* active = mask->active;  // in order of x at the scan line
    int32_t next = 0, n = 0;
    // Columns and lines where spans were set.
    int32_t setX0 = INT32_MAX, setX1 = INT32_MIN, setY0 = INT32_MAX, setY1 = INT32_MIN;
    // Scanning starts at the first top inside the clip rows and ends at the
    // last clip row; edges begun above the clip are advanced to it at once.
    // The lines go in runs over which the active edges stay the same.
    const int32_t yEnd = mask->clipYMax + 1;
    int32_t y = std::max(edges[0].topY, mask->clipYMin);
    while (y < yEnd) {
        // An edge covers the lines above its bottom only; the edges begun
        // by this line enter in order of x.
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (active[i].bottomY <= y) continue;
            if (kept != i) active[kept] = active[i];
            ++kept;
        }
        n = kept;
        while (next < count && edges[next].topY <= y) {
            swkFillEdge e = edges[next++];
            if (e.bottomY <= y) continue;
            if (y > e.topY) {
                // x at line y exactly: the whole part of the slope in
                // integers, the rest (below one unit per line) in doubles.
                const int64_t dy = static_cast<int64_t>(e.bottomY) - e.topY, k = static_cast<int64_t>(y) - e.topY;
                const int64_t q = e.dxTotal / dy, r = e.dxTotal % dy;
                e.x += q * k + static_cast<int64_t>(static_cast<double>(r) * static_cast<double>(k) / dy);
            }
            int32_t k = n++;
            for (; k > 0 && active[k - 1].x > e.x; --k) active[k] = active[k - 1];
            active[k] = e;
        }
        if (n == 0) {
            if (next == count) break;
            y = edges[next].topY;
            continue;
        }
        int32_t stop = next < count ? std::min(yEnd, edges[next].topY) : yEnd;
        for (int32_t i = 0; i < n; ++i) stop = std::min(stop, active[i].bottomY);
        uint32_t* line = mask->bits + static_cast<size_t>(mask->clipYMax - y) * mask->wordsPerRow;
        if (n == 2) {
            // The common run of one span a line, its two edges in registers:
            // the span goes from the lesser x to the greater.
            int64_t x0 = active[0].x, x1 = active[1].x;
            const int64_t step0 = active[0].step, step1 = active[1].step;
            for (; y < stop; ++y, line -= mask->wordsPerRow) {
                const int32_t a = static_cast<int32_t>(std::clamp<int64_t>((std::min(x0, x1) + 512) / 1024, xMin, xMax));
                const int32_t b = static_cast<int32_t>(std::clamp<int64_t>((std::max(x0, x1) + 512) / 1024, xMin, xMax));
                x0 += step0, x1 += step1;
                if (b <= a) continue;
                MaskXorColumns(line, a, b);
                setX0 = std::min(setX0, a), setX1 = std::max(setX1, b);
                setY0 = std::min(setY0, y), setY1 = y;
                if (y + 2 <= mask->clipYMax) {
                    __builtin_prefetch(line - 2 * mask->wordsPerRow + (a >> 5), 1);
                    __builtin_prefetch(line - 2 * mask->wordsPerRow + (b >> 5), 1);
                }
            }
            active[0].x = x0, active[1].x = x1;
            if (x0 > x1) std::swap(active[0], active[1]);
            continue;
        }
        for (; y < stop; ++y, line -= mask->wordsPerRow) {
            // Each pair of crossings is one span, cut to the clip columns.
            int32_t rowX0 = INT32_MAX, rowX1 = INT32_MIN;
            for (int32_t i = 0; i + 1 < n; i += 2) {
                // A pair wholly left or right of the clip columns cuts down
                // to nothing (left <= right by the order).
                const int32_t a = static_cast<int32_t>(std::clamp<int64_t>((active[i].x + 512) / 1024, xMin, xMax));
                const int32_t b =
                    static_cast<int32_t>(std::clamp<int64_t>((active[i + 1].x + 512) / 1024, xMin, xMax));
                if (b <= a) continue;
                MaskXorColumns(line, a, b);
                rowX0 = std::min(rowX0, a);
                rowX1 = std::max(rowX1, b);
            }
            if (rowX0 <= rowX1) {
                setX0 = std::min(setX0, rowX0), setX1 = std::max(setX1, rowX1);
                setY0 = std::min(setY0, y), setY1 = y;
                // The spans of the line after next lie near these: its words
                // are fetched ahead (the mask is larger than the first cache).
                if (y + 2 <= mask->clipYMax) {
                    __builtin_prefetch(line - 2 * mask->wordsPerRow + (rowX0 >> 5), 1);
                    __builtin_prefetch(line - 2 * mask->wordsPerRow + (rowX1 >> 5), 1);
                }
            }
            // Step on, keeping the order of x (mostly it holds from one line
            // to the next).
            for (int32_t i = 0; i < n; ++i) active[i].x += active[i].step;
            for (int32_t i = 1; i < n; ++i) {
                if (active[i - 1].x <= active[i].x) continue;
                const swkFillEdge e = active[i];
                int32_t k = i;
                for (; k > 0 && active[k - 1].x > e.x; --k) active[k] = active[k - 1];
                active[k] = e;
            }
        }
    }
    if (setX0 <= setX1) {
        // Grows the dirty rectangle (in every mode, so that whatever a wrong
        // bounding box let through is still cleared later).
        if (MaskDirtyClean(mask)) {
            mask->dirtyX0 = mask->clipXMax, mask->dirtyX1 = mask->clipXMin;
            mask->dirtyY0 = mask->clipYMax, mask->dirtyY1 = mask->clipYMin;
        }
        mask->dirtyX0 = std::min(mask->dirtyX0, setX0);
        mask->dirtyX1 = std::max(mask->dirtyX1, setX1);
        mask->dirtyY0 = std::min(mask->dirtyY0, setY0);
        mask->dirtyY1 = std::max(mask->dirtyY1, setY1);
    }
    return kWkSuccess;
}

wkResult FillMaskPaint(swkFillMask* mask, wkBitmap* bm, int32_t colour)
{
    if (mask == nullptr || bm == nullptr || mask->bits == nullptr) return kWkRasterNull;
    if (mask->clipMode == 0 || MaskDirtyClean(mask) || MaskDirtyInverted(mask)) return kWkRasterNothingToDo;
    const int32_t c0 = std::max({mask->dirtyX0, bm->clipLeft, mask->clipXMin});
    const int32_t c1 = std::min({mask->dirtyX1, bm->clipRight, mask->clipXMax});
    // y range of the dirty rectangle cut to the picture's clip rows.
    const int32_t y0 = std::max({mask->dirtyY0, bm->height - 1 - bm->clipBottom, mask->clipYMin});
    const int32_t y1 = std::min({mask->dirtyY1, bm->height - 1 - bm->clipTop, mask->clipYMax});
    if (c0 > c1 || y0 > y1) return kWkSuccess;
    const uint8_t saved = bm->colour;
    bm->colour = static_cast<uint8_t>(colour & 15);
    if (bm->patternEnable == 0) {
        // One colour: the mask's bits go into the picture word by word. The
        // picture is larger than the caches near the core, so the ends of
        // the row four lines on are fetched ahead.
        for (int32_t y = y0; y <= y1; ++y) {
            const int32_t row = bm->height - 1 - y;
            if (y + 4 <= y1 && row - 4 >= 0) {
                const uint32_t* ahead = bm->pixels + static_cast<size_t>(row - 4) * bm->wordsPerRow;
                __builtin_prefetch(ahead + (c0 >> 3), 1);
                __builtin_prefetch(ahead + (c1 >> 3), 1);
            }
            PaintRowBits(bm, row, mask->bits + static_cast<size_t>(mask->clipYMax - y) * mask->wordsPerRow, c0, c1 + 1);
        }
        bm->colour = saved;
        return kWkSuccess;
    }
    // Through the fill pattern: each set run of the mask is one patterned span.
    const int32_t w0 = c0 >> 5, w1 = c1 >> 5;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint32_t* line = mask->bits + static_cast<size_t>(mask->clipYMax - y) * mask->wordsPerRow;
        const int32_t row = bm->height - 1 - y;
        auto paint = [&](int32_t s, int32_t e) {
            s = std::max(s, c0);
            e = std::min(e, c1 + 1);
            if (e > s) FillSpanPattern(bm, s, row, e - s);
        };
        int32_t open = -1;
        for (int32_t w = w0; w <= w1; ++w) {
            const uint32_t word = line[w];
            const int32_t col = w << 5;
            if (word == ~0u) {
                if (open < 0) open = col;
            } else if (word == 0) {
                if (open >= 0) paint(open, col), open = -1;
            } else {
                // Jump from one change of the bits to the next.
                int32_t b = 0;
                while (b < 32) {
                    const uint32_t rest = (open < 0 ? word : ~word) >> b;
                    if (rest == 0) break;
                    b += std::countr_zero(rest);
                    if (open < 0) {
                        open = col + b;
                    } else {
                        paint(open, col + b);
                        open = -1;
                    }
                }
            }
        }
        if (open >= 0) paint(open, c1 + 1);
    }
    bm->colour = saved;
    return kWkSuccess;
}

wkResult FillMaskLimitSize(const wkBitmap* engine, int32_t* maxWidth, int32_t* maxHeight)
{
    if (maxWidth == nullptr || maxHeight == nullptr) return 0x00008103u;
    if (engine == nullptr) return kWkRasterNull;
    // A picture larger than the mask can cover is refused; the caller does
    // not set the mask up.
    if (engine->width > *maxWidth || engine->height > *maxHeight) return kWkRasterWidth;
    *maxWidth = engine->width;
    *maxHeight = engine->height;
    return kWkSuccess;
}
