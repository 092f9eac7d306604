/*
 * Builds synthetic echo columns for a track that loops. The bottom profile is computed once at
 * construction; each Step then advances the position, clears the column and adds the layers
 * through Put, which keeps the stronger value where they overlap. Random draws roughen the layers,
 * so a second lap shows the same shapes with different noise. Depth and Temperature are worked out
 * from the current position and so belong to the column last built.
 */
#include "sonar/sonar_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/math_util.h"
#include "host/product_model.h"

namespace {

// A fish arch: track positions centre - leadIn .. centre + leadOut, its
// nearest range in samples, thickness in samples and peak strength.
struct tArch {
    int16_t leadIn;
    int16_t leadOut;
    int16_t centre;
    int16_t thickness;
    int16_t strength;
    int16_t depth;
};

constexpr tArch kArches[23] = {
    {6, 6, 20, 6, 200, 300},  {5, 5, 48, 5, 160, 420},  {7, 7, 75, 7, 230, 250},  {4, 4, 96, 4, 140, 500},
    {6, 6, 130, 6, 210, 380}, {5, 5, 150, 5, 170, 610}, {8, 8, 175, 8, 240, 450}, {5, 5, 205, 5, 150, 690},
    {6, 6, 228, 6, 190, 520}, {4, 4, 240, 4, 130, 300}, {7, 7, 262, 7, 220, 560}, {5, 5, 290, 5, 160, 280},
    {6, 6, 318, 6, 200, 470}, {5, 5, 337, 5, 150, 330}, {8, 8, 360, 8, 245, 600}, {6, 6, 388, 6, 180, 410},
    {5, 5, 410, 5, 160, 480}, {7, 7, 440, 7, 220, 350}, {4, 4, 462, 4, 140, 250}, {6, 6, 488, 6, 200, 300},
    {5, 5, 515, 5, 170, 220}, {7, 7, 540, 7, 230, 200}, {5, 5, 566, 5, 160, 260},
};

int32_t Trunc(double v)
{
    return static_cast<int32_t>(v + 0.5);
}

}  // namespace

void SonarSimulatorProfile(int32_t out[kSimTrackLength])
{
    for (int32_t i = 0; i < kSimTrackLength; ++i) {
        const double x = i;
        double v;
        if (i < 200) {
            v = 525 - 300 * std::sin(x / 64 + 1.57);
        } else if (i <= 249) {
            v = 815 + 10 * std::sin(x / 16 + 1.57);
        } else if (i <= 299) {
            v = 790 - 15 * std::sin(x / 16 + 1.57);
        } else if (i <= 354) {
            v = 676 + 100 * std::sin(x / 16 + 1.57);
        } else if (i <= 409) {
            v = 554 + 25 * std::sin(x / 16 + 4.3);
        } else if (i <= 449) {
            v = 533 + 4 * std::sin(x / 16 + 4.3);
        } else {
            v = 381 + 156 * std::sin(x * 0.023809524 + 3.3);
        }
        // The clamp makes each entry a valid column index, which Bottom relies on as its starting
        // sample.
        out[i] = std::clamp(Trunc(v), 0, kSimColumnSamples - 1);
    }
}

tSonarSimulator::tSonarSimulator()
{
    SonarSimulatorProfile(mProfile);
}

void tSonarSimulator::Restart()
{
    // Resets only the position: the old column stays until the next Step, which builds position 1,
    // and the random sequence runs on.
    mPosition = 0;
}

float tSonarSimulator::Depth() const
{
    // There are 15 samples to the foot, so the profile's first value, 225, is 15 ft.
    return static_cast<float>(mProfile[mPosition]) * kSimColumnDepth / kSimColumnSamples;
}

float tSonarSimulator::Temperature() const
{
    return 10.0f + 0.1f * static_cast<float>(IntSin(mPosition / 2)) / 65536.0f;
}

int32_t tSonarSimulator::Draw()
{
    // Clearing the sign bit keeps the remainders taken by the callers from going negative.
    return mRandom.Next() & 0x7FFFFFFF;
}

void tSonarSimulator::Put(int32_t sample, int32_t value)
{
    // Callers rely on this check to drop samples past the column's end and echoes that noise has
    // pushed to zero or below.
    if (sample < 0 || sample >= kSimColumnSamples || value <= 0) return;
    mColumn[sample] = static_cast<uint8_t>(std::max<int32_t>(mColumn[sample], std::min(value, 255)));
}

void tSonarSimulator::Clutter()
{
    // Values run from 134 to 253 at the surface; by sample 126 at most 1 is left.
    for (int32_t s = 0; s < 127; ++s) Put(s, 253 - 2 * s - Draw() % 120);
}

void tSonarSimulator::MidWater()
{
    if (SelectModel() == 1 || mPosition < 101 || mPosition > 399) return;
    // The band peaks at sample 625 with 7 to 76 and fades by one per sample to either side.
    for (int32_t s = 550; s <= 700; ++s) Put(s, 76 - Draw() % 70 - std::abs(75 - (s - 550)));
}

void tSonarSimulator::Structures()
{
    const int32_t p = mPosition;
    const double x = p;
    auto draw = [this](int32_t top, int32_t bottom, int32_t strength) {
        if (bottom <= top) return;
        // Strengths are in 1/64 of a sample value: 9600 gives 150 at the top, less up to 32 of
        // noise.
        for (int32_t s = top; s <= bottom; ++s) {
            // The strength falls linearly down the structure, never below 64.
            const int32_t level = std::max(64, strength - (strength - 64) * (s - top) / (bottom - top + 1));
            Put(s, (level - Draw() % 2048) / 64);
        }
    };
    if (p >= 246 && p <= 312) {
        int32_t top;
        if (p < 265) {
            top = Trunc(330 - 120 * std::sin(x / 8));
        } else if (p <= 274) {
            top = Trunc(200 + 10 * std::sin(x / 8));
        } else {
            top = Trunc(323 + 120 * std::sin(x / 16));
        }
        draw(top, 410, 9600 - 256 * std::abs(279 - p));
    }
    // The strength turns negative at the near edge (9600 - 576 * 18 = -768 at position 346); the
    // floor of 64 then leaves echoes of at most 1.
    if (p >= 346 && p <= 379) draw(Trunc(260 - 120 * std::sin(x / 8)), 673 - p, 9600 - 576 * std::abs(364 - p));
    if (p >= 371 && p <= 432) draw(Trunc(520 - 120 * std::sin(x / 16 + 1.5)), 600, 14080 - 192 * std::abs(395 - p));
}

void tSonarSimulator::Fish()
{
    const int32_t p = mPosition;
    for (const tArch& a : kArches) {
        if (p < a.centre - a.leadIn || p > a.centre + a.leadOut) continue;
        const double d = a.depth;
        // Sideways offset in samples, wider per step for shallow fish. The slant range then bends
        // the echo into an arch: the first fish lies at 300 at its centre and at 317 six steps
        // away.
        const double across = 1.1 * (20.0 - d / 65.0) * (a.centre - p);
        const int32_t range = Trunc(std::sqrt(d * d + across * across));
        for (int32_t t = 0; t < a.thickness; ++t) {
            // The echo fades over the arch's thickness.
            Put(range + t, a.strength - a.strength * t / a.thickness - Draw() % 20);
        }
    }
}

void tSonarSimulator::Bottom()
{
    const int32_t start = mProfile[mPosition];
    // Level is in 1/128 of a sample value, so a bottom at 225 starts at 29040 / 128 = 226, and a
    // step of 512 lowers it by 4 per sample.
    int32_t level = 32640 - 16 * start;
    int32_t step = 512;
    bool halved = false;
    bool quartered = false;
    for (int32_t s = start; s < kSimColumnSamples && level > 0; ++s) {
        const int32_t value = Draw() % 30 + level / 128 - 15;
        Put(s, value);
        // A second echo at twice the range and half the strength; Put drops it once 2 * s leaves
        // the column.
        Put(2 * s, value / 2);
        // The fall slows once the echo gets weak, and again when it fades.
        if (!halved && value < 70) {
            step /= 2;
            halved = true;
        }
        if (!quartered && value < 20) {
            step = std::max(1, step / 4);
            quartered = true;
        }
        level -= step;
    }
}

void tSonarSimulator::Step()
{
    mPosition = mPosition + 1 >= kSimTrackLength ? 0 : mPosition + 1;
    // Put keeps the larger value, so without clearing, the previous column's echoes would show
    // through.
    std::memset(mColumn, 0, sizeof mColumn);
    Clutter();
    MidWater();
    Structures();
    Fish();
    Bottom();
}
