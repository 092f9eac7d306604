// NMEA 0183 reading hot paths over a generated capture (200 seconds of a
// receiver, each RMC, GGA, GSA and three GSV sentences: small enough to stay
// in the caches, as a sentence just received does): classification of every
// sentence, the kept-sentence parse of every second, and the whole receive
// step (classify, keep by kind, parse on each RMC). Rates are in sentences
// per second; "allocs/sentence" counts the blocks taken from the firmware
// heap (where every text of the codec lives) per sentence. The floor of the
// receive step is a plain C reading of the same sentences as 8-bit text
// (checksum, fields split at the commas, each read as a decimal number by a
// plain loop, as C code without a library reads one), measured in
// the same run: the receive step reports its time over it as "x_plain_c"
// (target: at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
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

constexpr int kSeconds = 200;  // about 70 KB of sentences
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

// The capture as plain 8-bit text.
const std::vector<std::string>& PlainCapture()
{
    static const std::vector<std::string> plain = [] {
        std::vector<std::string> out;
        for (const tString& s : Capture().sentences) {
            std::string text;
            for (int32_t i = 0; i < s.Length(); ++i) text.push_back(static_cast<char>(s.Chars()[i].code));
            out.push_back(text);
        }
        return out;
    }();
    return plain;
}

// A decimal number of plain text, as C code reads one without a library:
// sign, digits, point, digits.
double PlainDecimal(const char* f, const char* end)
{
    bool negative = false;
    if (f < end && (*f == '-' || *f == '+')) negative = *f++ == '-';
    double value = 0;
    for (; f < end && *f >= '0' && *f <= '9'; ++f) value = value * 10 + (*f - '0');
    if (f < end && *f == '.') {
        double scale = 0.1;
        for (++f; f < end && *f >= '0' && *f <= '9'; ++f, scale *= 0.1) value += (*f - '0') * scale;
    }
    return negative ? -value : value;
}

// The plain C reading of one sentence: the checksum of the characters
// between '$' and '*' against the two hex digits after it, then every field
// split off at the commas and read as a decimal number. Returns a sum of
// what it read.
double PlainCReadSentence(const char* s)
{
    if (s[0] != '$') return 0;
    unsigned sum = 0;
    const char* p = s + 1;
    for (; *p != '\0' && *p != '*'; ++p) sum ^= static_cast<unsigned char>(*p);
    if (*p != '*' || std::strtoul(p + 1, nullptr, 16) != sum) return 0;
    double total = 0;
    for (const char* f = static_cast<const char*>(std::memchr(s, ',', static_cast<size_t>(p - s))); f != nullptr;) {
        const char* next = static_cast<const char*>(std::memchr(f + 1, ',', static_cast<size_t>(p - f - 1)));
        const char* end = next != nullptr ? next : p;
        total += PlainDecimal(f + 1, end);
        f = next;
    }
    return total;
}

double PlainCPass()
{
    double total = 0;
    for (const std::string& s : PlainCapture()) total += PlainCReadSentence(s.c_str());
    return total;
}

void BM_PlainCReceiveFloor(benchmark::State& state)
{
    const tCapture& c = Capture();
    (void)PlainCapture();
    for (auto _ : state) benchmark::DoNotOptimize(PlainCPass());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.sentences.size()));
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_PlainCReceiveFloor)->Unit(benchmark::kMillisecond);

void BM_NmeaReceiveStep(benchmark::State& state)
{
    const tCapture& c = Capture();
    (void)PlainCapture();
    // The floor's pass and the step's pass alternate, each timed on its
    // own, so that both see the same machine.
    double floor = 0;
    double spent = 0;
    tNmeaKeptSentences kept;
    tNmeaWorkArea work;
    const int64_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        state.PauseTiming();
        const auto floorStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainCPass());
        floor += std::chrono::duration<double>(std::chrono::steady_clock::now() - floorStart).count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const tString& s : c.sentences) {
            const int32_t kind = NmeaClassifySentence(s);
            if (kind < 0 || kind >= kNmeaSentenceSlots) continue;
            NmeaKeepSentence(kept, kind, s, 0);
            if (kind == kNmeaRmc) NmeaParseKeptSentences(kept, work);
        }
        benchmark::DoNotOptimize(work.fix.position.latitude);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    CountAllocations(state, before, c.sentences.size());
    if (floor > 0) state.counters["x_plain_c"] = spent / floor;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.sentences.size()));
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_NmeaReceiveStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
