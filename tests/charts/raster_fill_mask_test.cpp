// The fill mask against a brute-force even-odd test: a column of a scan line
// is inside when an odd number of the edges covering that line (top
// included, bottom excluded) cross it at or left of the column, the crossing
// rounded as (x + 512) / 1024 in 1/1024 pixels; the right clip column is
// never filled. Pixels whose crossing lies so near a rounding boundary that
// the fixed-point steps may round either way are left out of the comparison.
// The scan and paint are also held bit for bit against the plain
// scan-line algorithm they were first written as, kept here as the
// reference, on a table of awkward features (far vertices, crossings on
// pixel centres, horizontal and self-crossing edges, clipped and open rings).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_raster.h"
#include "charts/support/raster_model.h"

namespace {

using Ring = std::vector<std::pair<int32_t, int32_t>>;

// Both grids hold w * h bytes with the highest y first, so one index names the same pixel here and
// in the pixels a fill returns. Where unsure is set, inside still holds a value, but it must not
// be compared.
struct BruteForce {
    std::vector<uint8_t> inside;  // by memory row
    std::vector<uint8_t> unsure;
};

// Each crossing toggles one slot of a counter line, and a running exclusive-or from the left turns
// the toggles into inside and outside: crossings at columns 3 and 7 give columns 3 to 6. The work
// is done in doubles straight from the vertices, so it does not share the drift of the fixed-point
// steps.
BruteForce EvenOdd(const std::vector<Ring>& rings, int32_t w, int32_t h)
{
    BruteForce out{std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y) {
        const int32_t row = h - 1 - y;
        // One slot more than there are columns: a crossing at or beyond the right side is counted
        // in slot w, which the parity loop does not read.
        std::vector<int32_t> count(static_cast<size_t>(w) + 1, 0);
        for (const Ring& ring : rings)
            for (size_t i = 0; i + 1 < ring.size(); ++i) {
                double x0 = ring[i].first, y0 = ring[i].second, x1 = ring[i + 1].first, y1 = ring[i + 1].second;
                // A horizontal edge crosses no scan line, and leaving it out also keeps the
                // division by y1 - y0 from meeting zero.
                if (y0 == y1) continue;
                if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
                // Leaving out the last line makes a vertex between two edges that run on upwards
                // count once: the edge ending there skips that line and the edge starting there
                // has it.
                if (y < y0 || y >= y1) continue;
                const double x = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
                const double v = x + 0.5;
                const double col = std::floor(v);
                // The fixed-point steps drift by up to one 1/1024 pixel per
                // row from the edge's first row inside the picture.
                const double tolerance = (y - std::max(y0, 0.0) + 2) / 1024.0;
                // With v = 12.0005 and a tolerance of 2/1024, k runs over 11 and 12. The first
                // differs from col and the second lies too near a whole number, so columns 10, 11
                // and 12 are marked. With v = 12.5 only k = 12 is tried and nothing is marked.
                for (double k = std::floor(v - tolerance); k <= std::floor(v + tolerance); ++k)
                    if (k != col || std::fabs(v - std::round(v)) < tolerance)
                        for (double c : {k - 1, k})
                            if (c >= 0 && c < w)
                                out.unsure[static_cast<size_t>(row) * w + static_cast<size_t>(c)] = 1;
                // A crossing left of the picture lies left of each column, so it counts as column
                // 0. The upper limit is applied while the value is still a double, which keeps a
                // far crossing from becoming an index outside the line.
                const int64_t first = col < 0 ? 0 : static_cast<int64_t>(std::min<double>(col, w));
                count[static_cast<size_t>(first)] ^= 1;
            }
        int32_t parity = 0;
        for (int32_t c = 0; c < w; ++c) {
            parity ^= count[static_cast<size_t>(c)];
            out.inside[static_cast<size_t>(row) * w + c] = (parity != 0 && c < w - 1) ? 1 : 0;
        }
    }
    return out;
}

// The mask is given the address of the buffer's words, so the buffer must live as long as the mask
// and must not be resized. One fixture serves many features, each started by the FillMaskBegin
// inside Fill.
struct MaskFixture {
    int32_t w, h;
    std::vector<uint32_t> buffer;
    std::unique_ptr<swkFillMask> mask = std::make_unique<swkFillMask>();
    MaskFixture(int32_t width, int32_t height) : w(width), h(height), buffer(FillMaskWords(width, height))
    {
        FillMaskInit(mask.get(), w, h, buffer.data());
    }
    // Fills the rings as one feature into a fresh picture.
    std::vector<uint8_t> Fill(const std::vector<Ring>& rings, const SwkBoundBox* box = nullptr)
    {
        // The order is fixed: begin clears the previous feature and sets the clip, the polylines
        // add edges, the scan turns edges into bits, and only then is there something to paint.
        EXPECT_TRUE(WkIsUsable(FillMaskBegin(mask.get(), box, 1)));
        for (const Ring& ring : rings) {
            std::vector<int32_t> pts;
            for (auto [x, y] : ring) pts.push_back(x), pts.push_back(y);
            // The count is in points, half the length of pts.
            EXPECT_EQ(FillMaskAddPolyline(mask.get(), pts.data(), static_cast<int32_t>(ring.size())), kWkSuccess);
        }
        FillMaskScan(mask.get());
        RasterPicture p(w, h);
        FillMaskPaint(mask.get(), &p.bm, 1);
        return p.Pixels();
    }
};

void ExpectEvenOdd(MaskFixture& f, const std::vector<Ring>& rings, const std::string& name)
{
    const auto got = f.Fill(rings);
    const BruteForce want = EvenOdd(rings, f.w, f.h);
    int unsure = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (want.unsure[i]) {
            ++unsure;
            continue;
        }
        ASSERT_EQ(got[i] != 0, want.inside[i] != 0)
            << name << ": column " << i % f.w << ", row " << i / f.w;
    }
    // Keeps the comparison meaningful: if the tolerance were widened until much of the picture was
    // skipped, the test would fail here. A picture of 100 x 80 may have at most 399 unsure pixels.
    EXPECT_LT(unsure, static_cast<int>(got.size() / 20)) << name;
}

Ring Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // The first point is repeated to close the ring, since a polyline is not closed for its
    // caller. Filled, the square covers columns x0 to x1 - 1 and lines y0 to y1 - 1.
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

Ring Rotated(double cx, double cy, double r, int sides, double angle)
{
    Ring ring;
    for (int i = 0; i <= sides; ++i) {
        // The remainder makes the last point use the very angle of the first, so the ring closes
        // exactly and not just to within a rounding.
        const double a = angle + 2 * std::numbers::pi * (i % sides) / sides;
        ring.emplace_back(static_cast<int32_t>(std::lround(cx + r * std::cos(a))),
                          static_cast<int32_t>(std::lround(cy + r * std::sin(a))));
    }
    return ring;
}

// ---- The reference: the plain scan-line algorithm ----------------------------

bool RefDirtyClean(const swkFillMask* m) { return m->dirtyX0 == -1 && m->dirtyY0 == -1 && m->dirtyX1 == -1 && m->dirtyY1 == -1; }

// Exclusive-or of columns a .. b - 1 of one mask row, bit by bit.
void RefXorColumns(swkFillMask* m, int32_t y, int32_t a, int32_t b)
{
    // Mask rows are stored from clipYMax downwards, so y = clipYMax is the first row in memory.
    uint32_t* line = m->bits + static_cast<size_t>(m->clipYMax - y) * m->wordsPerRow;
    // Column 37 is bit 5 of word 1: the lowest bit of a word is its leftmost column.
    for (int32_t x = a; x < b; ++x) line[x >> 5] ^= 1u << (x & 31);
}

void RefSpanStep(swkFillMask* m, int32_t y, const swkFillEdge* active, int32_t n)
{
    if (y < m->clipYMin || y > m->clipYMax) return;
    // Crossings are taken two by two in x order. With an odd number, as an open polyline can give,
    // the last one has no partner and draws nothing.
    for (int32_t i = 0; i + 1 < n; i += 2) {
        // Adding half a pixel before the division rounds to the nearest column: 3482 gives 3994 /
        // 1024 = 3, and 3686 gives 4198 / 1024 = 4. The sum stays in 64 bits because far crossings
        // do not fit in 32.
        int64_t left = (active[i].x + 512) / 1024;
        int64_t right = (active[i + 1].x + 512) / 1024;
        // Spans wholly outside are dropped before the clamping, which would otherwise pull them
        // onto a border column. After the clamping both ends fit in 32 bits.
        if (left > m->clipXMax || right < m->clipXMin) continue;
        left = std::max<int64_t>(left, m->clipXMin);
        right = std::min<int64_t>(right, m->clipXMax);
        // The bits are toggled, not set, so a later scan into the same mask cuts holes where it
        // overlaps an earlier one.
        RefXorColumns(m, y, static_cast<int32_t>(left), static_cast<int32_t>(right));
        if (right > left) {
            // Four times -1 means nothing is marked yet. Left at -1, the minima below could not
            // rise to the real left and bottom, so the rectangle is first turned inside out and
            // the first span then sets all four sides.
            if (RefDirtyClean(m)) {
                m->dirtyX0 = m->clipXMax, m->dirtyX1 = m->clipXMin;
                m->dirtyY0 = m->clipYMax, m->dirtyY1 = m->clipYMin;
            }
            m->dirtyX0 = std::min(m->dirtyX0, static_cast<int32_t>(left));
            // The right end is exclusive, so dirtyX1 is one past the last column toggled. RefPaint
            // includes that column in its loop and finds its bit clear.
            m->dirtyX1 = std::max(m->dirtyX1, static_cast<int32_t>(right));
            m->dirtyY0 = std::min(m->dirtyY0, y);
            m->dirtyY1 = std::max(m->dirtyY1, y);
        }
    }
}

// Every scan line from the first top to the last clip row: the edges begun
// so far enter the active list, which is sorted by x afresh on each line;
// pairs of crossings are spans; every edge then steps on one line.
void RefScan(swkFillMask* mask)
{
    if (mask->edgeCount == 0) return;
    swkFillEdge* edges = mask->edges;
    // Ordered by top, the edges can be taken up with one index that only moves forward.
    std::stable_sort(edges, edges + mask->edgeCount,
                     [](const swkFillEdge& a, const swkFillEdge& b) { return a.topY < b.topY; });
    std::vector<swkFillEdge> active;
    int32_t next = 0;
    // Lines below the clip are not walked. An edge that begins down there is moved up to its x on
    // this line when it enters.
    int32_t y = std::max(edges[0].topY, mask->clipYMin);
    while ((!active.empty() || next < mask->edgeCount) && y <= mask->clipYMax) {
        while (next < mask->edgeCount && edges[next].topY <= y) {
            swkFillEdge e = edges[next++];
            // An edge that ended at or before this line never becomes active, since its bottom
            // line is excluded.
            if (e.bottomY <= y) continue;
            if (y > e.topY) {
                const int64_t dy = static_cast<int64_t>(e.bottomY) - e.topY, k = static_cast<int64_t>(y) - e.topY;
                // The product dxTotal * k can pass 64 bits: a run of 4e9 pixels in 1/1024 steps
                // times 2e9 lines is about 8e21. So the whole part q is multiplied exactly and
                // only the remainder goes through a double. For dxTotal 10240, dy 3 and k 2 this
                // gives 3413 * 2 + 0 = 6826.
                const int64_t q = e.dxTotal / dy, r = e.dxTotal % dy;
                e.x += q * k + static_cast<int64_t>(static_cast<double>(r) * static_cast<double>(k) / dy);
            }
            active.push_back(e);
        }
        // Edges may cross between two lines, and pairing needs them from left to right, so the
        // order of the previous line cannot be relied on.
        std::stable_sort(active.begin(), active.end(),
                         [](const swkFillEdge& a, const swkFillEdge& b) { return a.x < b.x; });
        RefSpanStep(mask, y, active.data(), static_cast<int32_t>(active.size()));
        // Edges that do not reach line y + 1 leave before the step, so the active list holds just
        // what the next line needs.
        std::erase_if(active, [y](const swkFillEdge& e) { return e.bottomY <= y + 1; });
        // The step is a whole number of 1/1024 pixels, so the fraction it lacks adds up from line
        // to line. This is the drift the tolerance in EvenOdd allows for.
        for (swkFillEdge& e : active) e.x += e.step;
        if (active.empty() && next < mask->edgeCount) y = std::max(y + 1, edges[next].topY);
        else ++y;
    }
    // The edges are used up but the bits and the dirty rectangle stay, so a further group can be
    // added and scanned into the same mask.
    mask->edgeCount = mask->nextEdge = mask->activeCount = 0;
}

// Pixel by pixel: each set bit of the mask inside its dirty rectangle and
// both clips, through the picture's raster operation (and fill pattern).
void RefPaint(const swkFillMask* mask, wkBitmap* bm, int32_t colour)
{
    if (mask->clipMode == 0 || RefDirtyClean(mask)) return;
    const uint8_t saved = bm->colour;
    // Only the low four bits of the colour count. The picture's own colour is put back at the end,
    // and the tests compare it too.
    bm->colour = static_cast<uint8_t>(colour & 15);
    for (int32_t y = std::max(mask->dirtyY0, mask->clipYMin); y <= std::min(mask->dirtyY1, mask->clipYMax); ++y) {
        // The mask counts y upwards while the picture's clip is kept in memory rows, so the line
        // is turned into a row before it is held against clipTop and clipBottom.
        const int32_t row = bm->height - 1 - y;
        if (row < bm->clipTop || row > bm->clipBottom) continue;
        const uint32_t* line = mask->bits + static_cast<size_t>(mask->clipYMax - y) * mask->wordsPerRow;
        for (int32_t x = std::max({mask->dirtyX0, bm->clipLeft, mask->clipXMin});
             x <= std::min({mask->dirtyX1, bm->clipRight, mask->clipXMax}); ++x) {
            if (((line[x >> 5] >> (x & 31)) & 1u) == 0) continue;
            if (bm->patternEnable != 0) FillSpanPattern(bm, x, row, 1);
            else PutPixelRaw(bm, x, row);
        }
    }
    bm->colour = saved;
}

// Two masks of equal size, each with its own words, so that the two scans cannot touch each
// other's bits. The initialiser list reads the members w and h, which therefore must stay declared
// before the vectors.
struct MaskPair {
    int32_t w, h;
    std::vector<uint32_t> fastBits, refBits;
    std::unique_ptr<swkFillMask> fast = std::make_unique<swkFillMask>(), ref = std::make_unique<swkFillMask>();
    MaskPair(int32_t width, int32_t height)
        : w(width), h(height), fastBits(FillMaskWords(w, h)), refBits(FillMaskWords(w, h))
    {
        FillMaskInit(fast.get(), w, h, fastBits.data());
        FillMaskInit(ref.get(), w, h, refBits.data());
    }
};

// The assertion leaves only this helper when it fails, and it needs a function returning void.
void AddRings(swkFillMask* m, const std::vector<Ring>& rings)
{
    for (const Ring& ring : rings) {
        std::vector<int32_t> pts;
        for (auto [x, y] : ring) pts.push_back(x), pts.push_back(y);
        ASSERT_EQ(FillMaskAddPolyline(m, pts.data(), static_cast<int32_t>(ring.size())), kWkSuccess);
    }
}

// One feature through both, each group of rings scanned on its own into the
// same mask; then painted into two equal noisy pictures.
void ExpectAsReference(MaskPair& pair, const std::vector<std::vector<Ring>>& groups, const SwkBoundBox* box,
                       const std::string& name)
{
    SCOPED_TRACE(name);
    FillMaskBegin(pair.fast.get(), box, 1);
    FillMaskBegin(pair.ref.get(), box, 1);
    // The pair is reused from case to case, so each word must be zero again after the begin,
    // whatever the last feature left there.
    ASSERT_EQ(std::count(pair.fastBits.begin(), pair.fastBits.end(), 0u), std::ssize(pair.fastBits))
        << "the last feature's bits are cleared";
    for (const auto& rings : groups) {
        AddRings(pair.fast.get(), rings);
        AddRings(pair.ref.get(), rings);
        FillMaskScan(pair.fast.get());
        RefScan(pair.ref.get());
        // Compared after each group, so a failure shows at the first scan that departs and not
        // only in the sum of them.
        ASSERT_EQ(pair.fastBits, pair.refBits);
        ASSERT_EQ(pair.fast->edgeCount, 0);
    }
    const swkFillMask &f = *pair.fast, &r = *pair.ref;
    ASSERT_EQ(std::vector<int32_t>({f.dirtyX0, f.dirtyY0, f.dirtyX1, f.dirtyY1}),
              std::vector<int32_t>({r.dirtyX0, r.dirtyY0, r.dirtyX1, r.dirtyY1}));
    static const uint8_t stripes[3] = {0x5B, 0xC3, 0x0F};
    DefineFillPattern(stripes, 4, 8, 3, 3, 1);
    // The raster operations are tried with plain and patterned paint, with and without a picture
    // clip, and with colour 0, which a painter could mistake for nothing to do.
    struct Paint {
        int op, colour;
        bool patterned, clipped;
    } paints[] = {{0, 9, false, false}, {0, 0, false, true}, {8, 6, false, false}, {16, 5, false, true},
                  {24, 15, false, false}, {0, 12, true, false}, {24, 3, true, true}};
    for (const Paint& p : paints) {
        // Both pictures get the same noise from the same seed. An operation that combines the
        // colour with what is already there would show little on a blank picture.
        RasterPicture fastPic(pair.w, pair.h), refPic(pair.w, pair.h);
        for (RasterPicture* pic : {&fastPic, &refPic}) {
            pic->FillNoise(static_cast<uint32_t>(p.colour));
            SetRasterOp(&pic->bm, p.op);
            // This clip is smaller than the picture, so the painter has to cut runs of the mask at
            // the picture's clip as well as at the mask's own.
            if (p.clipped) SetClipRect(&pic->bm, 3, 5, pair.w - 9, pair.h - 4);
            if (p.patterned) SelectFillPattern(&pic->bm, 4), SetPatternMode(&pic->bm, 1);
        }
        FillMaskPaint(pair.fast.get(), &fastPic.bm, p.colour);
        RefPaint(pair.ref.get(), &refPic.bm, p.colour);
        ASSERT_EQ(FirstDifference(fastPic.Pixels(), refPic.Pixels(), pair.w), "")
            << "op " << p.op << " colour " << p.colour << (p.patterned ? " patterned" : "")
            << (p.clipped ? " clipped" : "");
        // Painting borrows the picture's colour, so it must be the same again in both afterwards.
        ASSERT_EQ(fastPic.bm.colour, refPic.bm.colour);
    }
    // Patterns are kept in tables shared by the pictures, so the definition made here must not
    // reach the next case.
    ResetRasterTables();
}


TEST(FillMask, ShapesAgainstBruteForce)
{
    struct Case {
        const char* name;
        std::vector<Ring> rings;
    } cases[] = {
        {"square with a hole", {Square(10, 10, 60, 50), Square(25, 20, 40, 35)}},
        {"two rings apart", {Square(5, 5, 20, 15), Square(30, 40, 70, 60)}},
        {"overlapping rings", {Square(10, 10, 50, 50), Square(30, 30, 80, 70)}},
        {"rotated squares", {Rotated(45, 35, 25, 4, 0.3), Rotated(45, 35, 12, 4, 1.1)}},
        {"star", {Rotated(40, 40, 30, 5, 0.0)}},
        {"beyond every edge", {Square(-30, -20, 130, 100), Square(20, 20, 40, 40)}},
        {"crossing the right edge", {Square(70, 10, 200, 30)}},
    };
    MaskFixture f(100, 80);
    for (const Case& c : cases) ExpectEvenOdd(f, c.rings, c.name);
}

TEST(FillMask, RandomRingsAgainstBruteForce)
{
    // The fixed seed makes a failing trial come back under the same number.
    std::mt19937 rng(99);
    MaskFixture f(90, 70);
    for (int trial = 0; trial < 120; ++trial) {
        std::vector<Ring> rings;
        const int n = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < n; ++k) {
            Ring ring;
            const int points = 3 + static_cast<int>(rng() % 9);
            // x runs from -20 to 109 and y from -20 to 89 around a view of 90 x 70, so vertices
            // fall outside on each side. The cast comes before the subtraction because the
            // generator's numbers are unsigned.
            for (int i = 0; i < points; ++i)
                ring.emplace_back(static_cast<int32_t>(rng() % 130) - 20, static_cast<int32_t>(rng() % 110) - 20);
            ring.push_back(ring.front());
            rings.push_back(ring);
        }
        ExpectEvenOdd(f, rings, "trial " + std::to_string(trial));
    }
}

TEST(FillMask, FastScanAndPaintAsReference)
{
    // kEdge lies just below the 32-bit limit of 2147483647, so the difference between two such
    // coordinates, 4000000000, no longer fits in 32 bits.
    constexpr int32_t kFar = 10000000, kEdge = 2000000000;
    struct Case {
        const char* name;
        std::vector<std::vector<Ring>> groups;  // scanned one after another
        bool boxed;
    } cases[] = {
        {"square with a hole", {{Square(10, 10, 60, 50), Square(25, 20, 40, 35)}}, false},
        {"covers the picture", {{Square(-50, -40, 1300, 200)}}, false},
        {"long runs with gaps", {{Square(-5, 10, 1100, 80), Square(300, 20, 301, 30), Square(600, 40, 640, 50)}},
         false},
        {"whole words of the mask", {{Square(0, 3, 64, 20), Square(32, 30, 96, 40), Square(31, 50, 97, 60)}}, false},
        {"huge and far", {{{{-kFar, -kFar}, {kFar, -kFar / 2}, {60, kFar}, {-kFar, -kFar}}}}, false},
        {"far ring around a hole", {{Rotated(60, 50, 3.0e6, 50, 0.1), Rotated(60, 50, 30, 7, 0.4)}}, false},
        {"vertices at the limits of 32 bits",
         {{{{-kEdge, -kEdge}, {kEdge, -kEdge}, {kEdge, kEdge}, {-kEdge, kEdge}, {-kEdge, -kEdge}}}},
         false},
        {"sliver through the view",
         {{{{100 - 4000000, 75 - 3000000}, {100 + 4000000, 75 + 3000000}, {-4000000, 3000000},
            {100 - 4000000, 75 - 3000000}}}},
         false},
        // x crosses at half pixels on every other line: rounding on the centres.
        {"crossings on pixel centres", {{{{10, 0}, {11, 2}, {40, 80}, {41, 82}, {80, 0}, {10, 0}}}}, false},
        {"half-pixel staircase", {{{{20, 10}, {21, 12}, {22, 14}, {60, 14}, {61, 12}, {62, 10}, {20, 10}}}}, false},
        {"horizontal edges", {{{{5, 5}, {50, 5}, {50, 5}, {50, 30}, {30, 30}, {30, 20}, {5, 20}, {5, 5}}}}, false},
        {"bow tie", {{{{10, 10}, {90, 70}, {90, 10}, {10, 70}, {10, 10}}}}, false},
        {"pentagram", {{{{60, 5}, {80, 70}, {20, 30}, {100, 30}, {40, 70}, {60, 5}}}}, false},
        {"ring added twice", {{Square(5, 5, 30, 30), Square(5, 5, 30, 30)}}, false},
        {"open polyline", {{{{10, 10}, {50, 60}, {90, 12}}}}, false},
        {"clipped on every side", {{Rotated(60, 45, 90, 9, 0.2)}}, false},
        {"crossing the right and top", {{Square(70, 40, 400, 300)}}, false},
        {"just left of the picture", {{{{-90, 10}, {-1, 40}, {-70, 70}, {-90, 10}}}}, false},
        {"touching column 0", {{{{-90, 10}, {0, 40}, {-70, 70}, {-90, 10}}}}, false},
        {"right of the picture", {{{{119, 10}, {400, 40}, {130, 70}, {119, 10}}}}, false},
        {"below and above", {{Square(10, -40, 40, -1), Square(10, 100, 40, 140)}}, false},
        {"negative x inside one pixel", {{{{-1, 0}, {3, 20}, {-2, 40}, {-1, 0}}}}, false},
        {"groups into one mask", {{Square(10, 10, 50, 50)}, {Square(30, 30, 70, 70)}, {Rotated(40, 40, 2.0e6, 30, 0)}},
         false},
        {"inside its box", {{Square(20, 20, 40, 40)}}, true},
        {"partly inside its box", {{Square(100, 60, 200, 130)}}, true},
    };
    // A row of 119 columns ends inside its fourth word, 128 fills four words exactly, and 1001
    // gives runs over many words with 9 columns in the last. The ring starting at x 119 is wholly
    // outside at the first width and partly inside at the others.
    for (const int32_t width : {119, 128, 1001}) {
        MaskPair pair(width, 90);
        for (const Case& c : cases) {
            // The box starts inside out, so the first vertex sets all four sides.
            SwkBoundBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (const auto& rings : c.groups)
                for (const Ring& ring : rings)
                    for (auto [x, y] : ring)
                        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
            ExpectAsReference(pair, c.groups, c.boxed ? &box : nullptr, c.name + (" in " + std::to_string(width)));
        }
    }
}

TEST(FillMask, FastScanAsReferenceOnRandomFeatures)
{
    // Jittered circles as the benchmark draws them, some of them stretched
    // far out, and random self-crossing rings, up to three to a feature.
    std::mt19937 rng(21);
    MaskPair pair(150, 110);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<Ring> rings;
        const int n = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < n; ++k) {
            Ring ring;
            const double cx = rng() % 150, cy = rng() % 110, r = 5 + rng() % 80;
            // Every fifth trial multiplies the radius by 100000. The largest, 84 pixels, then
            // becomes 8.4 million, which still fits a 32-bit coordinate.
            const double scale = trial % 5 == 0 ? 1.0e5 : 1.0;
            const int points = 3 + static_cast<int>(rng() % 40);
            for (int i = 0; i < points; ++i) {
                // These trials take points anywhere in and around the view instead of going round
                // a circle, so their edges cross one another. The stretching does not apply to
                // them.
                if (trial % 3 == 1) {
                    ring.emplace_back(static_cast<int32_t>(rng() % 190) - 20, static_cast<int32_t>(rng() % 150) - 20);
                    continue;
                }
                const double a = 2 * std::numbers::pi * i / points;
                const double rr = r * (0.7 + 0.3 * ((rng() % 100) / 100.0)) * scale;
                ring.emplace_back(static_cast<int32_t>(cx + rr * std::cos(a)), static_cast<int32_t>(cy + rr * std::sin(a)));
            }
            ring.push_back(ring.front());
            rings.push_back(ring);
        }
        ExpectAsReference(pair, {rings}, nullptr, "trial " + std::to_string(trial));
    }
}

TEST(FillMask, EdgeCases)
{
    MaskFixture f(40, 30);
    auto count = [](const std::vector<uint8_t>& px) {
        int n = 0;
        for (uint8_t v : px) n += v != 0;
        return n;
    };
    // Each column is crossed an even number of times, twice or four times, so by the even-odd rule
    // the two rings cancel.
    EXPECT_EQ(count(f.Fill({Square(5, 5, 20, 20), Square(5, 5, 20, 20)})), 0) << "a ring added twice";
    // Triangle on a base at its largest y: rows from the apex to the row
    // before the base.
    const auto tri = f.Fill({{{10, 5}, {30, 25}, {10, 25}, {10, 5}}});
    for (int32_t y = 0; y < 30; ++y) {
        int n = 0;
        for (int32_t x = 0; x < 40; ++x) n += tri[static_cast<size_t>(29 - y) * 40 + x] != 0;
        if (y < 5 || y >= 25) {
            EXPECT_EQ(n, 0) << "y " << y;
        } else if (y > 5) {
            EXPECT_EQ(n, y - 5) << "y " << y;  // the apex itself is a span of width 0
        }
    }
    // Column clip x max stays unfilled, and a run reaching the row's end is
    // not carried into the next row.
    const auto wide = f.Fill({Square(-5, 10, 60, 12)});
    for (int32_t y = 10; y < 12; ++y) {
        EXPECT_EQ(wide[static_cast<size_t>(29 - y) * 40 + 38], 1);
        EXPECT_EQ(wide[static_cast<size_t>(29 - y) * 40 + 39], 0);
    }
    // Each of the two lines has columns 0 to 38, which is 39 pixels of the 40.
    EXPECT_EQ(count(wide), 2 * 39);
}

TEST(FillMask, SpanRounding)
{
    // Single spans of one scan line with ends in 1/1024 pixels.
    struct Case {
        // The ends 3.4 and 3.6 round to 3 and 4 and leave column 3; 3.6 and 4.4 both round to 4
        // and leave nothing; 1 and 5 give columns 1 to 4, the right end being exclusive.
        int32_t left1024, right1024;
        std::vector<int32_t> cols;
    } cases[] = {{3482, 3686, {3}}, {3686, 4506, {}}, {1024, 5120, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        swkFillMask* m = new swkFillMask;
        std::vector<uint32_t> buf(FillMaskWords(16, 4));
        FillMaskInit(m, 16, 4, buf.data());
        FillMaskBegin(m, nullptr, 1);
        // Two edges from y 1 to 2 whose x at y 1 is the wanted value.
        m->edges[0] = swkFillEdge{1, 2, c.left1024, 0, 0};
        // The edges are written straight into the table because polylines have whole-pixel
        // vertices and could not place such an x on their first line.
        m->edges[1] = swkFillEdge{1, 2, c.right1024, 0, 0};
        // The scan goes by this count, so it has to be set by hand along with the edges.
        m->edgeCount = 2;
        FillMaskScan(m);
        std::vector<int32_t> cols;
        // Line y 1 of a mask 4 high is the third row in memory, and all 16 columns fit in its
        // first word.
        for (int32_t x = 0; x < 16; ++x)
            if ((buf[static_cast<size_t>(3 - 1) * m->wordsPerRow] >> x) & 1u) cols.push_back(x);
        EXPECT_EQ(cols, c.cols) << c.left1024 << ".." << c.right1024;
        delete m;
    }
}

TEST(FillMask, TableLimitsAndStates)
{
    MaskFixture f(64, 48);
    swkFillMask* m = f.mask.get();
    EXPECT_EQ(FillMaskBegin(m, nullptr, 1), kWkSuccess);
    const int32_t one[2] = {3, 3};
    EXPECT_EQ(FillMaskAddPolyline(m, one, 1), kWkSuccess);
    EXPECT_EQ(m->edgeCount, 0) << "a polyline of one point adds nothing";
    EXPECT_EQ(FillMaskScan(m), kWkRasterNothingToDo);
    std::vector<int32_t> many;
    // The y values alternate between 5 and 40, so no segment is horizontal and each one can claim
    // a place in the table.
    for (int i = 0; i < 10000; ++i) many.push_back(i % 50), many.push_back(i % 2 == 0 ? 5 : 40);
    // 9999 points make 9998 edges, which still fit; the single edge of the next call does not.
    EXPECT_EQ(FillMaskAddPolyline(m, many.data(), 9999), kWkSuccess);
    EXPECT_EQ(FillMaskAddPolyline(m, many.data(), 2), kWkRasterTableFull) << "refused whole";
    // A feature whose box lies wholly outside draws nothing.
    const SwkBoundBox outside{100, 100, 120, 130};
    EXPECT_EQ(FillMaskBegin(m, &outside, 1), kWkSuccess);
    EXPECT_EQ(m->clipMode, 0);
    RasterPicture p(64, 48);
    EXPECT_EQ(FillMaskPaint(m, &p.bm, 3), kWkRasterNothingToDo);
    EXPECT_EQ(p.Pixels(), std::vector<uint8_t>(64 * 48, 0));
    // Inside and partly inside boxes.
    const SwkBoundBox in{5, 5, 20, 20}, part{50, 40, 80, 60};
    FillMaskBegin(m, &in, 1);
    EXPECT_EQ(m->clipMode, 1);
    FillMaskBegin(m, &part, 1);
    EXPECT_EQ(m->clipMode, 2);
    // With a box that sticks out, the dirty rectangle is already set by the begin: the box's right
    // side of 80 is held to the last column, 63.
    EXPECT_EQ(m->dirtyX1, 63);
    // The first point is above the highest y and gives 1. The second is both left of and below the
    // view, and its two codes are combined.
    EXPECT_EQ(ClipOutcode(5, 50, 0, 0, 63, 47), 1);
    EXPECT_EQ(ClipOutcode(-1, -1, 0, 0, 63, 47), 2 | 8);
    int32_t mw = kWkMaskMaxWidth, mh = kWkMaskMaxHeight;
    // The sizes go in as the wanted maximum and come back cut to the picture, here 64 columns.
    EXPECT_EQ(FillMaskLimitSize(&p.bm, &mw, &mh), kWkSuccess);
    EXPECT_EQ(mw, 64);
    EXPECT_EQ(FillMaskLimitSize(&p.bm, nullptr, &mh), 0x00008103u);
}

TEST(FillMask, ClearsTheLastFeature)
{
    MaskFixture f(64, 48);
    // The large square surrounds the small one drawn next, so bits left behind would raise the
    // count above 4.
    const auto first = f.Fill({Square(2, 2, 60, 40)});
    const auto second = f.Fill({Square(10, 10, 12, 12)});
    int n = 0;
    for (uint8_t v : second) n += v != 0;
    EXPECT_EQ(n, 4) << "bits of the previous feature are cleared";
}

TEST(FillMask, FarVerticesAndPatternedPaint)
{
    // Vertices ten million pixels away (deep zoom): no overflow, and the
    // view is filled as the brute force says.
    MaskFixture f(200, 150);
    ExpectEvenOdd(f, {{{-10000000, -10000000}, {10000000, -9000000}, {100, 10000000}, {-10000000, -10000000}}},
                  "huge triangle");
    ExpectEvenOdd(f, {Square(-3000000, 40, 3000000, 60)}, "wide bar");
    ExpectEvenOdd(f, {{{100 - 4000000, 75 - 3000000}, {100 + 4000000, 75 + 3000000}, {-4000000, 3000000},
                       {100 - 4000000, 75 - 3000000}}},
                  "sliver through the view");
    // Painting through a fill pattern: only pattern bits inside the mask.
    static const uint8_t checker[2] = {0xAA, 0x55};
    DefineFillPattern(checker, 4, 8, 2, 2, 1);
    // Only the mask is wanted here. Painting does not use it up, so it can be painted again into
    // another picture.
    f.Fill({Square(10, 10, 30, 30)});
    RasterPicture p(200, 150);
    SelectFillPattern(&p.bm, 4);
    SetPatternMode(&p.bm, 1);
    FillMaskPaint(f.mask.get(), &p.bm, 6);
    int n = 0;
    for (uint8_t v : p.Pixels()) n += v == 6;
    // The square has 400 pixels and half of them are pattern bits. Only colour 6 is counted, so
    // background painted by the pattern does not matter.
    EXPECT_EQ(n, 20 * 20 / 2);
    ResetRasterTables();
}

}  // namespace
