// Map coordinates: Mercator conversions against PROJ, great-circle
// projection against GeographicLib (tables made by
// fixtures/make_geometry_oracles.py), wraps, normalisation, stream forms and
// the pixel walkers.
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "foundation/map_coordinates.h"
#include "position/support/fixture_table.h"

namespace {

// The fixture tables hold degrees while the conversions take radians, so table angles pass through
// this factor.
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kPi = std::numbers::pi;

// Rows of numbers from a fixture; lines starting with '#' are skipped.
// Smallest difference between two angles in radians.
double AngleGap(double a, double b)
{
    // fmod drops whole turns and the smaller of d and 2 pi - d takes the short way round, so
    // angles either side of the date line count as close: 3.1 and -3.1 differ by 6.2, which gives
    // about 0.083.
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

TEST(MapCoordinates, LatLonToMercatorAgreesWithProj)
{
    const auto rows = ReadFixtureTable("mercator.csv");
    // Without this check an empty or cut-off table would let the loop below pass with nothing
    // compared.
    ASSERT_GT(rows.size(), 300u);
    for (const auto& r : rows) {
        const tMercatorPoint p = LatLonToMercator({r[0] * kDeg, r[1] * kDeg});
        // PROJ works in doubles too; whole metres agree up to a rounding tie.
        EXPECT_LE(std::fabs(p.x - r[2]), 0.5 + 1e-6) << r[0] << " " << r[1];
        EXPECT_LE(std::fabs(p.y - r[3]), 0.5 + 1e-6) << r[0] << " " << r[1];
    }
}

TEST(MapCoordinates, MercatorToLatLonAgreesWithProj)
{
    const auto rows = ReadFixtureTable("mercator_inv.csv");
    ASSERT_GT(rows.size(), 300u);
    for (const auto& r : rows) {
        // The table holds x before y, but tMercatorPoint takes y first, hence r[1] before r[0].
        const tLatLon q = MercatorToLatLon({static_cast<int32_t>(r[1]), static_cast<int32_t>(r[0])});
        // 1e-13 radians is under a micrometre on the ground, so this tests the formula itself and
        // not just the nearest metre.
        EXPECT_NEAR(q.longitude, r[2] * kDeg, 1e-13) << r[0] << " " << r[1];
        EXPECT_NEAR(q.latitude, r[3] * kDeg, 1e-13) << r[0] << " " << r[1];
    }
}

TEST(MapCoordinates, EdgeConversions)
{
    struct tCase {
        const char* what;
        tLatLon position;
        tMercatorPoint point;
    };
    // Expected points are y first and must match exactly. Latitudes at or past a pole are held at
    // plus or minus kMercatorPoleY, where the Mercator formula itself would run off to infinity.
    const tCase cases[] = {
        {"north pole", {kPi / 2, 0}, {kMercatorPoleY, 0}},
        {"beyond the north pole", {2.0, 0}, {kMercatorPoleY, 0}},
        {"south pole", {-kPi / 2, 0}, {-kMercatorPoleY, 0}},
        {"85 degrees", {85 * kDeg, 0}, {19904907, 0}},
        {"longitude +pi rounds past the half turn", {0, kPi}, {0, 19970326}},
        {"longitude -pi", {0, -kPi}, {0, -19970326}},
        {"NaN latitude falls through to the formula", {std::nan(""), 0}, {std::numeric_limits<int32_t>::min(), 0}},
    };
    for (const tCase& c : cases) EXPECT_EQ(LatLonToMercator(c.position), c.point) << c.what;
}

TEST(MapCoordinates, RoundTripIsExactForMapPoints)
{
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other points with a different one.
    std::mt19937 rnd(7);
    std::uniform_int_distribution<int32_t> xs(-kMercatorHalfTurn, kMercatorHalfTurn);
    std::uniform_int_distribution<int32_t> ys(-100000000, 100000000);
    // Every other point is drawn from this narrower band, the rest from the wide one that reaches
    // close to the poles. At y = 100000000 the latitude is only about 3e-7 radians from the pole
    // and a metre of y moves it by about 5e-14, still some 200 steps of a double, so an exact
    // round trip remains possible.
    std::uniform_int_distribution<int32_t> near(-40000000, 40000000);
    for (int i = 0; i < 200000; ++i) {
        const tMercatorPoint p{i % 2 ? ys(rnd) : near(rnd), xs(rnd)};
        // ASSERT stops at the first mismatch instead of printing up to 200000 of them.
        ASSERT_EQ(LatLonToMercator(MercatorToLatLon(p)), p) << p.y << " " << p.x;
    }
    // The ends of the ranges and the neighbours of zero, which random draws would probably miss.
    for (int32_t y : {0, 1, -1, 19904907, -19904907, 99999999, -100000000}) {
        for (int32_t x : {0, 1, -1, kMercatorHalfTurn, -kMercatorHalfTurn}) {
            EXPECT_EQ(LatLonToMercator(MercatorToLatLon({y, x})), (tMercatorPoint{y, x}));
        }
    }
}

TEST(MapCoordinates, WrapMercatorX)
{
    const struct {
        // A full turn is 39940650 metres, so 19970326 becomes 19970326 - 39940650 = -19970324.
        // Both 19970325 and -19970325 stay as they are, although they are one turn apart and so
        // name the same meridian.
        int32_t x, wrapped;
    } cases[] = {{19970326, -19970324}, {19970325, 19970325}, {-19970325, -19970325},
                 {-19970326, 19970324}, {0, 0},                {39940650, 0}};
    for (const auto& c : cases) {
        tMercatorPoint p{5, c.x};
        // The point form changes x in place and also returns it, leaving y alone; the plain
        // integer form only returns the result.
        EXPECT_EQ(WrapMercatorX(p), c.wrapped) << c.x;
        EXPECT_EQ(p, (tMercatorPoint{5, c.wrapped}));
        EXPECT_EQ(WrapMercatorX(c.x), c.wrapped);
    }
    // +pi lands one metre short of the other edge.
    tMercatorPoint east = LatLonToMercator({0, kPi});
    EXPECT_EQ(WrapMercatorX(east), -19970324);
}

TEST(MapCoordinates, WrapAndNormaliseLongitude)
{
    // Wrapping moves the longitude by at most one turn and never touches the latitude: 4 pi + 1
    // becomes 2 pi + 1, still out of range. Normalising also folds a latitude over the pole, where
    // 100 degrees becomes 180 - 100 = 80 and the longitude moves half a turn, from 10 to -170.
    const struct {
        const char* what;
        tLatLon in;
        tLatLon wrapped;
        tLatLon normalised;
    } cases[] = {
        {"pi stays", {0, kPi}, {0, kPi}, {0, kPi}},
        {"-pi stays", {0, -kPi}, {0, -kPi}, {0, -kPi}},
        {"just east of the date line", {0.1, kPi + 0.25}, {0.1, 0.25 - kPi}, {0.1, 0.25 - kPi}},
        {"just west", {0.1, -kPi - 0.25}, {0.1, kPi - 0.25}, {0.1, kPi - 0.25}},
        {"two turns: one step wraps, normalising folds both", {0, 4 * kPi + 1}, {0, 2 * kPi + 1}, {0, 1}},
        {"past the north pole", {100 * kDeg, 10 * kDeg}, {100 * kDeg, 10 * kDeg}, {80 * kDeg, -170 * kDeg}},
        {"past the south pole", {-100 * kDeg, 10 * kDeg}, {-100 * kDeg, 10 * kDeg}, {-80 * kDeg, -170 * kDeg}},
        {"far beyond 100 radians", {0, 1000.5}, {0, 1000.5 - 2 * kPi}, {0, std::remainder(1000.5, 2 * kPi)}},
    };
    for (const auto& c : cases) {
        tLatLon w = c.in;
        WrapLongitude(w);
        EXPECT_NEAR(w.latitude, c.wrapped.latitude, 1e-12) << c.what;
        EXPECT_NEAR(w.longitude, c.wrapped.longitude, 1e-12) << c.what;
        tLatLon n = c.in;
        NormaliseLatLon(n);
        EXPECT_NEAR(n.latitude, c.normalised.latitude, 1e-12) << c.what;
        EXPECT_NEAR(n.longitude, c.normalised.longitude, 1e-12) << c.what;
    }
}

TEST(MapCoordinates, ProjectLatLonAgreesWithGeodSolve)
{
    const auto rows = ReadFixtureTable("gc_direct.csv");
    ASSERT_GT(rows.size(), 300u);
    for (const auto& r : rows) {
        tLatLon p{r[0] * kDeg, r[1] * kDeg};
        // Bearings of 180 and more are passed negative half the time: both
        // forms must give the same course.
        const double bearing = r[2] * kDeg;
        // The parity of the whole part of the distance picks the form, so a rerun makes the same
        // choice: 270 degrees goes in as -90 when that part is odd.
        ProjectLatLon(p, r[3], bearing > kPi && static_cast<int>(r[3]) % 2 ? bearing - 2 * kPi : bearing);
        EXPECT_NEAR(p.latitude, r[4] * kDeg, 1e-10) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
        // Near a pole the longitude counts only as much as its parallel is
        // long.
        EXPECT_LE(AngleGap(p.longitude, r[5] * kDeg) * std::cos(r[4] * kDeg), 1e-11)
            << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
        // AngleGap ignores whole turns, so the range of the longitude needs its own check.
        EXPECT_LE(std::fabs(p.longitude), kPi);
    }
}

TEST(MapCoordinates, ProjectLatLonEdges)
{
    // Distance 0: the longitude stays, the latitude is asin(sin latitude).
    for (double lat : {0.0, 0.3, -1.2, 1.5707}) {
        for (double bearing : {0.0, 1.0, 4.0, -1.0}) {
            tLatLon p{lat, 2.5};
            ProjectLatLon(p, 0.0, bearing);
            EXPECT_EQ(p.longitude, 2.5);
            // Compared with the same expression rather than with lat, because close to the pole,
            // as at 1.5707, asin(sin lat) need not return lat to the last bit.
            EXPECT_EQ(p.latitude, std::asin(std::sin(lat)));
        }
    }
    // On a pole only the latitude changes.
    tLatLon pole{kPi / 2, 1.0};
    // Distances are in minutes of arc, so 60 is one degree and 90 becomes 89; at the pole the
    // cosine of the latitude is practically zero, which leaves the bearing no effect.
    ProjectLatLon(pole, 60.0, 3.0);
    EXPECT_EQ(pole.longitude, 1.0);
    EXPECT_NEAR(pole.latitude, 89 * kDeg, 1e-9);
    // Crossing the date line westwards comes back into -pi..pi.
    tLatLon west{0, -kPi + 0.001};
    ProjectLatLon(west, 60.0, 270 * kDeg);
    // One degree west of -pi + 0.001 lies below -pi, and adding a turn gives pi + 0.001 - kDeg.
    EXPECT_NEAR(west.longitude, kPi + 0.001 - kDeg, 1e-9);
}

TEST(MapCoordinates, EqualityAndArithmetic)
{
    const tLatLon a{0.5, 1.0};
    EXPECT_TRUE(a.Equals({0.5, 1.0}));
    EXPECT_FALSE(a.Differs({0.5, 1.0}));
    const tLatLon n{std::nan(""), 1.0};
    // NaN compares unequal even to itself, so a position holding one counts as changed each time
    // it is compared.
    EXPECT_FALSE(n.Equals(n));
    EXPECT_TRUE(n.Differs(n));

    tMercatorPoint p{10, -20};
    p.Add({1, 2});
    EXPECT_EQ(p, (tMercatorPoint{11, -18}));
    p.Subtract({11, -18});
    EXPECT_TRUE(p.Equals({0, 0}));
}

TEST(MapCoordinates, StreamForms)
{
    tMemoryStream s;
    const tLatLon position{-0.75, 3.0};
    const tMercatorPoint point{-123456, 19970325};
    const tMercatorBox box{-1, 2, -3, 4};
    // Each writer returns the stream, so the innermost call runs first: position, then point, then
    // box.
    WriteMercatorBox(WriteMercatorPoint(WriteLatLon(s, position), point), box);
    // Two doubles make 16 bytes, the point's two 32-bit integers 8 and the box's four 16.
    ASSERT_EQ(s.WritePosition(), 40);
    // y first, little-endian.
    EXPECT_EQ(s.Data()[16], 0xC0);
    EXPECT_EQ(s.Data()[17], 0x1D);
    EXPECT_EQ(s.Data()[18], 0xFE);
    EXPECT_EQ(s.Data()[19], 0xFF);

    std::vector<uint8_t> bytes(s.Data(), s.Data() + 40);
    tMemoryStream in;
    in.SetBuffer(bytes.data(), 40);
    tLatLon p2;
    tMercatorPoint q2;
    tMercatorBox b2;
    ReadMercatorBox(ReadMercatorPoint(ReadLatLon(in, p2), q2), b2);
    EXPECT_TRUE(p2.Equals(position));
    EXPECT_EQ(q2, point);
    EXPECT_EQ(b2, box);
    // Using up exactly the last byte does not count as the end; only the read past it below does.
    EXPECT_FALSE(in.EndOfData());

    // A read past the data leaves the target as it was.
    tMercatorPoint untouched{7, 8};
    ReadMercatorPoint(in, untouched);
    EXPECT_TRUE(in.EndOfData());
    EXPECT_EQ(untouched, (tMercatorPoint{7, 8}));
}

// Collects the pixels of one line. The walker takes a plain function and a void pointer, so Add is
// static and casts the context back; the pointer passed along with it must therefore be a tPixels.
struct tPixels {
    std::vector<std::pair<int32_t, int32_t>> visited;
    static void Add(void* context, int32_t x, int32_t y)
    {
        static_cast<tPixels*>(context)->visited.emplace_back(x, y);
    }
};

TEST(MapCoordinates, BresenhamVisitsTheLine)
{
    const int32_t ends[][4] = {{0, 0, 0, 0},   {0, 0, 10, 3},  {10, 3, 0, 0}, {0, 0, -7, 12}, {5, 5, 5, -9},
                               {-3, 2, 9, 2},  {0, 0, 6, 6},   {0, 0, -6, -6}, {2, -4, -11, 1}, {1, 1, 3, 17}};
    for (const auto& e : ends) {
        tPixels px;
        const int32_t last = DrawLineBresenham(e[0], e[1], e[2], e[3], &px, &tPixels::Add);
        const int32_t dx = e[2] - e[0], dy = e[3] - e[1];
        // On a tie the table's lines end at equal x and y, so the check of the returned coordinate
        // holds whichever axis leads.
        const bool xLeads = std::abs(dx) >= std::abs(dy);
        SCOPED_TRACE(testing::Message() << e[0] << "," << e[1] << " to " << e[2] << "," << e[3]);
        // One pixel for each step of the longer axis plus the start: (0,0) to (-7,12) gives 13. It
        // must be an ASSERT, since front and back on an empty vector are undefined.
        ASSERT_EQ(px.visited.size(), static_cast<size_t>(std::max(std::abs(dx), std::abs(dy)) + 1));
        EXPECT_EQ(px.visited.front(), std::make_pair(e[0], e[1]));
        EXPECT_EQ(px.visited.back(), std::make_pair(e[2], e[3]));
        EXPECT_EQ(last, xLeads ? e[2] : e[3]);
        for (size_t i = 0; i < px.visited.size(); ++i) {
            const auto [x, y] = px.visited[i];
            // Every pixel lies within half a pixel of the true line.
            if (xLeads && dx != 0) {
                // At a tie either neighbour passes: from (0,0) to (10,3) the true y at x = 5 is
                // 1.5, so 1 and 2 are both accepted. A single-point line has dx and dy zero and
                // skips both divisions.
                EXPECT_LE(std::fabs(y - (e[1] + double(dy) * (x - e[0]) / dx)), 0.5);
            } else if (dy != 0) {
                EXPECT_LE(std::fabs(x - (e[0] + double(dx) * (y - e[1]) / dy)), 0.5);
            }
        }
    }
}

// Records x and y on the first edge, and for the second edge its coordinate on the axis that does
// not lead: y when x leads, x when y leads.
struct tSpans {
    std::vector<std::array<int32_t, 3>> calls;
    static void Add(void* context, int32_t x, int32_t y, int32_t other)
    {
        static_cast<tSpans*>(context)->calls.push_back({x, y, other});
    }
};

TEST(MapCoordinates, ThickLineEdgesStayParallel)
{
    // A second edge straight across from the first keeps the same offset.
    {
        tSpans s;
        // The fifth and sixth arguments are the second edge's own starting point, not an offset;
        // it runs parallel to the first edge and is equally long.
        WalkThickLineSpans(0, 0, 20, 7, 0, 4, &s, &tSpans::Add);
        ASSERT_EQ(s.calls.size(), 21u);
        EXPECT_EQ(s.calls.back()[0], 20);
        EXPECT_EQ(s.calls.back()[1], 7);
        for (const auto& c : s.calls) EXPECT_EQ(c[2] - c[1], 4);
    }
    {
        tSpans s;
        WalkThickLineSpans(3, 0, -2, -15, 6, 0, &s, &tSpans::Add);
        ASSERT_EQ(s.calls.size(), 16u);
        EXPECT_EQ(s.calls.back()[1], -15);
        EXPECT_EQ(s.calls.back()[0], -2);
        // Here y leads, 15 steps against 5, so the third value is the second edge's x and the gap
        // is 6 - 3 = 3.
        for (const auto& c : s.calls) EXPECT_EQ(c[2] - c[0], 3);
    }
    // A second edge starting ahead walks on to its own end.
    {
        tSpans s;
        // The second edge runs from (2,5) to (12,7), so the walk covers x from 0 to 12 in 13
        // calls, past the first edge's end at 10.
        WalkThickLineSpans(0, 0, 10, 2, 2, 5, &s, &tSpans::Add);
        ASSERT_EQ(s.calls.size(), 13u);
        EXPECT_EQ(s.calls.back()[0], 12);
        EXPECT_EQ(s.calls.back()[2], 7);
    }
    // An end behind the start would never be reached: one call, no hang.
    {
        tSpans s;
        // The second edge would end at x = -20 + 5 = -15 while the walk climbs from 0, so a loop
        // waiting to meet that x would not stop.
        WalkThickLineSpans(0, 0, 5, 1, -20, 3, &s, &tSpans::Add);
        EXPECT_EQ(s.calls.size(), 1u);
    }
}

}  // namespace
