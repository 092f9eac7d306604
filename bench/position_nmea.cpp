// NMEA 0183 reading hot paths over a large generated capture (one second of
// a receiver: RMC, GGA, GSA and three GSV sentences): classification of every
// sentence, the kept-sentence parse of every second, and the whole receive
// step (classify, keep by kind, parse on each RMC). Rates are in sentences
// per second; "allocs/sentence" counts the blocks taken from the firmware
// heap (where every text of the codec lives) per sentence.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "position/nmea/nmea_output.h"
#include "position/nmea/nmea_reading.h"

// Allocation counting for this program only: the build links the heap's
// entry points through these wrappers (--wrap).
namespace {
std::atomic<int64_t> gAllocations{0};
}  // namespace

// The heap's functions have C++ names; the wrappers take the mangled ones.
#define UNITSIM_WRAP(result, mangled, params, args)        \
    extern "C" result __wrap_##mangled params;             \
    extern "C" result __real_##mangled params;             \
    extern "C" result __wrap_##mangled params              \
    {                                                      \
        gAllocations.fetch_add(1, std::memory_order_relaxed); \
        return __real_##mangled args;                      \
    }
UNITSIM_WRAP(void*, _Z8MemAllocj, (uint32_t n), (n))
UNITSIM_WRAP(void*, _Z13MemAllocArrayij, (int32_t count, uint32_t size), (count, size))
UNITSIM_WRAP(void*, _Z10PlainAllocj, (uint32_t n), (n))
UNITSIM_WRAP(void*, _Z12PlainReallocPvj, (void* p, uint32_t n), (p, n))
UNITSIM_WRAP(void*, _Z11PlainCallocjj, (uint32_t count, uint32_t size), (count, size))
#undef UNITSIM_WRAP

namespace {

constexpr int kSeconds = 20000;  // about 6 MB of sentences
constexpr double kRad = 0.017453292519943295;

struct tCapture {
    std::vector<tString> sentences;
    std::vector<tNmeaKeptSentences> seconds;
    int64_t bytes = 0;
};

const tCapture& Capture()
{
    static const tCapture capture = [] {
        tCapture c;
        tGpsChannelStatus channels[kGpsChannelCount];
        tGpsSatelliteInfo satellites[kGpsChannelCount];
        for (int32_t i = 0; i < kGpsChannelCount; ++i) {
            channels[i] = tGpsChannelStatus{1, static_cast<uint8_t>(i < 8), 0, static_cast<int16_t>(i * 2 + 1),
                                            static_cast<int16_t>(30 + i)};
            satellites[i] = tGpsSatelliteInfo{static_cast<int16_t>(i * 2 + 1), i * 30.0 * kRad, (5 + i * 7) * kRad};
        }
        const float dops[kGpsDopCount] = {2.1f, 1.8f, 0.9f, 1.5f, 1.0f};
        for (int s = 0; s < kSeconds; ++s) {
            tNavigationRecord nav;
            nav.valid = 1;
            nav.courseTrust = 1;
            nav.differential = static_cast<uint8_t>(s % 3 == 0);
            nav.position = tLatLon{(50.0 - s * 1e-4) * kRad, (-4.0 + s * 2e-4) * kRad};
            nav.speed = 5.0 + (s % 40) * 0.25;
            nav.heading = (s % 360) * kRad;
            nav.altitude = 30.0 + s % 17;
            tDateTime utc;
            utc.FromSeconds(760000000 + s);
            tString out[4];
            tNmeaKeptSentences kept;
            auto add = [&c, &kept](tString sentence) {
                NmeaAppendChecksum(sentence);
                c.bytes += sentence.Length();
                const int32_t kind = NmeaClassifySentence(sentence);
                NmeaKeepSentence(kept, kind, sentence, 0);
                c.sentences.push_back(sentence);
            };
            NmeaBuildRmc(nav, utc, 2.0 * kRad, out[0]);
            add(out[0]);
            NmeaBuildGga(nav, utc, channels, dops, 3, 120, out[0]);
            add(out[0]);
            NmeaBuildGsa(nav, channels, dops, out[0]);
            add(out[0]);
            NmeaBuildGsv(kGpsChannelCount, channels, satellites, out);
            for (int i = 0; i < 3; ++i) add(out[i]);
            c.seconds.push_back(kept);
        }
        return c;
    }();
    return capture;
}

// Heap blocks taken per sentence since `before`.
void CountAllocations(benchmark::State& state, int64_t before, size_t sentences)
{
    const double taken = static_cast<double>(gAllocations.load(std::memory_order_relaxed) - before);
    state.counters["allocs/sentence"] = taken / (static_cast<double>(state.iterations()) * static_cast<double>(sentences));
}

void BM_NmeaClassify(benchmark::State& state)
{
    const tCapture& c = Capture();
    const int64_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (const tString& s : c.sentences) benchmark::DoNotOptimize(NmeaClassifySentence(s));
    }
    CountAllocations(state, before, c.sentences.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.sentences.size()));
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_NmeaClassify)->Unit(benchmark::kMillisecond);

void BM_NmeaParseKept(benchmark::State& state)
{
    const tCapture& c = Capture();
    tNmeaWorkArea work;
    const int64_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (const tNmeaKeptSentences& kept : c.seconds) {
            NmeaParseKeptSentences(kept, work);
            benchmark::DoNotOptimize(work.fix.position.latitude);
        }
    }
    // Six sentences are read per second of the capture.
    CountAllocations(state, before, c.sentences.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.sentences.size()));
}
BENCHMARK(BM_NmeaParseKept)->Unit(benchmark::kMillisecond);

void BM_NmeaReceiveStep(benchmark::State& state)
{
    const tCapture& c = Capture();
    tNmeaKeptSentences kept;
    tNmeaWorkArea work;
    const int64_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (const tString& s : c.sentences) {
            const int32_t kind = NmeaClassifySentence(s);
            if (kind < 0 || kind >= kNmeaSentenceSlots) continue;
            NmeaKeepSentence(kept, kind, s, 0);
            if (kind == kNmeaRmc) NmeaParseKeptSentences(kept, work);
        }
        benchmark::DoNotOptimize(work.fix.position.latitude);
    }
    CountAllocations(state, before, c.sentences.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.sentences.size()));
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_NmeaReceiveStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
