// Echo processing of one sonar channel: the per-ping pipeline around the
// bottom tracker (display threshold, raw column from a played-back display
// column, bottom detection, rows, noise minimum, Skimfilter, fish tracking)
// and the noise step that measures the noise of each tick and derives the
// automatic sensitivity and the noise rejection level.
//
// The caller (the Sonar task) holds the sonar mutex for every call; nothing
// here locks. Column processing is split around the column-data
// notification, which carries the display column after the noise minimum
// and before the Skimfilter:
//   Detect (request counter, skip and sonar-on checks done by the caller)
//   -> the caller sends the column data with block.chartLine and the rows
//   -> SkimAndTrack -> the caller keeps the depth and updates the chart.
#pragma once

#include <cstdint>

#include "foundation/math_util.h"
#include "sonar/bottom_detect.h"
#include "sonar/echo_filters.h"
#include "sonar/sonar_channel.h"

inline constexpr int32_t kSonarNoiseSampleBytes = 200;

// What both channels share: the measured noise and the previous positions
// of the debug marks.
struct tEchoShared {
    tEchoShared();
    uint8_t maxNoiseValue = 0;       // MaxNoiseValue
    tMovingAverage noiseAverage;     // NoiseAverage (10 samples of sample means)
    int32_t markRows[7] = {};        // debug marks, display rows of the last ping
};

// The settings a refresh hands to a channel.
struct tEchoSettings {
    float upper = 0.0f;
    float lower = 113.74408f;
    float keelOffset = 0.0f;
    bool fishDepths = true;
    int32_t skimLevel = 0;       // 0..3
    int32_t noiseRejection = 1;  // 0..3
    bool autoSensitivity = true;
    bool automaticChart = true;  // record 5 byte 0: the noise count raises ChartDisc
    uint8_t test[7] = {};        // record 16 bytes 0..6 (0 debug marks, 3 test ChartDisc, 5 hold ChartDisc)
    int16_t testChartDisc = 0;   // the test pages' ChartDisc (with test[3])
    bool clearFish = false;      // range jump or upper limit leaving 0: empty the fish ring
};

struct tEchoColumnInput {
    bool sourceActive = false;   // simulator or playback
    bool simulator = false;
    bool sourceDepthValid = false;
    float sourceDepth = 0.0f;
    bool debug = false;          // record 16 byte 0: debug marks, no filters
};

struct tEchoColumn {
    bool found = false;
    float digitalDepth = 0.0f;
    float clutterDepth = 0.0f;
    float topEdgeDepth = 0.0f;
    int16_t surfaceRow = 0;
    int16_t bottomRow = 0;       // 0 without a bottom; may be negative above the window
};

class tEchoChannel {
public:
    tEchoChannel(int32_t channel, tEchoShared& shared);

    // Every settings refresh: filters, fish tracker and the noise choices.
    void Configure(const tEchoSettings& settings);

    // Column steps 2 and 4 to 8. display: the 1920-row display column (in
    // place: debug marks and the noise minimum); raw: the 2000-sample raw
    // column (filled from the display column while a source is active).
    tEchoColumn Detect(const tEchoColumnInput& in, tSonarPingBlock& block, uint8_t display[kSonarDisplaySamples],
                       uint8_t raw[kSonarRawSamples]);
    // Column steps 10 and 11: the Skimfilter with block.chartLine and, with
    // a bottom, fish tracking between the surface and bottom rows. Returns
    // the number of fish closed in this column.
    int32_t SkimAndTrack(const tEchoColumn& column, tSonarPingBlock& block, uint8_t display[kSonarDisplaySamples],
                         uint32_t columnNumber, bool fishAlarmOn);

    // The noise step of a tick for this (the active) channel. noise: the 200
    // bytes of the tick's noise sample (filtered in place); noiseCCor: the
    // pulse table's noise minimum depth at (channel, k, NoiseDisc).
    void NoiseStep(uint8_t noise[kSonarNoiseSampleBytes], tSonarPingBlock& block, tSonarSensitivity& sensitivity,
                   bool sonarOn, bool sourceActive, int32_t noiseCCor);

    [[nodiscard]] tBottomTracker& Tracker() { return mTracker; }
    [[nodiscard]] tFishTracker& Fish() { return mFish; }
    [[nodiscard]] int32_t Trim() const { return mTrim; }
    [[nodiscard]] int32_t NoiseCount() const { return mNoiseCount; }
    [[nodiscard]] int32_t StrongCount() const { return mStrongCount; }

private:
    int32_t mChannel;
    tEchoShared& mShared;
    tEchoSettings mSettings;
    tBottomTracker mTracker;
    tNoiseMinimumFilter mDisplayMinimum;
    tNoiseMinimumFilter mNoiseMinimum;
    tSkimFilter mSkim;
    tFishTracker mFish;
    // Noise state of the tracker: per range step the peak and noise
    // averages; the sensitivity averages; the strong-sample average; the trim.
    tMovingAverage mPeakAverage[kBottomSteps];
    tMovingAverage mStepNoiseAverage[kBottomSteps];
    tMovingAverage mRsAverage;
    tMovingAverage mBottomSensitivityAverage;
    tMovingAverage mStrongAverage;
    int32_t mTrim = 0;
    int32_t mLastStep = 0;
    int32_t mNoiseCount = 0;
    int32_t mStrongCount = 0;
};
