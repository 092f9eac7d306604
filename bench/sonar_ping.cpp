// Cost per sonar column of the stages built so far, each timed on its own:
// reading a played-back log record (packed L = 500: the wavelet decode of
// 1024 samples; raw L = 1970) and bottom detection on a prepared raw column.
// The column budget is 3.3 ms (a tenth of the fastest 33 ms ping period).
// The records are written by the log writer from a 1920-sample column with a
// bottom echo and noise, with every optional field.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sonar/bottom_detect.h"
#include "sonar/sonar_log.h"

namespace {

void NoisyColumn(uint8_t* samples, int32_t count, int32_t bottomRow)
{
    uint32_t seed = 1;
    for (int32_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        samples[i] = static_cast<uint8_t>((seed >> 16) % 20);
    }
    for (int32_t i = bottomRow; i < bottomRow + 40 && i < count; ++i) samples[i] = 220;
}

void ReadRecords(benchmark::State& state, int32_t length)
{
    auto column = std::make_unique<tSonarLogRecord>();
    column->lower = 100.0f;
    column->bottom = 60.0f;
    column->bottomValid = true;
    column->hasRows = true;
    column->temperatureValid[0] = true;
    column->waterSpeedValid = true;
    column->hasPosition = true;
    column->hasTime = true;
    column->hasGps = true;
    column->sampleCount = kSonarDisplaySamples;
    NoisyColumn(column->samples, kSonarDisplaySamples, 1150);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!WriteSonarLogRecord(*column, length, SonarLogPackedCount(length), bytes.data())) {
        state.SkipWithError("record not written");
        return;
    }
    auto record = std::make_unique<tSonarLogRecord>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadSonarLogRecord(bytes.data(), length, SonarLogPackedCount(length), *record));
    }
}

void BM_ReadPackedRecord500(benchmark::State& state)
{
    ReadRecords(state, 500);
}
BENCHMARK(BM_ReadPackedRecord500);

void BM_ReadRawRecord1970(benchmark::State& state)
{
    ReadRecords(state, 1970);
}
BENCHMARK(BM_ReadRawRecord1970);

// A tracked flat bottom at 60 ft in a 0..100 ft column with some noise.
void BM_DetectBottom(benchmark::State& state)
{
    std::vector<uint8_t> raw(kSonarRawSamples), display(kSonarDisplaySamples);
    NoisyColumn(raw.data(), kSonarRawSamples, 1200);
    tBottomInput in;
    in.raw = raw.data();
    in.rawDepthPerSample = 0.05f;
    in.display = display.data();
    in.displayDepthPerSample = 100.0f / kSonarDisplaySamples;
    tBottomTracker tracker(1);
    for (auto _ : state) {
        (void)tracker.DepthForPingTiming();
        benchmark::DoNotOptimize(tracker.Detect(in));
    }
}
BENCHMARK(BM_DetectBottom);

}  // namespace

BENCHMARK_MAIN();
