/*
 * Draws points, lines, arcs, polygons, fills and copies into pictures of eight 4-bit pixels per
 * 32-bit word, leftmost pixel in the lowest nibble. Public calls take y upwards from the bottom
 * and turn it into a row counted from the top; the inner painters work on rows. The wkBitmap
 * carries the state between calls: pen, colour, raster operation, clip and pattern counters.
 * Pattern tables and display hooks are shared by all bitmaps. A bitmap is first set up by
 * InitBitmap, and a pattern set is defined before it is selected.
 */
#include "charts/raster/wk_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>

namespace {

// The pattern tables hold the caller's data pointers, so that data must stay in place while a set
// or a bitmap that selected it is still in use.
wkFillPatternSet gFillSets[kWkFillPatternSets];
wkLinePattern gLinePatterns[kWkLinePatterns];
wkDisplayAttachHook gAttachHook = nullptr;
wkDisplayBlitHook gBlitHook = nullptr;

// Multiplying a colour 0..15 by this repeats it in all eight nibbles of a word: 5 gives
// 0x55555555. A larger colour would carry into the next nibble.
constexpr uint32_t kNibbles = 0x11111111u;

// Tests against the picture's memory, not the clip. It is the last guard before a word is
// addressed, so the callers that have to respect the clip test that separately.
bool RasterInsideBitmap(const wkBitmap* bm, int32_t x, int32_t row)
{
    return x >= 0 && x < bm->width && row >= 0 && row < bm->rows;
}

// Turns an upward y into a downward row, and the same formula turns a row back into y: with height
// 100, y 0 is row 99. It is computed in 64 bits and saturated, so an extreme y stays far outside
// instead of wrapping into the picture.
int32_t RowOfY(const wkBitmap* bm, int32_t y) { return WkSaturate32(static_cast<int64_t>(bm->height) - 1 - y); }

// Combines the colour word into the masked nibbles of a word.
uint32_t CombineWord(uint32_t word, uint32_t mask, uint32_t colourWord, uint32_t op)
{
    // With word 0x53, mask 0x0F and colour word 0x66, operation 0 (replace) gives 0x56, 8 (and)
    // 0x52, 16 (or) 0x57 and 24 (exclusive or) 0x55. The and case sets the colour bits outside the
    // mask to 1, since they would otherwise clear the neighbouring pixels.
    switch (op) {
    case 0: return (word & ~mask) | (colourWord & mask);
    case 8: return word & (colourWord | ~mask);
    case 16: return word | (colourWord & mask);
    case 24: return word ^ (colourWord & mask);
    default: return word;
    }
}

// Nibble mask of pixels first..last (0..7) of a word.
uint32_t NibbleMask(int32_t first, int32_t lastExclusive)
{
    // The second argument is exclusive: first 2 and lastExclusive 5 give 0xFFFFFF00 & 0x000FFFFF =
    // 0x000FFF00, pixels 2, 3 and 4. The value 8 is handled apart because shifting a 32-bit word
    // by 32 is undefined.
    const uint32_t low = first >= 8 ? 0u : (0xFFFFFFFFu << (4 * first));
    const uint32_t high = lastExclusive >= 8 ? 0xFFFFFFFFu : ((1u << (4 * lastExclusive)) - 1u);
    return low & high;
}

// Word-wise run of one row, already cut to the bitmap.
void PaintRowRun(wkBitmap* bm, int32_t x, int32_t row, int32_t length, uint32_t colourWord)
{
    // No bounds are checked from here on, so the caller must have cut x, row and length to the
    // picture.
    if (length <= 0) return;
    uint32_t* line = bm->pixels + static_cast<size_t>(row) * bm->wordsPerRow;
    const int32_t end = x + length;  // exclusive
    int32_t w0 = x >> 3;
    const int32_t w1 = (end - 1) >> 3;
    const uint32_t op = bm->rasterOp;
    // A run within one word needs both ends in a single mask. With x 10 and length 3 the end is
    // 13, both word indices are 1, and the mask covers pixels 2..4 of that word. Treating the ends
    // separately would combine the word twice, which shows with exclusive or.
    if (w0 == w1) {
        const uint32_t mask = NibbleMask(x & 7, ((end - 1) & 7) + 1);
        line[w0] = CombineWord(line[w0], mask, colourWord, op);
        return;
    }
    if (op == 0) {
        // Every byte of the colour word is the same: one byte fill over the
        // whole words, the first and last word included when the run covers
        // them entirely (a whole row is a single aligned fill).
        if ((x & 7) != 0) line[w0] = CombineWord(line[w0], NibbleMask(x & 7, 8), colourWord, op), ++w0;
        // The fill covers words w0 up to but not including stop. With x 5 and length 20 the end is
        // 25: word 0 is masked from pixel 5, word 3 gets its first pixel, stop becomes 3, and
        // words 1 and 2 are filled. If both ends are partial and adjacent, the fill has length 0.
        int32_t stop = w1 + 1;
        if ((end & 7) != 0) line[w1] = CombineWord(line[w1], NibbleMask(0, end & 7), colourWord, op), stop = w1;
        std::memset(line + w0, static_cast<int>(colourWord & 0xFFu), static_cast<size_t>(stop - w0) * 4);
        return;
    }
    line[w0] = CombineWord(line[w0], NibbleMask(x & 7, 8), colourWord, op);
    for (int32_t w = w0 + 1; w < w1; ++w) line[w] = CombineWord(line[w], 0xFFFFFFFFu, colourWord, op);
    line[w1] = CombineWord(line[w1], NibbleMask(0, ((end - 1) & 7) + 1), colourWord, op);
}

// Bresenham walk from (a, b) towards (c, d), the end point excluded: calls
// plot(x, row) for each pixel.
template <typename Plot>
void WalkLine(int32_t a, int32_t b, int32_t c, int32_t d, Plot&& plot)
{
    // The differences and twice their size must fit in 32 bits. The callers see to that by cutting
    // the ends to the clip, or to a margin around it, beforehand.
    const int32_t dx = std::abs(c - a);
    const int32_t dy = std::abs(d - b);
    const int32_t sx = c > a ? 1 : -1;
    const int32_t sy = d > b ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int32_t major = xMajor ? dx : dy;
    const int32_t minor = xMajor ? dy : dx;
    // The error term decides when the minor axis steps, and a tie (0) steps it. From (0, 0) to (4,
    // 2) it starts at 0, then goes -4, 0, -4, 0, and the pixels are (0, 0), (1, 1), (2, 1), (3,
    // 2). Any change here must be made in WalkPlainPixels too, or plain and patterned lines take
    // different pixels.
    int32_t e = 2 * minor - major;
    int32_t x = a;
    int32_t y = b;
    for (int32_t i = 0; i < major; ++i) {
        plot(x, y);
        if (xMajor) x += sx; else y += sy;
        if (e < 0) {
            e += 2 * minor;
        } else {
            e += 2 * (minor - major);
            if (xMajor) y += sy; else x += sx;
        }
    }
}

// The plain line's walk from (a, b) towards (c, d), end excluded, over
// points that all lie in the picture: a word index and a nibble shift are
// stepped instead of addresses being recomputed per pixel.
template <uint32_t Op>
void WalkPlainPixels(wkBitmap* bm, int32_t a, int32_t b, int32_t c, int32_t d, bool skipFirst)
{
    const int32_t dx = std::abs(c - a), dy = std::abs(d - b);
    const int32_t sx = c > a ? 1 : -1;
    const int64_t rowStep = d > b ? bm->wordsPerRow : -static_cast<int64_t>(bm->wordsPerRow);
    const bool xMajor = dx >= dy;
    const int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const uint32_t colourWord = bm->colour * kNibbles;
    uint32_t* words = bm->pixels;
    // The index is signed and 64 bits wide because the step after the last pixel may leave the
    // picture, even below 0. That is harmless, as a word is read before stepping and not after the
    // last step.
    int64_t index = static_cast<int64_t>(b) * bm->wordsPerRow + (a >> 3);
    int32_t shift = 4 * (a & 7);
    auto stepX = [&] {
        // One column is four bits. Leaving nibble 7 (shift 28) to the right gives 32, which
        // becomes nibble 0 of the next word; leaving nibble 0 to the left gives -4, which becomes
        // nibble 7 of the previous word.
        shift += 4 * sx;
        if (shift == 32) shift = 0, ++index;
        else if (shift < 0) shift = 28, --index;
    };
    int32_t e = 2 * minor - major;
    for (int32_t i = 0; i < major; ++i) {
        if (i != 0 || !skipFirst) words[index] = CombineWord(words[index], 0xFu << shift, colourWord, Op);
        if (xMajor) stepX(); else index += rowStep;
        if (e < 0) {
            e += 2 * minor;
        } else {
            e += 2 * (minor - major);
            if (xMajor) index += rowStep; else stepX();
        }
    }
}

void WalkPlain(wkBitmap* bm, int32_t a, int32_t b, int32_t c, int32_t d, bool skipFirst)
{
    // The operation is chosen once per line and passed as a template argument, so the switch in
    // CombineWord has a constant operand in the pixel loop. An unknown operation draws nothing, as
    // CombineWord would.
    switch (bm->rasterOp) {
    case 0: WalkPlainPixels<0>(bm, a, b, c, d, skipFirst); break;
    case 8: WalkPlainPixels<8>(bm, a, b, c, d, skipFirst); break;
    case 16: WalkPlainPixels<16>(bm, a, b, c, d, skipFirst); break;
    case 24: WalkPlainPixels<24>(bm, a, b, c, d, skipFirst); break;
    default: break;
    }
}

// Wavy is not a stored pattern but this pairing of set 0 with number 15, which sends a line to
// DrawWavyLine instead of the bit pattern.
bool WavySelected(const wkBitmap* bm) { return bm->patternSet == 0 && bm->patternPhase == 15; }

// The plain and patterned kinds: clipping and stepping as one body.
wkResult DrawLineKind(wkBitmap* bm, int32_t x0, int32_t r0, int32_t x1, int32_t r1, bool patterned)
{
    // The pen moves to the requested end before any clipping, so a chain of lines goes on from the
    // right place even when this one is partly or wholly invisible.
    bm->penX = x1;
    bm->penRow = r1;
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dr = static_cast<int64_t>(r1) - r0;
    // A line of at most one step in each direction is its start pixel alone, since the end is
    // excluded. A line of zero length therefore still gives a dot. The pattern is advanced before
    // the clip test, so a hidden dot uses up its pattern step as well.
    if (std::llabs(dx) <= 1 && std::llabs(dr) <= 1) {
        if (patterned && LinePatternBit(bm) == 0) return kWkRasterClipped;
        if (!WkInsideClip(bm, x0, r0)) return kWkRasterClipped;
        PutPixelRaw(bm, x0, r0);
        return kWkSuccess;
    }
    const int32_t left = bm->clipLeft, right = bm->clipRight, top = bm->clipTop, bottom = bm->clipBottom;
    const bool in0 = WkInsideClip(bm, x0, r0);
    const bool in1 = WkInsideClip(bm, x1, r1);
    int32_t a = x0, b = r0, c = x1, d = r1;
    bool clipped = false;
    bool skipFirst = false;
    // The crossings are computed in doubles from the original ends, not from already cut ones, so
    // the slope is the one requested. Neither helper may be called with a zero divisor: horizontal
    // and vertical lines take their own branches before them.
    auto crossRow = [&](int32_t e) {
        return static_cast<double>(x0) + (static_cast<double>(e) - r0) * static_cast<double>(dx) / static_cast<double>(dr);
    };
    auto crossCol = [&](int32_t e) {
        return static_cast<double>(r0) + (static_cast<double>(e) - x0) * static_cast<double>(dr) / static_cast<double>(dx);
    };
    auto inX = [&](double v) { return v >= left && v <= right; };
    auto inR = [&](double v) { return v >= top && v <= bottom; };
    if (!in0 && !in1) {
        // Both ends beyond the same edge means that nothing can be visible. For a vertical line
        // that passes this test the column lies inside the clip and the ends lie on opposite
        // sides, so the branch below can take the full height of the clip; a horizontal line takes
        // the full width likewise.
        if ((x0 < left && x1 < left) || (x0 > right && x1 > right) || (r0 < top && r1 < top) ||
            (r0 > bottom && r1 > bottom))
            return kWkRasterClipped;
        if (dx == 0) {
            a = x0, b = top, c = x0, d = bottom;
        } else if (dr == 0) {
            a = left, b = r0, c = right, d = r0;
        } else {
            double px[2], py[2];
            int kept = 0;
            auto keep = [&](double x, double r) {
                // A line through a corner of the clip meets two edges at the same point and can
                // yield more than two crossings. The first two are kept; fewer than two means the
                // line passes outside a corner.
                if (kept < 2) {
                    px[kept] = x;
                    py[kept] = r;
                    ++kept;
                }
            };
            if (double v = crossRow(top); inX(v)) keep(v, top);
            if (double v = crossRow(bottom); inX(v)) keep(v, bottom);
            if (double v = crossCol(left); inR(v)) keep(left, v);
            if (double v = crossCol(right); inR(v)) keep(right, v);
            if (kept < 2) return kWkRasterClipped;
            a = static_cast<int32_t>(px[0]), b = static_cast<int32_t>(py[0]);
            c = static_cast<int32_t>(px[1]), d = static_cast<int32_t>(py[1]);
        }
        clipped = true;
    } else if (!in0 || !in1) {
        clipped = true;
        if (dx == 0) {
            if (!in0) {
                if (r0 < top) {
                    // The walk runs from the inside end outwards and starts one pixel away from
                    // it, because the end of a line is excluded. With clip top 10 and a line from
                    // row 5 to row 20, the span covers rows 19 down to 11, row 10 is added after
                    // the walk, and row 20 stays untouched.
                    a = x1, b = r1 - 1, c = x0, d = top;
                    if (r1 - 1 < top) return kWkRasterClipped;
                } else {
                    a = x1, b = r1 + 1, c = x0, d = bottom;
                    if (bottom < r1 + 1) return kWkRasterClipped;
                }
            } else {
                // The start is inside, so the line keeps its direction and is only shortened to
                // the edge that it leaves through.
                a = x0, b = r0, c = x0, d = r1 < top ? top : bottom;
            }
        } else if (dr == 0) {
            if (!in0) {
                if (x0 < left) {
                    a = x1 - 1, b = r1, c = left, d = r0;
                    if (x1 - 1 < left) return kWkRasterClipped;
                } else {
                    a = x1 + 1, b = r1, c = right, d = r0;
                    if (right < x1 + 1) return kWkRasterClipped;
                }
            } else {
                a = x0, b = r0, c = x1 < left ? left : right, d = r0;
            }
        } else {
            // The crossing with an edge that the segment crosses.
            bool found = false;
            double qx = 0, qr = 0;
            auto beyondRow = [&](int32_t e, bool below) {
                return below ? (r0 > e || r1 > e) : (r0 < e || r1 < e);
            };
            auto beyondCol = [&](int32_t e, bool rightSide) {
                return rightSide ? (x0 > e || x1 > e) : (x0 < e || x1 < e);
            };
            // The edges are tried in the order top, bottom, left, right, and the first crossing
            // within the clip wins. An edge counts only if an end lies beyond it: the infinite
            // line also meets edges that the segment does not reach.
            if (!found && beyondRow(top, false)) {
                if (double v = crossRow(top); inX(v)) found = true, qx = v, qr = top;
            }
            if (!found && beyondRow(bottom, true)) {
                if (double v = crossRow(bottom); inX(v)) found = true, qx = v, qr = bottom;
            }
            if (!found && beyondCol(left, false)) {
                if (double v = crossCol(left); inR(v)) found = true, qx = left, qr = v;
            }
            if (!found && beyondCol(right, true)) {
                if (double v = crossCol(right); inR(v)) found = true, qx = right, qr = v;
            }
            if (!found) return kWkRasterClipped;
            if (in0) {
                a = x0, b = r0;
            } else {
                // The start is outside, so the walk goes backwards from the inside end. That pixel
                // is the line's excluded end, hence skipFirst.
                a = x1, b = r1;
                skipFirst = true;
            }
            c = static_cast<int32_t>(qx), d = static_cast<int32_t>(qr);
        }
    }
    // Stepping from (a, b) to (c, d), the end excluded.
    auto plot = [&](int32_t x, int32_t r) {
        // The skipped pixel returns before LinePatternBit is called, so it does not use up a step
        // of the pattern.
        if (skipFirst) {
            skipFirst = false;
            return;
        }
        if (patterned && LinePatternBit(bm) == 0) return;
        PutPixelRaw(bm, x, r);
    };
    // The span painters cannot leave out their first pixel, so a walk that has to skip one goes
    // through the steppers even when it is straight.
    if (!patterned && c == a && !skipFirst) {
        FillSpanV(bm, a, b, d - b);
    } else if (!patterned && d == b && !skipFirst) {
        FillSpanH(bm, a, b, c - a);
    } else if (!patterned) {
        WalkPlain(bm, a, b, c, d, skipFirst);
    } else {
        WalkLine(a, b, c, d, plot);
    }
    // The walk excludes (c, d), but on a clipped line that is the pixel on the clip's edge and
    // belongs to the visible part. An unclipped line leaves its end out, so that a following line
    // can start there without drawing it twice.
    if (clipped && WkInsideClip(bm, c, d)) PutPixelRaw(bm, c, d);
    return kWkSuccess;
}

void ResetFillState(wkBitmap* bm)
{
    // Restarts the pattern from its first bit and also puts the pixels per bit back to 1. The
    // chosen set, number and data pointer stay.
    bm->patternByte = 0;
    bm->patternBit = 0;
    bm->pixelsPerBit = 1;
    bm->patternSpare = 1;
    bm->spareCounter = 0;
    bm->repeatCounter = 0;
}

wkResult CheckDrawable(const wkBitmap* bm)
{
    // A locked bitmap stands for the display: its pixels are not drawn in memory, and the public
    // drawing calls refuse it through this check.
    if (bm == nullptr) return kWkRasterNull;
    if (bm->locked != 0) return kWkRasterDisplay;
    return kWkSuccess;
}

// Cohen-Sutherland clip of a segment against a rectangle of rows.
int ClipSegmentToRect(double left, double top, double right, double bottom, int32_t& x0, int32_t& row0, int32_t& x1,
                      int32_t& row1)
{
    // The bits are 1 below, 2 above, 4 right and 8 left. A bit common to both ends means the
    // segment lies wholly beyond that edge. This also keeps the divisions below sound: with dr 0
    // both ends would share a row bit and be rejected before dr is divided by.
    auto rowCode = [&](double r) { return r > bottom ? 1 : (r < top ? 2 : 0); };
    auto colCode = [&](double x) { return x > right ? 4 : (x < left ? 8 : 0); };
    double ax = x0, ar = row0, bx = x1, br = row1;
    int ca = rowCode(ar) | colCode(ax);
    int cb = rowCode(br) | colCode(bx);
    const double dx = bx - ax, dr = br - ar;
    for (int guard = 0; guard < 8; ++guard) {
        if ((ca & cb) != 0) return 0;
        if (ca == 0 && cb == 0) {
            x0 = static_cast<int32_t>(ax), row0 = static_cast<int32_t>(ar);
            x1 = static_cast<int32_t>(bx), row1 = static_cast<int32_t>(br);
            return 1;
        }
        // The swap puts an outside end first, so one piece of code moves either. As a result the
        // segment may come back with its ends exchanged, and callers must not rely on its
        // direction after a cut.
        if (ca == 0) {
            std::swap(ax, bx);
            std::swap(ar, br);
            std::swap(ca, cb);
        }
        if (ca & 1) {
            ax += (bottom - ar) * dx / dr, ar = bottom;
            ca = colCode(ax);
        } else if (ca & 2) {
            ax += (top - ar) * dx / dr, ar = top;
            ca = colCode(ax);
        } else if (ca & 4) {
            ar += (right - ax) * dr / dx, ax = right;
            ca = rowCode(ar);
        } else {
            // For columns from 0 and a segment (-20, 10) to (80, 30), the slope is 20 / 100, so
            // the row grows by 20 * 20 / 100 = 4 and the end becomes (0, 14). The code is then
            // recomputed, as the new point may still be above or below.
            ar += (left - ax) * dr / dx, ax = left;
            ca = rowCode(ar);
        }
    }
    // Rounding could in principle leave an end a trace outside again and again. The bounded loop
    // then gives up and reports the segment as invisible, with the caller's ends unchanged.
    return 0;
}

// Lines that are walked without clipping are first cut to the clip widened
// by this margin: far enough that lines of any sensible length keep their
// pixels exactly, near enough that a walk never runs over millions of
// pixels off the picture.
constexpr int32_t kWalkMargin = 4096;

// A segment cut to the clip rectangle widened by a margin, unless both ends
// lie inside it already; false when nothing of it is near the clip.
bool CutNearClip(const wkBitmap* bm, int32_t margin, int32_t& x0, int32_t& r0, int32_t& x1, int32_t& r1)
{
    const int64_t l = static_cast<int64_t>(bm->clipLeft) - margin, r = static_cast<int64_t>(bm->clipRight) + margin;
    const int64_t t = static_cast<int64_t>(bm->clipTop) - margin, b = static_cast<int64_t>(bm->clipBottom) + margin;
    auto in = [&](int64_t x, int64_t row) { return x >= l && x <= r && row >= t && row <= b; };
    // Ends already within the margin are left untouched. Cutting them would move an end to a
    // truncated coordinate and shift the pixels of an ordinary line.
    if (in(x0, r0) && in(x1, r1)) return true;
    return ClipSegmentToRect(static_cast<double>(l), static_cast<double>(t), static_cast<double>(r),
                             static_cast<double>(b), x0, r0, x1, r1) != 0;
}

}  // namespace

void SetDisplayHooks(wkDisplayAttachHook attach, wkDisplayBlitHook blit)
{
    // Either hook may be null: the attach step is then left out, and a copy to the display
    // transfers nothing.
    gAttachHook = attach;
    gBlitHook = blit;
}

// The index is not checked, so it must be within 0..kWkFillPatternSets - 1.
const wkFillPatternSet& FillPatternSetAt(int set) { return gFillSets[set]; }

void ResetRasterTables()
{
    // Bitmaps are not touched: one that selected a set before keeps its pattern pointer until it
    // selects again.
    for (auto& s : gFillSets) s = wkFillPatternSet{};
    for (auto& p : gLinePatterns) p = wkLinePattern{};
}

// ---- Set-up and state ---------------------------------------------------------

wkResult InitBitmap(wkBitmap* bm, int32_t width, int32_t height, uint32_t* pixels)
{
    // The bitmap is left as it was when an argument is refused. On success all former state is
    // dropped, including pen, pattern and lock.
    if (bm == nullptr || pixels == nullptr) return kWkRasterNull;
    if (width <= 0) return kWkRasterWidth;
    if (height <= 0) return kWkRasterHeight;
    *bm = wkBitmap{};
    bm->pixels = pixels;
    bm->width = width;
    bm->height = height;
    bm->rows = height;
    // Rows are rounded up to whole words: width 10 takes 2 words, or 8 bytes, a row. The caller
    // supplies and owns wordsPerRow * height words. They are not cleared here.
    bm->wordsPerRow = (width + 7) / 8;
    bm->size = bm->wordsPerRow * height * 4;
    bm->clipRight = width - 1;
    bm->clipBottom = height - 1;
    return kWkSuccess;
}

wkResult MarkDisplayBitmap(wkBitmap* bm)
{
    if (bm == nullptr) return kWkRasterNull;
    // The hook runs before the lock is set, so it sees the bitmap in its unlocked state.
    if (gAttachHook != nullptr) gAttachHook(bm);
    bm->locked = 1;
    return kWkSuccess;
}

wkResult SetRasterOp(wkBitmap* bm, int32_t op)
{
    if (bm == nullptr) return kWkRasterNull;
    if (op != 0 && op != 8 && op != 16 && op != 24) return kWkRasterOperation;
    bm->rasterOp = static_cast<uint8_t>(op);
    // The operation is stored even when this special result is returned. Dots of a thick line
    // overlap, so under exclusive or a pixel hit twice would return to its old colour.
    // SetThickMode reports the same pairing when the two calls come in the other order.
    return op == 24 && bm->thickLines != 0 ? kWkRasterXorThick : kWkSuccess;
}

wkResult SetThickMode(wkBitmap* bm, int32_t on)
{
    if (bm == nullptr) return kWkRasterNull;
    if (on != 0 && on != 1) return kWkRasterThickMode;
    bm->thickLines = on;
    return on == 1 && bm->rasterOp == 24 ? kWkRasterThickXor : kWkSuccess;
}

wkResult SetPenWidth(wkBitmap* bm, int32_t width)
{
    if (bm == nullptr) return kWkRasterNull;
    if (width <= 0) return kWkRasterPenWidth;
    bm->penWidth = width;
    return kWkSuccess;
}

wkResult SetColour(wkBitmap* bm, int32_t colour)
{
    if (bm == nullptr) return kWkRasterNull;
    if (colour < 0 || colour > 15) return kWkRasterColour;
    bm->colour = static_cast<uint8_t>(colour);
    return kWkSuccess;
}

wkResult SetClipRect(wkBitmap* bm, int32_t left, int32_t bottomY, int32_t right, int32_t topY)
{
    if (bm == nullptr) return kWkRasterNull;
    // A rectangle that reaches outside the picture is refused as a whole, not cut, and the old
    // clip stays. The unchecked painters count on this: PutDot, WalkPlainPixels and CopyBitmapRect
    // address words by clipped coordinates without testing the picture's size.
    if (left > right || bottomY > topY || left < 0 || right >= bm->width || bottomY < 0 || topY >= bm->height)
        return kWkRasterClipped;
    bm->clipLeft = left;
    bm->clipRight = right;
    // The larger y becomes the smaller row. With height 100, bottomY 10 and topY 30 give clipTop
    // 69 and clipBottom 89.
    bm->clipTop = RowOfY(bm, topY);
    bm->clipBottom = RowOfY(bm, bottomY);
    return kWkSuccess;
}

wkResult DefineFillPattern(const uint8_t* data, int32_t set, int32_t width, int32_t height, int32_t bytesPerPattern,
                           int32_t patternCount)
{
    if (data == nullptr) return kWkRasterNull;
    if (set < 0 || set >= kWkFillPatternSets) return kWkRasterPatternSet;
    // Sizes are stored unchecked; the readers cope with them. FillSpanPattern paints nothing for a
    // width or height of 0 or less, and LinePatternBit draws solid when bytesPerPattern is 0 or
    // less. Bitmaps using the set keep their old data pointer until they select again.
    gFillSets[set] = wkFillPatternSet{data, width, height, bytesPerPattern, patternCount};
    return kWkSuccess;
}

wkResult SelectFillPattern(wkBitmap* bm, int32_t set)
{
    if (bm == nullptr) return kWkRasterNull;
    if (set < 0 || set >= kWkFillPatternSets) return kWkRasterPatternSet;
    bm->patternSet = static_cast<uint8_t>(set);
    // Selecting a set goes back to its pattern 0, so SetFillPatternPhase has to be called after
    // this and not before.
    bm->patternPhase = 0;
    bm->patternBytes = gFillSets[set].data;
    ResetFillState(bm);
    return kWkSuccess;
}

wkResult SetFillPatternPhase(wkBitmap* bm, int32_t phase)
{
    if (bm == nullptr) return kWkRasterNull;
    bm->patternPhase = static_cast<uint8_t>(phase);
    // The pattern number chooses among the set's patterns; a number the set
    // does not hold (15 wavy, 99 solid) leaves the position.
    const wkFillPatternSet& s = gFillSets[bm->patternSet];
    // With 8 bytes per pattern, number 3 starts 24 bytes into the set's data. Each change of
    // number also restarts the pattern's counters.
    if (phase >= 0 && phase < s.patternCount && s.data != nullptr)
        bm->patternBytes = s.data + static_cast<size_t>(phase) * s.bytesPerPattern;
    ResetFillState(bm);
    return kWkSuccess;
}

wkResult SetPatternMode(wkBitmap* bm, int32_t on)
{
    if (bm == nullptr) return kWkRasterNull;
    if (on != 0 && on != 1) return kWkRasterPatternMode;
    bm->patternEnable = static_cast<uint32_t>(on);
    ResetFillState(bm);
    return kWkSuccess;
}

wkResult SetPatternFill(wkBitmap* bm, int32_t on, int32_t colour)
{
    if (bm == nullptr) return kWkRasterNull;
    if (on != 0 && on != 1) return kWkRasterPatternFill;
    if (colour < 0 || colour > 15) return kWkRasterPatternColour;
    bm->transparent = static_cast<uint32_t>(on);
    bm->transparentKey = static_cast<uint8_t>(colour);
    return kWkSuccess;
}

wkResult DefineLinePattern(wkBitmap* bm, const uint8_t* data, int32_t pattern, int32_t firstSize, int32_t secondSize,
                           int32_t length)
{
    if (bm == nullptr || data == nullptr) return kWkRasterNull;
    if (pattern < 0 || pattern >= kWkLinePatterns) return kWkRasterLinePattern;
    gLinePatterns[pattern] =
        wkLinePattern{data, firstSize, secondSize, 0, length, secondSize != 0 ? length / secondSize : 0};
    // Defining a pattern also selects it for the given bitmap, which replaces that bitmap's
    // earlier choice and its step.
    return SelectLinePattern(bm, pattern);
}

wkResult SelectLinePattern(wkBitmap* bm, int32_t pattern)
{
    if (bm == nullptr) return kWkRasterNull;
    if (pattern < 0 || pattern >= kWkLinePatterns) return kWkRasterLinePattern;
    const wkLinePattern& p = gLinePatterns[pattern];
    bm->linePattern = static_cast<uint8_t>(pattern);
    bm->linePatternStep = 0;
    // The position is set to the end of the data, length past its start, and to null for a pattern
    // that was not defined.
    bm->linePatternPosition = p.data != nullptr ? p.data + p.length : nullptr;
    bm->linePatternState[0] = 0;
    bm->linePatternState[1] = 1;
    bm->linePatternState[2] = 1;
    return kWkSuccess;
}

wkResult SetLinePatternStep(wkBitmap* bm, int32_t step)
{
    if (bm == nullptr) return kWkRasterNull;
    if (step < 0 || step >= kWkLinePatterns) return kWkRasterLinePattern;
    if (bm->locked != 0) return kWkRasterDisplay;
    bm->linePatternStep = static_cast<uint8_t>(step);
    return kWkSuccess;
}

wkResult SetTextAngle(wkBitmap* bm, int32_t degrees)
{
    if (bm == nullptr) return kWkRasterNull;
    if (degrees < 0 || degrees > 359) return kWkRasterTextAngle;
    bm->textAngle = degrees;
    return kWkSuccess;
}

uint8_t ReadPixel(const wkBitmap* bm, int32_t x, int32_t y)
{
    // 255 means that there is no pixel to report. It cannot be mistaken for a colour, as those are
    // 0..15. Pixels outside the clip are refused too, even where the picture holds them.
    if (bm == nullptr || bm->locked != 0) return 255;
    const int32_t row = RowOfY(bm, y);
    if (!WkInsideClip(bm, x, row)) return 255;
    return GetPixelRaw(bm, x, row);
}

// ---- Pixel primitives -------------------------------------------------------------

uint32_t WritePixelNibble(uint32_t word, int32_t shift, uint32_t colour, uint32_t op)
{
    return CombineWord(word, 0xFu << shift, (colour & 0xFu) << shift, op);
}

void PutPixelRaw(wkBitmap* bm, int32_t x, int32_t row)
{
    if (!RasterInsideBitmap(bm, x, row)) return;
    uint32_t& w = bm->pixels[static_cast<size_t>(row) * bm->wordsPerRow + (x >> 3)];
    // The current raster operation applies, so plotting the same pixel twice under exclusive or
    // restores it. The walks above are arranged to touch a pixel once for this reason.
    w = WritePixelNibble(w, 4 * (x & 7), bm->colour, bm->rasterOp);
}

uint8_t GetPixelRaw(const wkBitmap* bm, int32_t x, int32_t row)
{
    if (!RasterInsideBitmap(bm, x, row)) return 0;
    const uint32_t w = bm->pixels[static_cast<size_t>(row) * bm->wordsPerRow + (x >> 3)];
    return static_cast<uint8_t>((w >> (4 * (x & 7))) & 0xFu);
}

void PutDot(wkBitmap* bm, int32_t x, int32_t row)
{
    // The dot is a square reaching penWidth - 1 pixels to each side: width 1 is a single pixel,
    // width 3 is 5 by 5. The bounds are 64-bit because a centre far off the picture could
    // overflow, and an empty range after the cut paints nothing.
    const int64_t r = bm->penWidth - 1;
    const int64_t x0 = std::max<int64_t>(x - r, bm->clipLeft), x1 = std::min<int64_t>(x + r, bm->clipRight);
    const int64_t y0 = std::max<int64_t>(row - r, bm->clipTop), y1 = std::min<int64_t>(row + r, bm->clipBottom);
    for (int64_t yy = y0; yy <= y1; ++yy)
        PaintRowRun(bm, static_cast<int32_t>(x0), static_cast<int32_t>(yy), static_cast<int32_t>(x1 - x0 + 1),
                    bm->colour * kNibbles);
}

// ---- Spans and rectangles -----------------------------------------------------------

void FillSpanH(wkBitmap* bm, int32_t x, int32_t row, int32_t length)
{
    int64_t a = x, n = length;
    // A negative length runs to the left and includes x: x 20 with length -5 becomes pixels
    // 16..20. That fits a line whose end is excluded, so end minus start can be passed as the
    // length in both directions. The cut is to the picture; the clip is the caller's business.
    if (n < 0) a = a + n + 1, n = -n;
    if (row < 0 || row >= bm->rows) return;
    const int64_t end = std::min<int64_t>(a + n, bm->width);
    a = std::max<int64_t>(a, 0);
    if (end > a) PaintRowRun(bm, static_cast<int32_t>(a), row, static_cast<int32_t>(end - a), bm->colour * kNibbles);
}

namespace {

// Nibble masks of the pixels whose bits are set in a byte.
constexpr auto kByteNibbles = [] {
    std::array<uint32_t, 256> t{};
    // Bit i becomes the nibble of pixel i, so byte 0x05 has the entry 0x00000F0F.
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t i = 0; i < 8; ++i)
            if ((b >> i) & 1u) t[b] |= 0xFu << (4 * i);
    return t;
}();

// PaintRowBits for one raster operation. Bit word w covers the pixels of the
// picture words 4w .. 4w + 3; runs of set words are filled without reading
// the picture, found eight words at a time where they are long.
template <uint32_t Op>
void PaintBitsWith(uint32_t* line, const uint32_t* bits, int32_t x0, int32_t x1, uint32_t colourWord)
{
    // For x0 10 and x1 70 the bit words are 0..2. The last one keeps bits 0..5, giving the mask
    // 0x3F, and touches one picture word, since pixels 64..69 all lie in word 8.
    const int32_t w0 = x0 >> 5, w1 = (x1 - 1) >> 5;
    const uint32_t last = ~0u >> (31 - ((x1 - 1) & 31));
    // The last bit word may reach past the row's last picture word.
    const int32_t lastCount = (((x1 - 1) >> 3) & 3) + 1;
    int32_t w = w0;
    uint32_t word = bits[w0] & (~0u << (x0 & 31));
    if (w0 == w1) word &= last;
    for (;;) {
        if (word == ~0u) {
            // A run of set words (the last one only where all its bits are
            // inside).
            int32_t stop = w + 1;
            // The search stops short of w1 because the last word may hold bits beyond x1, and it
            // has to be masked before it can count as full. Eight words are 256 pixels; pairs and
            // a single word then find the exact end of the run.
            for (; stop + 8 <= w1; stop += 8) {
                uint32_t all = ~0u;
                for (int32_t k = 0; k < 8; ++k) all &= bits[stop + k];
                if (all != ~0u) break;
            }
            for (uint64_t pair; stop + 2 <= w1; stop += 2) {
                // Copied with memcpy because a pair of 32-bit words need not be aligned for a
                // 64-bit read.
                std::memcpy(&pair, bits + stop, sizeof pair);
                if (pair != ~uint64_t{0}) break;
            }
            if (stop < w1 && bits[stop] == ~0u) ++stop;
            uint32_t* px = line + 4 * static_cast<size_t>(w);
            const size_t n = 4 * static_cast<size_t>(stop - w);
            if constexpr (Op == 0) {
                // Replaced without reading: a byte fill when long, else the
                // four picture words of a bit word in one store.
                if (n >= 64) {
                    std::memset(px, static_cast<int>(colourWord & 0xFFu), n * 4);
                } else {
                    const uint32_t four[4] = {colourWord, colourWord, colourWord, colourWord};
                    for (size_t i = 0; i < n; i += 4) std::memcpy(px + i, four, sizeof four);
                }
            } else {
                for (size_t i = 0; i < n; ++i) px[i] = CombineWord(px[i], 0xFFFFFFFFu, colourWord, Op);
            }
            w = stop;
        } else {
            if (word != 0) {
                uint32_t* px = line + 4 * static_cast<size_t>(w);
                // A bit word spans four picture words, but only lastCount of them are sure to
                // exist at the right end of a row.
                const int32_t count = w == w1 ? lastCount : 4;
                for (int32_t j = 0; j < count; ++j)
                    px[j] = CombineWord(px[j], kByteNibbles[(word >> (8 * j)) & 0xFFu], colourWord, Op);
            }
            ++w;
        }
        if (w > w1) return;
        word = bits[w];
        if (w == w1) word &= last;
    }
}

}  // namespace

void PaintRowBits(wkBitmap* bm, int32_t row, const uint32_t* bits, int32_t x0, int32_t x1)
{
    // Bit x of the row is bit x & 31 of bits[x >> 5], counted from the picture's left edge and not
    // from x0. The range excludes x1. The clip is not consulted, so the caller has to cut x0, x1
    // and row to it.
    if (row < 0 || row >= bm->rows) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, bm->width);
    if (x1 <= x0) return;
    uint32_t* line = bm->pixels + static_cast<size_t>(row) * bm->wordsPerRow;
    const uint32_t colourWord = bm->colour * kNibbles;
    switch (bm->rasterOp) {
    case 0: PaintBitsWith<0>(line, bits, x0, x1, colourWord); break;
    case 8: PaintBitsWith<8>(line, bits, x0, x1, colourWord); break;
    case 16: PaintBitsWith<16>(line, bits, x0, x1, colourWord); break;
    case 24: PaintBitsWith<24>(line, bits, x0, x1, colourWord); break;
    default: break;  // leaves the picture as it is
    }
}

void FillSpanV(wkBitmap* bm, int32_t x, int32_t row, int32_t count)
{
    // A negative count runs upwards and includes the starting row, as in FillSpanH: row 19 with
    // count -9 covers rows 11..19. A count of 0 paints nothing.
    const int64_t r0 = std::max<int64_t>(count < 0 ? static_cast<int64_t>(row) + count + 1 : row, 0);
    const int64_t r1 = std::min<int64_t>(count < 0 ? row : static_cast<int64_t>(row) + count - 1, bm->rows - 1);
    for (int64_t r = r0; r <= r1; ++r) PutPixelRaw(bm, x, static_cast<int32_t>(r));
}

void FillSpanPattern(wkBitmap* bm, int32_t xIn, int32_t row, int32_t length)
{
    int64_t a = xIn, n = length;
    if (n < 0) a = a + n + 1, n = -n;
    ResetFillState(bm);
    const wkFillPatternSet& s = gFillSets[bm->patternSet];
    if (row < 0 || row >= bm->rows || s.width <= 0 || s.height <= 0 || bm->patternBytes == nullptr) return;
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(a + n, bm->width));
    const int32_t x = static_cast<int32_t>(std::max<int64_t>(a, 0));
    const int32_t rowBytes = (s.width + 7) / 8;
    // A pattern row is filled up to whole bytes at its front. Width 10 takes 2 bytes with pad 6,
    // so column 0 is bit 6 of the first byte and column 9 is bit 7 of the second.
    const int32_t pad = (s.width % 8) != 0 ? 8 - s.width % 8 : 0;
    const uint8_t* bits = bm->patternBytes + static_cast<size_t>(row % s.height) * rowBytes;
    uint32_t* line = bm->pixels + static_cast<size_t>(row) * bm->wordsPerRow;
    // The pattern is anchored to the picture's corner through x % width and row % height, not to
    // the start of the span, so neighbouring spans join without a seam. Clear bits leave the
    // picture as it is.
    int32_t k = x % s.width;
    for (int32_t xx = x; xx < end; ++xx) {
        const int32_t b = k + pad;
        if ((bits[b >> 3] >> (b & 7)) & 1u) {
            uint32_t& w = line[xx >> 3];
            w = WritePixelNibble(w, 4 * (xx & 7), bm->colour, bm->rasterOp);
        }
        if (++k == s.width) k = 0;
    }
}

void FillRows(wkBitmap* bm, int32_t x, int32_t row, int32_t dx, int32_t drow)
{
    // Both extents are one less than the size: the rows run from row to row + drow inclusive, and
    // the columns cover dx + 1 pixels.
    const int64_t r0 = std::max<int64_t>(row, 0), r1 = std::min<int64_t>(static_cast<int64_t>(row) + drow, bm->rows - 1);
    // Whole rows replaced by one colour: one byte fill over all of them.
    if (bm->rasterOp == 0 && x <= 0 && static_cast<int64_t>(x) + dx + 1 >= bm->width &&
        static_cast<int64_t>(bm->width) == static_cast<int64_t>(bm->wordsPerRow) * 8 && r1 >= r0 && dx >= 0) {
        // The width must fill its words exactly for this path. Otherwise the fill would also write
        // the unused nibbles at the end of each row, which FillSpanH leaves alone.
        std::memset(bm->pixels + static_cast<size_t>(r0) * bm->wordsPerRow, static_cast<int>((bm->colour * kNibbles) & 0xFFu),
                    static_cast<size_t>(r1 - r0 + 1) * bm->wordsPerRow * 4);
        return;
    }
    for (int64_t r = r0; r <= r1; ++r) FillSpanH(bm, x, static_cast<int32_t>(r), WkSaturate32(static_cast<int64_t>(dx) + 1));
}

// ---- Patterns and lines -----------------------------------------------------------------

void ResetPatternState(wkBitmap* bm)
{
    // Unlike ResetFillState this keeps pixelsPerBit, so a stretched pattern starts again at the
    // same scale.
    bm->patternByte = 0;
    bm->patternBit = 0;
    bm->repeatCounter = 0;
    bm->spareCounter = 0;
}

wkResult RasterResetPattern(wkBitmap* bm)
{
    if (bm == nullptr) return kWkRasterNull;
    ResetPatternState(bm);
    return kWkSuccess;
}

int LinePatternBit(wkBitmap* bm)
{
    // Without a pattern each pixel counts as set, so callers can ask in any mode.
    if (bm->patternEnable == 0) return 1;
    const wkFillPatternSet& s = gFillSets[bm->patternSet];
    if (bm->patternBytes == nullptr || s.bytesPerPattern <= 0) return 1;
    const uint8_t ppb = bm->pixelsPerBit != 0 ? bm->pixelsPerBit : 1;
    // The counters advance before the bit is read, so a call must be made once for each pixel and
    // its result reused. With one pixel per bit, the first call after a reset reads bit 1 of byte
    // 0, and bit 0 comes up after the last byte wraps round.
    bm->repeatCounter = static_cast<uint8_t>((bm->repeatCounter + 1) % ppb);
    if (bm->repeatCounter == 0) {
        bm->patternBit = static_cast<uint8_t>((bm->patternBit + 1) % 8);
        if (bm->patternBit == 0) {
            bm->patternByte = static_cast<uint8_t>(bm->patternByte + 1);
            if (bm->patternByte >= s.bytesPerPattern) bm->patternByte = 0;
        }
    }
    return (bm->patternBytes[bm->patternByte] >> bm->patternBit) & 1;
}

wkResult RasterLineTo(wkBitmap* bm, int32_t x, int32_t row)
{
    const int32_t x0 = bm->penX, r0 = bm->penRow;
    // The pattern takes precedence over the thickness: with a pattern on, penWidth matters only
    // for the wavy line. A pen width of 1 goes to the plain line, which gives single pixels
    // anyway.
    if (bm->patternEnable != 0) return DrawClippedLine(bm, x0, r0, x, row);
    if (bm->thickLines == 1 && bm->penWidth > 1) return DrawThickLine(bm, x0, r0, x, row);
    return DrawPlainLine(bm, x0, r0, x, row);
}

wkResult RasterLineRel(wkBitmap* bm, int32_t dx, int32_t drow)
{
    return RasterLineTo(bm, WkSaturate32(static_cast<int64_t>(bm->penX) + dx),
                        WkSaturate32(static_cast<int64_t>(bm->penRow) + drow));
}

wkResult DrawPlainLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1)
{
    return DrawLineKind(bm, x0, row0, x1, row1, false);
}

wkResult DrawClippedLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1)
{
    if (WavySelected(bm)) return DrawWavyLine(bm, x0, row0, x1, row1);
    return DrawLineKind(bm, x0, row0, x1, row1, true);
}

wkResult DrawThickLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1)
{
    // The pen must be set first, because CutNearClip overwrites the end coordinates. The margin
    // includes the pen width, since a dot centred outside the clip can still reach into it. A line
    // that is nowhere near counts as success.
    bm->penX = x1;
    bm->penRow = row1;
    // A line reaching far beyond the clip is first cut to the clip widened
    // by the pen, so that its walk stays short.
    if (!CutNearClip(bm, kWalkMargin + bm->penWidth, x0, row0, x1, row1)) return kWkSuccess;
    WalkLine(x0, row0, x1, row1, [&](int32_t x, int32_t r) { PutDot(bm, x, r); });
    return kWkSuccess;
}

wkResult DrawWavyLine(wkBitmap* bm, int32_t x0, int32_t row0, int32_t x1, int32_t row1)
{
    if (bm == nullptr) return kWkRasterNull;
    if (bm->locked != 0) return kWkRasterDisplay;
    bm->patternEnable = 0;
    ResetFillState(bm);
    // The requested end is saved for the pen, as the cut below may move or exchange the ends.
    const int32_t endX = x1, endRow = row1;
    // With nothing near the clip the line shrinks to its start, which lies outside, so the single
    // point plotted for it is dropped by the clip test.
    if (!CutNearClip(bm, kWalkMargin, x0, row0, x1, row1)) x1 = x0, row1 = row0;
    const int32_t dx = x1 - x0, dr = row1 - row0;
    auto plotPoint = [&](int32_t x, int32_t r) {
        if (!WkInsideClip(bm, x, r)) return;
        if (bm->thickLines == 1 && bm->penWidth > 1) PutDot(bm, x, r);
        else PutPixelRaw(bm, x, r);
    };
    if (dx == 0 && dr == 0) {
        plotPoint(x0, row0);
    } else {
        // Each pair is the distance along the line and the offset across it. Seven points cover 4
        // pixels of length, because the steep parts need two points at the same distance.
        static constexpr int32_t kHalfWave[7][2] = {{0, 0}, {0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 1}, {4, 0}};
        const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dr) * dr);
        const double l1000 = std::trunc(len * 1000.0);
        const double ux = dx * 1000.0 / l1000, uy = dr * 1000.0 / l1000;
        const int32_t n = static_cast<int32_t>(len);
        int32_t q = n / 4;
        const int32_t rest = n % 4;
        // The starting point within the half wave comes from x0, brought into 0..4 for negative
        // values as well: -3 gives 2.
        int32_t k = ((x0 % 5) + 5) % 5;
        int32_t side = 1, base = 0, w = 0;
        // Each step either advances k or ends a half wave, so the loop ends
        // after at most 7 steps per half wave.
        for (;;) {
            // A new half wave turns to the other side of the line. Because side starts at 1, a
            // line that begins at point 0 has its first bulge on side 0.
            if (k == 0) side = side != 0 ? 0 : 1;
            const int32_t a = kHalfWave[k][0];
            int32_t c = kHalfWave[k][1];
            if (side == 1) c = -c;
            const double s = a + base;
            // This rotates (s, c) into the line's direction, with (ux, uy) as its unit vector, and
            // moves it to the start. For a horizontal line to the right it is simply x0 + s and
            // row0 + c.
            plotPoint(static_cast<int32_t>(std::trunc(s * ux - c * uy + x0)),
                      static_cast<int32_t>(std::trunc(c * ux + s * uy + row0)));
            ++k;
            if (k == 7) {
                k = 0;
                ++w;
                --q;
                base = 4 * w;
            }
            // A length of 10 gives q 2 and rest 2. Two full half waves bring q to 0, and the third
            // stops at the point with distance 2, that is at 8 + 2 = 10. With rest 0 the loop
            // stops as soon as the last full half wave is done.
            if (q <= 0 && (rest == 0 || a == rest)) break;
            if (q < -1) break;  // a rest the half wave never reaches
        }
    }
    bm->patternEnable = 1;
    ResetFillState(bm);
    bm->penX = endX;
    bm->penRow = endRow;
    return kWkSuccess;
}

int ClipSegment(const wkBitmap* bm, int32_t& x0, int32_t& row0, int32_t& x1, int32_t& row1)
{
    // The ends may come back exchanged, as described for the cut, and are truncated to whole
    // pixels. On 0 they are unchanged.
    return ClipSegmentToRect(bm->clipLeft, bm->clipTop, bm->clipRight, bm->clipBottom, x0, row0, x1, row1);
}

// ---- Public drawing --------------------------------------------------------------------

wkResult MoveTo(wkBitmap* bm, int32_t x, int32_t y)
{
    if (bm == nullptr) return kWkRasterNull;
    // The pen is moved even when the target is outside the clip; the result only reports it. A
    // following line can thus start outside and enter the picture.
    bm->penX = x;
    bm->penRow = RowOfY(bm, y);
    return WkInsideClip(bm, x, bm->penRow) ? kWkSuccess : kWkRasterClipped;
}

wkResult LineTo(wkBitmap* bm, int32_t x, int32_t y)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    return RasterLineTo(bm, x, RowOfY(bm, y));
}

wkResult MoveRel(wkBitmap* bm, int32_t dx, int32_t dy)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    bm->penX = WkSaturate32(static_cast<int64_t>(bm->penX) + dx);
    // Rows grow downwards, so an upward dy is subtracted.
    bm->penRow = WkSaturate32(static_cast<int64_t>(bm->penRow) - dy);
    return WkInsideClip(bm, bm->penX, bm->penRow) ? kWkSuccess : kWkRasterClipped;
}

wkResult LineRel(wkBitmap* bm, int32_t dx, int32_t dy)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    return RasterLineRel(bm, dx, -dy);
}

wkResult PlotPoint(wkBitmap* bm, int32_t x, int32_t y)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    // The pen moves even if the point is not drawn. A point that falls on a clear pattern bit is a
    // success without a pixel, and it has used up one step of the pattern.
    if (MoveTo(bm, x, y) != kWkSuccess) return kWkRasterClipped;
    if (bm->patternEnable != 0 && LinePatternBit(bm) == 0) return kWkSuccess;
    if (bm->thickLines == 1 && bm->penWidth > 1) PutDot(bm, bm->penX, bm->penRow);
    else PutPixelRaw(bm, bm->penX, bm->penRow);
    return kWkSuccess;
}

wkResult DrawSegment(wkBitmap* bm, int32_t clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    int32_t r0 = RowOfY(bm, y0), r1 = RowOfY(bm, y1);
    // Only clip 1 applies the clip rectangle. With other values the pixels are limited by the
    // picture alone, through the checks in the span and pixel painters. Pen, pattern and thickness
    // play no part in a segment.
    if (clip == 1 && ClipSegment(bm, x0, r0, x1, r1) == 0) return kWkRasterClipped;
    // Unclipped, a segment reaching far off the picture is cut first all the
    // same, so that its walk stays short.
    if (clip != 1 && !CutNearClip(bm, kWalkMargin, x0, r0, x1, r1)) return kWkSuccess;
    if (x0 == x1) {
        FillSpanV(bm, x0, r0, r1 - r0);
    } else if (r0 == r1) {
        FillSpanH(bm, x0, r0, x1 - x0);
    } else {
        const bool xMajor = std::abs(x1 - x0) > std::abs(r1 - r0);
        // The ends are ordered so that the longer axis rises. Ties in the walk then fall the same
        // way, and a segment drawn backwards takes the same pixels.
        if ((xMajor && x1 < x0) || (!xMajor && r1 < r0)) {
            std::swap(x0, x1);
            std::swap(r0, r1);
        }
        WalkLine(x0, r0, x1, r1, [&](int32_t x, int32_t r) { PutPixelRaw(bm, x, r); });
        PutPixelRaw(bm, x1, r1);
    }
    return kWkSuccess;
}

namespace {

// A full turn in 200 steps of pi / 100, or 1.8 degrees. Rounding to six decimals removes traces
// such as the tiny non-zero cosine at step 50, so the points on the axes are exact.
struct ArcTables {
    double sine[200];
    double cosine[200];
    ArcTables()
    {
        for (int i = 0; i < 200; ++i) {
            sine[i] = std::round(std::sin(i * std::numbers::pi / 100.0) * 1e6) / 1e6;
            cosine[i] = std::round(std::cos(i * std::numbers::pi / 100.0) * 1e6) / 1e6;
        }
    }
};

// Half away from zero, saturating at the ends of the 32-bit range.
int32_t RoundAway(double v)
{
    // 2.5 gives 3 and -2.5 gives -3, so circle points mirror about the centre. The range is tested
    // before the cast, which would be undefined for a value that does not fit.
    const double r = v < 0 ? -std::trunc(-v + 0.5) : std::trunc(v + 0.5);
    return r >= 2147483647.0 ? INT32_MAX : (r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r));
}

}  // namespace

wkResult DrawArc(wkBitmap* bm, int32_t dx, int32_t dy, double start, double stop, int32_t radius)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    if (radius <= 0) return kWkSuccess;
    static const ArcTables tables;
    ResetPatternState(bm);
    // The arc's centre is the pen plus (dx, dy), with dy upwards. Angles are in radians and run
    // counter-clockwise from the right, and a radius of 0 or less draws nothing.
    const int32_t cx = WkSaturate32(static_cast<int64_t>(bm->penX) + dx);
    const int32_t cr = WkSaturate32(static_cast<int64_t>(bm->penRow) - dy);
    auto step = [](double angle, int32_t add) {
        if (!std::isfinite(angle) || std::fabs(angle) > 1e6) return 0;
        int32_t i = (RoundAway(angle * 100.0 / 3.1415926) + add) % 200;
        if (i < 0) i += 200;
        return i;
    };
    // The extra 1 makes the end index exclusive. From 0 to 1.5707963 the indices are 0 and 51, so
    // the chords go to points 1..50. An angle that is not finite or is beyond 1e6 counts as index
    // 0.
    const int32_t i0 = step(start, 0);
    const int32_t i1 = step(stop, 1);
    auto point = [&](int32_t i, int32_t& x, int32_t& r) {
        x = WkSaturate32(static_cast<int64_t>(cx) + RoundAway(radius * tables.cosine[i]));
        r = WkSaturate32(static_cast<int64_t>(cr) - RoundAway(radius * tables.sine[i]));
    };
    int32_t px, pr;
    point(i0, px, pr);
    wkResult result = kWkSuccess;
    for (int32_t i = (i0 + 1) % 200; i != i1; i = (i + 1) % 200) {
        // The chords start at the pen, so it has to be placed on the previous point, which at
        // first is the arc's start and not the centre. The pattern counters are reset once before
        // the loop, so a bit pattern runs on from chord to chord.
        bm->penX = px;
        bm->penRow = pr;
        point(i, px, pr);
        result = RasterLineTo(bm, px, pr);
        if (WkIsError(result)) return result;
    }
    // A chord leaves out its end, so the arc's last point is added here. The pen stays on that
    // point.
    if (WkInsideClip(bm, px, pr)) PutPixelRaw(bm, px, pr);
    else result = kWkRasterClipped;
    bm->penX = px;
    bm->penRow = pr;
    return result;
}

wkResult FillRect(wkBitmap* bm, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    if (width == 0 || height == 0) return kWkRasterClipped;
    // The bounds are inclusive and 64-bit. A negative size extends left or down and still includes
    // the given corner: x 20 with width -5 is columns 16..20. With bitmap height 100, y 10 and
    // height 4 cover rows 86..89.
    int64_t xa = x, xb = static_cast<int64_t>(x) + width - 1;
    if (width < 0) xa = static_cast<int64_t>(x) + width + 1, xb = x;
    int64_t ya = y, yb = static_cast<int64_t>(y) + height - 1;
    if (height < 0) ya = static_cast<int64_t>(y) + height + 1, yb = y;
    int64_t rTop = bm->height - 1 - yb, rBottom = bm->height - 1 - ya;
    if (xb < bm->clipLeft || xa > bm->clipRight || rBottom < bm->clipTop || rTop > bm->clipBottom)
        return kWkRasterClipped;
    xa = std::max<int64_t>(xa, bm->clipLeft), xb = std::min<int64_t>(xb, bm->clipRight);
    rTop = std::max<int64_t>(rTop, bm->clipTop), rBottom = std::min<int64_t>(rBottom, bm->clipBottom);
    // FillRows expects extents one less than the size, which is what the differences of inclusive
    // bounds give. A rectangle that was only partly cut still returns success.
    FillRows(bm, static_cast<int32_t>(xa), static_cast<int32_t>(rTop), static_cast<int32_t>(xb - xa),
             static_cast<int32_t>(rBottom - rTop));
    return kWkSuccess;
}

namespace {

// A run of unfilled pixels waiting in a row, together with the filled span it was found from. The
// parent span lets the fill skip pixels it has just painted when it looks back.
struct FillSegment {
    int32_t x, row, lenMinus1, parentRow, parentLeft, parentRight;
};

// The boundary fill of a seed inside the clip, reading the picture's
// pixels through pixel(x, row).
template <typename tPixel>
wkResult FillToBoundary(wkBitmap* bm, int32_t x, int32_t seedRow, tPixel pixel)
{
    const uint8_t c = bm->colour;
    // The pen colour is both fill and boundary: the fill spreads over all other colours. A seed
    // that already has the colour leaves nothing to do.
    if (pixel(x, seedRow) == c) return kWkSuccess;
    // The fill replaces whatever the raster operation is: a combining
    // operation would leave pixels that are not the fill colour, and the
    // fill would find them again.
    const uint8_t savedOp = bm->rasterOp;
    bm->rasterOp = 0;
    constexpr int kStack = 1000;
    FillSegment stack[kStack];
    int top = 0;
    stack[top++] = FillSegment{x, seedRow, 0, seedRow, x, x};
    wkResult result = kWkSuccess;
    while (top > 0 && result == kWkSuccess) {
        const FillSegment s = stack[--top];
        // Two spans can find the same run from above and below, so a run is tested again when it
        // is taken from the stack.
        if (pixel(s.x, s.row) == c) continue;  // filled meanwhile
        // A run was found only within its parent's width and may go on to either side, so it is
        // widened to the boundary or the clip before it is painted.
        int32_t xl = s.x, xr = s.x + s.lenMinus1;
        while (xr + 1 <= bm->clipRight && pixel(xr + 1, s.row) != c) ++xr;
        while (xl - 1 >= bm->clipLeft && pixel(xl - 1, s.row) != c) --xl;
        FillSpanH(bm, xl, s.row, xr - xl + 1);
        for (const int32_t nrow : {s.row + 1, s.row - 1}) {
            if (nrow < bm->clipTop || nrow > bm->clipBottom || result != kWkSuccess) continue;
            int32_t xx = xl;
            while (xx <= xr) {
                if (nrow == s.parentRow && xx >= s.parentLeft && xx <= s.parentRight) {
                    // The parent span ended at a boundary pixel or at the clip, so parentRight + 1
                    // needs no test either. With a parent of 10..20, the scan goes on at 22.
                    xx = s.parentRight + 2;
                    continue;
                }
                if (pixel(xx, nrow) == c) {
                    ++xx;
                    continue;
                }
                const int32_t runStart = xx;
                while (xx <= xr && pixel(xx, nrow) != c) ++xx;
                // When the stack is full the fill stops where it is: spans already painted stay,
                // and the caller gets the error. The raster operation is restored on this way out
                // as well.
                if (top + 1 >= kStack) {
                    result = kWkRasterFillStackFull;
                    break;
                }
                stack[top++] = FillSegment{runStart, nrow, xx - 1 - runStart, s.row, xl, xr};
            }
        }
    }
    bm->rasterOp = savedOp;
    return result;
}

}  // namespace

wkResult BoundaryFill(wkBitmap* bm, int32_t x, int32_t y)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    const int32_t seedRow = RowOfY(bm, y);
    if (!WkInsideClip(bm, x, seedRow)) return kWkRasterClipped;
    // The fill reads only inside the clip; a clip inside the picture (as
    // SetClipRect keeps it) lets it read the words in place.
    if (bm->clipLeft >= 0 && bm->clipRight < bm->width && bm->clipTop >= 0 && bm->clipBottom < bm->rows &&
        int64_t{bm->clipRight >> 3} < bm->wordsPerRow) {
        const uint32_t* words = bm->pixels;
        const size_t wordsPerRow = static_cast<size_t>(bm->wordsPerRow);
        return FillToBoundary(bm, x, seedRow, [words, wordsPerRow](int32_t px, int32_t row) {
            const uint32_t w = words[static_cast<size_t>(row) * wordsPerRow + static_cast<size_t>(px >> 3)];
            return static_cast<uint8_t>((w >> (4 * (px & 7))) & 0xFu);
        });
    }
    return FillToBoundary(bm, x, seedRow, [bm](int32_t px, int32_t row) { return GetPixelRaw(bm, px, row); });
}

wkResult SeedFill(wkBitmap* bm, int32_t x, int32_t y)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    const int32_t row = RowOfY(bm, y);
    if (!WkInsideClip(bm, x, row)) return kWkRasterClipped;
    for (int32_t dr = -1; dr <= 1; ++dr)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            // A seed with the pen colour in one of its eight neighbours inside the clip is turned
            // down as a success without filling. BoundaryFill itself looks only at the seed's own
            // pixel.
            if ((dr == 0 && dx == 0) || !WkInsideClip(bm, x + dx, row + dr)) continue;
            if (GetPixelRaw(bm, x + dx, row + dr) == bm->colour) return kWkSuccess;
        }
    return BoundaryFill(bm, x, y);
}

wkResult CopyBitmapRect(const wkBitmap* src, int32_t x, int32_t y, int32_t width, int32_t height, wkBitmap* dst,
                        int32_t destX, int32_t destY)
{
    if (src == nullptr || dst == nullptr) return kWkRasterNull;
    if (src->locked != 0) return kWkRasterDisplay;
    if (width <= 0 || height <= 0) return kWkRasterClipped;
    // Memory coordinates of the rectangle's top-left corners.
    int64_t sx = x, sr = static_cast<int64_t>(src->height) - y - height;
    int64_t dx = destX, dr = static_cast<int64_t>(dst->height) - destY - height;
    int64_t w = width, h = height;
    auto misses = [](int64_t px, int64_t pr, int64_t pw, int64_t ph, const wkBitmap* b) {
        return px + pw - 1 < b->clipLeft || px > b->clipRight || pr + ph - 1 < b->clipTop || pr > b->clipBottom;
    };
    if (misses(sx, sr, w, h, src) || misses(dx, dr, w, h, dst)) return kWkRasterClipped;
    bool cut = false;
    // Every cut moves both starts by the same amount, so each copied pixel
    // keeps its place relative to the rectangle.
    auto cutTo = [&](int64_t& a, int64_t& b, int64_t& size, int64_t lo, int64_t hi) {
        if (a < lo) {
            const int64_t d = lo - a;
            a += d, b += d, size -= d, cut = true;
        }
        if (a + size - 1 > hi) {
            size = hi - a + 1;
            cut = true;
        }
    };
    // The source is cut first and then the target. A later cut can only raise the starts and
    // shrink the size, so what has been brought inside one clip stays inside it.
    cutTo(sx, dx, w, src->clipLeft, src->clipRight);
    cutTo(sr, dr, h, src->clipTop, src->clipBottom);
    cutTo(dx, sx, w, dst->clipLeft, dst->clipRight);
    cutTo(dr, sr, h, dst->clipTop, dst->clipBottom);
    const wkResult result = cut ? kWkRasterClipped : kWkSuccess;
    if (w <= 0 || h <= 0) return kWkRasterClipped;
    // The display is not written here: the hook gets the cut rectangle and both pixel pointers.
    // The source's far corner is passed inclusive, and the rows are turned back into heights from
    // the bottom.
    if (dst->locked != 0) {
        if (gBlitHook != nullptr)
            // Rows of the request count from the bottom of each bitmap.
            gBlitHook(wkBlitRequest{static_cast<int32_t>(sx), static_cast<int32_t>(src->height - sr - h),
                                    static_cast<int32_t>(sx + w - 1), static_cast<int32_t>(src->height - 1 - sr),
                                    static_cast<int32_t>(dx), static_cast<int32_t>(dst->height - dr - h), src->pixels,
                                    src->wordsPerRow, dst->pixels, dst->wordsPerRow, dst->rasterOp});
        return result;
    }
    const uint32_t op = dst->rasterOp;
    // An unknown operation would leave the target's words unchanged, so the loop is skipped.
    if (op != 0 && op != 8 && op != 16 && op != 24) return result;
    for (int64_t r = 0; r < h; ++r) {
        const uint32_t* sline = src->pixels + static_cast<size_t>(sr + r) * src->wordsPerRow;
        uint32_t* dline = dst->pixels + static_cast<size_t>(dr + r) * dst->wordsPerRow;
        for (int64_t k = 0; k < w; ++k) {
            const int64_t s = sx + k, d = dx + k;
            const uint32_t p = (sline[s >> 3] >> (4 * (s & 7))) & 0xFu;
            uint32_t& word = dline[d >> 3];
            word = WritePixelNibble(word, static_cast<int32_t>(4 * (d & 7)), p, op);
        }
    }
    return result;
}

wkResult ClearPolygon(wkPolygon* polygon)
{
    if (polygon == nullptr) return kWkRasterNull;
    *polygon = wkPolygon{};
    return kWkSuccess;
}

wkResult AddPolygonPoint(wkPolygon* polygon, int32_t x, int32_t y)
{
    if (polygon == nullptr) return kWkRasterNull;
    // The limit matches the 20 entries that FillPolygon keeps for the rows. The bounding box is
    // kept up to date here because the fill takes its range of rows from it.
    if (polygon->count >= 20) return kWkRasterTableFull;
    if (polygon->count == 0) {
        polygon->minX = polygon->maxX = x;
        polygon->minY = polygon->maxY = y;
    } else {
        polygon->minX = std::min(polygon->minX, x), polygon->maxX = std::max(polygon->maxX, x);
        polygon->minY = std::min(polygon->minY, y), polygon->maxY = std::max(polygon->maxY, y);
    }
    polygon->x[polygon->count] = x;
    polygon->y[polygon->count] = y;
    ++polygon->count;
    return kWkSuccess;
}

namespace {

// Crossing of the edge (x0, r0)-(x1, r1) with a row.
wkResult EdgeCrossing(int32_t x0, int32_t r0, int32_t x1, int32_t r1, int32_t row, int32_t& x)
{
    // A horizontal edge has no single crossing; the edges next to it supply the span's ends.
    if (r0 == r1) return kWkRasterNoCrossing;
    if (r0 > r1) {
        std::swap(x0, x1);
        std::swap(r0, r1);
    }
    // Both ends count, so a row through a vertex meets both adjoining edges, and FillPolygon has
    // to decide whether to drop one. For (10, 0) to (20, 4), row 1 gives 10 + 1 * 10 / 4 = 12.5,
    // rounded to 13.
    if (row < r0 || row > r1) return kWkRasterNoCrossing;
    const double v = x0 + (static_cast<double>(row) - r0) * (static_cast<double>(x1) - x0) /
                              (static_cast<double>(r1) - r0);
    x = RoundAway(v);
    return kWkSuccess;
}

}  // namespace

wkResult FillPolygon(wkBitmap* bm, const wkPolygon* polygon)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    if (polygon == nullptr) return kWkRasterNull;
    const int32_t n = polygon->count;
    if (n < 2) return kWkSuccess;
    int32_t rows[20];
    for (int32_t i = 0; i < n; ++i) rows[i] = RowOfY(bm, polygon->y[i]);
    // The largest y is the topmost row, so maxY gives the start of the range. Rows outside the
    // clip are left out, and RasterLineTo does the clipping in x.
    const int32_t rowLo = std::max(bm->clipTop, RowOfY(bm, polygon->maxY));
    const int32_t rowHi = std::min(bm->clipBottom, RowOfY(bm, polygon->minY));
    for (int32_t row = rowLo; row <= rowHi; ++row) {
        int32_t xs[40];
        int32_t count = 0;
        bool havePrevious = false;
        int32_t previousX = 0;
        bool firstFromEdge0 = false;
        int32_t firstX = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = (i + 1) % n;
            int32_t cx;
            if (EdgeCrossing(polygon->x[i], rows[i], polygon->x[j], rows[j], row, cx) != kWkSuccess) continue;
            if (havePrevious) {
                // Vertex i joins edge i - 1 and edge i.
                const int32_t p = (i + n - 1) % n;
                // The product is 1 where the outline goes on in the same vertical direction, -1 at
                // a peak or valley, and 0 beside a horizontal edge. Rows 0, 5, 10 give 1 at the
                // middle vertex, so its second crossing is dropped. Rows 5, 0, 5 give -1, and both
                // stay as a pair with the same x.
                const int64_t turn = (static_cast<int64_t>(rows[i]) - rows[p] > 0 ? 1 : -1) *
                                     (static_cast<int64_t>(rows[j]) - rows[i] > 0 ? 1 : -1) *
                                     (rows[i] == rows[p] || rows[j] == rows[i] ? 0 : 1);
                if (cx == previousX && turn > 0) continue;
                // The last edge ends at vertex 0, where the first edge began, so the same test is
                // made for that vertex. It applies only if edge 0 did supply the first crossing of
                // this row.
                if (i == n - 1 && firstFromEdge0 && cx == firstX) {
                    const int64_t turn0 = (static_cast<int64_t>(rows[0]) - rows[n - 1] > 0 ? 1 : -1) *
                                          (static_cast<int64_t>(rows[1 % n]) - rows[0] > 0 ? 1 : -1) *
                                          (rows[0] == rows[n - 1] || rows[1 % n] == rows[0] ? 0 : 1);
                    if (turn0 > 0) continue;
                }
            } else if (i == 0) {
                firstFromEdge0 = true;
                firstX = cx;
            }
            if (count >= 40) return kWkRasterCrossingsFull;
            xs[count++] = cx;
            havePrevious = true;
            previousX = cx;
        }
        // The crossings come in the order of the edges and are sorted by x, so that each two in a
        // row enclose a piece of the inside.
        for (int32_t i = 1; i < count; ++i)
            for (int32_t k = i; k > 0 && xs[k - 1] > xs[k]; --k) std::swap(xs[k - 1], xs[k]);
        if (count % 2 != 0) return kWkRasterOddCrossings;
        if (count / 2 > 20) return kWkRasterSpansFull;
        for (int32_t s = 0; s < count; s += 2) {
            bm->penX = xs[s];
            bm->penRow = row;
            // The spans are drawn as lines from the pen, so pattern, thickness and raster
            // operation apply to the filling too. The pen ends up at the last span.
            const wkResult r = RasterLineTo(bm, xs[s + 1], row);
            if (WkIsError(r)) return r;
        }
    }
    return kWkSuccess;
}

wkResult OutlinePolygon(wkBitmap* bm, const wkPolygon* polygon)
{
    if (const wkResult r = CheckDrawable(bm); r != kWkSuccess) return r;
    if (polygon == nullptr) return kWkRasterNull;
    const int32_t n = polygon->count;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = (i + 1) % n;
        // MoveTo's result is ignored, because an edge starting outside the clip may still be
        // partly visible. Each edge leaves out its end, where the next one starts, and the last
        // returns to vertex 0.
        MoveTo(bm, polygon->x[i], polygon->y[i]);
        const wkResult r = LineTo(bm, polygon->x[j], polygon->y[j]);
        if (WkIsError(r)) return r;
    }
    return kWkSuccess;
}

// ---- Text utilities ---------------------------------------------------------------------

char* FormatInteger(int32_t value, char* buffer, int32_t base)
{
    if (buffer == nullptr || (base != 2 && base != 10 && base != 16)) return nullptr;
    // Bases 2 and 16 show the bits of a negative number: -1 in base 16 is ffffffff. The longest
    // result is 32 binary digits, so a buffer of 33 characters holds any value with its
    // terminator.
    uint32_t v = static_cast<uint32_t>(value);
    char digits[40];
    int n = 0;
    char* out = buffer;
    if (base == 10 && value < 0) {
        *out++ = '-';
        // Negating as unsigned also works for the lowest value, whose magnitude 2147483648 does
        // not fit in int32_t.
        v = 0u - v;
    }
    // The body runs at least once, so that 0 gives the digit 0. Digits come out lowest first and
    // are then copied in reverse.
    do {
        digits[n++] = "0123456789abcdef"[v % static_cast<uint32_t>(base)];
        v /= static_cast<uint32_t>(base);
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return buffer;
}

int32_t TextLength(const char* text)
{
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

void CopyName(char* dest, const char* source, int32_t count)
{
    if (dest == nullptr || source == nullptr || count <= 0) return;
    int32_t i = 0;
    for (; i < count && source[i] != '\0'; ++i) dest[i] = source[i];
    // The terminator follows the copied characters, so dest needs room for count + 1. With count
    // 3, the source abcd uses four places. If an argument is refused, dest is left unchanged.
    dest[i] = '\0';
}
