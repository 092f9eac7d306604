// Bottom detection on the generated scene (tools/sonarlog/make_sonar_log.py):
// the columns of the raw log are fed as the sonar would feed a played-back
// column; once the tracker has acquired, its depth stays within one raw
// sample of the mean true depth of the last 8 pings. Then the miss cases.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/wavelet.h"
#include "sonar/bottom_detect.h"
#include "sonar/sonar_log.h"

namespace {

const std::string kFixtures = std::string(UNITSIM_SOURCE_DIR) + "/tests/sonar/fixtures/";

std::vector<uint8_t> LoadFile(const std::string& name)
{
    std::ifstream in(kFixtures + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A played-back column as the sonar prepares it: the display column (the
// record's samples stretched to 1920 rows) and the raw column from depth 0
// to the lower limit, the rows above the window zero.
struct tColumn {
    uint8_t display[kSonarDisplaySamples];
    uint8_t raw[kSonarRawSamples];
    float upper;
    float lower;
};

void Prepare(const tSonarLogRecord& r, tColumn& c)
{
    c.upper = r.upper;
    c.lower = r.lower;
    int32_t values[kSonarRawSamples];
    StretchSonarSamples(r.sampleCount, r.samples, kSonarDisplaySamples, values);
    for (int32_t i = 0; i < kSonarDisplaySamples; ++i) c.display[i] = static_cast<uint8_t>(values[i] >> 8);
    const int32_t above = static_cast<int32_t>(std::lround(r.upper / (r.lower * 0.0005f)));
    std::fill(c.raw, c.raw + above, 0);
    StretchSonarSamples(kSonarDisplaySamples, c.display, kSonarRawSamples - above, values);
    for (int32_t i = above; i < kSonarRawSamples; ++i) c.raw[i] = static_cast<uint8_t>(values[i - above] >> 8);
}

tBottomInput Input(const tColumn& c)
{
    tBottomInput in;
    in.display = c.display;
    in.displayDepthPerSample = (c.lower - c.upper) / kSonarDisplaySamples;
    in.upper = c.upper;
    in.raw = c.raw;
    in.rawDepthPerSample = c.lower * 0.0005f;
    return in;
}

// The tracker's digital depth is the mean of the last 8 depths it accepted
// (all 8 set on acquisition); the oracle keeps the true depths of the same
// pings. A ping that found no echo in its window adds nothing to either.
TEST(BottomDetect, FollowsTheSceneBottomWithinOneRawSampleAfterAcquisition)
{
    const std::vector<uint8_t> file = LoadFile("scene_raw.slg");
    tSonarLogHeader header;
    ASSERT_EQ(ReadSonarLogHeader(file.data(), static_cast<int32_t>(file.size()), static_cast<int64_t>(file.size()),
                                 header),
              tSonarLogStatus::Ok);
    auto record = std::make_unique<tSonarLogRecord>();
    auto column = std::make_unique<tColumn>();
    tBottomTracker tracker(1);
    std::deque<float> truth;
    int32_t acquiredAt = -1;
    int32_t checked = 0;
    int32_t missed = 0;
    for (int64_t i = 0; i < header.recordCount; ++i) {
        ASSERT_EQ(ReadSonarLogRecordAt(file.data(), static_cast<int64_t>(file.size()), header, i, *record),
                  tSonarRecordStatus::Ok);
        if (!record->bottomValid) continue;  // columns the scene left without a bottom
        Prepare(*record, *column);
        (void)tracker.DepthForPingTiming();
        const tBottomResult r = tracker.Detect(Input(*column));
        if (!r.found) {
            EXPECT_LT(acquiredAt, 0) << "lost at ping " << i;
            continue;
        }
        if (acquiredAt < 0) {
            acquiredAt = static_cast<int32_t>(i);
            truth.assign(8, record->bottom);
        } else if (tracker.StepState().misses == 0) {
            truth.push_back(record->bottom);
            truth.pop_front();
        } else {
            ++missed;
        }
        const float mean = std::accumulate(truth.begin(), truth.end(), 0.0f) / 8.0f;
        EXPECT_NEAR(r.digitalDepth, mean, record->lower * 0.0005f) << "ping " << i;
        ++checked;
    }
    EXPECT_GE(acquiredAt, 0);
    EXPECT_LE(acquiredAt, 8);
    EXPECT_GT(checked, 140);
    EXPECT_LE(missed, 6);
}

// A flat bottom at `depth` ft in a 0..lower ft column.
std::unique_ptr<tColumn> Flat(float depth, float lower = 50.0f)
{
    auto c = std::make_unique<tColumn>();
    c->upper = 0.0f;
    c->lower = lower;
    std::fill(std::begin(c->raw), std::end(c->raw), 0);
    std::fill(std::begin(c->display), std::end(c->display), 0);
    if (depth > 0.0f) {
        const int32_t row = static_cast<int32_t>(std::lround(depth / (lower * 0.0005f)));
        for (int32_t i = row; i < std::min(row + 40, kSonarRawSamples); ++i) c->raw[i] = 220;
    }
    return c;
}

// Pings until the tracker reports a bottom; the number of pings it took.
int32_t Acquire(tBottomTracker& tracker, const tColumn& c, tBottomResult& r)
{
    for (int32_t ping = 1; ping <= 60; ++ping) {
        (void)tracker.DepthForPingTiming();
        r = tracker.Detect(Input(c));
        if (r.found) return ping;
        EXPECT_LT(tracker.StepState().confirmations, 3);
    }
    return -1;
}

TEST(BottomDetect, MissesTurnTheTrackerLostOrBackToSearching)
{
    struct tCase {
        const char* what;
        float depth;
        float lower;
        bool searchingAfter;  // the lost window left 10..750 ft: reset
    };
    const tCase cases[] = {
        {"20 ft: the lost window reaches above 10 ft, the tracker resets", 20.0f, 50.0f, true},
        {"100 ft: the tracker stays lost and widens its window", 100.0f, 150.0f, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBottomTracker tracker(1);
        auto bottom = Flat(c.depth, c.lower);
        auto empty = Flat(0.0f, c.lower);
        const float per = c.lower * 0.0005f;
        tBottomResult r;
        ASSERT_GE(Acquire(tracker, *bottom, r), 3);
        EXPECT_NEAR(r.digitalDepth, c.depth, per);
        const float held = r.digitalDepth;

        // K counts up by one a ping and the depth holds; the ping after the
        // 17th miss ends the tracking.
        for (int32_t k = 1; k <= 17; ++k) {
            (void)tracker.DepthForPingTiming();
            r = tracker.Detect(Input(*empty));
            EXPECT_EQ(tracker.StepState().misses, k);
            EXPECT_TRUE(r.found) << "miss " << k;
            EXPECT_EQ(r.digitalDepth, held);
        }
        (void)tracker.DepthForPingTiming();
        r = tracker.Detect(Input(*empty));
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.digitalDepth, held);
        EXPECT_EQ(tracker.Searching(), c.searchingAfter);
        EXPECT_EQ(tracker.Lost(), !c.searchingAfter);

        // Three confirmations again before the depth changes.
        auto moved = Flat(c.depth + 1.0f, c.lower);
        EXPECT_GE(Acquire(tracker, *moved, r), 3);
        EXPECT_NEAR(r.digitalDepth, c.depth + 1.0f, per);
    }
}

TEST(BottomDetect, EchoesBelowTheWindowRaiseTheThreshold)
{
    tBottomTracker tracker(1);
    auto bottom = Flat(20.0f);
    tBottomResult r;
    ASSERT_GT(Acquire(tracker, *bottom, r), 0);
    // A second echo far below the window, stronger than the threshold.
    auto second = Flat(20.0f);
    for (int32_t i = 1900; i < 1950; ++i) second->raw[i] = 252;
    (void)tracker.DepthForPingTiming();
    (void)tracker.Detect(Input(*second));
    EXPECT_EQ(tracker.StepState().threshold, 252);
    EXPECT_EQ(tracker.StepState().trend, 1);
}

// While searching in the first step of the 200 kHz channel (0.025 ft per
// sample), the surface clutter ends 12 quiet samples after 0.65 ft: an echo
// within the run length below that is clutter and raises the threshold by 50
// (+4 more for the strong echo above the window); one further down is a
// first confirmation.
TEST(BottomDetect, AnEchoRightBelowTheClutterEndIsClutter)
{
    struct tCase {
        const char* what;
        float depth;
        int32_t threshold;
        int32_t confirmations;
    };
    const tCase cases[] = {
        {"1.125 ft: inside the clutter run", 1.125f, 204, 0},
        {"3 ft: a candidate", 3.0f, 154, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBottomTracker tracker(1);
        auto column = Flat(0.0f);
        const int32_t row = static_cast<int32_t>(std::lround(c.depth / 0.025f));
        for (int32_t i = row; i < row + 15; ++i) column->raw[i] = 220;
        const tBottomResult r = tracker.Detect(Input(*column));
        EXPECT_FALSE(r.found);
        EXPECT_EQ(tracker.Step(), 0);
        EXPECT_EQ(tracker.StepState().threshold, c.threshold);
        EXPECT_EQ(tracker.StepState().confirmations, c.confirmations);
    }
}

TEST(BottomDetect, NoRawColumnFindsNothing)
{
    tBottomTracker tracker(0);
    tBottomInput in;
    EXPECT_FALSE(tracker.Detect(in).found);
    auto c = Flat(20.0f);
    in = Input(*c);
    in.rawDepthPerSample = 0.0f;
    EXPECT_FALSE(tracker.Detect(in).found);
}

}  // namespace
