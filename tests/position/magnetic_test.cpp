// Magnetic variation against the World Magnetic Model 2025's official test
// values and the synthesis of an independent implementation (tables written
// by tools/magnetic/make_magnetic_tables.js), and the angle conversions.
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/debug_log.h"
#include "position/geodesy/magnetic_model.h"
#include "position/support/fixture_table.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kSecondsPerYear = 365.0 * 86400.0;

// Seconds since 2000 for a time in years since the model epoch.
int32_t SecondsAt(double yearsSinceEpoch)
{
    return static_cast<int32_t>(std::lround((yearsSinceEpoch + kMagneticModelEpoch - 2000.0) * kSecondsPerYear));
}

double DegreeGap(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

int CountLifeSpanWarnings()
{
    int count = 0;
    for (int i = 0; i < kLogRingLines; ++i) {
        char line[kLogLineBytes];
        LogRingCopyLine(i, line);
        if (std::strstr(line, "WARNING - TIME EXTENDS BEYOND MODEL 5-YEAR LIFE SPAN") != nullptr) ++count;
    }
    return count;
}

TEST(MagneticModel, MatchesTheOfficialTestValues)
{
    const auto rows = ReadFixtureTable("wmm2025_test_values.csv");
    ASSERT_GE(rows.size(), 100u);
    tMagneticModel model;
    for (const auto& r : rows) {
        model.SetTime(SecondsAt(r[0] - kMagneticModelEpoch));
        const double declination = model.Declination({r[2] * kDegree, r[3] * kDegree}, r[1]) / kDegree;
        EXPECT_LE(DegreeGap(declination, r[4]), 0.01) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    }
}

TEST(MagneticModel, MatchesAnIndependentSynthesis)
{
    const auto rows = ReadFixtureTable("magnetic_synthesis.csv");
    ASSERT_GT(rows.size(), 1000u);
    // The rows past the life span log a warning each; keep them off stderr.
    LogSetFilePath(UNITSIM_BINARY_DIR "/magnetic_test_log.txt");
    for (const auto& r : rows) {
        tMagneticModel model;
        model.SetTime(SecondsAt(r[0]));
        model.SetPosition({r[1] * kDegree, r[2] * kDegree});
        EXPECT_LE(DegreeGap(model.Variation() / kDegree, r[3]), 0.001) << r[0] << " " << r[1] << " " << r[2];
    }
    LogSetFilePath(nullptr);
}

TEST(MagneticModel, RecomputesOnlyForANewPosition)
{
    tMagneticModel model;
    EXPECT_EQ(model.Variation(), 0.0);
    model.SetTime(SecondsAt(1.0));
    EXPECT_EQ(model.Variation(), 0.0);  // nothing until a position comes
    const tLatLon capeTown{-33.9 * kDegree, 18.4 * kDegree};
    EXPECT_EQ(model.SetPosition(capeTown), 0);
    const double first = model.Variation();
    EXPECT_LT(first, -20 * kDegree);  // strongly west there
    // A later time alone changes nothing; the same position does not
    // recompute either.
    model.SetTime(SecondsAt(4.0));
    model.SetPosition(capeTown);
    EXPECT_EQ(model.Variation(), first);
    model.SetPosition({capeTown.latitude, capeTown.longitude + 1e-9});
    EXPECT_NE(model.Variation(), first);
    // A NaN position differs from everything and gives a NaN variation, not
    // a hang.
    model.SetPosition({std::nan(""), 0.0});
    EXPECT_TRUE(std::isnan(model.Variation()));
}

TEST(MagneticModel, PolesUseTheirOwnRecursion)
{
    tMagneticModel model;
    model.SetTime(SecondsAt(0.5));
    for (double lat : {90.0, -90.0}) {
        const double onPole = model.Declination({lat * kDegree, 0.3}, 0.0);
        const double nearPole = model.Declination({(lat > 0 ? lat - 1e-7 : lat + 1e-7) * kDegree, 0.3}, 0.0);
        EXPECT_TRUE(std::isfinite(onPole));
        EXPECT_NEAR(onPole, nearPole, 1e-5) << lat;
    }
}

TEST(MagneticModel, LogsBeyondTheLifeSpan)
{
    LogRingClear();
    tMagneticModel model;
    model.SetTime(SecondsAt(4.9));
    EXPECT_EQ(CountLifeSpanWarnings(), 0);
    model.SetTime(SecondsAt(5.5));
    model.SetTime(SecondsAt(5.5));
    EXPECT_EQ(CountLifeSpanWarnings(), 2);
    // Dates before the epoch are used as they are, without a warning.
    model.SetTime(SecondsAt(-3.0));
    EXPECT_EQ(CountLifeSpanWarnings(), 2);
}

TEST(MagneticModel, ConvertsBetweenTrueAndMagnetic)
{
    tMagneticModel model;
    model.SetTime(SecondsAt(0.0));
    // At Sydney the variation is east (positive), off Nova Scotia west.
    const double twoPi = 2 * std::numbers::pi;
    model.SetPosition({-33.9 * kDegree, 151.2 * kDegree});
    const double east = model.Variation();
    ASSERT_GT(east, 0.0);
    EXPECT_EQ(model.TrueToMagnetic(0.0), twoPi - east);
    EXPECT_EQ(model.MagneticToTrue(6.2), 6.2 + east - twoPi);
    model.SetPosition({45 * kDegree, -60 * kDegree});
    const double v = model.Variation();
    ASSERT_LT(v, 0.0);
    EXPECT_EQ(model.MagneticToTrue(0.0), twoPi + v);
    const struct {
        double angle;
    } cases[] = {{0.0}, {0.05}, {3.0}, {6.2}, {twoPi - 1e-12}, {-0.5}, {7.0}, {1e12}, {-1e12}};
    for (const auto& c : cases) {
        const double m = model.TrueToMagnetic(c.angle);
        const double t = model.MagneticToTrue(c.angle);
        EXPECT_GE(m, 0.0);
        EXPECT_LT(m, twoPi);
        EXPECT_GE(t, 0.0);
        EXPECT_LT(t, twoPi);
        EXPECT_NEAR(std::remainder(m - (c.angle - v), twoPi), 0.0, 1e-3 + std::fabs(c.angle) * 1e-15);
        EXPECT_NEAR(std::remainder(t - (c.angle + v), twoPi), 0.0, 1e-3 + std::fabs(c.angle) * 1e-15);
        EXPECT_NEAR(model.MagneticToTrue(m), std::remainder(c.angle, twoPi) < 0
                                                 ? std::remainder(c.angle, twoPi) + twoPi
                                                 : std::remainder(c.angle, twoPi),
                    1e-9 + std::fabs(c.angle) * 1e-15);
    }
    EXPECT_TRUE(std::isnan(model.TrueToMagnetic(std::nan(""))));
    EXPECT_TRUE(std::isinf(model.TrueToMagnetic(INFINITY)));
}

}  // namespace
