// The flasher's geometry and ring: radii from the page size, the quarter
// tables and full-circle indexes, the ring bitmap, depth indexes, the ring
// samples, the surface fade (with its D = 0 case) and the hidden sequence
// that opens the signal test view.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sonar/pages/hidden_key_sequences.h"
#include "sonar/sonar_flasher.h"

namespace {

TEST(SonarFlasher, RadiiOfAFullPage)
{
    const tFlasherRadii r = FlasherRadii(640, 480);
    EXPECT_EQ(r.outer, 210);
    EXPECT_EQ(r.inner, 157);
    EXPECT_EQ(r.tick, 141);
    EXPECT_EQ(FlasherRadii(427, 480).outer, 193);  // the narrow pane of a split layout
}

TEST(SonarFlasher, CirclePointsRunClockwiseFromTheTop)
{
    tFlasherQuarter q;
    BuildFlasherQuarter(100, q);
    struct {
        int32_t index;
        tFlasherPoint point;
    } const cases[] = {
        {0, {0, -100}},  {46, {100, 0}},  {92, {0, 100}},   {138, {-100, 0}},
        {23, {71, -71}}, {69, {71, 71}},  {115, {-71, 71}}, {161, {-71, -71}},
        {184, {0, 0}},   {-1, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(FlasherCirclePoint(q, c.index), c.point) << c.index;
    // Every point lies on the circle.
    for (int32_t i = 0; i < kFlasherCircleIndexes; ++i) {
        const tFlasherPoint p = FlasherCirclePoint(q, i);
        EXPECT_NEAR(std::hypot(p.x, p.y), 100.0, 0.75) << i;
    }
}

TEST(SonarFlasher, DepthIndexes)
{
    EXPECT_EQ(FlasherDepthIndex(0.0f, 0.0f, 90.0f), 0);
    EXPECT_EQ(FlasherDepthIndex(60.0f, 0.0f, 90.0f), 123);  // two thirds: lower left quarter
    EXPECT_EQ(FlasherDepthIndex(90.0f, 0.0f, 90.0f), -1);   // index 184 is off the ring
    EXPECT_EQ(FlasherDepthIndex(-1.0f, 0.0f, 90.0f), -1);
    EXPECT_EQ(FlasherDepthIndex(5.0f, 0.0f, 0.0f), -1);
}

TEST(SonarFlasher, RingBitmapQuarter)
{
    const int32_t r = 40, r0 = 30;
    std::vector<uint8_t> ring(static_cast<size_t>(r * r));
    BuildFlasherRing(r, r0, ring.data());
    auto at = [&](int32_t x, int32_t y) { return ring[static_cast<size_t>((r - 1 - y) * r + x)]; };
    EXPECT_EQ(at(0, 0), kFlasherTransparent);   // the centre
    EXPECT_EQ(at(39, 39), kFlasherTransparent);  // outside the ring
    EXPECT_EQ(at(0, 35), 0);                     // straight up
    EXPECT_EQ(at(35, 0), 240);                   // to the right
    EXPECT_EQ(at(25, 25), 120);                  // half way
}

TEST(SonarFlasher, RingSamplesCoverTheVisibleRange)
{
    std::vector<uint8_t> column(kFlasherColumnSamples);
    for (int32_t i = 0; i < kFlasherColumnSamples; ++i) column[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 255 / 1919);
    uint8_t ring[kFlasherRingSamples];
    FlasherRingSamples(column.data(), ring);
    EXPECT_EQ(ring[0], column[0]);
    EXPECT_EQ(ring[960], column[1687]);  // 211/240 of the column
    EXPECT_EQ(ring[480], column[843]);
}

TEST(SonarFlasher, SurfaceFade)
{
    std::vector<uint8_t> column(kFlasherColumnSamples, 100);
    // Upper 0, lower 120: D = 320 rows, E = 0: row 0 lowered by 64.
    FlasherFadeSurface(column.data(), 0.0f, 120.0f);
    EXPECT_EQ(column[0], 36);
    EXPECT_EQ(column[160], 68);
    EXPECT_EQ(column[320], 100);
    // An upper limit of 20 feet gives D = 0: nothing to fade, no division.
    std::vector<uint8_t> other(kFlasherColumnSamples, 7);
    FlasherFadeSurface(other.data(), 20.0f, 120.0f);
    EXPECT_EQ(other[0], 7);
    // A small sample is not lowered below 0.
    std::vector<uint8_t> weak(kFlasherColumnSamples, 10);
    FlasherFadeSurface(weak.data(), 0.0f, 120.0f);
    EXPECT_EQ(weak[0], 0);
    // A broken range (lower not above upper) is left alone.
    std::vector<uint8_t> broken(kFlasherColumnSamples, 50);
    FlasherFadeSurface(broken.data(), 30.0f, 30.0f);
    EXPECT_EQ(broken[0], 50);
}

TEST(SonarFlasher, TestViewSequence)
{
    const tHiddenSequence& s = kSonarHiddenSequences[0];
    int32_t counter = 0;
    bool opened = false;
    for (int32_t i = 0; i < s.length; ++i) opened = FollowHiddenSequence(s, counter, s.keys[i]);
    EXPECT_TRUE(opened);
    EXPECT_EQ(counter, 0);
    // One key out of sequence starts again; the sequence then needs all five.
    counter = 0;
    EXPECT_FALSE(FollowHiddenSequence(s, counter, s.keys[0]));
    EXPECT_FALSE(FollowHiddenSequence(s, counter, eHiddenKey::kEnter));
    EXPECT_EQ(counter, 0);
    for (int32_t i = 1; i < s.length; ++i) EXPECT_FALSE(FollowHiddenSequence(s, counter, s.keys[i])) << i;
    EXPECT_EQ(s.keys[s.length - 1], eHiddenKey::kEnter);
}

TEST(SonarFlasher, TestSignalAdvancesBeforeEachBuild)
{
    tFlasherTestSignal signal;
    signal.Advance();
    EXPECT_EQ(signal.phase, 1.0);
    EXPECT_EQ(signal.f1, 200005.0);
    EXPECT_EQ(signal.f2, 50995.0);
    EXPECT_EQ(signal.divisor, 2);
    for (int i = 0; i < 14; ++i) signal.Advance();
    EXPECT_EQ(signal.divisor, 32768);
    signal.Advance();
    EXPECT_EQ(signal.divisor, 1);
    int32_t samples[4];
    signal.Build(samples, 4);
    for (int32_t v : samples) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 3 * 4095);
    }
}

}  // namespace
