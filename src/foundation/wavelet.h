// Wavelet column codec of the sonar chart logs.
//
// A column of echo intensities (bytes 0..255) is resampled to blocks of 1024
// values, transformed with an integer Daubechies-4 wavelet, and only the
// largest coefficients that fit a fixed byte budget are kept, quantised to 7
// bits with one scale per column. Every record takes exactly its budget:
//
//     i32 scale (>= 1)
//     for each kept coefficient, in position order:
//         value byte v (1..127): the coefficient is (v - 64) x scale
//         run bytes for the dropped coefficients after it:
//             255 = 128 zeros, 128 + (k - 1) = k zeros (k = 1..127)
//     zero bytes up to the budget
//
// Inside the codec samples are 24.8 fixed point (sample x 256). The encoder
// and decoder here are bit-exact with each other; logs depend on that.
#pragma once

#include <cstdint>

class tBufferedStream;

// Values per transform block; a column's value count is a multiple of it.
inline constexpr int32_t kWaveletBlock = 1024;

// Largest scale a record may carry. The forward transform of samples below
// 65536 (sample x 256) cannot produce a coefficient above 65280 x (427/256)^9
// (about 6.5 million), so an encoder never writes a scale above 2^17; with
// this bound the inverse transform of any record stays inside 32 bits.
inline constexpr int32_t kWaveletMaxScale = 1 << 17;

enum class tWaveletStatus : int32_t {
    Ok = 0,
    BadArgument = 1,   // count not a positive multiple of 1024, budget or record bytes below 4
    BadScale = 2,      // stored scale outside 1..kWaveletMaxScale (damaged record)
    Truncated = 3,     // the stream ended inside the record
    StreamFull = 4,    // the stream could not take the whole record
    NoMemory = 5,      // the heap could not supply the work arrays
};

// One entry of the encoder's work list (8 bytes per coefficient).
struct tWaveletCoefficient {
    int32_t magnitude;  // |coefficient|
    int16_t run;        // dropped coefficients that follow this one
    int16_t position;   // position of the coefficient in the column
};

// Work-list order: larger magnitude first; equal magnitudes by ascending
// position, so that encoding is deterministic.
bool CompareMagnitudeDescending(const tWaveletCoefficient& a, const tWaveletCoefficient& b);

// Nearest-neighbour resampling of sourceLength bytes into targetLength values
// of sample x 256. Upsampling repeats each source byte, downsampling skips
// source bytes, both spread evenly. With no source bytes the output is zeros;
// nothing happens when targetLength <= 0.
void StretchSonarSamples(int32_t sourceLength, const uint8_t* source, int32_t targetLength, int32_t* values);

// One level of the transform in place over the first n values (n >= 4;
// shorter does nothing). Forward: smooth half first, detail half second;
// inverse undoes that. Periodic at the ends; every sum is shifted right
// arithmetically by 8. False only when the heap could not supply the scratch
// array of a very long step (n > 1024); the values are then unchanged.
bool WaveletStep(int32_t* values, int32_t n, bool forward);

// All levels over n values: forward for the lengths n, n/2, ... down to the
// first length below 8; inverse for the same lengths in reverse order (4, 8,
// ... n for a power of two). Nothing when n <= 3. False as WaveletStep.
bool WaveletTransform(int32_t* values, int32_t n, bool forward);

// Transforms count values (count a multiple of 1024; the values are
// overwritten with their coefficients) and writes one record of exactly
// budget bytes to the stream. BadArgument when count is not a positive
// multiple of 1024 (or more than 32768) or budget < 4; StreamFull when the
// stream refused bytes (its overflow state is set); NoMemory when the work
// list could not be allocated. Nothing is written on BadArgument/NoMemory.
[[nodiscard]] tWaveletStatus EncodeWaveletColumn(int32_t* values, int32_t count, int32_t budget,
                                                 tBufferedStream& stream);

// Reads one record of recordBytes bytes from the stream and fills samples
// with count decoded intensity bytes (count a multiple of 1024). Values below
// 2048 (intensity 8) decode as 0, values from 65536 as 255. Coded positions
// missing at the end of a short record decode as 0. On any status other than
// Ok the samples are all 0: BadArgument for a bad count or recordBytes < 4,
// BadScale for a scale outside 1..kWaveletMaxScale, Truncated when the stream
// ran out before recordBytes bytes were read. Never reads past recordBytes.
[[nodiscard]] tWaveletStatus DecodeWaveletColumn(tBufferedStream& stream, int32_t recordBytes, int32_t count,
                                                 uint8_t* samples);
