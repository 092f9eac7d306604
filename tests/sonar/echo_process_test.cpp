// Echo processing: the generated scene (tools/sonarlog/make_sonar_log.py,
// tests/sonar/fixtures/scene.json) rebuilt column by column and run through
// the whole pipeline, where the fish alarm must sound exactly once per
// arch, on the column after the arch ends; then the filters and the noise
// step on small hand-made columns.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "sonar/echo_process.h"

namespace {

const std::string kFixtures = std::string(UNITSIM_SOURCE_DIR) + "/tests/sonar/fixtures/";

struct tFish {
    int32_t column;
    double depth;
};

struct tScene {
    std::vector<double> bottom;
    std::vector<tFish> fish;
    double lower = 0.0;
};

tScene LoadScene()
{
    std::ifstream in(kFixtures + "scene.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    tScene scene;
    std::smatch m;
    if (std::regex_search(text, m, std::regex("\"lower\": ([0-9.]+)"))) scene.lower = std::stod(m[1]);
    const size_t b = text.find("\"bottom\": [");
    const size_t e = text.find(']', b);
    const std::string list = text.substr(b + 11, e - b - 11);
    const std::regex number("[0-9.]+");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number);
         it != std::sregex_iterator(); ++it) {
        scene.bottom.push_back(std::stod(it->str()));
    }
    const std::regex fish("\"column\": ([0-9]+),\\s*\"depth\": ([0-9.]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), fish); it != std::sregex_iterator(); ++it) {
        scene.fish.push_back({std::stoi((*it)[1]), std::stod((*it)[2])});
    }
    return scene;
}

// The scene's column i over 0..lower ft, as the generator describes it:
// noise below 18, surface clutter in the top 4 ft, the bottom with its
// tail, a second echo at twice the depth and the fish arches.
void SceneColumn(const tScene& scene, int32_t i, uint32_t& seed, uint8_t out[kSonarDisplaySamples])
{
    const double b = scene.bottom[static_cast<size_t>(i)];
    for (int32_t r = 0; r < kSonarDisplaySamples; ++r) {
        const double d = r * scene.lower / kSonarDisplaySamples;
        seed = seed * 1103515245u + 12345u;
        double v = (seed >> 16) % 18;
        if (d < 4.0) v += 200.0 * std::exp(-d / 1.5);
        if (d >= b) v += 230.0 * std::exp(-(d - b) / 2.5);
        if (d >= 2 * b && d < 2 * b + 2.0) v += 60.0;
        for (const tFish& f : scene.fish) {
            const int32_t dc = i - f.column;
            if (std::abs(dc) > 4) continue;
            const double top = f.depth + 0.15 * dc * dc;
            if (d >= top && d < top + 1.2) v += 140.0;
        }
        out[r] = static_cast<uint8_t>(std::min(255.0, v));
    }
}

struct tAlarm {
    int32_t column;
    int32_t row;
};
std::vector<tAlarm> gAlarms;
int32_t gColumn = 0;

void RecordAlarm(int32_t row)
{
    gAlarms.push_back({gColumn, row});
}

class EchoProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        gAlarms.clear();
        SetFishAlarmRaiser(RecordAlarm);
    }
    void TearDown() override { SetFishAlarmRaiser(nullptr); }
};

TEST_F(EchoProcess, FishAlarmsSoundOnceWhenEachArchCloses)
{
    const tScene scene = LoadScene();
    ASSERT_EQ(scene.bottom.size(), 160u);
    ASSERT_EQ(scene.fish.size(), 20u);
    auto shared = std::make_unique<tEchoShared>();
    auto channel = std::make_unique<tEchoChannel>(0, *shared);
    tEchoSettings settings;
    settings.upper = 0.0f;
    settings.lower = static_cast<float>(scene.lower);
    channel->Configure(settings);
    tSonarPingBlock block;
    block.chartSensitivity = 70;
    uint8_t display[kSonarDisplaySamples];
    uint8_t raw[kSonarRawSamples];
    uint32_t seed = 20261214;
    int32_t closed = 0;
    std::vector<int32_t> surface;
    std::vector<int32_t> bottom;
    for (int32_t i = 0; i < static_cast<int32_t>(scene.bottom.size()); ++i) {
        gColumn = i;
        SceneColumn(scene, i, seed, display);
        tEchoColumnInput in;
        in.sourceActive = true;
        in.sourceDepthValid = true;
        in.sourceDepth = static_cast<float>(scene.bottom[static_cast<size_t>(i)]);
        const tEchoColumn c = channel->Detect(in, block, display, raw);
        surface.push_back(c.surfaceRow);
        bottom.push_back(c.bottomRow);
        closed += channel->SkimAndTrack(c, block, display, static_cast<uint32_t>(i), true);
    }
    // The truth: the arch's rows in each of its 9 columns.
    const double per = scene.lower / kSonarDisplaySamples;
    auto archTop = [&](const tFish& f, int32_t column) {
        const int32_t dc = column - f.column;
        return static_cast<int32_t>(std::lround((f.depth + 0.15 * dc * dc) / per));
    };
    const int32_t height = static_cast<int32_t>(std::lround(1.2 / per));
    // An arch must sound when it stays inside the window (clear of the
    // surface clutter and the bottom) and no other arch comes near enough in
    // a neighbouring column to be taken for it (the tracker's 5-row reach
    // around a blob of `height` rows).
    std::vector<bool> mustSound;
    for (const tFish& f : scene.fish) {
        bool clean = true;
        for (int32_t c = f.column - 4; c <= f.column + 4; ++c) {
            const int32_t top = archTop(f, c);
            if (top <= surface[static_cast<size_t>(c)] + 5 || top + height >= bottom[static_cast<size_t>(c)] - 5) {
                clean = false;
            }
            for (const tFish& g : scene.fish) {
                if (&g == &f) continue;
                for (int32_t n = c - 1; n <= c + 1; ++n) {
                    if (std::abs(n - g.column) <= 4 && std::abs(archTop(g, n) - top) < height + 10) clean = false;
                }
            }
        }
        mustSound.push_back(clean);
    }
    EXPECT_GE(std::count(mustSound.begin(), mustSound.end(), true), 15);
    // Every alarm sounds on the column after some arch's last column, at
    // most once per arch; every clean arch sounds there, with its depth.
    EXPECT_EQ(closed, static_cast<int32_t>(gAlarms.size()));
    const tFishTracker& fish = channel->Fish();
    ASSERT_EQ(fish.FishCount(), static_cast<int32_t>(gAlarms.size()));
    for (size_t k = 0; k < gAlarms.size(); ++k) {
        const tFishRecord& f = fish.Fish(static_cast<int32_t>(k));
        EXPECT_EQ(gAlarms[k].column, f.column);
        EXPECT_EQ(gAlarms[k].row, kFishAlarmRows[f.sizeClass]);
        int32_t arches = 0;
        for (const tFish& t : scene.fish) arches += t.column + 5 == f.column;
        EXPECT_EQ(arches, 1) << "alarm at column " << f.column;
    }
    for (size_t k = 0; k < scene.fish.size(); ++k) {
        if (!mustSound[k]) continue;
        SCOPED_TRACE("fish at column " + std::to_string(scene.fish[k].column));
        int32_t found = -1;
        for (int32_t n = 0; n < fish.FishCount(); ++n) {
            if (fish.Fish(n).column == scene.fish[k].column + 5) found = n;
        }
        ASSERT_GE(found, 0);
        EXPECT_NEAR(fish.Fish(found).depth, scene.fish[k].depth, 1.5 * per);
    }
}

TEST_F(EchoProcess, BlobsTouchingTheWindowEdgeAreNeverFish)
{
    tFishTracker fish;
    fish.Configure(0.1f, 0.0f, 0.0f, true);
    uint8_t col[kSonarDisplaySamples] = {};
    // First column only sets the threshold (it starts at 250).
    EXPECT_EQ(fish.Track(col, 100, 400, 0, 60, true), 0);
    EXPECT_EQ(fish.Threshold(), 60);
    struct tCase {
        int32_t top;
        int32_t bottom;
        bool fish;
    };
    const tCase cases[] = {
        {200, 215, true},   // inside the window
        {100, 115, false},  // starts at the window's first row
        {390, 400, false},  // reaches its last row
    };
    int32_t column = 1;
    for (const tCase& c : cases) {
        gAlarms.clear();
        for (int32_t k = 0; k < 8; ++k) {
            std::fill(std::begin(col), std::end(col), 0);
            std::fill(col + c.top, col + c.bottom, 200);
            fish.Track(col, 100, 400, column++, 60, true);
        }
        std::fill(std::begin(col), std::end(col), 0);
        const int32_t closed = fish.Track(col, 100, 400, column++, 60, true);
        EXPECT_EQ(closed, c.fish ? 1 : 0) << c.top;
        EXPECT_EQ(gAlarms.size(), c.fish ? 1u : 0u) << c.top;
    }
    // The fish's depth follows a change of the upper limit.
    ASSERT_EQ(fish.FishCount(), 1);
    EXPECT_FLOAT_EQ(fish.Fish(0).depth, 20.0f);
    fish.Configure(0.1f, 5.0f, 0.0f, true);
    EXPECT_FLOAT_EQ(fish.Fish(0).depth, 15.0f);
    EXPECT_EQ(fish.Threshold(), 250);
    fish.ClearRing();
    EXPECT_EQ(fish.FishCount(), 0);
}

TEST_F(EchoProcess, NoiseMinimumKeepsTheLeastOfTheLastColumns)
{
    struct tCase {
        int32_t depth;
        std::vector<uint8_t> inputs;  // one sample per column
        std::vector<uint8_t> outputs;
    };
    const tCase cases[] = {
        {0, {50, 10, 90, 70}, {50, 10, 90, 70}},
        {1, {50, 10, 90, 70}, {50, 10, 10, 70}},
        {3, {50, 10, 90, 70, 80}, {50, 10, 10, 10, 10}},
        {7, {50, 10, 90, 70, 80, 90}, {50, 10, 10, 10, 10, 70}},  // at most 3 earlier columns
    };
    for (const tCase& c : cases) {
        auto filter = std::make_unique<tNoiseMinimumFilter>();
        for (size_t k = 0; k < c.inputs.size(); ++k) {
            uint8_t col[4] = {c.inputs[k], c.inputs[k], c.inputs[k], c.inputs[k]};
            filter->Apply(col, 4, c.depth);
            EXPECT_EQ(col[3], c.outputs[k]) << c.depth << " column " << k;
        }
    }
}

TEST_F(EchoProcess, SkimfilterThinsTheWaterAboveTheClutterExtent)
{
    uint8_t col[kSonarDisplaySamples];
    auto skim = std::make_unique<tSkimFilter>();
    skim->Configure(0.0f, 100.0f, 0);
    std::fill(std::begin(col), std::end(col), 100);
    skim->Apply(col, 50, 1000);
    EXPECT_EQ(std::count(std::begin(col), std::end(col), 100), kSonarDisplaySamples);

    // Level 1, a uniform column and no quiet run: the extent is the bottom row.
    skim->Configure(0.0f, 100.0f, 1);
    skim->Apply(col, 50, 1000);
    EXPECT_EQ(skim->Extent(), 1000);
    for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(col[r], 100) << r;  // untouched below an upper limit of 0
    EXPECT_EQ(col[4], 99);                                         // strength 0, offset 1
    EXPECT_EQ(col[504], 59);                                       // strength 0.4
    for (int32_t r = 5; r < 1000; ++r) ASSERT_LE(col[r], col[r - 1]) << r;
    EXPECT_EQ(col[1000], 19);                                      // strength 0.8, offset 1
    for (int32_t r = 1001; r < 1041; ++r) ASSERT_GE(col[r], col[r - 1]) << r;
    for (int32_t r = 1049; r < kSonarDisplaySamples; ++r) ASSERT_EQ(col[r], 100) << r;

    // A quiet run starting at row 300 puts the extent at 299.
    skim->Configure(0.0f, 100.0f, 2);
    std::fill(std::begin(col), std::end(col), 100);
    std::fill(col + 300, col + 400, 10);
    skim->Apply(col, 50, 1920);
    EXPECT_EQ(skim->Extent(), 299);
}

// With a source the noise sample is all zeros: the noise measure falls by
// one per tick and NoiseDisc with it, down to 0.
TEST_F(EchoProcess, ZeroNoiseLowersTheNoiseMeasureToNothing)
{
    auto shared = std::make_unique<tEchoShared>();
    auto channel = std::make_unique<tEchoChannel>(1, *shared);
    tEchoSettings settings;
    settings.noiseRejection = 1;
    settings.automaticChart = false;
    channel->Configure(settings);
    tSonarPingBlock block;
    tSonarSensitivity sensitivity;
    channel->Tracker().StepState(0).noiseMeasure = 150;
    uint8_t noise[kSonarNoiseSampleBytes];
    struct tTick {
        int32_t measure;
        int16_t noiseDisc;
    };
    const tTick ticks[] = {{149, 2}, {148, 2}, {147, 2}, {146, 1}, {2, 1}, {1, 0}, {0, 0}, {0, 0}};
    int32_t measure = 150;
    for (const tTick& t : ticks) {
        while (measure > t.measure) {
            std::fill(std::begin(noise), std::end(noise), 77);  // the step zeroes it
            channel->NoiseStep(noise, block, sensitivity, true, true, 0);
            --measure;
        }
        if (t.measure == 0) channel->NoiseStep(noise, block, sensitivity, true, true, 0);
        EXPECT_EQ(channel->Tracker().StepState(0).noiseMeasure, t.measure);
        EXPECT_EQ(block.noiseDisc, t.noiseDisc) << t.measure;
        EXPECT_EQ(block.chartDisc, t.noiseDisc) << t.measure;  // level 1
        EXPECT_EQ(shared->maxNoiseValue, 0);
    }
    EXPECT_EQ(std::count(std::begin(noise), std::end(noise), 0), kSonarNoiseSampleBytes);
}

// The noise step's sensitivities: manual sensitivity sets ChartLine and the
// offsets follow; automatic sensitivity caps at 100.
TEST_F(EchoProcess, NoiseStepSetsChartLineFromTheSensitivity)
{
    auto shared = std::make_unique<tEchoShared>();
    auto channel = std::make_unique<tEchoChannel>(0, *shared);
    tEchoSettings settings;
    settings.autoSensitivity = false;
    channel->Configure(settings);
    tSonarPingBlock block;
    tSonarSensitivity sensitivity;
    sensitivity.value[0] = 70;
    uint8_t noise[kSonarNoiseSampleBytes] = {};
    channel->NoiseStep(noise, block, sensitivity, true, false, 0);
    EXPECT_EQ(block.chartSensitivity, 70);
    EXPECT_EQ(block.chartLine, 3 + 30 * 198 / 100);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(sensitivity.offset[i], sensitivity.value[i] - block.rs);
    // The block's fourth value caps the chart sensitivity.
    block.fourthSensitivity = 50;
    channel->NoiseStep(noise, block, sensitivity, true, false, 0);
    EXPECT_EQ(block.chartLine, 3 + 50 * 198 / 100);

    settings.autoSensitivity = true;
    channel->Configure(settings);
    sensitivity.offset[0] = 90;
    channel->NoiseStep(noise, block, sensitivity, true, false, 0);
    EXPECT_EQ(block.chartSensitivity, 100);
    EXPECT_EQ(sensitivity.value[0], 100);
    // Sonar off: only the sensitivities are reported, nothing measured.
    const uint8_t before = block.chartLine;
    std::fill(std::begin(noise), std::end(noise), 200);
    channel->NoiseStep(noise, block, sensitivity, false, false, 0);
    EXPECT_EQ(block.chartLine, before);
    EXPECT_EQ(shared->maxNoiseValue, 0);
}

TEST_F(EchoProcess, DebugMarksReplaceTheFilters)
{
    auto shared = std::make_unique<tEchoShared>();
    auto channel = std::make_unique<tEchoChannel>(0, *shared);
    tEchoSettings settings;
    settings.lower = 100.0f;
    settings.test[0] = 1;
    channel->Configure(settings);
    tSonarPingBlock block;
    block.cCor = 3;
    uint8_t display[kSonarDisplaySamples];
    uint8_t raw[kSonarRawSamples];
    std::fill(std::begin(display), std::end(display), 255);
    tEchoColumnInput in;
    in.sourceActive = true;
    in.debug = true;
    channel->Detect(in, block, display, raw);
    // Samples scale into 30..62; the marks draw 0, 3, 4 and 15.
    int32_t marks = 0;
    for (uint8_t v : display) {
        EXPECT_TRUE(v == 62 || v == 0 || v == 3 || v == 4 || v == 15) << int(v);
        marks += v != 62;
    }
    EXPECT_GT(marks, 0);
    EXPECT_EQ(display[kSonarDisplaySamples - 1], 62);
}

// A played-back column fills the raw column below the part above the
// display window; each raw sample holds the strongest display sample it
// covers, so a one-row echo survives the thinning.
TEST_F(EchoProcess, PlayedBackColumnFillsTheRawColumn)
{
    auto shared = std::make_unique<tEchoShared>();
    auto channel = std::make_unique<tEchoChannel>(1, *shared);
    tEchoSettings settings;
    settings.upper = 10.0f;
    settings.lower = 100.0f;
    channel->Configure(settings);
    tSonarPingBlock block;
    uint8_t raw[kSonarRawSamples];
    for (int32_t at : {1, 961, 1919}) {
        SCOPED_TRACE(at);
        uint8_t display[kSonarDisplaySamples] = {};
        display[at] = 200;
        tEchoColumnInput in;
        in.sourceActive = true;
        channel->Detect(in, block, display, raw);
        // 10 ft of 0.05 ft raw samples lie above the window: 200 zeros, then
        // 1800 samples for the 1920 display rows.
        EXPECT_EQ(std::count(raw, raw + 200, uint8_t{0}), 200);
        EXPECT_EQ(std::count(raw + 200, raw + kSonarRawSamples, uint8_t{200}), 1);
        EXPECT_EQ(raw[200 + ((at + 1) * 1800 + 1919) / 1920 - 1], 200);  // the row whose span holds it
    }
}

}  // namespace
