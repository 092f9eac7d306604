// Cost per sonar column, each stage timed on its own: reading a played-back
// log record (packed L = 500: the wavelet decode of 1024 samples; raw
// L = 1970), bottom detection on a prepared raw column, the source step
// (simulator, packed and raw playback, each placing its column into the
// display column), the column processing of a ping, and the source step
// plus processing together. The column budget is 3.3 ms (a tenth of the
// fastest 33 ms ping period).
// The records are written by the log writer from a 1920-sample column with a
// bottom echo and noise, with every optional field.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sonar/bottom_detect.h"
#include "sonar/echo_process.h"
#include "sonar/sonar_log.h"
#include "sonar/sonar_source.h"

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

// A whole log of `records` records of length L in memory, the bottom
// sloping from 20 to 60 ft.
tSharedRef<uint8_t> MakeLog(int32_t length, int32_t records, int32_t& bytes)
{
    bytes = kSonarLogHeaderBytes + length * records;
    tSharedRef<uint8_t> log = tSharedRef<uint8_t>::NewArray(bytes);
    if (!log) return log;
    WriteSonarLogHeader(static_cast<uint16_t>(length), log.Get());
    auto column = std::make_unique<tSonarLogRecord>();
    for (int32_t r = 0; r < records; ++r) {
        column->lower = 100.0f;
        column->bottom = 20.0f + 40.0f * r / records;
        column->bottomValid = true;
        column->temperatureValid[0] = true;
        column->waterSpeedValid = true;
        column->sampleCount = kSonarDisplaySamples;
        NoisyColumn(column->samples, kSonarDisplaySamples, static_cast<int32_t>(column->bottom * 19.2f));
        if (!WriteSonarLogRecord(*column, length, SonarLogPackedCount(length),
                                 log.Get() + kSonarLogHeaderBytes + r * length)) {
            return {};
        }
    }
    return log;
}

// The source of a run: the simulator (length 0) or a log of that length.
bool OpenSource(tSonarSource& source, int32_t length)
{
    if (length == 0) {
        source.OpenSimulator();
        return true;
    }
    int32_t bytes = 0;
    tSharedRef<uint8_t> log = MakeLog(length, 64, bytes);
    if (!log) return false;
    source.Reader().OpenMemory(log, bytes);
    return source.OpenLog();
}

void SourceStep(benchmark::State& state)
{
    auto source = std::make_unique<tSonarSource>();
    if (!OpenSource(*source, static_cast<int32_t>(state.range(0)))) {
        state.SkipWithError("source not opened");
        return;
    }
    std::vector<uint8_t> display(kSonarDisplaySamples);
    tSourceStep step;
    for (auto _ : state) benchmark::DoNotOptimize(source->Step(0.0f, 100.0f, display.data(), step));
}
BENCHMARK(SourceStep)->Arg(0)->Arg(500)->Arg(1970)->ArgName("L");

// One ping of column processing (source active), with the source step
// outside the timing (range 1: inside it too).
void ProcessColumn(benchmark::State& state)
{
    auto source = std::make_unique<tSonarSource>();
    if (!OpenSource(*source, static_cast<int32_t>(state.range(0)))) {
        state.SkipWithError("source not opened");
        return;
    }
    const bool withStep = state.range(1) != 0;
    auto shared = std::make_unique<tEchoShared>();
    auto echo = std::make_unique<tEchoChannel>(1, *shared);
    tEchoSettings settings;
    settings.lower = 100.0f;
    settings.skimLevel = 2;
    echo->Configure(settings);
    tSonarPingBlock block;
    block.cCor = 2;
    std::vector<uint8_t> display(kSonarDisplaySamples), raw(kSonarRawSamples);
    tSourceStep step;
    uint32_t column = 0;
    for (auto _ : state) {
        if (!withStep) state.PauseTiming();
        (void)source->Step(0.0f, 100.0f, display.data(), step);
        if (!withStep) state.ResumeTiming();
        tEchoColumnInput in;
        in.sourceActive = true;
        in.simulator = source->Simulator();
        in.sourceDepthValid = step.depth.valid;
        in.sourceDepth = step.depth.value;
        const tEchoColumn result = echo->Detect(in, block, display.data(), raw.data());
        benchmark::DoNotOptimize(echo->SkimAndTrack(result, block, display.data(), column++, false));
    }
}
BENCHMARK(ProcessColumn)
    ->Args({0, 0})
    ->Args({500, 0})
    ->Args({1970, 0})
    ->Args({0, 1})
    ->Args({500, 1})
    ->Args({1970, 1})
    ->ArgNames({"L", "withSourceStep"});

}  // namespace

BENCHMARK_MAIN();
