// The fill mask against a brute-force even-odd test: a column of a scan line
// is inside when an odd number of the edges covering that line (top
// included, bottom excluded) cross it at or left of the column, the crossing
// rounded as (x + 512) / 1024 in 1/1024 pixels; the right clip column is
// never filled. Pixels whose crossing lies so near a rounding boundary that
// the fixed-point steps may round either way are left out of the comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_raster.h"
#include "charts/support/raster_model.h"

namespace {

using Ring = std::vector<std::pair<int32_t, int32_t>>;

struct BruteForce {
    std::vector<uint8_t> inside;  // by memory row
    std::vector<uint8_t> unsure;
};

BruteForce EvenOdd(const std::vector<Ring>& rings, int32_t w, int32_t h)
{
    BruteForce out{std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y) {
        const int32_t row = h - 1 - y;
        std::vector<int32_t> count(static_cast<size_t>(w) + 1, 0);
        for (const Ring& ring : rings)
            for (size_t i = 0; i + 1 < ring.size(); ++i) {
                double x0 = ring[i].first, y0 = ring[i].second, x1 = ring[i + 1].first, y1 = ring[i + 1].second;
                if (y0 == y1) continue;
                if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
                if (y < y0 || y >= y1) continue;
                const double x = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
                const double v = x + 0.5;
                const double col = std::floor(v);
                // The fixed-point steps drift by up to one 1/1024 pixel per
                // row from the edge's first row inside the picture.
                const double tolerance = (y - std::max(y0, 0.0) + 2) / 1024.0;
                for (double k = std::floor(v - tolerance); k <= std::floor(v + tolerance); ++k)
                    if (k != col || std::fabs(v - std::round(v)) < tolerance)
                        for (double c : {k - 1, k})
                            if (c >= 0 && c < w)
                                out.unsure[static_cast<size_t>(row) * w + static_cast<size_t>(c)] = 1;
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
        EXPECT_TRUE(WkIsUsable(FillMaskBegin(mask.get(), box, 1)));
        for (const Ring& ring : rings) {
            std::vector<int32_t> pts;
            for (auto [x, y] : ring) pts.push_back(x), pts.push_back(y);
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
    EXPECT_LT(unsure, static_cast<int>(got.size() / 20)) << name;
}

Ring Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

Ring Rotated(double cx, double cy, double r, int sides, double angle)
{
    Ring ring;
    for (int i = 0; i <= sides; ++i) {
        const double a = angle + 2 * std::numbers::pi * (i % sides) / sides;
        ring.emplace_back(static_cast<int32_t>(std::lround(cx + r * std::cos(a))),
                          static_cast<int32_t>(std::lround(cy + r * std::sin(a))));
    }
    return ring;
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
    std::mt19937 rng(99);
    MaskFixture f(90, 70);
    for (int trial = 0; trial < 120; ++trial) {
        std::vector<Ring> rings;
        const int n = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < n; ++k) {
            Ring ring;
            const int points = 3 + static_cast<int>(rng() % 9);
            for (int i = 0; i < points; ++i)
                ring.emplace_back(static_cast<int32_t>(rng() % 130) - 20, static_cast<int32_t>(rng() % 110) - 20);
            ring.push_back(ring.front());
            rings.push_back(ring);
        }
        ExpectEvenOdd(f, rings, "trial " + std::to_string(trial));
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
    EXPECT_EQ(count(wide), 2 * 39);
}

TEST(FillMask, SpanRounding)
{
    // Single spans of one scan line with ends in 1/1024 pixels.
    struct Case {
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
        m->edges[1] = swkFillEdge{1, 2, c.right1024, 0, 0};
        m->edgeCount = 2;
        FillMaskScan(m);
        std::vector<int32_t> cols;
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
    for (int i = 0; i < 10000; ++i) many.push_back(i % 50), many.push_back(i % 2 == 0 ? 5 : 40);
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
    EXPECT_EQ(m->dirtyX1, 63);
    EXPECT_EQ(ClipOutcode(5, 50, 0, 0, 63, 47), 1);
    EXPECT_EQ(ClipOutcode(-1, -1, 0, 0, 63, 47), 2 | 8);
    int32_t mw = kWkMaskMaxWidth, mh = kWkMaskMaxHeight;
    EXPECT_EQ(FillMaskLimitSize(&p.bm, &mw, &mh), kWkSuccess);
    EXPECT_EQ(mw, 64);
    EXPECT_EQ(FillMaskLimitSize(&p.bm, nullptr, &mh), 0x00008103u);
}

TEST(FillMask, ClearsTheLastFeature)
{
    MaskFixture f(64, 48);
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
    f.Fill({Square(10, 10, 30, 30)});
    RasterPicture p(200, 150);
    SelectFillPattern(&p.bm, 4);
    SetPatternMode(&p.bm, 1);
    FillMaskPaint(f.mask.get(), &p.bm, 6);
    int n = 0;
    for (uint8_t v : p.Pixels()) n += v == 6;
    EXPECT_EQ(n, 20 * 20 / 2);
    ResetRasterTables();
}

}  // namespace
