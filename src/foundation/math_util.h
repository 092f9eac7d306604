// Small numeric services shared by the whole firmware: rounding half away
// from zero, a memo of recent floating-point function results, integer
// trigonometry from tables for the drawing code and moving averages.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"

// Rounding: x - 0.5 for negative x, else x + 0.5, then truncation toward
// zero. A value whose rounded result lies outside the 32-bit range, and NaN,
// gives INT32_MIN (0x80000000), as the processor's conversion does.
int32_t RoundFloat(float x);
int32_t RoundFloatToLong(float x);
int32_t RoundDouble(double x);
int32_t RoundDoubleToLong(double x);

// The plain functions of a double through a 4096-slot memo shared by every
// task and guarded by the kernel lock. The result is always exactly the value
// the plain function gives; the memo only saves the evaluation.
double CachedSin(double x);
double CachedCos(double x);
double CachedTan(double x);
double CachedAsin(double x);
double CachedAcos(double x);
double CachedAtan(double x);
double CachedExp(double x);
double CachedSqrt(double x);

// 16.16 fixed-point cosine and sine of a whole-degree angle (any value;
// 65536 = 1.0).
int32_t IntCos(int32_t degrees);
int32_t IntSin(int32_t degrees);

// Angle of (x, y) in eighths of a degree, -1440..1440: 0 along +x, 720 along
// +y. x = 0 gives 720 or -720 by the sign of y, and 0 when y is 0 too.
int32_t IntAtan2(int32_t y, int32_t x);
// The same in whole degrees, rounded toward minus infinity (-180..180).
int32_t IntAtan2Deg(int32_t y, int32_t x);

// Rounded square root.
int32_t IntSqrt(uint32_t value);
// Rounded sqrt(a*a + b*b); 0x7FFFFFFF when a or b lies outside -32768..32767.
int32_t IntHypot(int32_t a, int32_t b);

// The tables behind IntCos and IntAtan2 (exposed for their tests):
// kCosTable[d] = round(65536 cos d deg), d = 0..90;
// kAtanTable[i] = round(8 atan(i / 512) in degrees), i = 0..512.
extern const int32_t kCosTable[91];
extern const int32_t kAtanTable[513];

// Moving average over a ring of n integer samples. Owned by one task; takes
// no lock. The first sample after construction or Restart fills every slot.
class tMovingAverage {
public:
    tMovingAverage();                           // 10 samples, scale 100
    tMovingAverage(int32_t samples, float scale);
    tMovingAverage(const tMovingAverage& other);
    tMovingAverage& operator=(const tMovingAverage& other) = delete;
    ~tMovingAverage() = default;

    // Copies ring, index and sum only when the sample count and scale match.
    void CopyFrom(const tMovingAverage& other);

    void Add(int32_t sample);
    void Restart(int32_t sample);
    // The sample times the scale, truncated toward zero.
    void AddScaled(float sample);
    void RestartScaled(float sample);

    // sum / n, integer division.
    int32_t Average() const;
    // (sum / n) / scale.
    float AverageScaled() const;

    int32_t SampleCount() const { return mCount; }
    float Scale() const { return mScale; }

private:
    int32_t ScaleSample(float sample) const;

    float mScale;
    int32_t mIndex;   // next slot to replace; -1 = the next sample fills all
    int32_t mCount;   // n, at least 1
    // The running sum is kept in 64 bits so that n large samples cannot
    // overflow it; the average of 32-bit samples always fits 32 bits.
    int64_t mSum;
    tSharedRef<int32_t> mRing;
};
