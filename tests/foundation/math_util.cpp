/*
 * These tests pin down the integer and table-based math helpers, comparing them with the standard
 * library or with small hand-worked results. Rounding comes first, then the cosine and arctangent
 * tables, then the integer functions that report angles in those tables' units: cosines scaled by
 * 65536 and arctangents in eighths of a degree. The memo tests demand exact equality with the
 * plain functions, and there the order of calls matters because earlier calls may leave stored
 * results behind. The moving-average tests follow one object through successive samples, so each
 * expectation depends on the additions before it.
 */
#include "foundation/math_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Used both as the most negative input and as the result expected when a rounded value does not
// fit in 32 bits.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

TEST(Rounding, HalvesGoAwayFromZero)
{
    struct Case {
        double x;
        int32_t expected;
    };
    // The last two values lie just outside the 32-bit limits before rounding but land on them
    // afterwards: 2147483647.4 becomes 2147483647, so it must not be rejected as out of range.
    const Case cases[] = {
        {2.5, 3},   {-2.5, -3}, {-0.4, 0},  {0.4, 0},      {0.5, 1},
        {-0.5, -1}, {1.49, 1},  {-1.5, -2}, {123456.5, 123457},
        {2147483647.4, 2147483647},           {-2147483648.4, kIntMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundDouble(c.x), c.expected) << c.x;
        EXPECT_EQ(RoundDoubleToLong(c.x), c.expected) << c.x;
    }
    EXPECT_EQ(RoundFloat(2.5f), 3);
    EXPECT_EQ(RoundFloat(-2.5f), -3);
    EXPECT_EQ(RoundFloatToLong(-7.5f), -8);
}

TEST(Rounding, OutOfRangeGivesIntegerIndefinite)
{
    EXPECT_EQ(RoundDouble(3e9), kIntMin);
    EXPECT_EQ(RoundDouble(-3e9), kIntMin);
    // The range applies to the rounded value: 2147483647.5 goes away from zero to 2147483648, one
    // past the maximum.
    EXPECT_EQ(RoundDouble(2147483647.5), kIntMin);
    EXPECT_EQ(RoundDouble(std::numeric_limits<double>::quiet_NaN()), kIntMin);
    EXPECT_EQ(RoundDouble(std::numeric_limits<double>::infinity()), kIntMin);
    EXPECT_EQ(RoundFloat(1e20f), kIntMin);
}

TEST(TrigTables, MatchTheirDefinition)
{
    // An error of at most 0.5 means the entry is a nearest integer. Both ends are read, so the
    // table needs 91 entries.
    for (int d = 0; d <= 90; ++d) {
        double exact = 65536.0 * std::cos(d * M_PI / 180.0);
        EXPECT_LE(std::fabs(kCosTable[d] - exact), 0.5) << d;
    }
    // Entry i holds the angle whose tangent is i/512, in eighths of a degree. The last one is 45
    // degrees, hence 45 * 8 = 360.
    for (int i = 0; i <= 512; ++i) {
        double exact = 8.0 * std::atan(i / 512.0) * 180.0 / M_PI;
        EXPECT_LE(std::fabs(kAtanTable[i] - exact), 0.5) << i;
    }
    EXPECT_EQ(kCosTable[0], 65536);
    EXPECT_EQ(kCosTable[60], 32768);
    EXPECT_EQ(kCosTable[90], 0);
    EXPECT_EQ(kAtanTable[512], 360);
}

TEST(IntCos, QuadrantsAndReduction)
{
    struct Case {
        int32_t degrees;
        int32_t expected;
    };
    // Angles are reduced to one turn before lookup, including negative ones: -1 and 719 both
    // become 359, whose cosine equals that of 1 degree. The smallest integer leaves remainder
    // -128, so it must match 232 degrees; the 64-bit literal keeps that sum free of overflow.
    const Case cases[] = {
        {0, 65536},     {90, 0},       {180, -65536}, {-90, 0},     {450, 0},
        {60, 32768},    {120, -32768}, {240, -32768}, {300, 32768}, {-60, 32768},
        {360, 65536},   {-360, 65536}, {-1, 65526},   {719, 65526}, {270, 0},
        {-180, -65536}, {kIntMin, IntCos(static_cast<int32_t>((-2147483648LL % 360 + 360) % 360))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntCos(c.degrees), c.expected) << c.degrees;
    }
}

TEST(IntCos, AgreesWithFloatingPointEverywhere)
{
    // The sweep covers more than two turns on each side of zero, so the quadrant boundaries are
    // crossed with both signs.
    for (int a = -1000; a <= 1000; ++a) {
        double exact = 65536.0 * std::cos(a * M_PI / 180.0);
        ASSERT_LE(std::fabs(IntCos(a) - exact), 0.5) << a;
        double exactSin = 65536.0 * std::sin(a * M_PI / 180.0);
        ASSERT_LE(std::fabs(IntSin(a) - exactSin), 0.5) << a;
    }
    // The quarter-turn shift of IntSin must not overflow at the bottom end.
    EXPECT_EQ(IntSin(kIntMin), IntCos(static_cast<int32_t>((-2147483648LL - 90) % 360 + 360)));
}

TEST(IntAtan2, EdgeCases)
{
    struct Case {
        int32_t y, x;
        int32_t expected;
    };
    // Results are eighths of a degree, so 720 is a quarter turn and 1440 a half turn. The sign of
    // y picks the end of the range: y = 0 with negative x gives 1440, while a tiny negative y such
    // as -3 rounds to -1440. The origin is defined as 0.
    const Case cases[] = {
        {1, 1, 360},     {0, -5, 1440},  {-1, -1, -1080}, {5, 0, 720},   {-5, 0, -720},
        {0, 0, 0},       {0, 7, 0},      {1, -1, 1080},   {-1, 1, -360}, {-3, -4000000, -1440},
        {kIntMin, 0, -720}, {0, kIntMin, 1440},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntAtan2(c.y, c.x), c.expected) << c.y << "," << c.x;
    }
    EXPECT_EQ(IntAtan2Deg(-1, -1), -135);
    EXPECT_EQ(IntAtan2Deg(1, 1), 45);
    EXPECT_EQ(IntAtan2Deg(-1, 1), -45);
}

TEST(IntAtan2, CloseToFloatingPointOverTheWholeRange)
{
    // Points on rings of very different radii, including ones that take the
    // large-value shift and ones at the ends of the 32-bit range.
    const double radii[] = {3.0, 1000.0, 2.0e6, 3.0e6, 2.0e9};
    for (double r : radii) {
        for (int step = 0; step < 720; ++step) {
            // Half-degree steps run from -pi up to just below pi, so both sides of the seam are
            // visited.
            double angle = (step - 360) * M_PI / 360.0;
            int32_t y = static_cast<int32_t>(std::lround(r * std::sin(angle)));
            int32_t x = static_cast<int32_t>(std::lround(r * std::cos(angle)));
            double exact = std::atan2(y, x) * 180.0 / M_PI * 8.0;
            int32_t got = IntAtan2(y, x);
            double diff = std::fabs(got - exact);
            // If one side says 1440 and the other -1440, the raw difference of 2880 stands for the
            // same direction and becomes 0.
            if (diff > 1440.0) {
                diff = 2880.0 - diff;  // the two ends of the range meet
            }
            // Small radii have coarse integer inputs; the table resolution
            // itself is about one eighth of a degree.
            double tolerance = r < 10.0 ? 40.0 : 1.5;
            ASSERT_LE(diff, tolerance) << "r=" << r << " y=" << y << " x=" << x;
            ASSERT_GE(got, -1440);
            ASSERT_LE(got, 1440);
        }
    }
    // The magnitude of the smallest integer does not fit in a signed 32-bit value, so taking
    // absolute values needs care here.
    EXPECT_EQ(IntAtan2(kIntMin, kIntMin), -1080);
    EXPECT_EQ(IntAtan2(std::numeric_limits<int32_t>::max(), kIntMin), 1080);
}

TEST(IntHypot, RangeAndRounding)
{
    EXPECT_EQ(IntHypot(3, 4), 5);
    EXPECT_EQ(IntHypot(-3, -4), 5);
    // A side outside the signed 16-bit range gives the saturated result, even where the true
    // length would fit. The bound is exact: -32769 saturates, while -32768 is still computed
    // below.
    EXPECT_EQ(IntHypot(40000, 0), 0x7FFFFFFF);
    EXPECT_EQ(IntHypot(0, -32769), 0x7FFFFFFF);
    EXPECT_EQ(IntHypot(1, 1), 1);      // 1.414
    EXPECT_EQ(IntHypot(1, 2), 2);      // 2.236
    EXPECT_EQ(IntHypot(2, 3), 4);      // 3.606
    // The squares add up to 2^31, which needs an unsigned 32-bit sum; the root 46340.95 then
    // rounds up.
    EXPECT_EQ(IntHypot(-32768, -32768), 46341);
    // The root is 65535.99999, so rounding to nearest gives a result that no longer fits in 16
    // bits.
    EXPECT_EQ(IntSqrt(0xFFFFFFFFu), 65536);
    EXPECT_EQ(IntSqrt(2), 1);
    EXPECT_EQ(IntSqrt(3), 2);
}

TEST(MathMemo, GivesExactlyThePlainResults)
{
    // 0.5 and 1.5 share a slot (low word 0): each call must still answer
    // for its own function and argument.
    EXPECT_EQ(CachedSin(0.5), std::sin(0.5));
    EXPECT_EQ(CachedCos(1.5), std::cos(1.5));
    EXPECT_EQ(CachedSin(0.5), std::sin(0.5));
    EXPECT_EQ(CachedSin(0.5), std::sin(0.5));
    // Same argument, different functions.
    EXPECT_EQ(CachedCos(0.5), std::cos(0.5));
    EXPECT_EQ(CachedSin(0.5), std::sin(0.5));

    const double args[] = {0.0, 0.25, 0.7, -0.3, 1.0, 2.0, 1e-9, 0.123456789};
    // The second pass repeats the arguments after other values have been through the memo, so
    // results must be right whether they are recalled or recomputed.
    for (int pass = 0; pass < 2; ++pass) {
        for (double x : args) {
            EXPECT_EQ(CachedSin(x), std::sin(x));
            EXPECT_EQ(CachedCos(x), std::cos(x));
            EXPECT_EQ(CachedTan(x), std::tan(x));
            EXPECT_EQ(CachedAtan(x), std::atan(x));
            EXPECT_EQ(CachedExp(x), std::exp(x));
            // Outside [-1, 1] the inverse functions give NaN, which compares unequal even to
            // itself and would fail an equality check. The square root is guarded for the same
            // reason.
            if (std::fabs(x) <= 1.0) {
                EXPECT_EQ(CachedAsin(x), std::asin(x));
                EXPECT_EQ(CachedAcos(x), std::acos(x));
            }
            if (x >= 0.0) {
                EXPECT_EQ(CachedSqrt(x), std::sqrt(x));
            }
        }
    }
    EXPECT_TRUE(std::isnan(CachedSqrt(-1.0)));
    EXPECT_TRUE(std::isnan(CachedSin(std::numeric_limits<double>::quiet_NaN())));
}

TEST(MovingAverage, RestartAddAndWrap)
{
    tMovingAverage avg(4, 1.0f);
    avg.Restart(10);
    EXPECT_EQ(avg.Average(), 10);
    avg.Add(14);
    EXPECT_EQ(avg.Average(), 11);  // (10 + 10 + 10 + 14) / 4
    avg.Add(14);
    avg.Add(14);
    avg.Add(14);
    EXPECT_EQ(avg.Average(), 14);
    avg.Add(2);  // replaces the oldest 14 after the wrap
    EXPECT_EQ(avg.Average(), 11);  // (2 + 14 + 14 + 14) / 4
    avg.Add(-100);
    // The sum is -70, and integer division truncates -17.5 toward zero to -17.
    EXPECT_EQ(avg.Average(), (2 - 100 + 14 + 14) / 4);
}

TEST(MovingAverage, FirstSampleFillsEverySlot)
{
    tMovingAverage avg;
    EXPECT_EQ(avg.SampleCount(), 10);
    EXPECT_EQ(avg.Scale(), 100.0f);
    EXPECT_EQ(avg.Average(), 0);
    // Had the first sample filled only one of the ten slots, the average would be 7 / 10 = 0.
    avg.Add(7);
    EXPECT_EQ(avg.Average(), 7);
}

TEST(MovingAverage, LargeSamplesDoNotOverflowTheSum)
{
    tMovingAverage avg(10, 1.0f);
    // Ten such samples add up to 20000000000, so the sum needs more than 32 bits. After one is
    // replaced, 16000000000 / 10 gives 1600000000.
    avg.Restart(2000000000);
    EXPECT_EQ(avg.Average(), 2000000000);
    avg.Add(-2000000000);
    EXPECT_EQ(avg.Average(), 1600000000);
}

TEST(MovingAverage, ScaledSamples)
{
    tMovingAverage avg(2, 100.0f);
    avg.RestartScaled(1.239f);  // 123.9 truncated to 123
    EXPECT_EQ(avg.Average(), 123);
    EXPECT_FLOAT_EQ(avg.AverageScaled(), 1.23f);
    // Scaled to -50, this replaces one of the two 123s: 73 / 2 truncates to 36.
    avg.AddScaled(-0.5f);
    EXPECT_EQ(avg.Average(), (123 - 50) / 2);
    avg.AddScaled(1e30f);  // saturates instead of overflowing
    EXPECT_EQ(avg.Average(), static_cast<int32_t>((2147483647LL - 50) / 2));
}

TEST(MovingAverage, CopyAndCopyFrom)
{
    tMovingAverage a(3, 10.0f);
    a.Restart(5);
    a.Add(8);
    tMovingAverage copy(a);
    EXPECT_EQ(copy.Average(), a.Average());
    // The copy owns its own ring: later samples do not leak between them.
    copy.Add(100);
    EXPECT_EQ(a.Average(), (5 + 5 + 8) / 3);
    EXPECT_EQ(copy.Average(), (5 + 8 + 100) / 3);

    tMovingAverage same(3, 10.0f);
    same.CopyFrom(copy);
    EXPECT_EQ(same.Average(), copy.Average());
    same.Add(1);  // continues at the copied index: replaces the oldest (5)
    EXPECT_EQ(same.Average(), (8 + 100 + 1) / 3);

    // CopyFrom takes over samples only when both scale and sample count agree; otherwise the
    // target keeps its own contents, here 42.
    tMovingAverage otherScale(3, 1.0f);
    otherScale.Restart(42);
    otherScale.CopyFrom(copy);
    EXPECT_EQ(otherScale.Average(), 42);
    tMovingAverage otherCount(4, 10.0f);
    otherCount.Restart(42);
    otherCount.CopyFrom(copy);
    EXPECT_EQ(otherCount.Average(), 42);
}

TEST(MovingAverage, NonPositiveSampleCountIsTreatedAsOne)
{
    // With a single slot, each sample replaces the whole average, and the division never sees a
    // zero count.
    tMovingAverage avg(0, 1.0f);
    avg.Add(9);
    EXPECT_EQ(avg.Average(), 9);
    avg.Add(3);
    EXPECT_EQ(avg.Average(), 3);
}

}  // namespace
