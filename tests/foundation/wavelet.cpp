/*
 * Checks the sonar column codec from its parts up to whole records: stretching samples to a new
 * length, one wavelet step, the full transform, then encoding and decoding through a memory
 * stream. Samples are bytes, and the codec works on them times 256, so ToValues stands before each
 * encoding of an echo column. Encode and Decode wrap the stream handling, and most codec tests
 * chain them and look at the status, the stream position and the samples. Fixed expected numbers
 * pin the format itself, while the lossy round trips are held to error bounds.
 */
#include "foundation/wavelet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/streams.h"

namespace {

// A sonar-like column: surface clutter, a fish, the bottom and its tail.
std::vector<uint8_t> EchoColumn()
{
    // The column is deterministic because exact record bytes are compared against it. The later
    // assignments override the earlier ones: clutter falls from 200 to 44 over samples 0 to 39,
    // the fish is a flat 180 at 300 to 309, and the bottom starts at 240 and fades to 133 at
    // sample 1023. Changing any of these numbers invalidates the stored records and the scale of
    // 13312 expected further down.
    std::vector<uint8_t> col(kWaveletBlock);
    for (int i = 0; i < kWaveletBlock; ++i) {
        int v = 30 + (i * 7) % 11;
        if (i < 40) v = 200 - 4 * i;
        if (i >= 300 && i < 310) v = 180;
        if (i >= 700) v = 240 - (i - 700) / 3;
        col[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    return col;
}

// Gives 24.8 fixed point, the sample in the upper bits and eight fraction bits below, so 255
// becomes 65280.
std::vector<int32_t> ToValues(const std::vector<uint8_t>& samples)
{
    std::vector<int32_t> values(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) values[i] = samples[i] * 256;
    return values;
}

// Encodes samples with the given budget and returns the record bytes.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& samples, int32_t budget,
                            tWaveletStatus expected = tWaveletStatus::Ok)
{
    std::vector<int32_t> values = ToValues(samples);
    tMemoryStream stream;
    // Writing alone grows a memory stream only up to kGrownSize, so a larger record needs its room
    // made beforehand or the encoder reports a full stream. SetSize takes a 16-bit size, which
    // limits the budgets usable here to 32767.
    if (budget > tMemoryStream::kGrownSize) {
        EXPECT_TRUE(stream.SetSize(static_cast<int16_t>(budget)));
    }
    EXPECT_EQ(EncodeWaveletColumn(values.data(), static_cast<int32_t>(values.size()), budget, stream), expected);
    // The bytes are copied out because the stream is local to this helper. A stream without a
    // buffer yields an empty record, which callers notice by its size.
    const uint8_t* data = stream.Data();
    return data ? std::vector<uint8_t>(data, data + stream.WritePosition()) : std::vector<uint8_t>{};
}

// What one decoding leaves behind: the status, the output buffer and how far the stream was read.
// The position matters because records follow one another in a stream.
struct tDecoded {
    tWaveletStatus status;
    std::vector<uint8_t> samples;
    int32_t readPosition;
};

// recordBytes is separate from the size of the record, so a test can claim more bytes than the
// stream holds. The record is taken by value because SetBuffer is given a writable pointer, and
// the copy lives as long as the stream that reads it.
tDecoded Decode(std::vector<uint8_t> record, int32_t recordBytes, int32_t count)
{
    tMemoryStream stream;
    stream.SetBuffer(record.data(), static_cast<int32_t>(record.size()));
    // The 0xAA fill shows whether the decoder wrote to the output at all: samples it leaves alone
    // keep that value. A negative count gives an empty buffer instead of a huge allocation, while
    // the decoder still receives the count unchanged.
    tDecoded out{tWaveletStatus::Ok, std::vector<uint8_t>(static_cast<size_t>(std::max(count, 0)), 0xAA), 0};
    out.status = DecodeWaveletColumn(stream, recordBytes, count, out.samples.data());
    out.readPosition = stream.ReadPosition();
    return out;
}

// Two lower-case digits per byte, high half first, to match the spelling of the stored records;
// 0x4f becomes "4f".
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Reverses Hex. An odd last digit is dropped, and a pair that does not start with a hex digit
// makes std::stoi throw, which fails the test.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

// The expected values fix how uneven ratios are shared out. From 3 to 7, each byte is repeated 7 /
// 3 = 2 times and the last one takes the remainder as well; from 7 to 3, the source index advances
// by 7 / 3 = 2 and the bytes left over at the end are unused. Rounding each position separately
// would give other results, for instance 3, 2, 2 repeats in the first case.
TEST(WaveletResample, NearestNeighbourSpreadsEvenly)
{
    struct tCase {
        const char* legend;
        std::vector<uint8_t> source;
        int32_t target;
        std::vector<uint8_t> expected;  // samples (values / 256)
    };
    const tCase cases[] = {
        {"3 to 7 repeats bytes 2, 2, 3 times", {10, 20, 30}, 7, {10, 10, 20, 20, 30, 30, 30}},
        {"7 to 3 keeps bytes 0, 2, 4", {1, 2, 3, 4, 5, 6, 7}, 3, {1, 3, 5}},
        {"same length copies", {9, 8, 7}, 3, {9, 8, 7}},
        {"1 to 4 repeats the byte", {42}, 4, {42, 42, 42, 42}},
        {"no source gives zeros", {}, 3, {0, 0, 0}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        // Filled with -1, which is not a multiple of 256, so an element that was not written
        // cannot pass as a sample or as a zero.
        std::vector<int32_t> out(static_cast<size_t>(c.target), -1);
        StretchSonarSamples(static_cast<int32_t>(c.source.size()), c.source.data(), c.target, out.data());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], c.expected[i] * 256) << "at " << i;
    }
}

TEST(WaveletResample, HalfAndDoubleLengthColumns)
{
    std::vector<uint8_t> half(512), full(2048);
    // The products wrap at 256, but neighbouring samples still differ because 7 is odd. An index
    // off by one therefore shows up everywhere and not only at some places; the same holds for the
    // factor 3 below.
    for (size_t i = 0; i < half.size(); ++i) half[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 3 + 1);
    std::vector<int32_t> out(1024);

    StretchSonarSamples(512, half.data(), 1024, out.data());
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(out[i], half[i / 2] * 256) << "at " << i;

    StretchSonarSamples(2048, full.data(), 1024, out.data());
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(out[i], full[2 * i] * 256) << "at " << i;
}

// One forward step against a floating-point periodic Daubechies-4 step with
// the exact filter ((1 + sqrt 3) / (4 sqrt 2), ...), computed in Python at
// test-writing time. The integer taps approximate it, so the outputs agree to
// within 400 (0.6 % of the largest input, 65280); a half swapped, an index off
// by one or a wrong wrap at the ends is off by thousands.
TEST(WaveletStep, ForwardStepMatchesFloatingPointD4)
{
    const int32_t input[16] = {12, 40, 200, 255, 180, 90, 60, 30, 10, 0, 5, 80, 120, 160, 100, 20};
    // The first eight outputs are the smooth half and the last eight the detail half. Output 0
    // weighs inputs 0 to 3, output 1 inputs 2 to 5, and output 7 wraps round to inputs 14, 15, 0
    // and 1. With taps of about 0.483, 0.837, 0.224 and -0.129, output 0 is (5.8 + 33.5 + 44.8 -
    // 33.0) * 256, close to 13078.
    const double expected[16] = {13077.9, 86682.4, 43977.3, 14416.6, -1127.0, 19335.1, 54175.8, 16010.2,
                                 8609.0,  6161.3,  -1987.7, -1567.7, -9151.6, 1159.5,  5785.7,  -6836.3};
    int32_t values[16];
    for (int i = 0; i < 16; ++i) values[i] = input[i] * 256;
    ASSERT_TRUE(WaveletStep(values, 16, true));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(values[i], expected[i], 400.0) << "at " << i;
}

// The integer taps are not exactly orthonormal and every sum is floored, so
// the inverse gives the input back only approximately: within 500 (two
// intensity levels) for one step, and within 2560 (ten levels) over the nine
// levels of a block, bounds taken from a reference run of random columns
// (worst seen 435 and 2106).
TEST(WaveletStep, InverseUndoesForwardUpToRounding)
{
    constexpr int32_t kStepError = 500;
    constexpr int32_t kTransformError = 2560;
    std::mt19937 rng(7);
    // Four is the shortest length that fills the four-tap filter without reading a value twice,
    // and 1024 is one block. The generator has a fixed seed, so a failure repeats with the same
    // columns.
    for (int32_t n : {4, 16, 1024, 2048}) {
        SCOPED_TRACE(n);
        std::vector<int32_t> original(static_cast<size_t>(n));
        for (int32_t& v : original) v = static_cast<int32_t>(rng() % 256) * 256;
        std::vector<int32_t> values = original;
        ASSERT_TRUE(WaveletStep(values.data(), n, true));
        ASSERT_TRUE(WaveletStep(values.data(), n, false));
        for (size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(values[i], original[i], kStepError) << "at " << i;

        // Starts again from the original, because the single step and its inverse have already
        // left rounding errors in values.
        values = original;
        ASSERT_TRUE(WaveletTransform(values.data(), n, true));
        ASSERT_TRUE(WaveletTransform(values.data(), n, false));
        for (size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(values[i], original[i], kTransformError) << "at " << i;
    }
}

// Three values are fewer than the four filter taps. That counts as success with nothing to do, not
// as an error, so the result is true and the values stay as they were.
TEST(WaveletStep, ShortInputsAreLeftAlone)
{
    int32_t values[3] = {256, 512, 768};
    EXPECT_TRUE(WaveletStep(values, 3, true));
    EXPECT_TRUE(WaveletTransform(values, 3, true));
    EXPECT_TRUE(WaveletTransform(values, 3, false));
    EXPECT_EQ(values[0], 256);
    EXPECT_EQ(values[1], 512);
    EXPECT_EQ(values[2], 768);
}

// Records and decoded columns of an independent implementation of the codec
// (Python, written from the record format at test-writing time) for the echo
// column above. Logs are exchanged between units, so both sides must agree
// bit for bit. Decoded columns are compared by their sum and position-weighted
// sum.
TEST(WaveletCodec, MatchesIndependentImplementation)
{
    struct tCase {
        int32_t budget;
        const char* record;
        int64_t sum;
        int64_t weightedSum;
    };
    // The first record reads as follows: 00340000 is the scale 0x3400 = 13312, low byte first.
    // Byte 4f is the value 79 - 64 = 15 and 7f the value 63, each to be multiplied by the scale.
    // Bytes from 80 up are runs of zeros of length byte - 127, so 81 stands for two zeros and ff
    // for 128. The values and runs add up to exactly 1024 positions at a1, and the final 00 is
    // padding up to the budget of 64.
    const tCase cases[] = {
        {64,
         "003400004f7f4638412e49388043813943803e3f813e843c4683423f86443f893c448843903d42963c429241a33e423fae3df241"
         "8041e041ffffffad41ffa100",
         93413, 62153940},
        {300,
         "003400004f7f4638412e49384043404039433f3e3f813e3f833c4640404040423f8540443f893c448740438040408d3d4240953c"
         "429140418340834089408e3e423fae3d40a540418840854089408940894089408940804041804140834089408940894089408940"
         "894089408940814041cf409440824082408140824082408140824082408140824082408140824082408140824082408140824082"
         "40814082408240814082408240814082408240814082408240814082408140833f81408240814082408240814082408240814082"
         "40824081408240824081408240824081408240824081408240824081408240824081408240824081408240824081408240824081"
         "408240824081408240824081408240824081408240824081408240824081408240824041ffa04000",
         93417, 62078519},
    };
    const std::vector<uint8_t> column = EchoColumn();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.budget);
        const std::vector<uint8_t> record = Encode(column, c.budget);
        EXPECT_EQ(Hex(record), c.record);

        // Decodes the stored record and not the one just encoded, so an encoder error cannot hide
        // or cause a decoder error.
        const tDecoded decoded = Decode(FromHex(c.record), c.budget, kWaveletBlock);
        ASSERT_EQ(decoded.status, tWaveletStatus::Ok);
        int64_t sum = 0, weighted = 0;
        for (size_t i = 0; i < decoded.samples.size(); ++i) {
            sum += decoded.samples[i];
            // The plain sum does not change when samples trade places; weighting by position
            // catches samples that are shifted or swapped.
            weighted += static_cast<int64_t>(i) * decoded.samples[i];
        }
        EXPECT_EQ(sum, c.sum);
        EXPECT_EQ(weighted, c.weightedSum);
    }
}

// The codec is lossy: 7-bit coefficients with one scale per column. With a
// budget that keeps the coefficients that matter, a column comes back with a
// mean error of at most 8 intensity levels (of 255) and no sample off by more
// than 64 (the worst cases sit at sharp edges such as the bottom).
TEST(WaveletCodec, RoundTripStaysWithinStatedError)
{
    std::vector<std::pair<const char*, std::vector<uint8_t>>> columns;
    columns.emplace_back("echo column", EchoColumn());
    // The smooth column swings between about 28 and 228, so it needs no clamping before the
    // conversion to a byte.
    std::vector<uint8_t> smooth(kWaveletBlock), constant(kWaveletBlock, 100);
    for (int i = 0; i < kWaveletBlock; ++i) smooth[static_cast<size_t>(i)] = static_cast<uint8_t>(128 + 100 * std::sin(i / 80.0));
    columns.emplace_back("smooth column", smooth);
    columns.emplace_back("constant column", constant);

    for (const auto& [legend, column] : columns) {
        // A budget of 300 forces coefficients to be dropped. A block needs at most 4 + 1024 = 1028
        // bytes, one value byte per position after the scale, so 1100 and 3000 leave only the
        // quantising and rounding errors.
        for (int32_t budget : {300, 1100, 3000}) {
            SCOPED_TRACE(std::string(legend) + " budget " + std::to_string(budget));
            const tDecoded decoded = Decode(Encode(column, budget), budget, kWaveletBlock);
            ASSERT_EQ(decoded.status, tWaveletStatus::Ok);
            int64_t total = 0;
            int worst = 0;
            for (size_t i = 0; i < column.size(); ++i) {
                const int err = std::abs(column[i] - decoded.samples[i]);
                total += err;
                worst = std::max(worst, err);
            }
            // The mean limit of 8 levels written as a sum, 8 * 1024 = 8192, which avoids a
            // division.
            EXPECT_LE(total, 8 * kWaveletBlock);
            EXPECT_LE(worst, 64);
        }
    }
}

TEST(WaveletCodec, RecordTakesExactlyItsBudget)
{
    const std::vector<uint8_t> column = EchoColumn();
    std::vector<uint8_t> noisy(kWaveletBlock);
    // Holds pointers, so the noise filled in two lines further down is what the loop sees.
    const std::vector<uint8_t>* columns[] = {&column, &noisy};
    std::mt19937 rng(11);
    for (uint8_t& b : noisy) b = static_cast<uint8_t>(rng());
    for (const std::vector<uint8_t>* col : columns) {
        // The budgets sit at the edges: 4 is the scale alone, 1028 is the most that one block can
        // use, 1029 is the first that must be padded, 4096 is what a stream grows to by itself,
        // and 6000 needs SetSize in Encode.
        for (int32_t budget : {4, 5, 6, 7, 12, 50, 129, 260, 700, 1028, 1029, 1500, 4096, 6000}) {
            SCOPED_TRACE(budget);
            const std::vector<uint8_t> record = Encode(*col, budget);
            ASSERT_EQ(static_cast<int32_t>(record.size()), budget);
            const tDecoded decoded = Decode(record, budget, kWaveletBlock);
            EXPECT_EQ(decoded.status, tWaveletStatus::Ok);
            // Padding has to be consumed too, otherwise the next record in a stream would be read
            // from the wrong place.
            EXPECT_EQ(decoded.readPosition, budget);
        }
    }
}

// A column of zeros has no largest coefficient to derive a scale from. The record carries scale 1
// because the decoder rejects 0.
TEST(WaveletCodec, AllZeroColumnIsScaleOneAndRunsOfZeros)
{
    const std::vector<uint8_t> zeros(kWaveletBlock, 0);
    for (int32_t budget : {5, 20, 200}) {
        SCOPED_TRACE(budget);
        const std::vector<uint8_t> record = Encode(zeros, budget);
        ASSERT_EQ(static_cast<int32_t>(record.size()), budget);
        EXPECT_EQ(Hex(std::vector<uint8_t>(record.begin(), record.begin() + 4)), "01000000");
        EXPECT_EQ(record[4], 64);
        // Only value bytes 64 and run bytes until the column is covered.
        int32_t covered = 0;
        // Stops once 1024 positions are covered, since the bytes after that are padding and need
        // not be 64. A run byte of 128 covers one position and 255 covers 128. With a budget of 5
        // the record ends long before that, and the uncovered positions count as zero.
        for (size_t i = 4; i < record.size() && covered < kWaveletBlock; ++i) {
            if (record[i] >= 128) {
                covered += record[i] - 127;
            } else {
                EXPECT_EQ(record[i], 64) << "at " << i;
                ++covered;
            }
        }
        const tDecoded decoded = Decode(record, budget, kWaveletBlock);
        ASSERT_EQ(decoded.status, tWaveletStatus::Ok);
        EXPECT_EQ(std::count(decoded.samples.begin(), decoded.samples.end(), 0), kWaveletBlock);
    }
}

TEST(WaveletCodec, SmallBudgetKeepsTheLargestCoefficients)
{
    // A five-byte record holds the scale and one value byte: position 0,
    // the coarsest smooth value. Every other position decodes as zero, so the
    // column is the inverse transform of that one coefficient.
    const std::vector<uint8_t> record5 = Encode(EchoColumn(), 5);
    ASSERT_EQ(record5.size(), 5u);
    // The scale is stored low byte first. The same assembly is used for the 64-byte record below.
    const int32_t scale5 = record5[0] | record5[1] << 8 | record5[2] << 16 | record5[3] << 24;
    std::vector<int32_t> coefficients(kWaveletBlock, 0);
    coefficients[0] = (record5[4] - 64) * scale5;
    ASSERT_TRUE(WaveletTransform(coefficients.data(), kWaveletBlock, false));
    const tDecoded decoded = Decode(record5, 5, kWaveletBlock);
    ASSERT_EQ(decoded.status, tWaveletStatus::Ok);
    for (size_t i = 0; i < decoded.samples.size(); ++i) {
        const int32_t v = coefficients[i];
        // Mirrors the decoder's conversion to a byte: values below 8 * 256 = 2048 become 0, values
        // from 65536 up become 255, and the rest lose their fraction. So 2047 gives 0, 2048 gives
        // 8 and 65535 gives 255.
        const int32_t expected = v <= 2047 ? 0 : (v < 65536 ? v >> 8 : 255);
        ASSERT_EQ(decoded.samples[i], expected) << "at " << i;
    }

    // The largest coefficient quantises to the end of the range (63) even
    // though its magnitude is not a multiple of 63.
    const std::vector<uint8_t> record = Encode(EchoColumn(), 64);
    const int32_t scale = record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24;
    EXPECT_EQ(scale, 13312);
    bool extreme = false;
    // Value bytes are offset by 64, so 127 stands for 63 and 1 for -63. Either sign will do, as
    // the largest magnitude may be negative.
    for (size_t i = 4; i < record.size(); ++i) extreme = extreme || record[i] == 127 || record[i] == 1;
    EXPECT_TRUE(extreme);
}

// A sample of 7 is 1792 in fixed point, under the decoder's threshold of 2048, and so vanishes
// completely. The column of 20 shows that the threshold cuts off and does not subtract: it comes
// back as 20, give or take one level of rounding.
TEST(WaveletCodec, IntensitiesBelowEightDecodeAsZero)
{
    const std::vector<uint8_t> faint(kWaveletBlock, 7);
    const tDecoded decoded = Decode(Encode(faint, 100), 100, kWaveletBlock);
    ASSERT_EQ(decoded.status, tWaveletStatus::Ok);
    EXPECT_EQ(std::count(decoded.samples.begin(), decoded.samples.end(), 0), kWaveletBlock);

    const std::vector<uint8_t> visible(kWaveletBlock, 20);
    const tDecoded shown = Decode(Encode(visible, 100), 100, kWaveletBlock);
    for (uint8_t s : shown.samples) ASSERT_NEAR(s, 20, 1);
}

TEST(WaveletCodec, ColumnsOfSeveralBlocks)
{
    std::vector<uint8_t> column = EchoColumn();
    std::vector<uint8_t> second(kWaveletBlock);
    for (int i = 0; i < kWaveletBlock; ++i) second[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i / 8);
    column.insert(column.end(), second.begin(), second.end());

    // Two blocks can take up to 4 + 2048 = 2052 bytes, so this budget drops no coefficient for
    // lack of room and the error limit tests the handling of several blocks, not the loss from a
    // small record.
    const int32_t budget = 2400;
    const std::vector<uint8_t> record = Encode(column, budget);
    ASSERT_EQ(static_cast<int32_t>(record.size()), budget);
    const tDecoded decoded = Decode(record, budget, 2 * kWaveletBlock);
    ASSERT_EQ(decoded.status, tWaveletStatus::Ok);
    int64_t total = 0;
    for (size_t i = 0; i < column.size(); ++i) total += std::abs(column[i] - decoded.samples[i]);
    EXPECT_LE(total, 8 * 2 * kWaveletBlock);
}

TEST(WaveletCodec, EncoderRefusesBadArguments)
{
    std::vector<int32_t> values(2 * kWaveletBlock, 0);
    struct tCase {
        const char* legend;
        int32_t count;
        int32_t budget;
    };
    const tCase cases[] = {
        {"count not a multiple of 1024", 1000, 100},
        {"count 0", 0, 100},
        {"negative count", -1024, 100},
        {"budget below the scale", 1024, 3},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tMemoryStream stream;
        EXPECT_EQ(EncodeWaveletColumn(values.data(), c.count, c.budget, stream), tWaveletStatus::BadArgument);
        // A refusal must come before the first write, so that a caller's stream is not left with
        // part of a record.
        EXPECT_EQ(stream.WritePosition(), 0);
    }

    // The largest sample is 255 * 256 = 65280. The bad value is not the first one, so looking at
    // the start of the column alone would miss it.
    values[5] = 70000;  // not a 24.8 sample
    tMemoryStream stream;
    EXPECT_EQ(EncodeWaveletColumn(values.data(), kWaveletBlock, 100, stream), tWaveletStatus::BadArgument);
}

TEST(WaveletCodec, EncoderReportsAStreamThatCannotHoldTheRecord)
{
    // A memory stream grows to 4096 bytes when written; a larger record
    // needs its room made first.
    std::vector<int32_t> values = ToValues(EchoColumn());
    // Uses the stream directly, because the Encode helper would make the room and the failure
    // would not occur.
    tMemoryStream stream;
    EXPECT_EQ(EncodeWaveletColumn(values.data(), kWaveletBlock, 5000, stream), tWaveletStatus::StreamFull);
    EXPECT_TRUE(stream.Overflowed());
}

TEST(WaveletCodec, DamagedRecordsDecodeToAnError)
{
    const std::vector<uint8_t> good = Encode(EchoColumn(), 100);
    auto withScale = [&](int32_t scale) {
        std::vector<uint8_t> r = good;
        // Stores the scale low byte first, as the record does. The cast to unsigned gives a
        // negative scale its plain bit pattern before shifting; -5 becomes fb ff ff ff.
        for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(scale) >> (8 * i));
        return r;
    };
    struct tCase {
        const char* legend;
        std::vector<uint8_t> record;
        int32_t recordBytes;
        int32_t count;
        tWaveletStatus status;
        int32_t readPosition;  // where the stream is left
        bool samplesTouched;   // false: the count is not trusted, so nothing is written
    };
    // Three outcomes are told apart. A bad scale still consumes all 100 bytes, so the next record
    // can be read. A stream that is too short is read to its end, except that an incomplete scale
    // is not consumed. Bad arguments consume nothing. In each case with a valid count the output
    // is cleared to zeros, so a caller that draws it anyway shows an empty column and not old
    // data.
    const tCase cases[] = {
        {"scale 0", withScale(0), 100, kWaveletBlock, tWaveletStatus::BadScale, 100, true},
        {"negative scale", withScale(-5), 100, kWaveletBlock, tWaveletStatus::BadScale, 100, true},
        {"scale above the largest possible", withScale(kWaveletMaxScale + 1), 100, kWaveletBlock,
         tWaveletStatus::BadScale, 100, true},
        {"stream ends inside the values", std::vector<uint8_t>(good.begin(), good.begin() + 60), 100,
         kWaveletBlock, tWaveletStatus::Truncated, 60, true},
        {"stream ends inside the padding", good, 140, kWaveletBlock, tWaveletStatus::Truncated, 100, true},
        {"stream ends inside the scale", std::vector<uint8_t>(good.begin(), good.begin() + 3), 100,
         kWaveletBlock, tWaveletStatus::Truncated, 0, true},
        {"record shorter than its scale", good, 3, kWaveletBlock, tWaveletStatus::BadArgument, 0, true},
        {"count not a multiple of 1024", good, 100, 1000, tWaveletStatus::BadArgument, 0, false},
        {"count 0", good, 100, 0, tWaveletStatus::BadArgument, 0, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        const tDecoded decoded = Decode(c.record, c.recordBytes, c.count);
        EXPECT_EQ(decoded.status, c.status);
        EXPECT_EQ(decoded.readPosition, c.readPosition);
        // Every sample must be zero, or every one must still hold the 0xAA that Decode put there;
        // a partly written buffer fails in both cases.
        EXPECT_EQ(std::count(decoded.samples.begin(), decoded.samples.end(), c.samplesTouched ? 0 : 0xAA),
                  static_cast<std::ptrdiff_t>(decoded.samples.size()));
    }
}

TEST(WaveletCodec, RecordAfterADamagedOneStillDecodes)
{
    std::vector<uint8_t> stream = Encode(EchoColumn(), 100);
    // Byte 3 is the highest byte of the scale, and its top bit is the sign.
    stream[3] = 0x80;  // negative scale
    const std::vector<uint8_t> second = Encode(EchoColumn(), 100);
    stream.insert(stream.end(), second.begin(), second.end());

    tMemoryStream s;
    s.SetBuffer(stream.data(), static_cast<int32_t>(stream.size()));
    std::vector<uint8_t> out(kWaveletBlock);
    EXPECT_EQ(DecodeWaveletColumn(s, 100, kWaveletBlock, out.data()), tWaveletStatus::BadScale);
    EXPECT_EQ(DecodeWaveletColumn(s, 100, kWaveletBlock, out.data()), tWaveletStatus::Ok);
    // The second call reuses the buffer and the stream of the failed one, so equality with a fresh
    // decoding shows that nothing of the damaged record carries over.
    EXPECT_EQ(out, Decode(second, 100, kWaveletBlock).samples);
}

// Garbage records with any permitted scale decode without running past the
// record or overflowing (the sanitizer build checks the arithmetic).
TEST(WaveletCodec, GarbageRecordsStayInsideTheRecord)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        const int32_t bytes = 4 + static_cast<int32_t>(rng() % 1500);
        // Sixteen bytes of 0xEE follow the record. Reading too far would then succeed and move the
        // position beyond the record, which the last check detects, instead of stopping at the end
        // of the stream.
        std::vector<uint8_t> record(static_cast<size_t>(bytes) + 16, 0xEE);
        for (int32_t i = 0; i < bytes; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
        int32_t scale = 1 + static_cast<int32_t>(rng() % kWaveletMaxScale);
        if (round % 3 == 0) scale = kWaveletMaxScale;
        for (int i = 0; i < 4; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(scale >> (8 * i));
        // Drives the arithmetic to both ends of its range: even rounds fill with 127, the value
        // 63, and odd rounds with 0, the value -64. In rounds divisible by 15 this meets the
        // largest scale, with 127 in round 0 and 0 in round 15.
        if (round % 5 == 0) std::fill(record.begin() + 4, record.begin() + bytes, static_cast<uint8_t>(round % 2 ? 0 : 127));
        const tDecoded decoded = Decode(record, bytes, kWaveletBlock);
        // Any bytes after a valid scale form a readable record. One that ends before the column is
        // covered is not an error, and bytes beyond the covered column are skipped as padding.
        ASSERT_EQ(decoded.status, tWaveletStatus::Ok) << "round " << round;
        ASSERT_EQ(decoded.readPosition, bytes) << "round " << round;
    }
}
