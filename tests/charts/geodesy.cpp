// The chart engine's projection, geodesy, table trigonometry and number
// reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "charts/engine/wk_engine.h"
#include "support/tool_oracle.h"
#include "../support/oracle.h"

namespace {

// ----- projection against PROJ ------------------------------------------------

struct tLatLon {
    double lat;
    double lon;
};

// Positions all over the grid, the seam and both edges of the latitude range
// included (79.899 degrees lies just inside the northern edge).
const std::vector<tLatLon> kProjectionPoints = {
    {0.0, 0.0},       {10.0, 0.0},      {-10.0, 45.0},    {45.0, -1.25},   {50.75, -1.3},    {-33.9, 151.2},
    {60.0, 5.0},      {-60.0, -70.0},   {70.0, 179.9},    {-70.0, -179.9}, {79.899, 20.0},   {-79.899, -20.0},
    {1.0, 1.0},       {25.5, 120.125},  {-45.0, 170.0},   {35.0, -179.0},  {65.5, 100.0},    {-5.0, -5.0},
    {0.001, 180.0},   {12.3456, -98.7}, {-0.5, 0.5},      {75.0, 30.0},    {-75.0, 60.0},    {55.55, 12.5},
};

// One cs2cs run converts the whole list, and its output is then matched to the points by position.
// The engine's own result is converted back in the same pass, so each point tests both directions.
TEST(ChartProjection, DegreesToMercatorAgreesWithProj)
{
    if (!HaveTool("cs2cs")) ORACLE_MISSING() << "cs2cs (proj-bin) needed";
    std::vector<std::string> input;
    // Longitude goes first here because cs2cs reads x before y, whereas wkDegreePoint takes
    // latitude first. std::to_string keeps six decimals, more than any point in the list uses.
    for (const tLatLon& p : kProjectionPoints) input.push_back(std::to_string(p.lon) + " " + std::to_string(p.lat));
    const std::vector<std::string> out =
        RunTool("cs2cs +proj=longlat +ellps=intl +to +proj=merc +ellps=intl -f %.3f", input);
    // Results are paired with points by index alone, so a missing or extra output line has to stop
    // the test before the loop.
    ASSERT_EQ(out.size(), kProjectionPoints.size());
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(input[i]);
        double east = 0;
        double north = 0;
        // cs2cs prints a height as a third column; the format reads the first two and leaves it.
        ASSERT_EQ(std::sscanf(out[i].c_str(), "%lf %lf", &east, &north), 2);
        const wkDegreePoint d{kProjectionPoints[i].lat, kProjectionPoints[i].lon};
        wkMetrePoint m;
        ASSERT_EQ(DegreesToMercator(&d, &m), kWkSuccess);
        // The latitude correction stands in for the ellipsoid: within 25 m.
        EXPECT_NEAR(m.y, north, 25.0);
        // Truncated to whole metres.
        EXPECT_NEAR(m.x, east, 1.0);

        // And back, within a metre's worth of degrees.
        wkDegreePoint back;
        // The input is the truncated position, so up to a metre is already lost. A metre of
        // easting is about 0.000009 degrees, which the tolerance of 0.00002 covers.
        ASSERT_EQ(MercatorToDegrees(&m, &back), kWkSuccess);
        EXPECT_NEAR(back.latitude, d.latitude, 2e-5);
        EXPECT_NEAR(back.longitude, d.longitude, 2e-5);
    }
}

// ----- the edges of the grid -----------------------------------------------------

struct tToMetresCase {
    const char* name;
    double lat;
    double lon;
    wkResult result;
    int32_t x;  // easting
    int32_t y;  // northing; INT32_MIN: not checked
};

// A refused coordinate comes out as 0 while the other is still converted: latitude 80.000001 with
// longitude 10 fails, yet the easting is 10 x 111323.87 = 1113238.7, cut to 1113238. When both are
// out of range the latitude code is returned. A latitude that is not a number counts as out of
// range, so the range check must not let it through.
TEST(ChartProjection, DegreesToMercatorEdges)
{
    const tToMetresCase cases[] = {
        {"equator", 0.0, 0.0, kWkSuccess, 0, 0},
        {"79.899 is inside the grid", 79.899, 0.0, kWkSuccess, 0, 15432565},
        {"79.9 is just past its edge", 79.9, 0.0, kWkLatitudeRange, 0, 0},
        {"80 lies past the grid's edge", 80.0, 0.0, kWkLatitudeRange, 0, 0},
        {"-80 likewise", -80.0, 0.0, kWkLatitudeRange, 0, 0},
        {"just past 80", 80.000001, 10.0, kWkLatitudeRange, 1113238, 0},
        {"past -80", -85.0, 10.0, kWkLatitudeRange, 1113238, 0},
        {"longitude -180", 10.0, -180.0, kWkSuccess, -20038296, INT32_MIN},
        {"longitude 180", 10.0, 180.0, kWkSuccess, 20038296, INT32_MIN},
        {"longitude past 180", 10.0, 180.5, kWkLongitudeRange, 0, INT32_MIN},
        {"both out: latitude reported", 81.0, -181.0, kWkLatitudeRange, 0, 0},
        {"not a number", NAN, 0.0, kWkLatitudeRange, 0, 0},
    };
    for (const tToMetresCase& c : cases) {
        SCOPED_TRACE(c.name);
        const wkDegreePoint d{c.lat, c.lon};
        // Starting from -1 shows that the zeros expected in the refused rows are really written by
        // the call and not left over.
        wkMetrePoint m{-1, -1};
        EXPECT_EQ(DegreesToMercator(&d, &m), c.result);
        EXPECT_EQ(m.x, c.x);
        if (c.y != INT32_MIN) {
            EXPECT_EQ(m.y, c.y);
        }
    }
    wkMetrePoint m;
    const wkDegreePoint d{};
    EXPECT_EQ(DegreesToMercator(nullptr, &m), kWkGeodesyNull);
    EXPECT_EQ(DegreesToMercator(&d, nullptr), kWkGeodesyNull);
}

struct tToDegreesCase {
    const char* name;
    int32_t x;
    int32_t y;
    wkResult result;
    double lat;  // NAN: not checked
    double lon;
};

// The last northing accepted is 15433198 and the next metre is refused, in the south as well. The
// northing of 79.899 degrees, 15432565, lies 633 m inside that limit.
TEST(ChartProjection, MercatorToDegreesEdges)
{
    const tToDegreesCase cases[] = {
        {"origin", 0, 0, kWkSuccess, 0.0, 0.0},
        {"last northing", 0, 15433198, kWkSuccess, NAN, 0.0},
        {"first northing past it", 0, 15433199, kWkLatitudeRange, 0.0, 0.0},
        {"southern edge", 0, -15433199, kWkLatitudeRange, 0.0, 0.0},
        {"eastern edge: 180 degrees", 20038300, 0, kWkSuccess, 0.0, 180.0},
        {"past the eastern edge", 20038301, 1000, kWkLongitudeRange, NAN, 0.0},
        {"past the western edge", -20038301, 0, kWkLongitudeRange, 0.0, 0.0},
    };
    for (const tToDegreesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const wkMetrePoint m{c.x, c.y};
        // The value -99 is no valid result here, so an output the call failed to set would show
        // up.
        wkDegreePoint d{-99.0, -99.0};
        EXPECT_EQ(MercatorToDegrees(&m, &d), c.result);
        if (!std::isnan(c.lat)) {
            EXPECT_NEAR(d.latitude, c.lat, 1e-9);
        }
        if (!std::isnan(c.lon)) {
            EXPECT_NEAR(d.longitude, c.lon, 1e-5);
        }
    }
    wkDegreePoint d;
    EXPECT_EQ(MercatorToDegrees(nullptr, &d), kWkGeodesyNull);
}

// One range serves both ways: every northing the projection hands out
// converts back, and the first latitude refused is the first whose northing
// would not.
TEST(ChartProjection, EveryProjectedLatitudeConvertsBack)
{
    // Counts refusals over both hemispheres. Since the sweep moves towards the pole and tries
    // north before south, a count above 0 means that no later position may be accepted.
    int refused = 0;
    for (double lat = 79.8; lat <= 80.0; lat += 0.0001) {
        for (double sign : {1.0, -1.0}) {
            // The fixed longitude of 3 degrees is well inside its range, so a refusal can only
            // concern the latitude.
            const wkDegreePoint d{sign * lat, 3.0};
            wkMetrePoint m;
            const wkResult r = DegreesToMercator(&d, &m);
            if (r == kWkLatitudeRange) {
                ++refused;
                EXPECT_EQ(m.y, 0);
                // Places the edge: a refusal at or below 79.8999 degrees fails, so the range may
                // not shrink unnoticed.
                EXPECT_GT(lat, 79.8999) << lat;
                continue;
            }
            ASSERT_EQ(r, kWkSuccess) << lat;
            // Also checks that the range is symmetric: if north is refused at some latitude and
            // south is then accepted at the same one, the count is already 1 and this fails.
            EXPECT_EQ(refused, 0) << "accepted after a refusal at " << lat;
            wkDegreePoint back;
            ASSERT_EQ(MercatorToDegrees(&m, &back), kWkSuccess) << lat;
            EXPECT_NEAR(back.latitude, d.latitude, 2e-5) << lat;
        }
    }
    // Without a refusal the sweep would have stopped short of the edge and proved nothing about
    // it.
    EXPECT_GT(refused, 0);
}

// Degrees and minutes both carry the sign, and degrees are cut towards zero: -33.75 gives -33 and
// -45, not -34 and +15. The fraction stays in the minutes, and the seconds are 0. The position
// passes through whole metres first, so minutes are compared within 0.001, about 1.9 m on the
// equator.
TEST(ChartProjection, DegreeMinuteRecords)
{
    struct tCase {
        double lat, lon;
        double latDeg, latMin, lonDeg, lonMin;
    };
    const tCase cases[] = {
        {50.5, -1.25, 50, 30, -1, -15},
        {-33.75, 151.1, -33, -45, 151, 6},
        {0.0, 0.0, 0, 0, 0, 0},
    };
    for (const tCase& c : cases) {
        const wkDegreePoint d{c.lat, c.lon};
        wkMetrePoint m;
        ASSERT_EQ(DegreesToMercator(&d, &m), kWkSuccess);
        wkDegMinPoint dm;
        ASSERT_EQ(MercatorToDegMin(&m, &dm), kWkSuccess);
        EXPECT_EQ(dm.latDegrees, c.latDeg);
        EXPECT_NEAR(dm.latMinutes, c.latMin, 0.001);
        EXPECT_EQ(dm.lonDegrees, c.lonDeg);
        EXPECT_NEAR(dm.lonMinutes, c.lonMin, 0.001);
        EXPECT_EQ(dm.latSeconds, 0.0);
        EXPECT_EQ(dm.lonSeconds, 0.0);
        EXPECT_LT(std::fabs(dm.latMinutes), 60.0);
    }
    // This northing is past the limit of 15433198, and the record form must return the same
    // latitude code as the plain conversion.
    const wkMetrePoint bad{0, 16000000};
    wkDegMinPoint dm;
    EXPECT_EQ(MercatorToDegMin(&bad, &dm), kWkLatitudeRange);
}

// ----- midpoints and bearings --------------------------------------------------

TEST(ChartGeodesy, MidpointsTakeTheShortWayAcrossTheSeam)
{
    // Latitude is the plain mean of the two, not the great-circle midpoint. Longitude follows the
    // shorter arc: 170 and -170 average to 0, but the points are 20 degrees apart over the seam,
    // so 180 is right. With 100 and -60 the gap is 160 degrees, still under half a turn, and the
    // plain mean of 20 stands.
    struct tCase {
        const char* name;
        wkDegreePoint a, b;
        wkResult result;
        double lat, lon;
    };
    const tCase cases[] = {
        {"across the seam", {10, 170}, {20, -170}, kWkSuccess, 15, 180},
        {"across the prime meridian", {0, 10}, {0, -10}, kWkSuccess, 0, 0},
        {"one side", {-5, 30}, {5, 50}, kWkSuccess, 0, 40},
        {"west side", {0, -100}, {0, -60}, kWkSuccess, 0, -80},
        {"wide but not across", {0, 100}, {0, -60}, kWkSuccess, 0, 20},
        {"latitude out", {80.5, 0}, {0, 0}, kWkLatitudeRange, NAN, NAN},
        {"longitude out", {0, 0}, {0, 181}, kWkLongitudeRange, NAN, NAN},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        wkDegreePoint mid{};
        EXPECT_EQ(MidpointDegrees(&c.a, &c.b, &mid), c.result);
        if (std::isnan(c.lat)) continue;
        EXPECT_NEAR(mid.latitude, c.lat, 1e-9);
        // 180 and -180 are the same meridian.
        EXPECT_NEAR(std::fabs(NormaliseAngle180(mid.longitude - c.lon)), 0.0, 1e-9);
    }
    // The metre form goes through degrees and back.
    wkMetrePoint a;
    wkMetrePoint b;
    const wkDegreePoint da{10, 170};
    const wkDegreePoint db{10, -170};
    ASSERT_EQ(DegreesToMercator(&da, &a), kWkSuccess);
    ASSERT_EQ(DegreesToMercator(&db, &b), kWkSuccess);
    wkMetrePoint mid;
    ASSERT_EQ(MidpointMercator(&a, &b, &mid), kWkSuccess);
    // Either sign is accepted because both name the seam. The figure is 180 x 111323.87 cut to
    // whole metres.
    EXPECT_EQ(std::abs(mid.x), 20038296);  // 180 degrees
    EXPECT_NEAR(mid.y, a.y, 1);
    // One endpoint beyond the northing limit is enough to fail the call, with the code of the
    // degree conversion.
    const wkMetrePoint off{0, 20000000};
    EXPECT_EQ(MidpointMercator(&off, &a, &mid), kWkLatitudeRange);
    EXPECT_EQ(MidpointMercator(nullptr, &a, &mid), kWkGeodesyNull);
}

// Bearings run clockwise from north, on the Mercator plane. Eastings wrap at the seam: from
// 20000000 to -20000000 the plain difference points west, but the short way is about 77 km east,
// hence 90. In the failing rows the bearing is set to 0, replacing the -1 it started with.
TEST(ChartGeodesy, BearingsByTable)
{
    struct tCase {
        const char* name;
        wkMetrePoint from, to;
        wkResult result;
        double degrees;
    };
    const tCase cases[] = {
        {"north", {0, 0}, {0, 1000}, kWkSuccess, 0},
        {"east", {0, 0}, {1000, 0}, kWkSuccess, 90},
        {"south", {0, 0}, {0, -1000}, kWkSuccess, 180},
        {"west", {0, 0}, {-1000, 0}, kWkSuccess, 270},
        {"north-east", {100, 100}, {1100, 1100}, kWkSuccess, 45},
        {"north-west", {0, 0}, {-1000, 1000}, kWkSuccess, 315},
        {"south-west", {0, 0}, {-1000, -1000}, kWkSuccess, 225},
        {"east across the seam", {20000000, 5}, {-20000000, 5}, kWkSuccess, 90},
        {"west across the seam", {-20000000, 5}, {20000000, 5}, kWkSuccess, 270},
        {"equal points", {7, 7}, {7, 7}, kWkSamePoints, 0},
        {"northing out", {0, 15433201}, {0, 0}, kWkBearingRange, 0},
        {"easting out", {0, 0}, {20038301, 0}, kWkBearingRange, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        double bearing = -1;
        EXPECT_EQ(MercatorBearing(&c.from, &c.to, &bearing), c.result);
        EXPECT_NEAR(bearing, c.degrees, 1e-6);  // the engine's half turn has 10 digits
    }
    // Against atan2 over a spread of directions.
    for (int i = 0; i < 72; ++i) {
        // The offset of 0.3 keeps the directions off the axes and diagonals, which the rows above
        // cover.
        const double a = i * 5.0 + 0.3;
        const wkMetrePoint to{static_cast<int32_t>(std::lround(1e6 * std::sin(a / kWkDegreesPerRadian))),
                              static_cast<int32_t>(std::lround(1e6 * std::cos(a / kWkDegreesPerRadian)))};
        const wkMetrePoint from{0, 0};
        double bearing = 0;
        ASSERT_EQ(MercatorBearing(&from, &to, &bearing), kWkSuccess);
        // The expected angle comes from the rounded target, not from a: rounding by half a metre
        // at 1000 km turns the direction by up to about 0.00003 degrees, more than the tolerance.
        // Swapping the arguments of atan2 measures from north, and adding 360 before fmod lifts
        // negative angles, so -89.7 becomes 270.3.
        const double expected = std::fmod(std::atan2(to.x, to.y) * kWkDegreesPerRadian + 360.0, 360.0);
        EXPECT_NEAR(bearing, expected, 1e-6) << a;
    }
}

// ----- table trigonometry ---------------------------------------------------

// Installs a table of zeros, as the maps' workspace leaves it, for one test.
class ChartSineTable : public ::testing::Test {
protected:
    void SetUp() override { InstallSineTable(mTable); }
    // The engine works on the vector's own memory, so it must be withdrawn before the fixture is
    // destroyed. ComputesWithoutATable also relies on no table being left installed.
    void TearDown() override { InstallSineTable({}); }
    std::vector<double> mTable = std::vector<double>(kWkSineCount, 0.0);
};

// Handing over a table of zeros does not make it ready; that takes the build. Entry i holds the
// sine of i x 0.0001, and 15708 lies just past a quarter turn.
TEST_F(ChartSineTable, BuildFillsTheHandedOverTableOnce)
{
    EXPECT_FALSE(SineTableReady());
    BuildSineTable();
    ASSERT_TRUE(SineTableReady());
    for (int i : {0, 1, 5000, 7854, 15708}) EXPECT_DOUBLE_EQ(mTable[i], std::sin(i * 0.0001)) << i;
    // The functions read the table itself, and a second build leaves it be.
    mTable[10000] = 0.5;
    BuildSineTable();
    EXPECT_EQ(mTable[10000], 0.5);
    // An angle of 1.0 falls on entry 10000, so the altered value coming back proves the table is
    // read.
    EXPECT_EQ(TableSin(1.0), 0.5);
}

TEST_F(ChartSineTable, SinesAndCosinesFollowTheLibrary)
{
    BuildSineTable();
    // The range covers more than three turns each way, so angles far outside the table's quarter
    // turn and negative ones are tested. The tolerance is slightly more than one table step of
    // 0.0001, as the sine changes by no more than its angle.
    for (double x = -20.0; x <= 20.0; x += 0.0137) {
        EXPECT_NEAR(TableSin(x), std::sin(x), 1.2e-4) << x;
        EXPECT_NEAR(TableCos(x), std::cos(x), 1.2e-4) << x;
    }
    EXPECT_EQ(TableSin(0.0), 0.0);
    EXPECT_EQ(TableSin(NAN), 0.0);
}

TEST_F(ChartSineTable, ArcSinesAndAngles)
{
    BuildSineTable();
    // Small values come back unchanged: the true arc sine of 0.002 is about 0.0020000013, which
    // this exact comparison would reject.
    EXPECT_EQ(TableArcSin(0.002), 0.002);
    EXPECT_EQ(TableArcSin(-0.002), -0.002);
    EXPECT_DOUBLE_EQ(TableArcSin(1.0), 1.5707963268);
    EXPECT_DOUBLE_EQ(TableArcSin(-1.0), -1.5707963268);
    for (double v = -0.999; v <= 0.999; v += 0.00731) {
        // The bisection stops within 0.00005 of the sine: the angle error
        // grows as the slope of the sine flattens.
        const double slack = 0.00006 / std::sqrt(1.0 - v * v) + 1e-4;
        // The slack is about 0.00016 near 0 and 0.0014 at 0.999.
        EXPECT_NEAR(TableArcSin(v), std::asin(v), slack) << v;
    }
    // Steps of 7 from -179 end at 178 and pass through all four quadrants without landing on an
    // axis. The third argument is the length of the vector (x, y), here 3.
    for (int deg = -179; deg <= 180; deg += 7) {
        const double a = deg / kWkDegreesPerRadian;
        const double y = 3.0 * std::sin(a);
        const double x = 3.0 * std::cos(a);
        EXPECT_NEAR(TableAngle(y, x, 3.0), std::atan2(y, x), 2e-3) << deg;
    }
    // A vector length of 0 yields the angle 0.
    EXPECT_EQ(TableAngle(1.0, 1.0, 0.0), 0.0);
}

// Uses no fixture, so no table is installed, and the functions must still give usable values.
TEST(ChartTableTrig, ComputesWithoutATable)
{
    ASSERT_FALSE(SineTableReady());
    EXPECT_NEAR(TableSin(0.5), std::sin(0.5), 1e-4);
    EXPECT_NEAR(TableArcSin(0.5), std::asin(0.5), 1e-4);
}

// ----- decimal numbers ------------------------------------------------------

TEST(ChartNumbers, ParseNumberByTable)
{
    // A bare point on either side of the digits is accepted. An exponent mark without digits
    // spoils the whole number: "1.5E" gives 0, not 1.5. A result of 0 therefore does not tell a
    // bad text from a real zero.
    struct tCase {
        const char* text;
        double value;
    };
    const tCase cases[] = {
        {"12.5", 12.5},     {"1.5E2", 150},      {"1.5E-02", 0.015}, {"-3", -3},   {"+7", 7},
        {"0.125", 0.125},   {"2E+03", 2000},     {"2e3", 2000},      {"-2.5e1", -25}, {"1E10", 1e10},
        {"1.25E-12", 1.25e-12}, {"7.", 7},      {".5", 0.5},        {"", 0},      {"1.5E", 0},
        {"1.5Ex", 0},       {"3E-x", 0},         {"42", 42},
    };
    for (const tCase& c : cases) EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.value) << c.text;
    EXPECT_EQ(ParseNumber(nullptr), 0.0);
    EXPECT_EQ(SignOf(-0.1), -1.0);
    // Zero counts as positive, so a product with the sign does not vanish.
    EXPECT_EQ(SignOf(0.0), 1.0);
    EXPECT_EQ(SignOf(5.0), 1.0);
}

}  // namespace
