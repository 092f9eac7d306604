// The built-in sonar simulator: a 585-step track over a stated bottom
// profile with surface clutter, a mid-water band, three structures and fish
// arches, one 960-sample column (depth 0 to 64 ft) per step.
#pragma once

#include <cstdint>

#include "foundation/random.h"

inline constexpr int32_t kSimTrackLength = 585;
inline constexpr int32_t kSimColumnSamples = 960;
inline constexpr float kSimColumnDepth = 64.0f;

class tSonarSimulator {
public:
    tSonarSimulator();

    // Back to the start of the track.
    void Restart();
    // Advances the track by one and builds its column.
    void Step();

    [[nodiscard]] int32_t Position() const { return mPosition; }
    [[nodiscard]] const uint8_t* Column() const { return mColumn; }
    // Depth of the bottom at the current position (ft).
    [[nodiscard]] float Depth() const;
    // Water temperature at the current position (deg).
    [[nodiscard]] float Temperature() const;
    [[nodiscard]] int32_t ProfileSample(int32_t position) const { return mProfile[position]; }

private:
    int32_t Draw();
    void Put(int32_t sample, int32_t value);
    void Clutter();
    void MidWater();
    void Structures();
    void Fish();
    void Bottom();

    int32_t mPosition = 0;
    int32_t mProfile[kSimTrackLength] = {};
    uint8_t mColumn[kSimColumnSamples] = {};
    tRandom mRandom;
};

// Computes the bottom profile: one sample index (0..959) per track position.
void SonarSimulatorProfile(int32_t out[kSimTrackLength]);
