// Magnetic variation against the World Magnetic Model 2025's official test
// values, the synthesis of an independent implementation (tables written by
// tools/magnetic/make_magnetic_tables.js) and a second one run as the test's
// oracle (tools/magnetic/magvar_oracle.js), and the angle conversions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/date_time.h"
#include "kernel/debug_log.h"
#include "position/geodesy/magnetic_model.h"
#include "position/support/fixture_table.h"
#include "support/oracle.h"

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

TEST(MagneticModel, RecomputesForANewPositionOrANewTime)
{
    tMagneticModel model;
    EXPECT_EQ(model.Variation(), 0.0);
    model.SetTime(SecondsAt(1.0));
    EXPECT_EQ(model.Variation(), 0.0);  // nothing until a position comes
    const tLatLon capeTown{-33.9 * kDegree, 18.4 * kDegree};
    EXPECT_EQ(model.SetPosition(capeTown), 0);
    const double first = model.Variation();
    EXPECT_LT(first, -20 * kDegree);  // strongly west there
    // The same position again does not recompute; a later time does, at the
    // last position, and is what a fresh model gives for that time there.
    model.SetPosition(capeTown);
    EXPECT_EQ(model.Variation(), first);
    model.SetTime(SecondsAt(4.0));
    EXPECT_NE(model.Variation(), first);
    tMagneticModel fresh;
    fresh.SetTime(SecondsAt(4.0));
    fresh.SetPosition(capeTown);
    EXPECT_EQ(model.Variation(), fresh.Variation());
    model.SetPosition({capeTown.latitude, capeTown.longitude + 1e-9});
    EXPECT_NE(model.Variation(), fresh.Variation());
    // A NaN position differs from everything and gives a NaN variation, not
    // a hang.
    model.SetPosition({std::nan(""), 0.0});
    EXPECT_TRUE(std::isnan(model.Variation()));
}

// A clock ticking every second sets the time once a day.
TEST(MagneticModel, FollowsAClockOnceADay)
{
    LogRingClear();
    tMagneticModel model;
    const tLatLon solent{50.875 * kDegree, -1.4054 * kDegree};
    model.SetPosition(solent);
    const int32_t start = SecondsAt(5.5);  // past the life span: logs
    model.FollowClock(start);
    const double first = model.Variation();
    EXPECT_NE(first, 0.0);
    for (int32_t s = 1; s < 3600; ++s) model.FollowClock(start + s);
    EXPECT_EQ(model.Variation(), first);
    EXPECT_EQ(CountLifeSpanWarnings(), 1);
    model.FollowClock(start + 86400);
    EXPECT_NE(model.Variation(), first);
    EXPECT_EQ(CountLifeSpanWarnings(), 2);
}

// The variation of a date at a place, against the World Magnetic Model 2025
// as the npm package magvar computes it, whatever order the time and the
// position come in: the time first; the position first (a model without
// coefficients yet); a model computed at the place for the clock's first
// date (1 January 2000), then given the date and the same position again;
// and a model following a clock that jumps from 2000 to the date.
TEST(MagneticModel, VariationOfTheDateInEitherOrderMatchesTheOracle)
{
    if (!ToolPresent("node")) ORACLE_MISSING() << "node is needed";
    const struct {
        const char* place;
        double latitude, longitude;  // degrees
        int16_t year, month, day;
    } cases[] = {
        {"Northwood Quay", 50.875, -1.4054167, 2026, 12, 15},
        {"Copenhagen", 55.6761, 12.5683, 2026, 12, 15},
        {"Boston", 42.3601, -71.0589, 2026, 12, 15},
        {"Northwood Quay", 50.875, -1.4054167, 2029, 6, 30},
        {"Cape Town", -33.9249, 18.4241, 2025, 3, 1},
        {"Tromso", 69.6492, 18.9553, 2027, 9, 10},
    };
    std::string input;
    for (const auto& c : cases) {
        char line[96];
        std::snprintf(line, sizeof line, "%.7f %.7f %04d-%02d-%02dT00:00:00Z\n", c.latitude, c.longitude, c.year,
                      c.month, c.day);
        input += line;
    }
    const std::vector<double> oracle = MagvarDeclinations(input);
    if (oracle.size() != std::size(cases)) {
        ORACLE_MISSING() << "the magvar oracle gave no answer (scripts/install-deps installs it)";
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        tDateTime date;
        date.year = c.year;
        date.month = c.month;
        date.day = c.day;
        const auto seconds = static_cast<int32_t>(date.ToSeconds());
        const tLatLon place{c.latitude * kDegree, c.longitude * kDegree};
        tMagneticModel timeFirst;
        timeFirst.SetTime(seconds);
        timeFirst.SetPosition(place);
        tMagneticModel positionFirst;
        positionFirst.SetPosition(place);
        positionFirst.SetTime(seconds);
        tMagneticModel fromTheYear2000;
        fromTheYear2000.SetTime(0);
        fromTheYear2000.SetPosition(place);
        fromTheYear2000.SetTime(seconds);
        fromTheYear2000.SetPosition(place);
        tMagneticModel followingTheClock;
        followingTheClock.FollowClock(0);
        followingTheClock.SetPosition(place);
        followingTheClock.FollowClock(seconds + 3600);
        // magvar gives hundredths of a degree and counts decimal years by
        // the calendar, the unit by 365-day years since 2000: a few days'
        // secular change, well under 0.01 degree.
        const double tolerance = 0.02;
        for (const tMagneticModel* m : {&timeFirst, &positionFirst, &fromTheYear2000, &followingTheClock}) {
            EXPECT_NEAR(m->Variation() / kDegree, oracle[i], tolerance)
                << c.place << " " << c.year << "-" << c.month << "-" << c.day << " order "
                << (m == &timeFirst ? "time first" : m == &positionFirst ? "position first"
                                                   : m == &fromTheYear2000 ? "after the year 2000" : "clock");
        }
    }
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
