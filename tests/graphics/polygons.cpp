// Polygon fill: exact coverage of simple outlines, the even-odd rule,
// unclosed outlines, patterns and their dither replacement, ring segments,
// triangles and shaded quadrilaterals.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"

using gfxtest::kBackdrop;
using gfxtest::tTestSurface;

namespace {

using tOutline = std::vector<std::pair<int, int>>;

// Draws polygons, ring segments, triangles and shaded quadrilaterals on small surfaces and checks
// the pixels against counts, coordinates or a second surface painted another way. Polygon makes
// the context calls in the order a fill needs: begin, choose the fill, add vertices, optionally
// close, fill. The colour in kColorBackground is what a solid fill paints, and kBackdrop marks
// pixels left alone. tPatternSet provides the resource manager for pattern fills and is declared
// before the surface that gets its address, so it is destroyed after it.
void Polygon(tGraphicsContext& c, const tOutline& outline, bool pattern = false, bool close = true)
{
    c.BeginPolygon();
    c.SetPolygonFill(pattern);
    for (const auto& [x, y] : outline) c.PolygonVertex(x, y);
    if (close) c.ClosePolygon();
    c.FillPolygon();
}

TEST(Polygons, RectangleCoversItsHorizontalEdgesAndTheInsideUpToTheRightEdge)
{
    tTestSurface s(40, 40);
    s.Context().SetColor(kColorBackground, 2);
    Polygon(s.Context(), {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}});
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool edgeRow = (y == 10 || y == 20) && x >= 10 && x <= 20;
            // Between the edge rows the right edge at x = 20 is exclusive, so a row holds the ten
            // pixels 10 to 19, while rows 10 and 20 hold eleven.
            const bool inside = y > 10 && y < 20 && x >= 10 && x <= 19;
            EXPECT_EQ(s.At(x, y) == 2, edgeRow || inside) << x << "," << y;
        }
    }
    EXPECT_EQ(s.Count(2), 2 * 11 + 9 * 10);
}

// Outlines without horizontal edges, in both directions of travel: every
// pixel whose centre lies clearly inside is filled, none clearly outside.
TEST(Polygons, SlopedOutlinesCoverTheirInside)
{
    // Every outline repeats its first vertex at the end, because inside() below walks pairs of
    // neighbouring points and would otherwise miss the last side.
    const tOutline shapes[] = {
        {{30, 2}, {55, 30}, {30, 58}, {5, 30}, {30, 2}},              // diamond
        {{30, 2}, {5, 30}, {30, 58}, {55, 30}, {30, 2}},              // the other way round
        {{8, 3}, {52, 15}, {40, 55}, {12, 40}, {8, 3}},               // a convex quadrilateral
        {{5, 5}, {55, 12}, {25, 25}, {50, 55}, {8, 48}, {5, 5}},      // concave
    };
    for (const tOutline& outline : shapes) {
        tTestSurface s(60, 60);
        s.Context().SetColor(kColorBackground, 2);
        Polygon(s.Context(), outline);
        SCOPED_TRACE(testing::Message() << "first edge to " << outline[1].first << "," << outline[1].second);
        // Even-odd test of the pixel centre, with a margin of one pixel
        // around the outline where either answer is right.
        auto inside = [&](double px, double py) {
            bool in = false;
            for (size_t i = 0; i + 1 < outline.size(); ++i) {
                const double x1 = outline[i].first, y1 = outline[i].second;
                const double x2 = outline[i + 1].first, y2 = outline[i + 1].second;
                // A side counts only if its ends lie on different sides of py, which also keeps y2
                // - y1 from being zero. For the diamond and the point (30.5, 30.5), the side
                // (55,30)-(30,58) crosses at x = 54.55, right of the point, and flips the answer;
                // the side (30,58)-(5,30) crosses at 5.45 and does not, so the point is inside.
                if ((y1 > py) != (y2 > py) && px < x1 + (py - y1) * (x2 - x1) / (y2 - y1)) in = !in;
            }
            return in;
        };
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                bool all = true, none = true;
                // Nine samples, the centre and its neighbours one pixel away, must agree before a
                // pixel is checked. Where they differ the pixel is near the outline and either
                // colour passes.
                for (double dx : {-1.0, 0.0, 1.0}) {
                    for (double dy : {-1.0, 0.0, 1.0}) {
                        const bool in = inside(x + 0.5 + dx, y + 0.5 + dy);
                        all = all && in;
                        none = none && !in;
                    }
                }
                if (all) {
                    EXPECT_EQ(s.At(x, y), 2) << x << "," << y;
                }
                if (none) {
                    EXPECT_EQ(s.At(x, y), kBackdrop) << x << "," << y;
                }
            }
        }
    }
}

TEST(Polygons, SelfIntersectingOutlineLeavesTheOverlapOpen)
{
    // A bow tie drawn twice over the middle square: two loops around the
    // square make it even, so it stays open.
    tTestSurface s(60, 60);
    s.Context().SetColor(kColorBackground, 2);
    Polygon(s.Context(), {{10, 10}, {50, 12}, {48, 50}, {12, 48}, {10, 10}, {50, 12}, {48, 50}, {12, 48}, {10, 10}});
    // To the right of this point the doubled path is crossed twice, an even number, so the
    // even-odd rule calls it outside.
    EXPECT_EQ(s.At(30, 30), kBackdrop);
}

TEST(Polygons, UnclosedOutlineRunsToTheRightEdge)
{
    tTestSurface s(40, 30);
    s.Context().SetColor(kColorBackground, 2);
    // Down the right side and along the bottom, never back up the left.
    Polygon(s.Context(), {{10, 5}, {20, 5}, {20, 20}, {10, 20}}, false, false);
    // Rows 6 to 19 avoid the horizontal edges at 5 and 20. Each of them meets a single side, at x
    // = 20, so the fill switches on there and nothing switches it off before the last column, 39.
    for (int y = 6; y < 20; ++y) {
        for (int x = 20; x < 40; ++x) EXPECT_EQ(s.At(x, y), 2) << x << "," << y;
        EXPECT_EQ(s.At(15, y), kBackdrop) << y;
    }
}

TEST(Polygons, FillRightAfterBeginPaintsNothing)
{
    tTestSurface s(20, 20);
    s.Context().SetColor(kColorBackground, 2);
    s.Context().BeginPolygon();
    // With no vertices there is nothing to fill, and that must hold both before and after a fill
    // mode is chosen.
    s.Context().FillPolygon();
    s.Context().SetPolygonFill(false);
    s.Context().FillPolygon();
    EXPECT_EQ(s.Changed(), 0);
}

TEST(Polygons, SolidSquareEqualsFillRect)
{
    tTestSurface a(64, 64);
    tTestSurface b(64, 64);
    a.Context().SetColor(kColorBackground, 2);
    // Outline that covers columns 3..40 and rows 7..50 (the right column
    // and bottom row come from the horizontal edges' ends).
    Polygon(a.Context(), {{3, 7}, {3, 50}, {41, 50}, {41, 7}, {3, 7}});
    // FillRect takes inclusive corners, so the inside ends at column 40, one short of the edge at
    // 41. The two calls after it add the top and bottom rows, which do reach 41.
    b.Context().FillRect(3, 7, 40, 49, 2, 0);
    b.Context().FillRect(3, 50, 41, 50, 2, 0);
    b.Context().FillRect(3, 7, 41, 7, 2, 0);
    EXPECT_EQ(a.Snapshot(), b.Snapshot());
}

TEST(Polygons, VerticesOutsideTheSurfaceFillTheVisiblePart)
{
    tTestSurface s(50, 40);
    s.Context().SetColor(kColorBackground, 2);
    // No edge of this outline is visible on the 50 by 40 surface. The left side at x = -30 must
    // still switch the fill on for each row, or the rows would stay empty.
    Polygon(s.Context(), {{-30, -20}, {80, -20}, {80, 70}, {-30, 70}, {-30, -20}});
    EXPECT_EQ(s.Count(2), 50 * 40);
    EXPECT_TRUE(s.GuardsIntact());
}

// Holds a manager whose set 0 has one slot with the given pattern. The rows are written one after
// another into a bitmap of w * h pixels without a bounds check, so together they must not hold
// more values than that.
struct tPatternSet {
    tResourceManager rm;
    explicit tPatternSet(const std::vector<std::vector<uint8_t>>& rows, int w, int h)
    {
        EXPECT_EQ(rm.BitmapSetReserve(0, 1, 0), 0);
        tPaletteBitmap p(PackSize(w, h));
        int i = 0;
        for (const auto& row : rows) {
            for (uint8_t v : row) p.pixels[i++] = v;
        }
        EXPECT_EQ(rm.BitmapSetStore(0, 0, p, 0), 0);
    }
};

TEST(Polygons, PatternFillTilesFromTheSurfaceOrigin)
{
    tPatternSet set({{1, 255, 3}, {4, 5, 6}}, 3, 2);
    tTestSurface s(30, 30, &set.rm);
    tGraphicsContext& c = s.Context();
    c.SetBitmapSet(0);
    // Set and pattern are chosen before Polygon calls BeginPolygon, so beginning an outline must
    // not reset them.
    c.SetFillPattern(0);
    Polygon(c, {{4, 4}, {4, 25}, {26, 25}, {26, 4}, {4, 4}}, true);
    EXPECT_EQ(c.state.polygonFillMode, kPolygonPattern);
    // Tiling from the polygon's own corner (4, 4) would give (2, 0) here and so colour 3; the 1
    // shows that the surface origin is used.
    EXPECT_EQ(s.At(6, 6), 1);      // (6 mod 3, 6 mod 2) = (0, 0)
    EXPECT_EQ(s.At(7, 6), kBackdrop);  // 255 leaves the pixel
    // (8 mod 3, 7 mod 2) = (2, 1), the last pixel of the second row.
    EXPECT_EQ(s.At(8, 7), 6);
    EXPECT_EQ(s.ChangedOutside(4, 4, 26, 25), 0);
}

TEST(Polygons, PatternModeWithoutPatternFillsSolid)
{
    tTestSurface s(20, 20);
    s.Context().SetColor(kColorBackground, 2);
    Polygon(s.Context(), {{2, 2}, {2, 15}, {15, 15}, {15, 2}, {2, 2}}, true);
    EXPECT_EQ(s.Context().state.polygonFillMode, kPolygonSolid);
    // By the coverage rule for rectangles this is 2 * 14 + 12 * 13 = 184 pixels; the looser bound
    // only tells a filled square from an empty one.
    EXPECT_GT(s.Count(2), 150);
}

TEST(Polygons, DitherPatternsBecomeTheirAverageColour)
{
    struct tCase {
        const char* legend;
        std::vector<std::vector<uint8_t>> rows;
        int w, h;
        bool replaced;
    };
    // Stripes and checkerboard hold the same eight pixels of each colour, so the arrangement
    // decides about the replacement, not the colour counts.
    const tCase cases[] = {
        {"2 x 2 of two whites and two blacks", {{15, 0}, {0, 15}}, 2, 2, true},
        {"4 x 4 checkerboard", {{15, 0, 15, 0}, {0, 15, 0, 15}, {15, 0, 15, 0}, {0, 15, 0, 15}}, 4, 4, true},
        {"4 x 4 stripes", {{15, 0, 15, 0}, {15, 0, 15, 0}, {15, 0, 15, 0}, {15, 0, 15, 0}}, 4, 4, false},
        {"3 x 3 of one colour", {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}}, 3, 3, false},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.legend);
        tPatternSet set(k.rows, k.w, k.h);
        tTestSurface s(20, 20, &set.rm);
        tGraphicsContext& c = s.Context();
        c.SetBitmapSet(0);
        c.SetFillPattern(0);
        c.BeginPolygon();
        c.SetPolygonFill(true);
        // SetPolygonFill makes the decision, so the mode can be read before any vertex is added.
        EXPECT_EQ(c.state.polygonFillMode, k.replaced ? kPolygonSolid : kPolygonPattern);
        if (k.replaced) {
            // The replacement overwrites the context's background register with a dynamic palette
            // entry; a caller that wants its former colour back must set it again.
            const uint8_t entry = c.Color(kColorBackground);
            EXPECT_GE(entry, kFirstDynamicColour);
            EXPECT_LT(entry, kFirstDynamicColour + kDynamicColourCount);
            // 510 / 4 is 127.5, cut to 127 = 0x7F.
            EXPECT_EQ(LcdStandInPaletteEntry(entry), 0x7F7F7Fu);   // (255 + 255 + 0 + 0) / 4 per component
        }
    }
}

TEST(Polygons, DarkSchemeHalvesLightSolidColours)
{
    tResourceManager rm;
    // Scheme 2, the last argument, is the dark one; SetPolygonFill reads it when it settles the
    // solid colour.
    rm.ApplyDisplaySettings(5, 16, 10, 2);
    tTestSurface s(20, 20, &rm);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorBackground, 15);   // white
    c.BeginPolygon();
    c.SetPolygonFill(false);
    EXPECT_EQ(LcdStandInPaletteEntry(c.Color(kColorBackground)), 0x7F7F7Fu);
    // The register now holds the entry of the halved white, so the next case has to set its colour
    // afresh.
    c.SetColor(kColorBackground, 1);    // navy is dark: kept as it is, in a dynamic entry
    c.SetPolygonFill(false);
    EXPECT_GE(c.Color(kColorBackground), kFirstDynamicColour);
    EXPECT_EQ(LcdStandInPaletteEntry(c.Color(kColorBackground)), 0x000080u);
}

TEST(RingSegments, EqualAnglesDrawOneRadialLine)
{
    tTestSurface s(60, 60);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorPen, 1);
    c.SetColor(kColorBackground, 2);
    c.DrawRingSegment(30, 30, 10, 25, 90, 90);
    EXPECT_EQ(s.Count(2), 0);
    // Both radii are included: x = 40 to 55 is 16 pixels, in the pen colour and not the background
    // colour.
    EXPECT_EQ(s.Count(1), 16);
    for (int x = 40; x <= 55; ++x) EXPECT_EQ(s.At(x, 30), 1);
    // Without this the 16 pixels of the first line would satisfy the second count even if nothing
    // were drawn.
    s.Fill(kBackdrop);
    // A difference of one full turn also collapses to the line and does not draw a whole ring.
    c.DrawRingSegment(30, 30, 10, 25, 370, 10);   // a0 = a1 + 360
    EXPECT_EQ(s.Count(1), 16);
}

TEST(RingSegments, BandLiesBetweenTheRadiiAndTheAngles)
{
    tTestSurface s(80, 80);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorBackground, 2);
    c.DrawRingSegment(40, 40, 12, 30, 0, 90);   // from straight up, clockwise to the right
    // The distance from the centre is 14 * sqrt(2), about 19.8, between the radii 12 and 30. The
    // next two points have the same distance but lie in other quarters.
    EXPECT_EQ(s.At(40 + 14, 40 - 14), 2);        // the middle of the band
    EXPECT_EQ(s.At(40 - 14, 40 - 14), kBackdrop);
    EXPECT_EQ(s.At(40 + 14, 40 + 14), kBackdrop);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) {
            if (s.At(x, y) != 2) continue;
            const double d = std::hypot(x - 40, y - 40);
            // Rounding to pixels may move the rim by up to 1.5 beyond either radius, and the
            // straight sides by one pixel past the centre lines at 40.
            EXPECT_GE(d, 10.5) << x << "," << y;
            EXPECT_LE(d, 31.5) << x << "," << y;
            EXPECT_GE(x, 39);
            EXPECT_LE(y, 41);
        }
    }
}

TEST(Triangles, FillCoversTheTriangle)
{
    tTestSurface s(60, 60);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorBackground, 2);
    const tScreenPoint p[3] = {{10, 10}, {50, 10}, {10, 50}};
    c.DrawTriangle(p, 2, 0, {}, 0, 0);
    // A right triangle with legs of 41 pixels: row y holds 51 - y pixels.
    for (int y = 10; y <= 50; ++y) {
        int n = 0;
        for (int x = 0; x < 60; ++x) n += s.At(x, y) == 2;
        // Row 10 holds 41 pixels, x = 10 to 50, and row 50 holds one. The sloped side is included,
        // unlike the right edge in the inner rows of a polygon.
        EXPECT_EQ(n, 51 - y) << y;
    }
    EXPECT_EQ(s.ChangedOutside(10, 10, 50, 50), 0);
}

TEST(Triangles, RotatedAndScaledPointsAreMovedByTheOrigin)
{
    tTestSurface a(60, 60);
    tTestSurface b(60, 60);
    for (tTestSurface* s : {&a, &b}) s->Context().SetColor(kColorPen, 1);
    // The first point (0, -10) turns to (10, 0), doubles to (20, 0) and lands on (50, 30). Scaling
    // and turning happen around the local origin, before the move.
    const tScreenPoint local[3] = {{0, -10}, {8, 6}, {-8, 6}};
    a.Context().DrawTriangle(local, 0, 90, {30, 30}, 2, 0);
    // 90 degrees: (x, y) -> (-y, x), doubled, then moved by (30, 30).
    const tScreenPoint placed[3] = {{50, 30}, {18, 46}, {18, 14}};
    b.Context().DrawTriangle(placed, 0, 0, {}, 0, 0);
    EXPECT_EQ(a.Snapshot(), b.Snapshot());
}

TEST(Triangles, ShadeArgumentShadesInsteadOfPainting)
{
    tResourceManager rm;
    rm.ApplyDisplaySettings(5, 16, 64, 0);
    tTestSurface s(40, 40, &rm, 7);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorBackground, 2);
    const tScreenPoint p[3] = {{5, 5}, {35, 8}, {15, 35}};
    c.DrawTriangle(p, 2, 0, {}, 0, 1);
    EXPECT_EQ(s.Count(2), 0);
    const uint8_t shaded = rm.ShadeTable()[7];
    EXPECT_NE(shaded, 7);
    // The triangle's area is (30 * 30 - 3 * 10) / 2 = 435, so 300 leaves room for the treatment of
    // its edges.
    EXPECT_GT(s.Count(shaded), 300);
    // Shaded and untouched pixels together make up the whole 40 by 40 surface, so no outline in
    // another colour was drawn.
    EXPECT_EQ(s.Count(shaded) + s.Count(7), 1600);
}

TEST(Triangles, ShadedQuadShadesBothHalvesAndRestoresRegister5)
{
    tResourceManager rm;
    rm.ApplyDisplaySettings(5, 16, 64, 0);
    tTestSurface s(40, 40, &rm, 7);
    tGraphicsContext& c = s.Context();
    c.SetColor(kColorBackground, 2);
    c.DrawShadedQuad({5, 5}, {30, 5}, {30, 30}, {5, 30}, 40);
    EXPECT_EQ(c.Color(kColorBackground), 2);
    // Columns and rows 5 to 30 are both inclusive, 26 each, so the two triangles leave no gap
    // along their shared diagonal.
    EXPECT_EQ(s.Count(rm.ShadeTable()[7]), 26 * 26);
}

}  // namespace
