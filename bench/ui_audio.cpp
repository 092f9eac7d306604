// Synthesis speed: frames (stereo sample pairs) rendered per second of host
// time, for a tone and a sweep filling a whole synthesis buffer (1.25 s of
// audio), and for the audio player rendering the notes of a tune into its
// ring. Real time needs 8000 frames per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/wave_out.h"
#include "ui/services/audio_task.h"
#include "ui/services/synthesiser.h"

namespace {

void BM_SynthesizeTone(benchmark::State& state)
{
    std::vector<int16_t> buffer(kSynthBufferValues);
    tSynthesiser synth;
    int64_t frames = 0;
    for (auto _ : state) {
        synth.StartTone(1000, 1250);
        frames += synth.SynthesizeTone(buffer.data(), kSynthBufferValues) / 2;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(frames) / kSynthFramesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SynthesizeTone);

void BM_SynthesizeSweep(benchmark::State& state)
{
    std::vector<int16_t> buffer(kSynthBufferValues);
    tSynthesiser synth;
    int64_t frames = 0;
    for (auto _ : state) {
        synth.StartSweep(256, 1534, 1250);
        frames += synth.SynthesizeSweep(buffer.data(), kSynthBufferValues) / 2;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(frames) / kSynthFramesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SynthesizeSweep);

// An output that finishes every buffer as soon as it is queued: the player
// then renders the next element at every refill.
class tInstantOutput final : public tWaveOutput {
public:
    bool Open(const tWaveFormat&, tWaveSignal*) override { return mOpen = true; }
    bool Write(tWaveBuffer* buffer) override
    {
        frames += buffer->length / 4;
        buffer->done.store(true);
        return mOpen;
    }
    void Reset() override {}
    void Close() override { mOpen = false; }
    bool IsOpen() override { return mOpen; }
    int64_t frames = 0;

private:
    bool mOpen = false;
};

// The arrival tune ("Songs"), one refill per note.
void BM_PlayerRendersATune(benchmark::State& state)
{
    tInstantOutput output;
    tWaveSignal finished;
    auto player = std::make_unique<tAudioPlayer>(output, finished);
    tSharedRef<tSound> tune;
    BuildAlarmSound(14, kStyleSongs, tune);
    int32_t token = -1;
    player->Play(tune, kSoundInterrupt, token);
    int64_t refills = 0;
    for (auto _ : state) {
        player->Refill();
        ++refills;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(output.frames), benchmark::Counter::kIsRate);
    state.counters["refills/s"] = benchmark::Counter(static_cast<double>(refills), benchmark::Counter::kIsRate);
    player->Stop(token);
}
BENCHMARK(BM_PlayerRendersATune);

}  // namespace

BENCHMARK_MAIN();
