// Styled lines: the clipper, widths, patterns and their rhythm across a
// polyline, thick and translucent lines, ticks, half-plane fills and the
// band phase kept per context.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::kBackdrop;
using gfxtest::tTestSurface;

namespace {

using tPixels = std::set<std::pair<int, int>>;

tPixels PixelsOf(const tTestSurface& s, uint8_t v)
{
    tPixels out;
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            if (s.At(x, y) == v) out.insert({x, y});
        }
    }
    return out;
}

tPixels Drawn(int style, int x1, int y1, int x2, int y2, int penWidth = 0, int w = 60, int h = 40)
{
    tTestSurface s(w, h);
    s.Context().SetColor(kColorPen, 1);
    s.Context().SetPenWidth(penWidth);
    s.Context().DrawShape(x1, y1, x2, y2, style, true, 0);
    return PixelsOf(s, 1);
}

TEST(Lines, OutOfRangeStylesDrawASolidLine)
{
    EXPECT_EQ(Drawn(25, 3, 4, 40, 30), Drawn(0, 3, 4, 40, 30));
    EXPECT_EQ(Drawn(-2, 3, 4, 40, 30), Drawn(0, 3, 4, 40, 30));
}

TEST(Lines, APointLineIsOnePixelOrOneDisc)
{
    EXPECT_EQ(Drawn(0, 5, 10, 5, 10), (tPixels{{5, 10}}));
    tTestSurface disc(60, 40);
    disc.Context().SetColor(kColorBackground, 1);
    disc.Context().DrawCircle(20, 20, 3, 3);
    EXPECT_EQ(Drawn(8, 20, 20, 20, 20, 6), PixelsOf(disc, 1));
}

TEST(Lines, WidthsAddNeighboursAcrossTheMajorAxis)
{
    struct tCase {
        int style;
        size_t perPixel;
    };
    const tCase cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.style);
        EXPECT_EQ(Drawn(k.style, 10, 5, 40, 5).size(), 31 * k.perPixel);    // x-major: rows added
        EXPECT_EQ(Drawn(k.style, 20, 5, 22, 35).size(), 31 * k.perPixel);   // steep: columns added
    }
    // Style 1 grows downwards on a flat line and to the right on a steep one.
    EXPECT_TRUE(Drawn(1, 10, 5, 40, 5).count({20, 6}));
    EXPECT_TRUE(Drawn(1, 20, 5, 20, 35).count({21, 20}));
}

TEST(Lines, BothDirectionsDrawTheSameNumberOfPixels)
{
    for (int style : {0, 1, 2, 3, 8}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(Drawn(style, 4, 3, 51, 29, 5).size(), Drawn(style, 51, 29, 4, 3, 5).size());
    }
}

TEST(Lines, ClippedLinesStartOnTheClipEdge)
{
    tTestSurface s(60, 40);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetClipRect({10, 5, 50, 35});
    c.DrawShape(20, 0, 40, 4, 0, true, 0);   // wholly above the clip
    EXPECT_EQ(s.Changed(), 0);
    c.DrawShape(0, 20, 40, 20, 0, true, 0);  // crosses the left edge
    EXPECT_EQ(s.At(10, 20), 1);
    EXPECT_EQ(s.At(9, 20), kBackdrop);
    EXPECT_EQ(s.Count(1), 31);
    // A steep line that leaves through the bottom: its last pixel is on the
    // bottom edge, at the column the proportion gives.
    s.Fill(kBackdrop);
    c.DrawShape(20, 10, 30, 60, 0, true, 0);
    EXPECT_EQ(s.At(25, 35), 1);
    EXPECT_EQ(PixelsOf(s, 1).size(), 26u);
}

TEST(Lines, DashedPatternKeepsItsRhythmAcrossAPolyline)
{
    auto dashed = [](bool polyline) {
        tTestSurface s(40, 10);
        tGraphicsContext& c = s.Context();
        c.SetColor(kColorPen, 1);
        c.SetColor(kColorGap, 2);
        c.SetLinePattern(0b0011, 4);
        if (polyline) {
            c.DrawShape(2, 5, 9, 5, 4, true, 0);
            c.DrawShape(9, 5, 30, 5, 4, true, 0);
        } else {
            c.DrawShape(2, 5, 30, 5, 4, true, 0);
        }
        return s.Snapshot();
    };
    const std::vector<uint8_t> straight = dashed(false);
    EXPECT_EQ(dashed(true), straight);
    // Two on, two off, from the first pixel.
    for (int x = 2; x <= 30; ++x) EXPECT_EQ(straight[5 * 40 + x], (x - 2) % 4 < 2 ? 1 : 2) << x;
}

TEST(Lines, GapColour255LeavesTheGaps)
{
    tTestSurface s(40, 10);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetColor(kColorGap, 255);
    c.SetLinePattern(0b0011, 4);
    c.DrawShape(2, 5, 29, 5, 4, true, 0);
    EXPECT_EQ(s.Count(1), 14);
    EXPECT_EQ(s.Changed(), 14);
}

TEST(Lines, LongPatternsDrawRunsOfTheirSetBits)
{
    tTestSurface s(200, 4);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetColor(kColorGap, 255);
    c.SetLinePattern(0b10101, 40);   // 5 significant bits: runs of 5
    c.DrawShape(0, 1, 199, 1, 4, true, 0);
    int run = 0;
    int runs = 0;
    for (int x = 0; x < 200; ++x) {
        if (s.At(x, 1) == 1) {
            ++run;
        } else if (run > 0) {
            EXPECT_EQ(run, 5) << x;
            run = 0;
            ++runs;
        }
    }
    EXPECT_GE(runs, 4);
    EXPECT_EQ(s.At(0, 1), 1);
}

TEST(Lines, ThickLineCoversItsBandAndRoundEnds)
{
    const tPixels p = Drawn(8, 15, 20, 45, 20, 8);
    // Every pixel within 4 of the segment is covered, nothing beyond 5.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const int dx = x < 15 ? 15 - x : x > 45 ? x - 45 : 0;
            const int dy = y - 20;
            const int d2 = dx * dx + dy * dy;
            if (d2 <= 12) {
                EXPECT_TRUE(p.count({x, y})) << x << "," << y;
            }
            if (d2 > 25) {
                EXPECT_FALSE(p.count({x, y})) << x << "," << y;
            }
        }
    }
    // The band is symmetric about the line and about its middle.
    for (const auto& [x, y] : p) {
        EXPECT_TRUE(p.count({x, 40 - y})) << x << "," << y;
        EXPECT_TRUE(p.count({60 - x, y})) << x << "," << y;
    }
}

TEST(Lines, TranslucentThickLineTouchesEachPixelOnce)
{
    for (const auto& [x2, y2] : {std::pair{50, 12}, std::pair{20, 38}}) {
        tTestSurface s(60, 40);
        s.Fill(0x5A);
        tGraphicsContext& c = s.Context();
        c.SetColor(kColorPen, 0xC3);
        c.SetPenWidth(7);
        c.DrawShape(8, 6, x2, y2, 8, true, 64);
        // A flat line blends columns (once gives 0x8E, twice would give
        // another value); a steep one shades rows, which the initial shade
        // table leaves as they are.
        for (int i = 0; i < 60 * 40; ++i) {
            const uint8_t v = s.Pixels()[i];
            EXPECT_TRUE(v == 0x5A || v == 0x8E) << i << " " << int(v);
        }
        if (x2 == 50) {
            EXPECT_GT(s.Count(0x8E), 100);
        }
    }
}

TEST(Lines, TicksEveryNinthPixelAfterTheFirst)
{
    tTestSurface s(60, 20);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetTickPhase(0);
    c.DrawShape(5, 10, 50, 10, 9, true, 0);
    // The line itself, plus vertical ticks of half-length 2 (4 extra pixels
    // each) at every ninth pixel, none at the first.
    std::vector<int> tickColumns;
    for (int x = 0; x < 60; ++x) {
        if (s.At(x, 8) == 1) tickColumns.push_back(x);
    }
    EXPECT_EQ(tickColumns, (std::vector<int>{6, 15, 24, 33, 42}));
    for (int x : tickColumns) {
        for (int y = 8; y <= 12; ++y) EXPECT_EQ(s.At(x, y), 1);
    }
    EXPECT_EQ(s.Count(1), 46 + 5 * 4);
}

TEST(Lines, HalfPlaneStylesSwapWhenTheLineRunsUpwards)
{
    tTestSurface s(120, 60);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.DrawShape(100, 50, 60, 10, 17, true, 0);   // y1 >= y2: drawn as style 18, filling to the left
    EXPECT_EQ(s.At(0, 30), 1);
    EXPECT_EQ(s.At(110, 30), kBackdrop);
    EXPECT_EQ(s.At(0, 0), 1);                     // rows above the upper end
    EXPECT_EQ(s.At(59, 5), 1);
    EXPECT_EQ(s.At(61, 5), kBackdrop);
    EXPECT_EQ(s.At(0, 58), 1);                    // rows below the lower end, up to the clip bottom
    EXPECT_EQ(s.At(0, 59), kBackdrop);            // the clip's bottom row itself is not filled
}

// A half-plane line across the clip fills the side left of the way it runs
// (style 17) or right of it (18) also when its ends lie on one row, whether
// drawn so or cut so by the clip: a line running right has the rows above
// it on its left, one running left the rows below.
TEST(Lines, HalfPlaneStylesOfALevelLineFillTheSideOfTheWayItRuns)
{
    struct tCase {
        int32_t x1, y1, x2, y2;
        int32_t style;
        bool above;  // the rows above the line filled (else those below)
    };
    const tCase cases[] = {
        {-50, 30, 200, 30, 17, true},   {-50, 30, 200, 30, 18, false},  // level, running right
        {200, 30, -50, 30, 17, false},  {200, 30, -50, 30, 18, true},   // level, running left
        // A row apart, on one row once cut to the clip.
        {-900, 30, 1000, 31, 17, true}, {-900, 31, 1000, 30, 17, true},
        {1000, 30, -900, 31, 17, false}, {1000, 31, -900, 30, 17, false},
        {-900, 31, 1000, 30, 18, false}, {1000, 31, -900, 30, 18, true},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.x1) + "," + std::to_string(k.y1) + " to " + std::to_string(k.x2) + "," +
                     std::to_string(k.y2) + " style " + std::to_string(k.style));
        tTestSurface s(120, 60);
        tGraphicsContext& c = s.Context();
        c.SetColor(kColorPen, 1);
        c.DrawShape(k.x1, k.y1, k.x2, k.y2, k.style, true, 0);
        int32_t above = 0;
        int32_t below = 0;
        for (int32_t y = 0; y < 60; ++y) {
            for (int32_t x = 2; x < 118; ++x) {
                if (s.At(x, y) != 1) continue;
                if (y < 28) ++above;
                if (y > 33) ++below;
            }
        }
        EXPECT_EQ(above, k.above ? 28 * 116 : 0);
        EXPECT_EQ(below, k.above ? 0 : 25 * 116);
    }
}

TEST(Lines, BandPhaseBelongsToTheContext)
{
    // A band line drawn on one context looks the same whether or not
    // another context drew band lines in between.
    auto draw = [](bool interleave) {
        tTestSurface a(80, 60);
        tTestSurface b(80, 60);
        for (tTestSurface* s : {&a, &b}) {
            s->Context().SetColor(kColorPen, 1);
            s->Context().SetPenWidth(10);
        }
        a.Context().DrawShape(10, 10, 60, 20, 15, true, 0);
        if (interleave) b.Context().DrawShape(5, 5, 70, 50, 15, true, 0);
        a.Context().DrawShape(10, 40, 60, 50, 15, true, 0);
        return a.Snapshot();
    };
    EXPECT_EQ(draw(true), draw(false));
}

}  // namespace
