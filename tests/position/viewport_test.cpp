// Map viewport: world <-> screen at every rotation, date-line handling,
// segment clipping, the box tests and the perspective view.
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "position/support/fixture_table.h"
#include "position/viewport/map_viewport.h"

namespace {

// A 640 x 480 map (641 x 481 as the pages pass it) of 100 m per pixel.
constexpr int32_t kOriginY = 6000000;
constexpr int32_t kOriginX = 1500000;

tMapViewport MakeView(int16_t rotation = 0, bool perspective = false, int32_t originX = kOriginX)
{
    tMapViewport v;
    v.Setup(kOriginY, originX, kOriginY + 48000, WrapMercatorX(originX + 64000), 641, 481, rotation,
            kOriginY + 24000, WrapMercatorX(originX + 32000), 1.0f, perspective, 640, 480);
    return v;
}

bool OnScreen(const tScreenPoint& s)
{
    return s.x >= 0 && s.x <= 640 && s.y >= 0 && s.y <= 480;
}

TEST(MapViewport, SetupFillsTheScalesAndBoxes)
{
    const tMapViewport v = MakeView();
    EXPECT_EQ(v.height, 48000);
    EXPECT_EQ(v.width, 64000);
    EXPECT_FLOAT_EQ(v.xScale, 0.01f);
    EXPECT_FLOAT_EQ(v.yScale, 0.01f);
    EXPECT_EQ(v.unitsPerPixel, 100);
    EXPECT_EQ(v.rotationCentre, (tMercatorPoint{24000, 32000}));
    EXPECT_EQ(v.visibleBox, (tMercatorBox{0, 0, 48000, 64000}));
    EXPECT_EQ(v.guardBox, (tMercatorBox{-24000, -32000, 72000, 96000}));
    const double latitude = MercatorToLatLon({kOriginY + 24000, kOriginX + 32000}).latitude;
    EXPECT_NEAR(v.metresPerPixel, std::cos(latitude) * 64000 / 641, 1e-3);
    // The origin is the bottom left pixel, the far corner the top right.
    EXPECT_EQ(v.WorldToScreen({kOriginY, kOriginX}).x, 0);
    EXPECT_EQ(v.WorldToScreen({kOriginY, kOriginX}).y, 480);
    EXPECT_EQ(v.WorldToScreen({kOriginY + 48000, kOriginX + 64000}).x, 640);
    EXPECT_EQ(v.WorldToScreen({kOriginY + 48000, kOriginX + 64000}).y, 0);
}

TEST(MapViewport, WorldPointsLandWhereProjPutsThem)
{
    // Views of 100 m per pixel centred on PROJ's Mercator metres of a
    // position (fixtures/mercator.csv): the position converted by the unit
    // lands on the centre pixel.
    const auto rows = ReadFixtureTable("mercator.csv");
    ASSERT_GT(rows.size(), 300u);
    for (const auto& r : rows) {
        if (std::fabs(r[0]) > 85 || std::fabs(r[1]) > 179.5) continue;  // keep the view inside the world
        const auto y = static_cast<int32_t>(std::lround(r[3])), x = static_cast<int32_t>(std::lround(r[2]));
        for (int16_t rotation : {0, 40}) {
            tMapViewport v;
            v.Setup(y - 24000, x - 32000, y + 24000, x + 32000, 641, 481, rotation, y, x, 1.0f, false, 640, 480);
            const tScreenPoint s = v.WorldToScreen(LatLonToMercator({r[0] * std::numbers::pi / 180,
                                                                     r[1] * std::numbers::pi / 180}));
            EXPECT_EQ(s.x, 320) << r[0] << " " << r[1];
            EXPECT_EQ(s.y, 240) << r[0] << " " << r[1];
        }
    }
}

TEST(MapViewport, RotationZeroChangesNothing)
{
    const tMapViewport v = MakeView();
    tMercatorPoint p{123, -456};
    v.Rotate(p);
    v.Unrotate(p);
    EXPECT_EQ(p, (tMercatorPoint{123, -456}));
    tMercatorBox b{1, 2, 3, 4};
    v.RotateBox(b, false);
    EXPECT_EQ(b, (tMercatorBox{1, 2, 3, 4}));
}

TEST(MapViewport, RotationTurnsAboutTheCentre)
{
    const tMapViewport v = MakeView(90);
    // Counter-clockwise by 90: a point east of the centre goes north of it.
    tMercatorPoint p{24000, 32000 + 1000};
    v.Rotate(p);
    EXPECT_NEAR(p.y, 24000 + 1000, 1);
    EXPECT_NEAR(p.x, 32000, 1);
    v.Unrotate(p);
    EXPECT_NEAR(p.y, 24000, 1);
    EXPECT_NEAR(p.x, 33000, 1);
    // The visible box turned a quarter is as tall as it was wide.
    EXPECT_NEAR(v.visibleBox.y1 - v.visibleBox.y0, 64000, 2);
    EXPECT_NEAR(v.visibleBox.x1 - v.visibleBox.x0, 48000, 2);
}

TEST(MapViewport, ScreenToWorldUndoesWorldToScreen)
{
    std::mt19937 rnd(3);
    std::uniform_int_distribution<int> xs(0, 640), ys(0, 480);
    for (int16_t rotation : {0, 1, 30, 45, 90, 135, 180, 200, 270, 359, -60}) {
        const tMapViewport v = MakeView(rotation);
        for (int i = 0; i < 2000; ++i) {
            const tScreenPoint s{static_cast<int16_t>(xs(rnd)), static_cast<int16_t>(ys(rnd))};
            const tScreenPoint back = v.WorldToScreen(v.ScreenToWorld(s));
            ASSERT_LE(std::abs(back.x - s.x), 1) << rotation << " " << s.x << "," << s.y;
            ASSERT_LE(std::abs(back.y - s.y), 1) << rotation << " " << s.x << "," << s.y;
        }
    }
}

TEST(MapViewport, DateLine)
{
    // Origin 10 units west of the date line; a point 10 units east of it.
    const tMapViewport v = MakeView(0, false, kMercatorHalfTurn - 10);
    tMercatorPoint p{kOriginY, -kMercatorHalfTurn + 10};
    v.WorldToView(p);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(v.width, 64000);
    v.ViewToWorld(p);
    EXPECT_EQ(p.x, -kMercatorHalfTurn + 10);
    // Without the wrap the same subtraction spans the world.
    tMercatorPoint q{kOriginY, -kMercatorHalfTurn + 10};
    v.SubtractOrigin(q);
    EXPECT_EQ(q.x, -2 * kMercatorHalfTurn + 20);
}

TEST(MapViewport, SegmentAcrossTheDateLineIsShort)
{
    // A view straddling the date line: the segment crosses it inside the
    // view as a piece a few pixels long.
    const tMapViewport across = MakeView(0, false, 19940000);
    tScreenPoint a, b;
    ASSERT_TRUE(across.ClipSegment({kOriginY + 24000, 19970000}, {kOriginY + 24000, -19970000}, a, b));
    EXPECT_LT(std::abs(a.x - b.x), 10);
    EXPECT_TRUE(OnScreen(a) && OnScreen(b));
    // A view at longitude 0 does not see it at all (not as a line across
    // the whole world through the screen).
    const tMapViewport centre = MakeView(0, false, -32000);
    EXPECT_FALSE(centre.ClipSegment({kOriginY + 24000, 19970000}, {kOriginY + 24000, -19970000}, a, b));
}

TEST(MapViewport, ClippedSegmentsStayOnTheScreen)
{
    std::mt19937 rnd(11);
    std::uniform_int_distribution<int32_t> near(-200000, 200000);
    std::uniform_int_distribution<int32_t> far(-kMercatorHalfTurn, kMercatorHalfTurn);
    for (int16_t rotation : {0, 33, 90, 250}) {
        const tMapViewport v = MakeView(rotation);
        int kept = 0;
        for (int i = 0; i < 20000; ++i) {
            const bool wide = i % 4 == 0;
            const tMercatorPoint a{kOriginY + near(rnd), wide ? far(rnd) : kOriginX + near(rnd)};
            const tMercatorPoint b{kOriginY + near(rnd), kOriginX + near(rnd)};
            tScreenPoint sa, sb;
            if (!v.ClipSegment(a, b, sa, sb)) continue;
            ++kept;
            ASSERT_TRUE(OnScreen(sa) && OnScreen(sb)) << rotation << ": " << sa.x << "," << sa.y << " " << sb.x
                                                      << "," << sb.y;
            if (rotation == 0 && !wide) {
                // The piece lies on the segment's own line (within rounding).
                const tScreenPoint fa = v.WorldToScreen(a), fb = v.WorldToScreen(b);
                const double dx = fb.x - fa.x, dy = fb.y - fa.y, len = std::hypot(dx, dy);
                if (len > 1) {
                    for (const tScreenPoint& s : {sa, sb}) {
                        EXPECT_LE(std::fabs((s.x - fa.x) * dy - (s.y - fa.y) * dx) / len, 1.5);
                    }
                }
            }
        }
        EXPECT_GT(kept, 100);
    }
    // Screen clips with both variants.
    const tMapViewport v = MakeView();
    std::uniform_int_distribution<int> s(-3000, 3000);
    for (int i = 0; i < 20000; ++i) {
        tScreenPoint p{static_cast<int16_t>(s(rnd)), static_cast<int16_t>(s(rnd))};
        tScreenPoint q{static_cast<int16_t>(s(rnd)), static_cast<int16_t>(s(rnd))};
        tScreenPoint p2 = p, q2 = q;
        if (v.ClipScreenSegment(p, q)) {
            ASSERT_TRUE(OnScreen(p) && OnScreen(q));
        }
        if (v.ClipScreenSegmentCentred(p2, q2)) {
            for (const tScreenPoint& e : {p2, q2}) {
                ASSERT_GE(e.x, -320);
                ASSERT_LE(e.x, 960);
                ASSERT_GE(e.y, -240);
                ASSERT_LE(e.y, 720);
            }
        }
    }
}

TEST(MapViewport, ClipRejectsAndCuts)
{
    const tMapViewport v = MakeView();
    tScreenPoint a, b;
    // Entirely left of the view; along its bottom edge; through it.
    EXPECT_FALSE(v.ClipViewSegment({100, -500}, {40000, -10}, a, b));
    EXPECT_FALSE(v.ClipViewSegment({0, 100}, {0, 60000}, a, b));
    ASSERT_TRUE(v.ClipViewSegment({24000, -64000}, {24000, 128000}, a, b));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(b.x, 640);
    EXPECT_EQ(a.y, 240);
    // A slanting segment cut at both ends by proportion.
    ASSERT_TRUE(v.ClipViewSegment({-24000, 0}, {36000, 80000}, a, b));
    EXPECT_EQ(a.x, 320);
    EXPECT_EQ(a.y, 480);
    EXPECT_EQ(b.x, 640);
    EXPECT_EQ(b.y, 480 - 240);
}

TEST(MapViewport, NearPointsAndBoxes)
{
    const tMapViewport v = MakeView();
    tScreenPoint s;
    EXPECT_TRUE(v.WorldToScreenIfNear({kOriginY - 24000, kOriginX - 32000}, s));  // guard corner, inclusive
    EXPECT_EQ(s.x, -320);
    EXPECT_FALSE(v.WorldToScreenIfNear({kOriginY - 24001, kOriginX}, s));
    EXPECT_FALSE(v.WorldToScreenIfNear({kOriginY, kOriginX + 96001}, s));

    int32_t d2 = 0;
    ASSERT_TRUE(v.WorldToScreenOffset({kOriginY, kOriginX}, {3, -4}, {0, 480}, d2));
    EXPECT_EQ(d2, 25);

    const struct {
        const char* what;
        tMercatorPoint low, high;
        bool visible, wrapped, holdsCentre;
    } cases[] = {
        {"inside", {kOriginY + 10, kOriginX + 10}, {kOriginY + 20, kOriginX + 20}, true, true, false},
        {"touching the edge", {kOriginY + 48000, kOriginX}, {kOriginY + 50000, kOriginX + 5}, true, true, false},
        {"over the centre", {kOriginY, kOriginX}, {kOriginY + 48000, kOriginX + 64000}, true, true, true},
        {"north of it", {kOriginY + 48001, kOriginX}, {kOriginY + 60000, kOriginX + 5}, false, false, false},
        {"one world east", {kOriginY + 10, kOriginX + 10 + kMercatorTurn}, {kOriginY + 20, kOriginX + 20 + kMercatorTurn},
         true, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(v.BoxVisible(c.low, c.high), c.visible) << c.what;
        EXPECT_EQ(v.BoxVisibleWrapped(c.low, c.high), c.wrapped) << c.what;
        EXPECT_EQ(v.BoxContainsCentre(c.low, c.high), c.holdsCentre) << c.what;
    }
    // A box given one world width west is found by its copy.
    const tMapViewport east = MakeView(0, false, 19000000);
    const tMercatorPoint low{kOriginY + 10, 19000100 - kMercatorTurn};
    const tMercatorPoint high{kOriginY + 20, 19000200 - kMercatorTurn};
    EXPECT_TRUE(east.BoxVisibleWrapped(low, high));
    EXPECT_TRUE(east.BoxContainsCentre({kOriginY, 19000000 - kMercatorTurn}, {kOriginY + 48000, 19064000 - kMercatorTurn}));

    int32_t w = 0, h = 0;
    tScreenPoint corner;
    v.BoxToScreen({kOriginY + 1000, kOriginX + 2000, kOriginY + 3000, kOriginX + 6000}, w, h, corner);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, -20);
    EXPECT_EQ(corner.x, 20);
    EXPECT_EQ(corner.y, 470);
}

TEST(MapViewport, ClipSegmentWrappedDrawsTheCopy)
{
    const tMapViewport v = MakeView(0, false, 19900000);
    tScreenPoint out[2][2];
    bool visible[2];
    // Given east of the date line's far side (negative x): the segment
    // itself is out of view, its copy one world width east is in it.
    v.ClipSegmentWrapped({kOriginY + 1000, 19910000 - kMercatorTurn}, {kOriginY + 2000, 19920000 - kMercatorTurn},
                         out, visible);
    EXPECT_FALSE(visible[0]);
    ASSERT_TRUE(visible[1]);
    EXPECT_EQ(out[1][0].x, 100);
    EXPECT_EQ(out[1][1].x, 200);
    // Wholly inside: no copy.
    v.ClipSegmentWrapped({kOriginY + 1000, 19910000}, {kOriginY + 2000, 19920000}, out, visible);
    EXPECT_TRUE(visible[0]);
    EXPECT_FALSE(visible[1]);
}

TEST(MapViewport, PerspectiveRows)
{
    const tMapViewport v = MakeView(0, true);
    // Row 379 from the bottom (y = 100) is in the drawable band, y = 20 not.
    tScreenPoint p{320, 100};
    EXPECT_TRUE(v.ScreenToPerspective(p));
    tScreenPoint q{320, 20};
    EXPECT_FALSE(v.ScreenToPerspective(q));
    EXPECT_EQ(q.y, 20);  // unchanged

    tScreenPoint top{5, -1};
    EXPECT_FALSE(v.PerspectiveRow(top));
    EXPECT_EQ(top.x, -1000);
    EXPECT_EQ(top.y, -1000);

    int32_t x = 2000, y = 0;
    EXPECT_FALSE(v.ScreenPointValid(x, y));
    x = 1999;
    y = 0;
    tScreenPoint same{1999, 0};
    EXPECT_EQ(v.ScreenPointValid(x, y), v.ScreenToPerspective(same));
    const tMapViewport flat = MakeView();
    x = 1999;
    y = 0;
    EXPECT_TRUE(flat.ScreenPointValid(x, y));
    EXPECT_EQ(x, 1999);

    // PerspectiveRow takes a perspective point back near its flat place.
    for (int16_t fy = 100; fy <= 309; fy += 7) {
        for (int16_t fx = 0; fx <= 640; fx += 40) {
            tScreenPoint f{fx, fy};
            if (!v.ScreenToPerspective(f)) continue;
            EXPECT_TRUE(v.PerspectiveRow(f));
            EXPECT_LE(std::abs(f.y - fy), 3) << fx << "," << fy;
            EXPECT_LE(std::abs(f.x - fx), 3) << fx << "," << fy;
        }
    }
    // Straight ahead stays straight ahead.
    int32_t angle = 0;
    tScreenPoint ahead{320, 200};
    ASSERT_TRUE(v.PointToScreenPerspective(ahead, &angle));
    EXPECT_EQ(angle, 0);
}

TEST(MapViewport, RenderPerspective)
{
    const tMapViewport v = MakeView(0, true);
    std::vector<uint8_t> mapPixels(640 * 480), framePixels(640 * 480, 0);
    // Vertical stripes of two colours.
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) mapPixels[y * 640 + x] = (x / 8) % 2 ? 0x6B : 0x44;
    }
    tBitmapSlot map, frame;
    map.Attach(mapPixels.data(), 640, 480);
    frame.Attach(framePixels.data(), 640, 480);
    for (bool smooth : {false, true}) {
        std::fill(framePixels.begin(), framePixels.end(), 0);
        v.RenderPerspective(smooth, map, frame);
        EXPECT_EQ(framePixels[0], kPerspectiveSkyColour);
        EXPECT_EQ(framePixels[639], kPerspectiveSkyColour);
        std::set<uint8_t> seen(framePixels.begin(), framePixels.end());
        EXPECT_EQ(seen.count(0), 0u) << "every pixel is drawn";
        if (!smooth) {
            for (uint8_t c : seen) {
                EXPECT_TRUE(c == 0x6B || c == 0x44 || c == kPerspectiveSkyColour || c == kPerspectiveOutsideColour)
                    << int(c);
            }
        } else {
            // Blends lie field by field between the two stripe colours.
            for (uint8_t c : seen) {
                if (c == kPerspectiveSkyColour || c == kPerspectiveOutsideColour) continue;
                EXPECT_GE(c >> 5, 0x44 >> 5);
                EXPECT_LE(c >> 5, 0x6B >> 5);
                EXPECT_GE(c & 31, 0x44 & 31);
                EXPECT_LE(c & 31, 0x6B & 31);
            }
        }
    }
    // A map of one colour stays that colour, smoothing or not.
    std::fill(mapPixels.begin(), mapPixels.end(), 0x5D);
    v.RenderPerspective(true, map, frame);
    EXPECT_EQ(framePixels[479 * 640 + 320], 0x5D);
}

}  // namespace
