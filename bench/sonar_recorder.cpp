// Sonar work outside the column pipeline:
// - the noise step of one tick (200-byte noise sample: noise minimum,
//   counts, averages, sensitivities); budget 50 us, as it runs every 50 ms;
// - chart log recording on a FAT volume in memory: whole 1970-byte records
//   appended through the file system, and columns assembled into records and
//   appended; the log must take at least 100 times the 15000 B/s write-rate
//   limit (the `x_rate_limit` counter).
// The volume is made with mkfs.fat; without it the recording benchmarks
// report an error and skip.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sonar/echo_process.h"
#include "sonar/sonar_log_recorder.h"
#include "storage/fat.h"
#include "storage/support/fat_test_support.h"

namespace {

std::vector<uint8_t> NoiseBytes(uint32_t seed, size_t count)
{
    std::vector<uint8_t> out(count);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>((seed >> 16) % 40);
    }
    return out;
}

void BM_NoiseStep(benchmark::State& state)
{
    auto shared = std::make_unique<tEchoShared>();
    auto channel = std::make_unique<tEchoChannel>(0, *shared);
    tEchoSettings settings;
    settings.noiseRejection = 3;
    channel->Configure(settings);
    tSonarPingBlock block;
    block.cCor = 3;
    tSonarSensitivity sensitivity;
    const std::vector<uint8_t> samples = NoiseBytes(7, 64 * kSonarNoiseSampleBytes);
    uint8_t noise[kSonarNoiseSampleBytes];
    size_t tick = 0;
    for (auto _ : state) {
        std::memcpy(noise, samples.data() + (tick++ % 64) * kSonarNoiseSampleBytes, kSonarNoiseSampleBytes);
        channel->NoiseStep(noise, block, sensitivity, true, false, 3);
        benchmark::DoNotOptimize(block.chartLine);
    }
}
BENCHMARK(BM_NoiseStep);

// A 128 MB FAT32 volume as drive A with a Sonar folder.
struct tVolume {
    tTempDir dir;
    tSharedRef<tMemoryFatDevice> device;
    bool ready = false;

    tVolume()
    {
        std::vector<uint8_t> image = MakeFatImage(dir, 262144, {"-F", "32"});
        if (image.empty()) return;
        device = AttachImage(std::move(image), 0);
        device->volumeReady = 1;
        device->transferUnit = 512;
        device->blockCount = static_cast<uint32_t>(device->image.size() / 512);
        device->maxWrite = 256;
        device->freeBytes = pc_free_bytes(0);
        ready = pc_mkdir("A:\\Sonar") == 1;
    }
    ~tVolume() { DetachDrive(0); }
};

void Report(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(bytes);
    state.counters["x_rate_limit"] =
        benchmark::Counter(static_cast<double>(bytes) / 15000.0, benchmark::Counter::kIsRate);
}

void BM_RecorderAppend1970(benchmark::State& state)
{
    tVolume volume;
    if (!volume.ready) {
        state.SkipWithError("mkfs.fat is needed");
        return;
    }
    tSonarLogRecorder recorder;
    tSonarLogSettings settings;
    settings.loggingOn = 1;
    settings.fileName = tString("A:\\Sonar\\Bench.slg");
    recorder.Configure(settings);
    const std::vector<uint8_t> record = NoiseBytes(3, 1970);
    int64_t bytes = 0;
    for (auto _ : state) {
        if (recorder.BytesWritten() > 64u * 1024u * 1024u) {
            state.PauseTiming();
            recorder.Configure(settings);  // empties the log again
            state.ResumeTiming();
        }
        if (!recorder.Append(record.data(), 1970)) {
            state.SkipWithError("append failed");
            break;
        }
        bytes += 1970;
    }
    recorder.Stop();
    Report(state, bytes);
}
BENCHMARK(BM_RecorderAppend1970);

// Columns of 1920 samples made into records (raw 1970, packed 500) and
// appended, every optional field present.
void BM_RecorderColumn(benchmark::State& state)
{
    tVolume volume;
    if (!volume.ready) {
        state.SkipWithError("mkfs.fat is needed");
        return;
    }
    const int16_t length = static_cast<int16_t>(state.range(0));
    tSonarLogRecorder recorder;
    tSonarLogSettings settings;
    settings.loggingOn = 1;
    settings.fileName = tString("A:\\Sonar\\Columns.slg");
    settings.recordLength = length;
    recorder.Configure(settings);
    const std::vector<uint8_t> samples = NoiseBytes(5, kSonarDisplaySamples);
    tSonarColumn column;
    column.samples = samples.data();
    column.sampleCount = kSonarDisplaySamples;
    column.lower = 100.0f;
    column.bottomRow = 1200;
    column.surfaceRow = 40;
    int64_t bytes = 0;
    for (auto _ : state) {
        if (recorder.BytesWritten() > 64u * 1024u * 1024u) {
            state.PauseTiming();
            recorder.Configure(settings);
            state.ResumeTiming();
        }
        recorder.SetDepth(60.0f, true);
        recorder.SetTemperatures(14.0f, true, 12.0f, true, 10.0f, true);
        recorder.SetWaterSpeed(5.5f);
        recorder.SetNavigation(6020312, -13579822, 3.0f, 0.75f, true, 12.5f);
        recorder.RecordColumn(column);
        bytes += length;
    }
    if (!recorder.IsOpen()) state.SkipWithError("recording stopped");
    recorder.Stop();
    Report(state, bytes);
}
BENCHMARK(BM_RecorderColumn)->Arg(1970)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
