// Tide and current days: a year of request-69 days (332 samples) for a 37-
// and a 124-constituent tide station, and a year of request-72 days for a
// reversing and a rotary current station, each beside a plain per-minute
// std::cos sum over the same minutes and constituents (the cost floor of a
// harmonic day). Counters: searches' probes per event found.
// Stations come from tests/tides/fixtures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_fixture.h"
#include "maps/mv7/mv7_records.h"
#include "storage/file_stream.h"
#include "tides/harmonics.h"

namespace {

// Bytes per record in each of the section's five parts, indexed by part number. The walk and Read
// both step by these sizes, so one wrong entry shifts every part after it.
constexpr int32_t kRecordSize[5] = {15, 1001, 19, 609, 1029};

// The fixture's tide section, walked by its one-byte counts.
struct tSection {
    std::vector<uint8_t> bytes;
    size_t start[5] = {};

    // Each part is one count byte, then its records. The count sits above the lowest bit, hence
    // the shift: a first byte of 20 means 10 records of 15 bytes, so part 0 starts at 1, the next
    // count byte is at 151 and part 1 starts at 152.
    tSection()
    {
        std::ifstream in(BenchFixture("tests/tides/fixtures/tide_section_utc.bin"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        size_t pos = 0;
        // A file that is missing or ends early stops the walk, and the parts not reached keep
        // start 0.
        for (int32_t part = 0; part < 5 && pos < bytes.size(); ++part) {
            const int32_t count = bytes[pos] >> 1;
            start[part] = pos + 1;
            pos += 1 + static_cast<size_t>(count) * kRecordSize[part];
        }
    }

    // Copies one record into a zeroed block and lets reader decode it from a memory stream. The
    // index must be below the part's count, since only the end of the file is checked here.
    template <class R>
    void Read(int32_t part, int32_t index, R& record, tBufferedStream& (*reader)(tBufferedStream&, R&)) const
    {
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(kRecordSize[part] + 8);
        std::memset(block.Get(), 0, static_cast<size_t>(kRecordSize[part]) + 8);
        const size_t at = start[part] + static_cast<size_t>(index) * kRecordSize[part];
        // A record that would run past the file's end is not copied, so the reader decodes zeros.
        if (at + kRecordSize[part] <= bytes.size()) std::memcpy(block.Get(), bytes.data() + at, kRecordSize[part]);
        tFileStream s;
        s.OpenMemory(block, kRecordSize[part] + 8);
        reader(s, record);
    }
};

const tSection& Section()
{
    // Loaded on the first call and then shared; the benchmarks make that call in their setup,
    // outside the timed loop.
    static const tSection section;
    return section;
}

tHarmonicPredictor Context2024()
{
    tHarmonicPredictor c;
    c.speeds.InitTide();
    tReferenceTideStation year;
    Section().Read(4, 24, year, ReadReferenceTideStation);
    c.nodes.SetFromRecord(year);
    return c;
}

// The same station record serves both sizes: count replaces the record's own number before the
// harmonics are built from it.
tTideHarmonics Boston(int32_t count)
{
    tReferenceCurrentStation record;
    Section().Read(1, 0, record, ReadReferenceCurrentStation);
    record.word2 = static_cast<uint16_t>(count);
    tTideHarmonics h;
    tTideHarmonics::SetFromRecord(h, record);
    return h;
}

tCurrentHarmonics CurrentStation(int32_t index)
{
    tReferenceCurrentDirections record;
    Section().Read(3, index, record, ReadReferenceCurrentDirections);
    tCurrentHarmonics h;
    tCurrentHarmonics::SetFromRecord(h, record);
    return h;
}

tDateTime DayOf2024(int32_t k)
{
    tDateTime d;
    // 24 * 365 + 6 is 8,766 days, the span from 1 January 2000 to 1 January 2024 with its six leap
    // days. Counted from there, k = 59 is 29 February and k = 365 the year's last day.
    d.FromSeconds(DayStartSeconds(tDateTime{}) + (24 * 365 + 6) * 86400LL + k * 86400LL);
    return d;
}

// The plain sum: every minute of every day, every active constituent, one cosine.
double PlainYear(const tHarmonicPredictor& c, const tHarmonicPair* pairs, int32_t count)
{
    double total = 0.0;
    // 2024 is a leap year: 527,040 minutes, so at most 19,500,480 cosines for 37 constituents.
    for (int64_t m = 0; m < 366 * 1440; ++m) {
        double sum = 0.0;
        for (int32_t n = 0; n < count; ++n) {
            if (std::fabs(pairs[n].amplitude) <= 1e-7f) continue;
            // The division by 60 turns an hourly speed into one per minute, as m counts minutes
            // from the start of the year without restarting each day.
            sum += c.nodes.factor[n] * pairs[n].amplitude *
                   std::cos(c.speeds.speed[n] / 60.0 * static_cast<double>(m) + c.nodes.argument[n] - pairs[n].phase);
        }
        total += sum;
    }
    return total;
}

void BM_TideYear(benchmark::State& state)
{
    const tHarmonicPredictor c = Context2024();
    const tTideHarmonics h = Boston(static_cast<int32_t>(state.range(0)));
    const tTideStationInfo info;
    tTideReply reply;
    int64_t events = 0;
    // Probes and events both add up over all iterations, so their ratio does not depend on how
    // many the library runs.
    c.probes = 0;
    for (auto _ : state) {
        for (int32_t k = 0; k < 366; ++k) {
            c.FillTideReply(reply, info, h, tString("BOSTON"), DayOf2024(k), 0, 332, 1);
            events += reply.day.eventCount;
        }
        benchmark::DoNotOptimize(reply.day.samples[0].height);
    }
    state.counters["probes_per_event"] = static_cast<double>(c.probes) / static_cast<double>(events);
}
BENCHMARK(BM_TideYear)->Arg(37)->Arg(124)->Unit(benchmark::kMillisecond);

void BM_TidePlainCosineYear(benchmark::State& state)
{
    const tHarmonicPredictor c = Context2024();
    const tTideHarmonics h = Boston(static_cast<int32_t>(state.range(0)));
    // One iteration is one year, as in BM_TideYear with the same argument, so the two times
    // compare directly.
    for (auto _ : state) benchmark::DoNotOptimize(PlainYear(c, h.pairs.Get(), h.count));
}
BENCHMARK(BM_TidePlainCosineYear)->Arg(37)->Arg(124)->Unit(benchmark::kMillisecond);

// 0: reversing (Pollock Rip), 2: rotary.
void BM_CurrentYear(benchmark::State& state)
{
    const tHarmonicPredictor c = Context2024();
    const tCurrentHarmonics h = CurrentStation(static_cast<int32_t>(state.range(0)));
    const tCurrentStationInfo info;
    tCurrentReply reply;
    int64_t events = 0;
    c.probes = 0;
    for (auto _ : state) {
        for (int32_t k = 0; k < 366; ++k) {
            c.FillCurrentReply(reply, info, h, tString("CURRENT"), DayOf2024(k), 0, 332, 1);
            events += reply.day.eventCount;
        }
        benchmark::DoNotOptimize(reply.day.samples[0].speed);
    }
    state.counters["probes_per_event"] = static_cast<double>(c.probes) / static_cast<double>(events);
}
BENCHMARK(BM_CurrentYear)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CurrentPlainCosineYear(benchmark::State& state)
{
    const tHarmonicPredictor c = Context2024();
    const tCurrentHarmonics h = CurrentStation(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        double total = PlainYear(c, h.pairs1.Get(), h.count1);
        // A station of kind 0 has a single series to sum; the others need a second one, which adds
        // its own cosines to the floor.
        if (h.kind != 0) total += PlainYear(c, h.pairs2.Get(), h.count2);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_CurrentPlainCosineYear)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
