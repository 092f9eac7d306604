// Navigation geometry: distances and bearings against GeodSolve on the
// sphere of one nautical mile per arc-minute (fixtures/gc_inverse.csv),
// leg values on legs whose answers are known exactly, and the segment
// geometry in Mercator metres.
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/math_util.h"
#include "position/navigation/nav_geometry.h"
#include "position/support/fixture_table.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

double BearingGap(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 2 * std::numbers::pi);
    return std::min(d, 2 * std::numbers::pi - d);
}

TEST(NavGeometry, DistanceAndBearingsAgreeWithGeodSolve)
{
    const auto rows = ReadFixtureTable("gc_inverse.csv");
    ASSERT_GT(rows.size(), 300u);
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
        tNavSolution nav;
        nav.SetTarget({r[2] * kDeg, r[3] * kDeg});
        nav.position = {r[0] * kDeg, r[1] * kDeg};
        nav.Update();
        const double want = r[6];
        // The flat form below 0.1 nm differs from the great circle by far
        // less than a metre there; the arc cosine just above has about 12
        // digits.
        EXPECT_NEAR(nav.distance, want, want < 0.1 ? 1e-5 : 1e-8 * std::max(1.0, want));
        EXPECT_NEAR(GreatCircleDistance(r[0] * kDeg, r[1] * kDeg, r[2] * kDeg, r[3] * kDeg), nav.distance, 1e-12);
        EXPECT_LE(BearingGap(nav.bearing, r[4] * kDeg), 1e-9);
        // GeodSolve's azi2 is the direction of travel at the target.
        EXPECT_LE(BearingGap(nav.reverseBearing, r[5] * kDeg + std::numbers::pi), 1e-9);
        EXPECT_GE(nav.bearing, 0.0);
        EXPECT_LT(nav.bearing, 2 * std::numbers::pi);
    }
}

TEST(NavGeometry, FlatFormBelowATenthOfAMile)
{
    const struct {
        double northNm;
        bool flat;
    } cases[] = {{0.0, true}, {0.09, true}, {0.11, false}};
    for (const auto& c : cases) {
        tNavSolution nav;
        nav.SetTarget({0.3 + c.northNm * kRadiansPerNm, -2.0});
        nav.position = {0.3, -2.0};
        nav.Update();
        EXPECT_NEAR(nav.distance, c.northNm, 1e-9) << c.northNm;
        // The flat form is sqrt(dlat^2 + ...) exactly.
        if (c.flat) {
            EXPECT_EQ(nav.distance, std::fabs(nav.target.latitude - 0.3) * kNmPerRadian);
        }
    }
    // Across the date line the flat form takes the short way round.
    EXPECT_NEAR(GreatCircleDistance(0.0, std::numbers::pi - 1e-6, 0.0, -std::numbers::pi + 1e-6),
                2e-6 * kNmPerRadian, 1e-9);
}

TEST(NavGeometry, TargetOnThePosition)
{
    tNavSolution nav;
    nav.SetTarget({0.5, 0.5});
    nav.position = {0.5, 0.5};
    nav.speed = 6.0;
    nav.course = 1.0;
    nav.Update();
    EXPECT_EQ(nav.distance, 0.0);
    EXPECT_EQ(nav.bearing, 0.0);
    EXPECT_DOUBLE_EQ(nav.vmg, std::cos(0.0 - 1.0) * 6.0);
    EXPECT_EQ(nav.timeToGo, 0);
    EXPECT_EQ(nav.valid, 1);
}

TEST(NavGeometry, LegAlongTheEquator)
{
    // Leg from (0, -1 deg) east to the target (0, 0); the boat 0.1 deg north
    // or south of it, half way. On the sphere the distance from the equator
    // is the latitude: 6 nm.
    for (double side : {1.0, -1.0}) {
        tNavSolution nav;
        nav.SetLeg({0.0, -1 * kDeg}, {0.0, 0.0});
        EXPECT_NEAR(nav.legBearing, 270 * kDeg, 1e-12);
        nav.position = {side * 0.1 * kDeg, -0.5 * kDeg};
        nav.course = 90 * kDeg;
        nav.speed = 5.0;
        nav.Update();
        nav.Update();  // the track bearing uses the previous along-track value
        EXPECT_NEAR(nav.crossTrack, -side * 6.0, 1e-6);
        EXPECT_NEAR(nav.alongTrack, 30.0, 0.01);
        EXPECT_NEAR(nav.trackBearing, 90 * kDeg, 1e-9);
        EXPECT_NEAR(nav.vmg, 5.0 * std::cos(nav.bearing - 90 * kDeg), 1e-12);
        EXPECT_GT(nav.vmg, 4.9);
        EXPECT_EQ(nav.timeToGo, RoundDouble(nav.distance / nav.vmg * 3600.0));
    }
}

TEST(NavGeometry, TrackBearingLooksFromTheLegToTheTarget)
{
    // Against the point abeam found by ProjectLatLon and the bearing from
    // it to the target, on random legs.
    std::mt19937 rnd(17);
    std::uniform_real_distribution<double> lat(-1.3, 1.3), lon(-3.1, 3.1), off(-0.2, 0.2);
    for (int i = 0; i < 2000; ++i) {
        tNavSolution nav;
        const tLatLon target{lat(rnd), lon(rnd)};
        nav.SetLeg({target.latitude + off(rnd), target.longitude + off(rnd)}, target);
        nav.position = {target.latitude + off(rnd), target.longitude + off(rnd)};
        nav.Update();
        const double previous = nav.alongTrack;
        nav.Update();
        tLatLon abeam = target;
        ProjectLatLon(abeam, std::max(previous, 1.0), nav.legBearing);
        const double dlon = target.longitude - abeam.longitude;
        const double want = BearingFromTrig(std::sin(abeam.latitude), std::cos(abeam.latitude), std::sin(target.latitude),
                                            std::cos(target.latitude), std::sin(dlon), std::cos(dlon));
        ASSERT_LE(BearingGap(nav.trackBearing, want), 1e-9) << i;
        ASSERT_GE(nav.trackBearing, 0.0);
        ASSERT_LT(nav.trackBearing, 2 * std::numbers::pi);
    }
}

TEST(NavGeometry, LegStepsFollowTheFieldsTheyRead)
{
    // The leg steps keep sines and cosines of the bearings; a bearing
    // written by hand between the steps is still what they use.
    tNavSolution nav;
    nav.SetLeg({0.50, 0.20}, {0.52, 0.21});
    nav.position = {0.515, 0.195};
    nav.Update();
    const struct {
        double leg, reverse;
    } cases[] = {{nav.legBearing, nav.reverseBearing}, {1.0, 2.5}, {5.9, 0.1}, {0.0, 0.0}};
    for (const auto& c : cases) {
        nav.legBearing = c.leg;
        nav.reverseBearing = c.reverse;
        nav.ComputeCrossTrack();
        nav.ComputeAlongTrack();
        EXPECT_NEAR(nav.crossTrack,
                    std::asin(std::sin(nav.distance * kRadiansPerNm) * std::sin(c.leg - c.reverse)) * kNmPerRadian,
                    1e-12);
        EXPECT_NEAR(nav.alongTrack, std::cos(c.leg - c.reverse) * nav.distance, 1e-12);
    }
}

TEST(NavGeometry, TimeToGoWhenNotClosing)
{
    const struct {
        const char* what;
        double speed;
        double course;
        int32_t timeToGo;
    } cases[] = {
        {"stopped", 0.0, 0.0, kNoTimeToGo},
        {"steering away", 5.0, 180 * kDeg, kNoTimeToGo},
        {"exactly abeam", 5.0, 90 * kDeg, kNoTimeToGo},
        {"closing at 6 kn on 60 nm", 6.0, 0.0, 36000},
        {"too slow to fit 32 bits", 1e-9, 0.0, kNoTimeToGo},
    };
    for (const auto& c : cases) {
        tNavSolution nav;
        nav.SetTarget({1 * kDeg, 0.0});
        nav.position = {0.0, 0.0};
        nav.speed = c.speed;
        nav.course = c.course;
        nav.Update();
        if (c.timeToGo == 36000) {
            EXPECT_NEAR(nav.timeToGo, 36000, 1) << c.what;
        } else {
            EXPECT_EQ(nav.timeToGo, c.timeToGo) << c.what;
        }
    }
}

TEST(NavGeometry, MercatorDeltaNm)
{
    // Along a parallel the Mercator distance times cos(latitude) is the
    // parallel's length on the Mercator sphere.
    const double lat = 60 * kDeg;
    const double nm = MercatorDeltaNm({lat, 0.0}, {lat, 1 * kDeg});
    EXPECT_NEAR(nm, 6356752.3142 * kDeg * std::cos(lat) / 1852.0, 1e-3);
    // Across the date line the short way round. The Mercator world is
    // 39940650 m wide, 2.74 m less than the sphere's circumference, and the
    // step across the line is that much shorter (give or take the whole
    // metres of both ends).
    EXPECT_NEAR(MercatorDeltaNm({0.0, 179.5 * kDeg}, {0.0, -179.5 * kDeg}),
                (6356752.3142 * kDeg - (2 * std::numbers::pi * 6356752.3142 - 39940650)) / 1852.0, 1.0 / 1852.0);
}

TEST(NavGeometry, SegmentsIntersect)
{
    const struct {
        const char* what;
        tMercatorPoint p1, p2, q1, q2;
        bool meet;
    } cases[] = {
        {"crossing", {0, 0}, {100, 100}, {0, 100}, {100, 0}, true},
        {"sharing an end", {0, 0}, {100, 50}, {100, 50}, {300, -20}, true},
        {"sharing the first end", {7, 7}, {100, 50}, {7, 7}, {-300, 20}, true},
        {"T touching", {0, 0}, {0, 100}, {0, 50}, {40, 50}, true},
        {"parallel apart", {0, 0}, {100, 100}, {0, 10}, {100, 110}, false},
        {"collinear overlapping", {0, 0}, {100, 100}, {50, 50}, {150, 150}, true},
        {"collinear apart", {0, 0}, {100, 100}, {150, 150}, {250, 250}, false},
        {"would cross beyond an end", {0, 0}, {10, 10}, {0, 30}, {30, 0}, false},
        {"box overlaps but apart", {0, 0}, {100, 10}, {50, 60}, {100, 20}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SegmentsIntersect(c.p1, c.p2, c.q1, c.q2), c.meet) << c.what;
        EXPECT_EQ(SegmentsIntersect(c.q2, c.q1, c.p2, c.p1), c.meet) << c.what << " (swapped)";
    }
}

TEST(NavGeometry, NearestPointOfASegment)
{
    const struct {
        const char* what;
        tMercatorPoint a, b, p, nearest;
    } cases[] = {
        {"foot inside a flat segment", {0, 0}, {10, 100}, {60, 50}, {6, 55}},
        {"foot inside a steep segment", {0, 0}, {100, 10}, {50, 60}, {55, 6}},
        {"vertical segment", {0, 5}, {100, 5}, {40, -30}, {40, 5}},
        {"beyond b", {0, 0}, {0, 100}, {3, 150}, {0, 100}},
        {"before a", {0, 0}, {0, 100}, {3, -150}, {0, 0}},
        {"45 degrees snaps to an end", {0, 0}, {100, 100}, {40, 60}, {0, 0}},
        {"45 degrees, nearer b", {0, 0}, {100, 100}, {80, 70}, {100, 100}},
        {"no length", {5, 5}, {5, 5}, {50, 50}, {5, 5}},
        {"across the date line", {0, 19970000}, {0, -19970000}, {10, 19970300}, {0, 19970300}},
    };
    for (const auto& c : cases) {
        int32_t d2 = 0;
        tMercatorPoint nearest;
        SegmentDistanceSquared(0, c.a, c.b, c.p, d2, nearest);
        EXPECT_EQ(nearest, c.nearest) << c.what;
        const int64_t dy = int64_t{nearest.y} - c.p.y, dx = WrapMercatorX(nearest.x - c.p.x);
        EXPECT_EQ(d2, dy * dy + dx * dx) << c.what;
    }
    // Out of range after the shift.
    int32_t d2 = 0;
    tMercatorPoint nearest;
    SegmentDistanceSquared(0, {0, 0}, {0, 100}, {40000, 50}, d2, nearest);
    EXPECT_EQ(d2, 0x7FFFFFFF);
    SegmentDistanceSquared(4, {0, 0}, {0, 100}, {40000, 50}, d2, nearest);
    EXPECT_EQ(d2, 2500 * 2500);
    SegmentDistanceSquared(36, {0, 0}, {0, 100}, {40000, 50}, d2, nearest);  // 36 mod 32
    EXPECT_EQ(d2, 2500 * 2500);

    int32_t distance = 0;
    bool isA = false;
    SegmentNearestDistance({0, 0}, {0, 100}, {30, -40}, distance, isA);
    EXPECT_EQ(distance, 50);
    EXPECT_TRUE(isA);
    SegmentNearestDistance({0, 0}, {0, 100}, {-7, 40}, distance, isA);
    EXPECT_EQ(distance, 7);
    EXPECT_FALSE(isA);
}

}  // namespace
