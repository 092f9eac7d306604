// Angle normalisation, easting wrap, rhumb distances, the minute of
// longitude and the depth units of the chart engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "charts/engine/wk_engine.h"
#include "support/tool_oracle.h"
#include "../support/oracle.h"

namespace {

// NormaliseAngle360 must land in [0, 360), while NormaliseAngle180 keeps both ends of its range:
// -180 stays -180 and 180 stays 180, though they are one direction.
TEST(ChartAngles, NormalisationByTable)
{
    struct tCase {
        double in, to360, to180;
    };
    // -725 plus three turns is 355, and plus two turns is -5. The -1e-15 row guards the rounding
    // at the top: adding 360 to it in double gives exactly 360.0, which is out of range, so the
    // answer has to be 0.
    const tCase cases[] = {
        {-30, 330, -30}, {720, 0, 0},     {190, 190, -170}, {-180, 180, -180}, {180, 180, 180},
        {359.5, 359.5, -0.5}, {-725, 355, -5}, {0, 0, 0},   {540, 180, 180},   {-1e-15, 0, -1e-15},
    };
    for (const tCase& c : cases) {
        const double a = NormaliseAngle360(c.in);
        EXPECT_NEAR(a, c.to360, 1e-12) << c.in;
        EXPECT_GE(a, 0.0) << c.in;
        EXPECT_LT(a, 360.0) << c.in;
        EXPECT_NEAR(NormaliseAngle180(c.in), c.to180, 1e-12) << c.in;
    }
}

TEST(ChartAngles, EastingWrapByTable)
{
    struct tCase {
        int64_t in, out;
    };
    // The world is 40076600 units round. Zero stays 0, but a whole turn west, -40076600, comes out
    // as 40076600. For INT32_MIN, 2147483648 leaves 23423848 after 53 turns, so the result is
    // 40076600 - 23423848 = 16652752.
    const tCase cases[] = {
        {40076600 + 1, 1}, {-1, 40076599}, {-40076600, 40076600}, {0, 0},
        {20038300, 20038300}, {-20038300, 20038300}, {INT32_MIN, 40076600 - (2147483648LL % 40076600)},
    };
    for (const tCase& c : cases) EXPECT_EQ(WrapEasting(c.in), c.out) << c.in;
}

// ----- rhumb distances --------------------------------------------------------

TEST(ChartRhumb, DistanceEdgesByTable)
{
    struct tCase {
        const char* name;
        wkDegreePoint from, to;
        double course;
        wkResult result;
        double distance;
    };
    // The course is an input and is checked, not reduced: -360 is accepted, while 361 and 450 are
    // refused, although 450 points the same way as 90. From -179.5 to 179.5 on course 270 is one
    // degree, not 359, hence 60 miles.
    const tCase cases[] = {
        {"a degree north", {10, 0}, {11, 0}, 0, kWkSuccess, 60},
        {"a degree east on the equator", {0, 0}, {0, 1}, 90, kWkSuccess, 60},
        {"west across the seam", {0, -179.5}, {0, 179.5}, 270, kWkSuccess, 60},
        {"south", {11, 5}, {10, 5}, 180, kWkSuccess, 60},
        {"latitude out", {80.5, 0}, {0, 0}, 0, kWkLatitudeRange, 0},
        {"longitude out", {0, 0}, {0, -180.1}, 0, kWkLongitudeRange, 0},
        {"course out", {0, 0}, {1, 0}, 361, kWkCourseRange, 0},
        {"course -360 is fine", {0, 0}, {1, 0}, -360, kWkSuccess, 60},
        {"course -90 is west", {0, 1}, {0, 0}, -90, kWkSuccess, 60},
        {"course -270 is east", {0, 0}, {0, 1}, -270, kWkSuccess, 60},
        {"course 450 is out", {0, 0}, {0, 1}, 450, kWkCourseRange, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 shows that a refused call also writes its 0.
        double d = -1;
        EXPECT_EQ(RhumbDistance(&c.from, &c.to, c.course, &d), c.result);
        EXPECT_NEAR(d, c.distance, 1e-9);
    }
    // A null point still clears the distance, here from 5 to 0; a null distance gives the same
    // result code.
    double d = 5;
    const wkDegreePoint p{};
    EXPECT_EQ(RhumbDistance(nullptr, &p, 0, &d), kWkGeodesyNull);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(RhumbDistance(&p, &p, 0, nullptr), kWkGeodesyNull);
}

// The engine reckons a minute of arc as a sea mile: the sphere of that
// radius is its fair measure.
TEST(ChartRhumb, DistanceAgreesWithRhumbSolve)
{
    if (!HaveTool("RhumbSolve")) ORACLE_MISSING() << "RhumbSolve (geographiclib-tools) needed";
    // Latitude and longitude of the start, then of the end. Some legs cross the equator or,
    // eastward and westward, the 180 degree seam.
    const std::vector<std::array<double, 4>> legs = {
        {10, 0, 11, 0},        {50.7, -1.3, 50.2, -0.9},  {-33.9, 151.2, -34.5, 151.9}, {60, 5, 60.4, 8},
        {0, 0, 0.05, 2},       {45, 10, 45.1, 12},        {-20, -40, -22, -38},         {70, 170, 71, -175},
        {5, 179, 6, -179},     {30, -60, 31, -60.2},      {-60, 20, -59.8, 25},         {79, 0, 78, 10},
        {0.5, 100, -0.5, 101}, {35, 139.5, 34.9, 140.5},  {12, -70, 12.02, -68},        {-45, -170, -44, 178},
    };
    std::vector<std::string> input;
    for (const auto& l : legs) {
        char line[128];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f", l[0], l[1], l[2], l[3]);
        input.emplace_back(line);
    }
    // Inverse mode on a sphere without flattening: 6366707.0195 m times pi / 10800 makes one
    // minute of arc 1852 m, the same mile the result is divided by below.
    const std::vector<std::string> out = RunTool("RhumbSolve -i -e 6366707.0195 0 -p 6", input);
    ASSERT_EQ(out.size(), legs.size());
    for (size_t i = 0; i < legs.size(); ++i) {
        SCOPED_TRACE(input[i]);
        double azimuth = 0;
        double metres = 0;
        ASSERT_GE(std::sscanf(out[i].c_str(), "%lf %lf", &azimuth, &metres), 2);
        const wkDegreePoint from{legs[i][0], legs[i][1]};
        const wkDegreePoint to{legs[i][2], legs[i][3]};
        double nm = 0;
        // RhumbDistance needs the course handed to it, so the tool's azimuth goes in with the same
        // end points and only the lengths are compared.
        ASSERT_EQ(RhumbDistance(&from, &to, azimuth, &nm), kWkSuccess);
        const double expected = metres / 1852.0;
        EXPECT_NEAR(nm, expected, expected * 0.005);
    }
}

// ----- minute of longitude --------------------------------------------------

TEST(ChartMinuteLength, TellingRowsAndEdges)
{
    struct tCase {
        double lat;
        wkResult result;
        double length;
    };
    // Latitude is rounded to a whole degree and its sign dropped: 44.6 gives the row of 45, 59.5
    // that of 60, -0.4 that of 0. The range is tested before the rounding, so 80.4 is refused
    // though it would round to 80.
    const tCase cases[] = {
        {0, kWkSuccess, 1.0015},   {1, kWkSuccess, 1.0013},     {10, kWkSuccess, 0.9857}, {45, kWkSuccess, 0.7051},
        {60, kWkSuccess, 0.4972},  {80, kWkSuccess, 0.1707},    {44.6, kWkSuccess, 0.7051}, {-80, kWkSuccess, 0.1707},
        {-0.4, kWkSuccess, 1.0015}, {59.5, kWkSuccess, 0.4972}, {80.4, kWkLatitudeRange, 0}, {-91, kWkLatitudeRange, 0},
    };
    for (const tCase& c : cases) {
        double length = -1;
        EXPECT_EQ(LongitudeMinuteLength(c.lat, &length), c.result) << c.lat;
        EXPECT_DOUBLE_EQ(length, c.length) << c.lat;
    }
    EXPECT_EQ(LongitudeMinuteLength(0, nullptr), kWkGeodesyNull);
}

// Between the telling rows the table is a smooth curve: falling, bending
// one way, with no kink where a row was pinned.
TEST(ChartMinuteLength, TableIsASmoothCurve)
{
    std::vector<double> t;
    for (int lat = 0; lat <= 80; ++lat) {
        double v = 0;
        ASSERT_EQ(LongitudeMinuteLength(lat, &v), kWkSuccess);
        t.push_back(v);
    }
    for (int i = 1; i <= 80; ++i) EXPECT_LT(t[i], t[i - 1]) << i;
    for (int i = 1; i < 80; ++i) {
        // Second difference: near the equator a cosine bends by about -(pi/180)^2 = -3.0e-4 per
        // one-degree step, and the lower bound allows about twice that.
        const double bend = t[i + 1] - 2 * t[i] + t[i - 1];
        EXPECT_LE(bend, 1e-4 + 1e-9) << i;   // rounding to 4 places only
        EXPECT_GE(bend, -6e-4) << i;
    }
    // Close to a cosine law all the way.
    for (int i = 0; i <= 80; ++i) EXPECT_NEAR(t[i] / std::cos(i / kWkDegreesPerRadian), 1.0, 0.02) << i;
}

TEST(ChartUnits, FeetAndFathoms)
{
    EXPECT_DOUBLE_EQ(MetresFeet(1.0, 0), 3.280839895);
    EXPECT_DOUBLE_EQ(MetresFeet(3.280839895, 1), 1.0);
    EXPECT_DOUBLE_EQ(MetresFathoms(1.0, 0), 0.54701999);
    EXPECT_DOUBLE_EQ(MetresFathoms(0.54701999, 7), 1.0);
    // Flag 0 converts from metres, 1 and 7 back to them. The two round trips start from opposite
    // ends.
    for (double v : {0.0, 1.5, -12.25, 1000.0}) {
        EXPECT_NEAR(MetresFeet(MetresFeet(v, 0), 1), v, 1e-12);
        EXPECT_NEAR(MetresFathoms(MetresFathoms(v, 1), 0), v, 1e-12);
    }
}

}  // namespace
