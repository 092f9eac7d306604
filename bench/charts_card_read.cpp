// Chart reading off the card: the chart engine reads byte by byte, so a
// sequential run of ChartRecordReadByte through a reader channel is set
// against tFileStream byte reads of the same bytes of the same card file
// (the demo second-format set on a card image filled by mcopy). Target:
// the channel within 2x of the stream. And the map choice over a chart set
// of 500 maps for one point: target under 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_chart_card.h"
#include "charts/adapter/chart_card_access.h"
#include "charts/engine/map_context.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"

namespace {

// The demo set repeated to at least 256 KB so that the runs cross many
// blocks (the card image holds 16 MB).
constexpr size_t kRunBytes = 256 * 1024;

tBenchChartCard& Card()
{
    static tBenchChartCard card =
        MountBenchChartFixture("bench_charts_card_read", "tools/charts/demo/DEMOSET.NV2", "READ.NV2", kRunBytes);
    return card;
}

void ChannelBytes(benchmark::State& state)
{
    tBenchChartCard& card = Card();
    if (!UseBenchChartCard(state, card)) return;
    uint32_t sum = 0;
    for (auto _ : state) {
        wkRecordCursor cursor{0, 0, 0};
        for (int32_t i = 0; i < card.length; ++i) sum += ChartRecordReadByte(&cursor);
        CloseChartChannel(0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * card.length);
}

void StreamBytes(benchmark::State& state)
{
    tBenchChartCard& card = Card();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    uint32_t sum = 0;
    for (auto _ : state) {
        tFileStream stream;
        stream.Open(card.fileId, true);
        stream.Seek(0);
        for (int32_t i = 0; i < card.length; ++i) {
            uint8_t b = 0;
            stream.ReadU8(b);
            sum += b;
        }
        stream.Close();
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * card.length);
}

// 500 maps of a chart set: 20 x 25 tiles of 0.1 degree, each in four
// scales, the point inside about a quarter of them.
void ChooseAmong500Maps(benchmark::State& state)
{
    static swkMapList list;
    ClearMapList(&list);
    const double metresPerDegree = 1 / 8.982799339438e-6;
    auto northing = [](double lat) {
        const double reduced = std::atan(std::tan(lat * M_PI / 180) / 1.0067642927);
        return int32_t(std::lround(6378388.0 * std::log(std::tan(M_PI / 4 + reduced / 2))));
    };
    for (int32_t i = 0; i < kMapListCapacity; ++i) {
        const int32_t tile = i / 4;
        const double span = 0.1 * (1 << (i % 4));
        const double west = -2.0 + 0.1 * (tile % 25);
        const double south = 50.0 + 0.1 * (tile / 25 % 5);
        swkMapHeader& h = list.entries[i];
        h.lowerLeft = {int32_t(west * metresPerDegree), northing(south)};
        h.upperRight = {int32_t((west + span) * metresPerDegree), northing(south + span)};
        h.width = (2000 << (i % 4)) << 12;
        h.height = (1300 << (i % 4)) << 12;
        h.zoomOutLevels = 6;
        h.zoomInLevels = 12;
        h.coarsestSpan = 6;
        h.baseSpan = -12;
        (void)DeriveMapHeader(&h);
        h.mapIndex = i;
    }
    list.count = kMapListCapacity;
    const PwkMeter point{int32_t(-1.55 * metresPerDegree), northing(50.25)};
    int32_t index = -1;
    double chosen = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChooseMapForRange(&list, &point, 1, 2.0, 0, 12, &index, &chosen));
    }
    state.counters["index"] = index;
}

}  // namespace

BENCHMARK(ChannelBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(ChooseAmong500Maps)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
