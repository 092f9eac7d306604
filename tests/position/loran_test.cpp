// Loran-C time differences: travel times against GeodSolve's geodesics with
// the sea-path phase correction worked in Python, TDs of whole chains
// (fixtures/geodesics.txt and fixtures/loran.txt, made by
// fixtures/make_geodesy_fixtures.py), the inverse and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "position/geodesy/datums.h"
#include "position/geodesy/loran.h"
#include "position/support/geodesy_fixtures.h"

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

double PhaseCorrected(double metres)
{
    double t = metres * 0.0033367683986232906;
    if (t > 537.0) {
        t = 129.04398 / t + t * 1.00064576438 - 0.40758;
    } else if (t > 11.0) {
        t = t * 1.00032774624 + 2.7412979 / t - 0.011402;
    }
    return t;
}

tPositionFormatContext Chain(int16_t gri, char s1, char s2, int32_t datum = 0)
{
    tPositionFormatContext context;
    context.loranGri = gri;
    context.loranSecondary1 = static_cast<uint8_t>(s1);
    context.loranSecondary2 = static_cast<uint8_t>(s2);
    context.datum = datum;
    return context;
}

// Angle between two azimuths, -pi..pi.
double AzimuthDifference(double a, double b)
{
    double d = std::fmod(a - b, 2.0 * 3.141592653589793);
    if (d > 3.141592653589793) d -= 2.0 * 3.141592653589793;
    if (d < -3.141592653589793) d += 2.0 * 3.141592653589793;
    return d;
}

TEST(GeodesyLoran, TravelTimeMatchesGeodSolve)
{
    const auto rows = GeodesyFixtureRows("geodesics.txt");
    ASSERT_GT(rows.size(), 20u);
    for (const std::string& line : rows) {
        std::istringstream fields(line);
        int32_t datum = 0;
        double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0, s = 0, azimuth = 0;
        fields >> datum >> lat1 >> lon1 >> lat2 >> lon2 >> s >> azimuth;
        tPositionFormatContext context = Chain(9960, 'W', 'X', datum);
        double az = 0.0;
        const double t = LoranTravelTime(context, tLatLon{lat1 * kDegree, lon1 * kDegree},
                                         tLatLon{lat2 * kDegree, lon2 * kDegree}, az);
        // Second order in the flattening: within 1 m per 1000 km (and a
        // millimetre on short lines).
        const double tolerance = (s / 1e6 + 1e-3) * 0.0033367683986232906;
        EXPECT_NEAR(t, PhaseCorrected(s), tolerance) << line;
        EXPECT_GE(az, 0.0);
        EXPECT_LT(az, 2.0 * 3.141592653589793);
        EXPECT_NEAR(AzimuthDifference(az, azimuth * kDegree), 0.0, 1e-7) << line;
    }
}

TEST(GeodesyLoran, TdsMatchTheOracleAndSolveBack)
{
    const std::vector<tLoranOracleRow> rows = LoranOracleRows();
    ASSERT_GT(rows.size(), 10u);
    for (const tLoranOracleRow& r : rows) {
        const std::string& line = r.line;
        const tPositionFormatContext context =
            Chain(static_cast<int16_t>(r.gri), r.secondaries[0], r.secondaries[1], r.datum);
        tLatLon position{r.lat * kDegree, r.lon * kDegree};
        DatumFromWgs84(r.datum, position);
        double a = 0.0, b = 0.0;
        ASSERT_TRUE(LoranTdFromPosition(context, position, a, b)) << line;
        EXPECT_NEAR(a, r.td1, 0.02) << line;
        EXPECT_NEAR(b, r.td2, 0.02) << line;

        tLatLon solved;
        ASSERT_TRUE(LoranPositionFromTds(context, solved, a, b)) << line;
        // Within a few metres.
        EXPECT_NEAR(solved.latitude, position.latitude, 5.0 / 6.4e6) << line;
        EXPECT_NEAR(solved.longitude, position.longitude, 5.0 / (6.4e6 * std::cos(position.latitude))) << line;
    }
}

TEST(GeodesyLoran, ChainsAndLetters)
{
    tLatLon m, s1, s2;
    double cd1 = 0.0, cd2 = 0.0;
    ASSERT_TRUE(LoranChainStations(Chain(9960, 'W', 'Z'), m, s1, s2, cd1, cd2));
    EXPECT_EQ(cd1, 11000.0);
    EXPECT_EQ(cd2, 54000.0);
    EXPECT_DOUBLE_EQ(m.latitude, 42.714088 * kDegree);
    // Letters are matched exactly; an unknown GRI or letter fails both ways.
    EXPECT_FALSE(LoranChainStations(Chain(9960, 'x', 'Y'), m, s1, s2, cd1, cd2));
    EXPECT_FALSE(LoranChainStations(Chain(9960, 'V', 'Y'), m, s1, s2, cd1, cd2));
    EXPECT_FALSE(LoranChainStations(Chain(1234, 'X', 'Y'), m, s1, s2, cd1, cd2));
    double a = 0.0, b = 0.0;
    EXPECT_FALSE(LoranTdFromPosition(Chain(1234, 'X', 'Y'), tLatLon{0.7, -1.2}, a, b));
    tLatLon p;
    EXPECT_FALSE(LoranPositionFromTds(Chain(9960, 'x', 'Y'), p, 14000.0, 26000.0));

    // Every chain holds 2 to 5 distinct secondaries; names stay narrow text.
    for (const tLoranChain& chain : kLoranChains) {
        EXPECT_GE(chain.secondaryCount, 2);
        EXPECT_LE(chain.secondaryCount, 5);
        for (int32_t i = 1; i < chain.secondaryCount; ++i) {
            EXPECT_LT(chain.secondaries[i - 1].codingDelay, chain.secondaries[i].codingDelay) << chain.gri;
        }
    }
    EXPECT_STREQ(kLoranChains[7].name, "B\xF8");
}

TEST(GeodesyLoran, SingularSolveFailsInsteadOfDividingByZero)
{
    // The same secondary twice gives two identical TDs, and two identical
    // lines of position cross nowhere.
    const tPositionFormatContext same = Chain(9960, 'X', 'X');
    const tLatLon position{41.0 * kDegree, -70.5 * kDegree};
    double a = 0.0, b = 0.0;
    ASSERT_TRUE(LoranTdFromPosition(same, position, a, b));
    EXPECT_EQ(a, b);
    tLatLon solved;
    EXPECT_FALSE(LoranPositionFromTds(same, solved, a, b));
    EXPECT_TRUE(std::isfinite(solved.latitude));
    EXPECT_TRUE(std::isfinite(solved.longitude));

    // TDs no position can produce do not converge.
    const tPositionFormatContext chain = Chain(9960, 'W', 'X');
    EXPECT_FALSE(LoranPositionFromTds(chain, solved, 99999.0, 1.0));
}

}  // namespace
