// Integer signal processing for the hidden signal test view: an in-place
// radix-2 forward FFT on 32-bit integers with 12-bit fractional twiddles,
// and a Hann-type window. Both share one 2^18-entry sine table (values
// -4096..4096) built on the first call that needs it. The arithmetic is
// exact: every product is 64-bit and shifted right arithmetically by 12.
#pragma once

#include <cstdint>

inline constexpr int32_t kFixedFftTableSize = 262144;  // one full period
inline constexpr int32_t kFixedFftMaxOrder = 18;

// Transforms (re, im) of length 2^m in place (X[k] = sum x[j] e^(-2 pi i jk/n),
// unscaled). Returns 0, or -1 with nothing changed when m is outside 0..18.
int32_t FixedFft(int32_t* re, int32_t* im, int32_t m);

// Weights v[0 .. count-1] in place by 2048 x (1 - cos(2 pi i / count)) / 4096,
// the second half mirroring the first shifted by one (the last element takes
// weight 0; with an odd count the last element is left as it is).
void FixedFftWindow(int32_t* v, int32_t count);

// Entry k of the sine table (0 <= k < 196608), building it when needed.
int32_t FixedFftSine(int32_t k);
