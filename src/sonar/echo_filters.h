// The two column filters of echo processing and the fish tracker.
//
// Noise minimum filter: each sample becomes the minimum of itself and the
// same sample of the n columns before it (n 0..3), which keeps steady echoes
// and drops single-ping noise.
//
// Skimfilter (levels 1..3, 0 off): subtracts a running per-row level, strong
// above the surface clutter extent and fading out below it, so that clutter
// and the water column's haze thin out while the bottom and fish stay.
//
// Fish tracker: follows blobs above a threshold from column to column; a
// target that gets no blob in a column closes and, when it was strong and
// long enough, becomes a fish record of size class 0..3 and can raise the
// fish alarm. Targets that touch the top or bottom of the scanned window are
// dropped (they are clutter or bottom, not fish).
#pragma once

#include <cstdint>

#include "foundation/math_util.h"
#include "sonar/bottom_detect.h"

class tNoiseMinimumFilter {
public:
    static constexpr int32_t kSlots = 4;

    // The next column fills the ring with 255 first.
    void Restart() { mFirstUse = true; }
    // Filters count (at most 1920) samples in place; depth outside 1..3
    // (after clamping to 0..3) changes nothing but still enters the ring.
    void Apply(uint8_t* column, int32_t count, int32_t depth);

private:
    uint8_t mRing[kSlots][kSonarDisplaySamples] = {};
    int32_t mIndex = 0;
    bool mFirstUse = true;
};

class tSkimFilter {
public:
    tSkimFilter();
    // Level 0..3 (others are taken as 0); sets the restart flag.
    void Configure(float upper, float lower, int32_t level);
    // Filters the 1920-row display column in place. bottomRow is the bottom
    // row of the column (1920 without a bottom).
    void Apply(uint8_t* column, int32_t threshold, int32_t bottomRow);

    [[nodiscard]] int32_t Level() const { return mLevel; }
    [[nodiscard]] int32_t Extent() const { return mExtent; }

private:
    int32_t mLevel = 0;
    bool mRestart = true;
    float mUpper = 0.0f;
    float mLower = 0.0f;
    int32_t mExtent = 0;
    int32_t mRunning[kSonarDisplaySamples];
    tMovingAverage mClutter;
};

// One closed fish.
struct tFishRecord {
    int32_t column = 0;    // the processed-ping number of the closing column
    float depth = 0.0f;    // depth of its highest row, from the upper limit
    int32_t sizeClass = 0; // 0..3
    uint8_t drawn = 0;
};

// The alarm rows raised for size classes 0..3.
inline constexpr int32_t kFishAlarmRows[4] = {3, 3, 4, 5};

// Raises an alarm row without text; the program sets it to the alarm
// service's RaiseAlarmNoText at start (null: no sound).
using tFishAlarmRaiser = void (*)(int32_t row);
void SetFishAlarmRaiser(tFishAlarmRaiser raiser);

class tFishTracker {
public:
    static constexpr int32_t kMaxTargets = 30;
    static constexpr int32_t kRingSize = 300;
    static constexpr int32_t kMinStrength = 800;
    static constexpr int32_t kMinColumns = 5;  // more than 4

    // Settings refresh: drops the open targets, restarts the threshold at
    // 250 and moves every stored fish by the change of the upper limit.
    void Configure(float displayDepthPerSample, float upper, float keelOffset, bool depthLabels);
    // Empties the fish ring (range jumps, upper limit leaving 0).
    void ClearRing();

    // One column: rows firstRow..lastRow-1 of the 1920-row display column,
    // base threshold chartLine. Returns the number of fish closed; with
    // alarmOn each raises its class's row.
    int32_t Track(const uint8_t* display, int32_t firstRow, int32_t lastRow, int32_t column, uint8_t chartLine,
                  bool alarmOn);

    // Stored fish, oldest first.
    [[nodiscard]] int32_t FishCount() const { return mCount; }
    [[nodiscard]] tFishRecord& Fish(int32_t i) { return mRing[(mTail + i) % kRingSize]; }
    [[nodiscard]] const tFishRecord& Fish(int32_t i) const { return mRing[(mTail + i) % kRingSize]; }
    [[nodiscard]] int32_t OpenTargets() const { return mOpen; }
    [[nodiscard]] int32_t Threshold() const { return mThreshold; }
    [[nodiscard]] float KeelOffset() const { return mKeelOffset; }
    [[nodiscard]] bool DepthLabels() const { return mDepthLabels; }

private:
    struct tTarget {
        uint8_t updated = 0;
        int16_t top = 0;
        int16_t bottom = 0;
        int16_t columns = 0;
        int32_t strength = 0;
        int16_t highest = 0;
    };
    bool Close(const tTarget& t, int32_t column, bool alarmOn);

    tTarget mTargets[kMaxTargets];
    int32_t mOpen = 0;
    tFishRecord mRing[kRingSize];
    int32_t mTail = 0;
    int32_t mCount = 0;
    int32_t mThreshold = 250;
    float mPerSample = 0.0f;
    float mUpper = 0.0f;
    float mKeelOffset = 0.0f;
    bool mDepthLabels = false;
};
