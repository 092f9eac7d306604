// Wavelet column codec: columns per second for recording (encode) and
// playback (decode), next to the transform alone, which both must run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/streams.h"
#include "foundation/wavelet.h"

namespace {

// Builds a synthetic ping with three parts: a bright start that fades, a weak ripple of 30 to 40,
// and a strong echo from 70 % of the length that fades slowly. For 600 samples, the first 24 fall
// from 200 to 108, and from sample 420 the values fall from 240 to 181.
std::vector<uint8_t> EchoColumn(int32_t length)
{
    std::vector<uint8_t> col(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        int v = 30 + (i * 7) % 11;
        if (i < length / 25) v = 200 - 4 * i;
        if (i >= length * 7 / 10) v = 240 - (i - length * 7 / 10) / 3;
        // The clamp matters only for long columns: from 1300 samples on, the fading start would
        // run below 0 and wrap in the cast to a byte.
        col[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    return col;
}

// Resample a 600-byte ping to 1024 values, transform and write a record.
void BM_EncodeColumn(benchmark::State& state)
{
    const int32_t budget = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> ping = EchoColumn(600);
    std::vector<int32_t> values(kWaveletBlock);
    for (auto _ : state) {
        StretchSonarSamples(600, ping.data(), kWaveletBlock, values.data());
        // A new stream for each pass, so records don't pile up; its set-up is part of the measured
        // time.
        tMemoryStream stream;
        benchmark::DoNotOptimize(EncodeWaveletColumn(values.data(), kWaveletBlock, budget, stream));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeColumn)->Arg(64)->Arg(300)->Arg(1100);

// Read a record back into 1024 intensity bytes.
void BM_DecodeColumn(benchmark::State& state)
{
    const int32_t budget = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> ping = EchoColumn(kWaveletBlock);
    std::vector<int32_t> values(ping.begin(), ping.end());
    // The codec is fed intensities times 256, so a sample of 240 goes in as 61440.
    for (int32_t& v : values) v *= 256;
    tMemoryStream encoded;
    if (EncodeWaveletColumn(values.data(), kWaveletBlock, budget, encoded) != tWaveletStatus::Ok) {
        state.SkipWithError("encoding failed");
        return;
    }
    // The decoder is given exactly budget bytes, the same length it is told below.
    std::vector<uint8_t> record(encoded.Data(), encoded.Data() + budget);
    std::vector<uint8_t> samples(kWaveletBlock);
    for (auto _ : state) {
        tMemoryStream stream;
        stream.SetBuffer(record.data(), budget);
        benchmark::DoNotOptimize(DecodeWaveletColumn(stream, budget, kWaveletBlock, samples.data()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeColumn)->Arg(64)->Arg(300)->Arg(1100);

// Floor: the forward transform of one block, which every encode runs.
void BM_TransformBlock(benchmark::State& state)
{
    const std::vector<uint8_t> ping = EchoColumn(kWaveletBlock);
    std::vector<int32_t> values(kWaveletBlock);
    for (auto _ : state) {
        // The transform overwrites its input, so the block is loaded afresh for each pass; this
        // small loop is timed too.
        for (int32_t i = 0; i < kWaveletBlock; ++i) values[static_cast<size_t>(i)] = ping[static_cast<size_t>(i)] * 256;
        WaveletTransform(values.data(), kWaveletBlock, true);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformBlock);

}  // namespace

BENCHMARK_MAIN();
