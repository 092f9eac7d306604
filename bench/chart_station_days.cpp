// A station's day as DataSearch requests 69 and 72 answer it: a chart
// station of the demo set (read through the chart file's service area, the
// reply posted to a mailbox) against a map library station of the tide
// fixture (the harmonic predictor's reply filled in place), each a day of
// 332 samples. The chart day includes its reads of the set (held in memory
// as the card's file) and its reply mail.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_fixture.h"
#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_stations.h"
#include "charts/engine/geodesy.h"
#include "kernel/mail.h"
#include "maps/mv7/mv7_records.h"
#include "storage/file_stream.h"
#include "tides/harmonics.h"

namespace {

constexpr int64_t kDay = 835660800;  // 2026-06-25, seconds since 2000
constexpr uint32_t kTideStation = 5;
constexpr uint32_t kCurrentStation = 7;

// The demo set as chart file 0.
void LoadDemoSet()
{
    std::ifstream in(BenchFixture("tools/charts/demo/DEMOSET.NV2"), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    tSharedRef<uint8_t> memory = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()) + 1);
    std::memcpy(memory.Get(), bytes.data(), bytes.size());
    tChartFileEntry entry;
    entry.formatFlag = 1;
    entry.memory = memory;
    entry.memoryLength = static_cast<int32_t>(bytes.size());
    SetChartFileTable({entry});
    swkChartFileRef ref;
    (void)OpenChartSetFile(0, &ref);
    static std::vector<double> sines(kWkSineCount, 0.0);
    if (!SineTableReady()) {
        InstallSineTable(sines);
        BuildSineTable();
    }
}

void ChartDay(benchmark::State& state, bool tide)
{
    LoadDemoSet();
    tMailbox box;
    tChartDayRequest request;
    request.port = tide ? kTideStation : kCurrentStation;
    request.samples = 332;
    request.reply = box.Handle();
    int64_t k = 0;
    for (auto _ : state) {
        request.day = kDay + (k++ % 30) * 86400;
        const bool answered = tide ? ChartTideDay(request) : ChartCurrentDay(request);
        if (!answered) state.SkipWithError("the chart did not answer");
        tSharedRef<tMail> mail;
        while (MailboxGet(box, mail) == eMailStatus::kOk) benchmark::DoNotOptimize(mail.Get());
    }
    SetChartFileTable({});
}

void BM_ChartTideDay(benchmark::State& state) { ChartDay(state, true); }
BENCHMARK(BM_ChartTideDay)->Unit(benchmark::kMillisecond);

void BM_ChartCurrentDay(benchmark::State& state) { ChartDay(state, false); }
BENCHMARK(BM_ChartCurrentDay)->Unit(benchmark::kMillisecond);

// A record of the tide fixture's section (parts walked by one-byte counts).
template <class R>
R SectionRecord(int32_t part, int32_t index, tBufferedStream& (*reader)(tBufferedStream&, R&))
{
    static const int32_t kRecordSize[5] = {15, 1001, 19, 609, 1029};
    std::ifstream in(BenchFixture("tests/tides/fixtures/tide_section_utc.bin"), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t at = 0;
    for (int32_t p = 0; p < part && at < bytes.size(); ++p) at += 1 + size_t(bytes[at] >> 1) * kRecordSize[p];
    at += 1 + size_t(index) * kRecordSize[part];
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(kRecordSize[part] + 8);
    std::memset(block.Get(), 0, size_t(kRecordSize[part]) + 8);
    if (at + kRecordSize[part] <= bytes.size()) std::memcpy(block.Get(), bytes.data() + at, kRecordSize[part]);
    tFileStream s;
    s.OpenMemory(block, kRecordSize[part] + 8);
    R record;
    reader(s, record);
    return record;
}

void BM_LibraryTideDay(benchmark::State& state)
{
    tHarmonicPredictor c;
    c.speeds.InitTide();
    c.nodes.SetFromRecord(SectionRecord<tReferenceTideStation>(4, 26, ReadReferenceTideStation));
    tTideHarmonics h;
    tTideHarmonics::SetFromRecord(h, SectionRecord<tReferenceCurrentStation>(1, 0, ReadReferenceCurrentStation));
    const tTideStationInfo info;
    tTideReply reply;
    int64_t k = 0;
    for (auto _ : state) {
        tDateTime day;
        day.FromSeconds(kDay + (k++ % 30) * 86400);
        c.FillTideReply(reply, info, h, tString("BOSTON"), day, 0, 332, 1);
        benchmark::DoNotOptimize(reply.day.samples[0].height);
    }
}
BENCHMARK(BM_LibraryTideDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
