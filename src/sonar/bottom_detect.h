// Bottom detection of one sonar channel: a tracker that searches for the
// bottom echo in the raw column (2000 samples from depth 0), confirms a
// candidate three times before it takes it, follows it in a window around
// the last depth, adapts its echo threshold to noise, clutter and second
// echoes, and changes between four range steps with hysteresis.
#pragma once

#include <cstdint>

inline constexpr int32_t kSonarRawSamples = 2000;
inline constexpr int32_t kSonarDisplaySamples = 1920;
inline constexpr int32_t kBottomSteps = 4;

// Parameters of one range step of one channel.
struct tBottomStepParams {
    uint8_t initialThreshold;
    uint8_t minThreshold;
    uint8_t maxThreshold;
    uint8_t strongMargin;
    float initialDepth;
    float windowTop;
    float windowBottom;
    float minDepth;
    float stepMax;
    float clutterAtMax;
    float stepDown;
    float stepUp;
};

// [channel][step]; channel 0 is 50 kHz, channel 1 200 kHz.
extern const tBottomStepParams kBottomStepParams[2][kBottomSteps];

// The state of one range step.
struct tBottomStep {
    float depth = 0.0f;
    float clutter = 0.0f;
    uint8_t threshold = 0;
    uint8_t atLimit = 0;
    int32_t misses = 0;
    int32_t confirmations = 0;
    int32_t trend = 0;
    int32_t noiseMeasure = 0;
    int32_t searchCounter = 0;
};

struct tBottomInput {
    const uint8_t* display = nullptr;  // 1920 samples, upper .. lower
    float displayDepthPerSample = 0.0f;
    float upper = 0.0f;
    const uint8_t* raw = nullptr;      // 2000 samples from depth 0
    float rawDepthPerSample = 0.0f;    // > 0
    int32_t noiseAverage = 0;
    uint8_t maxNoise = 0;
    uint8_t gainMin = 3;
};

struct tBottomResult {
    bool found = false;
    float digitalDepth = 0.0f;
    float clutterDepth = 0.0f;
    float topEdgeDepth = 0.0f;
    // Raw sample indexes of the ping, for the debug marks: the threshold
    // adaptation range, the search window, the candidate (or the window's
    // centre without one) and the clutter end.
    int32_t adaptFrom = 0;
    int32_t adaptTo = 0;
    int32_t windowTop = 0;
    int32_t windowEnd = 0;
    int32_t candidate = 0;
    int32_t clutterRow = 0;
};

class tBottomTracker {
public:
    explicit tBottomTracker(int32_t channel);

    // Back to searching in step 0 (the histories stay).
    void Reset(bool forced);
    // One ping. Nothing happens (and nothing is found) without a raw column
    // or with a raw depth per sample that is not positive.
    tBottomResult Detect(const tBottomInput& in);
    // The depth the ping timing sizes the next ping for; runs the search
    // cycle through the steps while the tracker reacquires.
    float DepthForPingTiming();

    [[nodiscard]] int32_t Step() const { return mStep; }
    [[nodiscard]] bool Lost() const { return mLost; }
    [[nodiscard]] bool Searching() const { return mSearching; }
    [[nodiscard]] const tBottomStep& StepState() const { return mSteps[mStep]; }
    [[nodiscard]] tBottomStep& StepState(int32_t step) { return mSteps[step & 3]; }
    [[nodiscard]] float WindowTop() const { return mWindowTop; }
    [[nodiscard]] float WindowBottom() const { return mWindowBottom; }

private:
    int32_t mChannel;
    float mDepthHistory[8] = {};
    int32_t mDepthIndex = 0;
    float mTopHistory[5] = {};
    int32_t mTopIndex = 0;
    bool mLost = false;
    bool mSearching = true;
    tBottomStep mSteps[kBottomSteps];
    int32_t mStep = 0;
    int32_t mSearchCycle = 7;
    int32_t mMeanDepth = 0;
    float mDigitalDepth = 0.0f;
    float mWindowTop = 0.0f;
    float mWindowBottom = 0.0f;
    bool mReacquire = false;
};
