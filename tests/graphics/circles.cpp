// Circles, ellipses and arcs: symmetry, fills that hold their outlines,
// the outside fills, large circles and arcs.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::kBackdrop;
using gfxtest::tTestSurface;

namespace {

constexpr int kSize = 81;   // odd, so the centre is a pixel
// Mirroring a coordinate as kSize - 1 - x maps 40 onto itself (81 - 1 - 40), which the symmetry
// checks rely on. Shapes of radius up to 40 fit on the surface.
constexpr int kC = 40;

// Draws one shape about the centre of a fresh surface, with the pen as 1 and the background as 2,
// so tests can tell outline from fill by pixel value. For a circle rx is the radius and ry is
// ignored.
tTestSurface Draw(int type, int rx, int ry, bool circle)
{
    tTestSurface s(kSize, kSize);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetColor(kColorBackground, 2);
    // All 32 bits of a 32-bit period are set, so a type that follows the line pattern draws
    // without gaps. A pattern with gaps could break the symmetry that the tests expect of each
    // type.
    c.SetLinePattern(0xFFFFFFFFu, 32);
    if (circle) {
        c.DrawCircle(kC, kC, rx, type);
    } else {
        c.DrawEllipse(kC, kC, rx, ry, type);
    }
    return s;
}

TEST(Circles, EveryTypeIsSymmetric)
{
    for (int type = 0; type < 8; ++type) {
        // Radii 0 and 1 are the degenerate shapes; 33 reaches row and column 73, which still
        // leaves a border inside the 81 pixels.
        for (int r : {0, 1, 2, 7, 20, 33}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " radius " << r);
            const tTestSurface s = Draw(type, r, r, true);
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const uint8_t v = s.At(x, y);
                    ASSERT_EQ(v, s.At(kSize - 1 - x, y)) << x << "," << y;
                    if (type < 6) {   // the outside fills leave the clip's bottom row alone
                        ASSERT_EQ(v, s.At(x, kSize - 1 - y)) << x << "," << y;
                        // Swapping x and y is a valid mirror only because the centre has the same
                        // column and row. Together with the two axis mirrors it ties all eight
                        // octants to each other. An unfilled bottom row has no matching unfilled
                        // column, so types 6 and 7 cannot pass this.
                        ASSERT_EQ(v, s.At(y, x)) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(Ellipses, EveryTypeIsSymmetricAboutBothAxes)
{
    for (int type = 0; type < 8; ++type) {
        // A wide, a tall, a very narrow and a zero-width ellipse. With unequal radii there is no x
        // and y swap to check, only the two axes.
        for (const auto& [rx, ry] : {std::pair{30, 12}, std::pair{5, 37}, std::pair{1, 9}, std::pair{0, 6}}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " radii " << rx << ", " << ry);
            const tTestSurface s = Draw(type, rx, ry, false);
            // The loop leaves out row 80, the one the outside fill of type 6 does not paint. For
            // the other types that row is still compared, as the mirror of row 0.
            for (int y = 0; y < kSize - 1; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    ASSERT_EQ(s.At(x, y), s.At(kSize - 1 - x, y)) << x << "," << y;
                    if (type != 6) {
                        ASSERT_EQ(s.At(x, y), s.At(x, kSize - 1 - y)) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(Ellipses, EqualRadiiDrawTheCircle)
{
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        // Compares whole surfaces, so a single pixel of difference between the two calls fails,
        // for the outside fills as well.
        EXPECT_EQ(Draw(type, 20, 20, false).Snapshot(), Draw(type, 20, 20, true).Snapshot());
    }
}

// A fill covers its outline and is one run per row; with the outline on top
// it has the same extent.
TEST(Circles, FilledShapesHoldTheirOutlineAndHaveNoHoles)
{
    for (bool circle : {true, false}) {
        for (int r : {3, 10, 27}) {
            SCOPED_TRACE(testing::Message() << (circle ? "circle " : "ellipse ") << r);
            // Gives the ellipse unequal radii, such as 10 and 6 or 27 and 14, so it is not just
            // the circle again.
            const int ry = circle ? r : r / 2 + 1;
            const tTestSurface outline = Draw(0, r, ry, circle);
            const tTestSurface fill = Draw(3, r, ry, circle);
            const tTestSurface both = Draw(4, r, ry, circle);
            for (int y = 0; y < kSize; ++y) {
                // A row is one unbroken run when its count equals its span: first 30 and last 50
                // need 21 pixels, and a single hole leaves 20.
                int first = -1, last = -1, count = 0;
                for (int x = 0; x < kSize; ++x) {
                    if (outline.At(x, y) == 1) {
                        EXPECT_EQ(fill.At(x, y), 2) << x << "," << y;
                    }
                    // Compares only painted against unpainted, because type 4 has pen pixels where
                    // the plain fill has background ones.
                    EXPECT_EQ(both.At(x, y) != kBackdrop, fill.At(x, y) != kBackdrop) << x << "," << y;
                    if (fill.At(x, y) == 2) {
                        if (first < 0) first = x;
                        last = x;
                        ++count;
                    }
                }
                // Rows the shape does not reach must be skipped: with first and last still -1 the
                // span would come out as 1 against a count of 0.
                if (count > 0) {
                    EXPECT_EQ(count, last - first + 1) << "row " << y;
                }
            }
            // The area lies between the discs of radius r - 1 and r + 1.
            const int area = fill.Count(2);
            // For the circle of radius 3 this allows areas between about 12.6 and 50.3 pixels.
            const double lo = M_PI * (r - 1) * (ry - 1);
            const double hi = M_PI * (r + 1) * (ry + 1);
            EXPECT_GT(area, lo);
            EXPECT_LT(area, hi);
        }
    }
}

TEST(Circles, OutsideFillCoversEverythingButTheInside)
{
    const tTestSurface outline = Draw(0, 25, 25, true);
    const tTestSurface fill = Draw(3, 25, 25, true);
    const tTestSurface outside = Draw(6, 25, 25, true);
    for (int y = 0; y < kSize - 1; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The fill includes the outline's pixels, so they are taken out here. That splits the
            // surface into three regions: the outline expected in the pen, the interior left as
            // backdrop, and the rest in the background colour.
            const bool inside = fill.At(x, y) == 2 && outline.At(x, y) != 1;
            if (outline.At(x, y) == 1) {
                EXPECT_EQ(outside.At(x, y), 1) << x << "," << y;
            } else if (inside) {
                EXPECT_EQ(outside.At(x, y), kBackdrop) << x << "," << y;
            } else {
                EXPECT_EQ(outside.At(x, y), 2) << x << "," << y;
            }
        }
    }
}

TEST(Circles, OutsideFillOfACircleMissingTheClipFillsAllButTheBottomRow)
{
    for (bool circle : {true, false}) {
        tTestSurface s(60, 40);
        tGraphicsContext& c = s.Context();
        c.SetColor(kColorBackground, 2);
        // Clip edges are inclusive: columns 10 to 49 are 40 wide and rows 5 to 34 are 30 high.
        // Without the bottom row that leaves the 40 * 29 pixels expected below.
        c.SetClipRect({10, 5, 49, 34});
        if (circle) {
            c.DrawCircle(200, 200, 20, 6);
        } else {
            c.DrawEllipse(200, 200, 20, 10, 6);
        }
        EXPECT_EQ(s.Count(2), 40 * 29);
        EXPECT_EQ(s.At(10, 33), 2);
        EXPECT_EQ(s.At(10, 34), kBackdrop);
        for (int type : {0, 3, 4, 7}) {
            if (!circle && type == 7) continue;
            // Wipes the previous type's pixels, since the count below covers the whole surface.
            // The clip set above stays in force.
            s.Fill(kBackdrop);
            if (circle) {
                c.DrawCircle(200, 200, 20, type);
            } else {
                c.DrawEllipse(200, 200, 20, 10, type);
            }
            EXPECT_EQ(s.Count(2), type == 7 ? 40 * 29 : 0) << type;
        }
    }
}

TEST(Circles, LargeRadiiDrawOnlyTheOutlineNearTheTrueCircle)
{
    tTestSurface s(200, 100);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetColor(kColorBackground, 2);
    const int cx = 100, cy = 760, r = 700;   // the top of the circle crosses the surface at rows 60..67
    // Type 4 fills smaller circles, but at this radius no background pixel is expected, only the
    // outline.
    c.DrawCircle(cx, cy, r, 4);
    EXPECT_EQ(s.Count(2), 0);
    EXPECT_GT(s.Count(1), 150);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (s.At(x, y) != 1) continue;
            const double d = std::hypot(x - cx, y - cy);
            EXPECT_NEAR(d, r, 2.0) << x << "," << y;
        }
    }
    // Each column the circle crosses holds a pixel of it.
    for (int x = 0; x < 200; ++x) {
        int n = 0;
        for (int y = 0; y < 100; ++y) n += s.At(x, y) == 1;
        EXPECT_GE(n, 1) << x;
    }
}

TEST(Arcs, RunFromStartToEndOnTheCircle)
{
    tTestSurface s(100, 100);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    // Rows grow downwards, so going from (80, 50) to (50, 20) through the upper right quarter is
    // counterclockwise on screen. The bounds on x and y below fail if the arc takes the other
    // three quarters.
    c.DrawArc(50, 50, 80, 50, 50, 20, false);   // a quarter of radius 30
    EXPECT_EQ(s.At(80, 50), 1);
    EXPECT_EQ(s.At(50, 20), 1);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (s.At(x, y) != 1) continue;
            EXPECT_NEAR(std::hypot(x - 50, y - 50), 30.0, 0.75);
            EXPECT_GE(x, 50);
            EXPECT_LE(y, 50);
        }
    }
    // The quarter of the digital circle: as many pixels as the midpoint
    // circle has in one quadrant.
    tTestSurface full(100, 100);
    full.Context().SetColor(kColorPen, 1);
    full.Context().DrawCircle(50, 50, 30, 0);
    int quadrant = 0;
    // Both ranges include the axis pixels, (80, 50) and (50, 20), because the arc plots its two
    // ends as well.
    for (int y = 20; y <= 50; ++y) {
        for (int x = 50; x <= 80; ++x) quadrant += full.At(x, y) == 1;
    }
    EXPECT_NEAR(s.Count(1), quadrant, 4);
}

TEST(Arcs, EndsOnePixelApartPlotJustThem)
{
    tTestSurface s(20, 20);
    s.Context().SetColor(kColorPen, 1);
    s.Context().DrawArc(2, 2, 10, 10, 11, 11, false);
    EXPECT_EQ(s.Count(1), 2);
    // The surface is not cleared, so the count adds up: the two pixels from before plus four new
    // ones for coinciding ends with the last argument true.
    s.Context().DrawArc(2, 2, 5, 5, 5, 5, true);
    EXPECT_EQ(s.Count(1), 2 + 4);
}

TEST(Circles, DashedOutlineFollowsThePattern)
{
    tTestSurface dashed(kSize, kSize);
    tGraphicsContext& c = dashed.Context();
    c.SetColor(kColorPen, 1);
    // Two pixels on and two off should give about half of the solid outline; the bounds of a
    // quarter and three quarters leave room for where the pattern starts and ends.
    c.SetLinePattern(0b0011, 4);
    c.DrawCircle(kC, kC, 30, 1);
    const tTestSurface solid = Draw(0, 30, 30, true);
    EXPECT_LT(dashed.Count(1), solid.Count(1) * 3 / 4);
    EXPECT_GT(dashed.Count(1), solid.Count(1) / 4);
    // Both surfaces are kSize square, so the same index is the same pixel. Dashing may only leave
    // out pixels of the solid circle, not move them.
    for (int i = 0; i < kSize * kSize; ++i) {
        if (dashed.Pixels()[i] == 1) {
            EXPECT_EQ(solid.Pixels()[i], 1);
        }
    }
}

}  // namespace
