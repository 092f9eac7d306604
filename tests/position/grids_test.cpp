// Grids and projections against PROJ (tmerc +approx, somerc, nzmg) and UTM
// and MGRS against GeoConvert: fixtures/grids.txt and fixtures/utm.txt, made
// by fixtures/make_geodesy_fixtures.py. The Finnish similarity transform has
// no package oracle; its rows are worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "position/geodesy/grids.h"
#include "position/geodesy/projections.h"
#include "position/support/geodesy_fixtures.h"

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

tPositionFormatContext OnDatum(int32_t datum)
{
    tPositionFormatContext context;
    context.datum = datum;
    return context;
}

TEST(GeodesyGrids, ProjectionsMatchProj)
{
    const std::vector<tGridOracleRow> rows = GridOracleRows();
    ASSERT_GT(rows.size(), 30u);
    for (const tGridOracleRow& r : rows) {
        const int32_t row = r.row;
        const int32_t datum = r.datum;
        const double e = r.easting;
        const double n = r.northing;
        const std::string& line = r.line;
        const tGridDefinition& g = kGridDefinitions[row];
        ASSERT_EQ(g.datum, datum);
        const tPositionFormatContext context = OnDatum(datum);
        const tLatLon position{r.lat * kDegree, r.lon * kDegree};
        const tProjectedPoint p = g.forward(context, tLatLon{g.originLatitude, g.centralMeridian}, position);
        EXPECT_NEAR(p.x * g.scale + g.falseEasting, e, 1e-3) << line;
        EXPECT_NEAR(p.y * g.scale + g.falseNorthing, n, 1e-3) << line;

        int32_t easting = 0, northing = 0;
        EXPECT_TRUE(GridForward(context, row, position, easting, northing)) << line;
        EXPECT_EQ(easting, static_cast<int32_t>(std::lround(e))) << line;
        EXPECT_EQ(northing, static_cast<int32_t>(std::lround(n))) << line;

        // Back from the whole metres: within the metre's rounding.
        tLatLon back;
        ASSERT_TRUE(GridInverse(context, row, back, easting, northing)) << line;
        EXPECT_NEAR(back.latitude, position.latitude, 1.2e-7) << line;
        EXPECT_NEAR(back.longitude * std::cos(position.latitude), position.longitude * std::cos(position.latitude),
                    1.2e-7)
            << line;
        // And exactly back from the doubles.
        const tLatLon exact = g.inverse(context, tLatLon{g.originLatitude, g.centralMeridian}, p.x, p.y);
        EXPECT_NEAR(exact.latitude, position.latitude, 1e-8) << line;
        EXPECT_NEAR(exact.longitude, position.longitude, 1e-8) << line;
    }
}

TEST(GeodesyGrids, FinnishSimilarityTransformRows)
{
    // Worked by hand from the Transverse Mercator values (x, y) of each
    // position: E = 3500000 + x, N = y; E' = N 4.4173e-6 + E 1.0000021251 +
    // 132.49; N' = N 1.0000021251 - E' 4.4173e-6 + 132.858.
    const tPositionFormatContext context = OnDatum(0);
    const tGridDefinition& g = kGridDefinitions[kGridFinnish];
    for (const tLatLon position : {tLatLon{60.17 * kDegree, 24.94 * kDegree}, tLatLon{65.0 * kDegree, 27.0 * kDegree},
                                   tLatLon{69.0 * kDegree, 28.5 * kDegree}}) {
        const tProjectedPoint p = TransverseMercatorForward(context, tLatLon{0.0, g.centralMeridian}, position);
        const double e = 3500000.0 + p.x;
        const double n = p.y;
        const double e2 = n * 4.4173e-6 + e * 1.0000021251 + 132.49;
        const double n2 = n * 1.0000021251 - e2 * 4.4173e-6 + 132.858;
        int32_t easting = 0, northing = 0;
        ASSERT_TRUE(GridForward(context, kGridFinnish, position, easting, northing));
        EXPECT_EQ(easting, static_cast<int32_t>(std::lround(e2)));
        EXPECT_EQ(northing, static_cast<int32_t>(std::lround(n2)));
        tLatLon back;
        ASSERT_TRUE(GridInverse(context, kGridFinnish, back, easting, northing));
        EXPECT_NEAR(back.latitude, position.latitude, 2e-7);
        EXPECT_NEAR(back.longitude, position.longitude, 4e-7);
    }
    // A hand-computed figure: on the central meridian at the equator x = y =
    // 0, so E' = 3500000 x 1.0000021251 + 132.49 = 3500139.92785 and N' =
    // 132.858 - E' x 4.4173e-6 = 117.3968...
    int32_t easting = 0, northing = 0;
    EXPECT_FALSE(GridForward(context, kGridFinnish, tLatLon{0.0, 27.0 * kDegree}, easting, northing));
    EXPECT_EQ(easting, 3500140);
    EXPECT_EQ(northing, 117);
    // West of the grid: coordinates are still written, the answer is false.
    EXPECT_FALSE(GridForward(context, kGridFinnish, tLatLon{60.0 * kDegree, -20.0 * kDegree}, easting, northing));
    EXPECT_LT(easting, 2000000);
}

TEST(GeodesyGrids, EdgeCases)
{
    int32_t row = -1;
    EXPECT_FALSE(GridIndexFromFormat(7, row));
    EXPECT_EQ(row, 0);
    EXPECT_FALSE(GridIndexFromFormat(17, row));
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(GridIndexFromFormat(16, row));
    EXPECT_EQ(row, 8);
    EXPECT_TRUE(GridIndexFromFormat(8, row));
    EXPECT_EQ(row, 0);

    // New Zealand grid north of 10 S: unusable values, outside the bounds.
    const tPositionFormatContext nz = OnDatum(68);
    const tGridDefinition& g = kGridDefinitions[4];
    const tProjectedPoint p = NzmgForward(nz, tLatLon{g.originLatitude, g.centralMeridian}, tLatLon{-0.1, 3.0});
    EXPECT_EQ(p.x, -2147483648.0);
    EXPECT_EQ(p.y, -2147483648.0);
    int32_t easting = 0, northing = 0;
    EXPECT_FALSE(GridForward(nz, 4, tLatLon{-0.1, 3.0}, easting, northing));

    // One metre past a row's maximum: refused, the position untouched.
    tLatLon untouched{0.25, 0.5};
    EXPECT_FALSE(GridInverse(OnDatum(132), 0, untouched, 700001, 500000));
    EXPECT_FALSE(GridInverse(OnDatum(132), 0, untouched, 300000, 1200001));
    EXPECT_EQ(untouched.latitude, 0.25);
    EXPECT_EQ(untouched.longitude, 0.5);
    EXPECT_TRUE(GridInverse(OnDatum(132), 0, untouched, 700000, 500000));

    // German zones: 1.4999 E stays in zone 0, 1.5 E starts zone 1, every
    // western longitude lands in zone 0.
    const tPositionFormatContext de = OnDatum(142);
    EXPECT_TRUE(GridForward(de, 3, tLatLon{50.0 * kDegree, 1.4999 * kDegree}, easting, northing));
    EXPECT_LT(easting, 1000000);
    EXPECT_GT(easting, 500000);
    EXPECT_TRUE(GridForward(de, 3, tLatLon{50.0 * kDegree, 1.5 * kDegree}, easting, northing));
    EXPECT_GT(easting, 1000000);
    EXPECT_LT(easting, 1500000);
    EXPECT_TRUE(GridForward(de, 3, tLatLon{50.0 * kDegree, -1.0 * kDegree}, easting, northing));
    EXPECT_LT(easting, 500000);
    tLatLon back;
    ASSERT_TRUE(GridInverse(de, 3, back, 3500000, 5540000));
    EXPECT_NEAR(back.longitude, 9.0 * kDegree, 1e-12);
}

TEST(GeodesyGrids, UtmAndMgrsMatchGeoConvert)
{
    const std::vector<tUtmOracleRow> rows = UtmOracleRows();
    ASSERT_GT(rows.size(), 20u);
    const tPositionFormatContext context = OnDatum(0);
    for (const tUtmOracleRow& r : rows) {
        const std::string& line = r.line;
        const std::string& mgrs = r.mgrs;
        const tLatLon position{r.lat * kDegree, r.lon * kDegree};
        tUtmPosition utm;
        ASSERT_TRUE(UtmForward(context, position, utm)) << line;
        EXPECT_EQ(utm.zone, r.zone) << line;
        EXPECT_EQ(utm.hemisphere, r.hemisphere) << line;
        EXPECT_LE(std::fabs(utm.easting - r.easting), 0.5 + 1e-3) << line;
        EXPECT_LE(std::fabs(utm.northing - r.northing), 0.5 + 1e-3) << line;

        // GeoConvert's letters are the standard lettering of format 4.
        std::string letters{MgrsBandLetter(position.latitude), MgrsColumnLetter(utm), MgrsRowLetter(utm, kFormatMgrs)};
        EXPECT_EQ(letters, mgrs.substr(2, 3)) << line;
        // Format 5 shifts every row letter ten places of the 20 in use.
        const std::string alphabet = kMgrsLetters;
        const int32_t standardRow = static_cast<int32_t>(alphabet.find(mgrs[4]));
        EXPECT_EQ(MgrsRowLetter(utm, kFormatMgrsPlus10), alphabet[(standardRow + 10) % 20]) << line;

        tLatLon back;
        UtmInverse(context, back, utm.easting, utm.northing, utm.zone, utm.hemisphere);
        EXPECT_NEAR(back.latitude, position.latitude, 1e-6) << line;
        EXPECT_NEAR(back.longitude, position.longitude, 1e-6 / std::cos(position.latitude)) << line;
    }
}

TEST(GeodesyGrids, UtmZoneRules)
{
    const tPositionFormatContext context = OnDatum(0);
    struct tCase {
        double lat, lon;
        bool converts;
        int32_t zone;
    };
    const tCase cases[] = {
        {60.0, 5.0, true, 32},
        {78.0, 10.0, true, 33},
        {84.0, 20.0, true, 34},
        {83.9, 20.0, true, 33},
        {84.0001, 20.0, false, 0},
        {-80.0, 0.0, true, 31},
        {-80.0001, 0.0, false, 0},
        {60.0, 2.9, true, 31},
        {60.0, 11.9, true, 32},
        {75.0, 35.0, true, 37},
        {-45.0, -180.0, true, 1},
        // +180 degrees is -180: zone 1 rather than a zone 61 no text can hold.
        {-45.0, 180.0, true, 1},
        {10.0, 179.999, true, 60},
    };
    for (const tCase& c : cases) {
        tUtmPosition utm;
        EXPECT_EQ(UtmForward(context, tLatLon{c.lat * kDegree, c.lon * kDegree}, utm), c.converts)
            << c.lat << " " << c.lon;
        if (c.converts) {
            EXPECT_EQ(utm.zone, c.zone) << c.lat << " " << c.lon;
        }
    }
    EXPECT_EQ(MgrsBandLetter(-80.0 * kDegree), 'C');
    EXPECT_EQ(MgrsBandLetter(71.9 * kDegree), 'W');
    EXPECT_EQ(MgrsBandLetter(72.0 * kDegree), 'X');
    EXPECT_EQ(MgrsBandLetter(84.0 * kDegree), 'X');
    EXPECT_EQ(MgrsBandLetter(0.0), 'N');
    EXPECT_EQ(MgrsBandLetter(-0.1 * kDegree), 'M');
}

TEST(GeodesyGrids, SquareLetters)
{
    // British: 500 km letter S at the false origin's square, then the 100 km
    // square; Irish: one 100 km letter.
    char letters[2];
    BritishGridLetters(530000, 180000, letters);
    EXPECT_EQ(std::string(letters, 2), "TQ");
    BritishGridLetters(326000, 673000, letters);
    EXPECT_EQ(std::string(letters, 2), "NT");
    BritishGridLetters(0, 0, letters);
    EXPECT_EQ(std::string(letters, 2), "SV");
    EXPECT_EQ(IrishGridLetter(315000, 234000), 'O');
    EXPECT_EQ(IrishGridLetter(0, 0), 'V');
    EXPECT_EQ(IrishGridLetter(499999, 499999), 'E');
}

TEST(GeodesyGrids, ComplexPolynomialAndDerivative)
{
    const std::complex<double> c[3] = {{1.0, 0.0}, {0.0, 2.0}, {-1.0, 1.0}};
    const std::complex<double> z(0.5, -0.25);
    const std::complex<double> expected = c[0] * z + c[1] * z * z + c[2] * z * z * z;
    const std::complex<double> slope = c[0] + 2.0 * c[1] * z + 3.0 * c[2] * z * z;
    EXPECT_LT(std::abs(ComplexPolynomial(z, c, 3) - expected), 1e-15);
    std::complex<double> derivative;
    EXPECT_LT(std::abs(ComplexPolynomialWithDerivative(z, c, 3, derivative) - expected), 1e-15);
    EXPECT_LT(std::abs(derivative - slope), 1e-15);
}

}  // namespace
