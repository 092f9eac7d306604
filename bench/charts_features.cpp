// The feature walk of a dense synthetic map: 100 000 line features of 50
// delta codes each (5 M codes) in groups of 100, walked with NextFeature
// and ReadGeometry at relative zoom -3, 0 and 4, from memory (argument 0)
// and from a card image (argument 1: a fifth of the map, what the card
// image's first partition holds), set against a checksum pass over the same bytes through the
// same reader (target: the walk within 5x of the checksum). A view of 1 %
// of the map with the view filters: the groups outside are jumped over, so
// it reads a small part of the bytes (target: under 10 %; the
// "readShare" counter is the share of the chart's bytes the walk touched,
// measured as the records it visited).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_chart_card.h"
#include "bench_fixture.h"
#include "charts/adapter/chart_card_access.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/chart_layers.h"
#include "storage/drive_manager.h"
#include "../tests/charts/chart_bytes.h"
#include "../tests/charts/chart_memory.h"

namespace {

constexpr int32_t kFeatures = 100000;
constexpr int32_t kCodes = 50;
constexpr int32_t kPerGroup = 100;
constexpr int32_t kGrid = 316;  // features per row of the map (about sqrt)
constexpr int32_t kCell = 200;  // native pixels a feature's cell

std::vector<uint8_t> DenseChart(int32_t features)
{
    tChartBytes c;
    c.OneLayerChart(61);
    std::vector<size_t> partHeaders;
    std::vector<std::pair<uint32_t, uint32_t>> starts;
    for (int32_t g = 0; g < features / kPerGroup; ++g) {
        // A group of 100 features lying side by side, its box around them.
        const int32_t first = g * kPerGroup;
        uint32_t box[4] = {0xFFFF, 0xFFFF, 0, 0};
        for (int32_t n = first; n < first + kPerGroup; ++n) {
            const uint32_t x = uint32_t(n % kGrid) * kCell / 4, y = uint32_t(n / kGrid) * kCell / 4;
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x + 50), box[3] = std::max(box[3], y + 50);
        }
        tChartBytes gb;
        for (uint32_t v : box) gb.U16(v);
        gb.U32(0);
        const size_t groupAt = c.Record(19, gb.bytes);
        for (int32_t k = 0; k < kPerGroup; ++k) {
            const int32_t n = first + k;
            const uint32_t x = uint32_t(n % kGrid) * kCell / 4, y = uint32_t(n / kGrid) * kCell / 4;
            tChartBytes d;
            d.U16(x), d.U16(y), d.U16(x + 50), d.U16(y + 50), d.U8(61), d.U8(0x0F), d.U8(0), d.U8(1), d.U32(0);
            const size_t at = c.Record(24, d.bytes);
            partHeaders.push_back(at + 3 + d.Size() - 4);
            starts.emplace_back(x, y);
        }
        c.Patch32(groupAt + 3 + 8, uint32_t(c.Size()));
    }
    c.U16(0x8000), c.U8(0);
    for (size_t i = 0; i < partHeaders.size(); ++i) {
        c.Patch32(partHeaders[i], 0x80000000u | uint32_t(c.Size()));
        c.U16(starts[i].first), c.U16(starts[i].second);
        for (int32_t k = 0; k < kCodes; ++k) {
            if (k % 10 == 9)
                c.U8(0x89), c.U8(uint32_t(k)), c.U8(uint32_t(-k));
            else
                c.U8(k % 2 ? 0x1F : 0x21);
        }
        c.U8(0);
    }
    c.Patch32(12, uint32_t(c.Size()));
    return c.bytes;
}

const std::vector<uint8_t>& Chart()
{
    static const std::vector<uint8_t> bytes = DenseChart(kFeatures);
    return bytes;
}

// The card image's first partition holds a fifth of it.
constexpr int32_t kCardFeatures = kFeatures / 5;
const std::vector<uint8_t>& CardChart()
{
    static const std::vector<uint8_t> bytes = DenseChart(kCardFeatures);
    return bytes;
}

const std::vector<uint8_t>& ChartOf(int64_t source) { return source == 0 ? Chart() : CardChart(); }

tBenchChartCard& OnCard()
{
    static tBenchChartCard card = MountBenchChartFile("bench_charts_features", "DENSE.NV2", CardChart());
    return card;
}

// Source 0 memory, 1 card.
bool UseSource(benchmark::State& state, int64_t source)
{
    if (source == 0) {
        UseMemoryCharts({Chart()});
        return true;
    }
    return UseBenchChartCard(state, OnCard());
}

void Checksum(benchmark::State& state)
{
    if (!UseSource(state, state.range(0))) return;
    const auto length = int32_t(ChartOf(state.range(0)).size());
    uint32_t sum = 0;
    for (auto _ : state) {
        wkRecordCursor cursor{0, 0, 0};
        for (int32_t i = 0; i < length; ++i) sum += ChartRecordReadByte(&cursor);
        CloseChartChannel(0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void Walk(benchmark::State& state)
{
    if (!UseSource(state, state.range(0))) return;
    tHandView v;
    v.layers = 16;
    v.h = int32_t(state.range(1));
    CwkMapContext map = v.Make();
    static swkLayerContext layer;
    int64_t features = 0, points = 0;
    for (auto _ : state) {
        ReadNextLayerHeader(&map, &layer, 1);
        FCwkFeatureContext f;
        VCwkVectorContext vc;
        MapData d;
        while (NextFeature(&map, &layer, &f, 0) == kWkSuccess) {
            ++features;
            for (;;) {
                const wkResult r = ReadGeometry(&map, &layer, &f, &vc, &d);
                points += d.count / 2;
                if (WkIsError(r) || (r == kWkSuccess && layer.state == kLayerGeometryDone)) break;
            }
        }
        CloseChartChannel(0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ChartOf(state.range(0)).size()));
    state.counters["pointsPerFeature"] = double(points) / double(features);
    state.counters["features/s"] = benchmark::Counter(double(features), benchmark::Counter::kIsRate);
    state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}

// A view of 1 % of the map's area (a tenth of each side) with the view
// filters; the share of the chart's bytes in the records the walk visited.
void SmallView(benchmark::State& state)
{
    UseMemoryCharts({Chart()});
    tHandView v;
    v.layers = 16;
    v.h = 0;
    v.widthPx = kGrid * kCell / 4 / 10;
    v.heightPx = kFeatures / kGrid * kCell / 4 / 10;
    v.originX = v.widthPx * 5;
    v.originY = v.heightPx * 5;
    CwkMapContext map = v.Make();
    static swkLayerContext layer;
    int64_t features = 0;
    int64_t visited = 0;
    for (auto _ : state) {
        ReadNextLayerHeader(&map, &layer, 1);
        FCwkFeatureContext f;
        VCwkVectorContext vc;
        MapData d;
        // Every group record is counted as read (an upper bound: those of
        // entered groups and those jumped over alike).
        visited = int64_t(kFeatures / kPerGroup) * (3 + 12);
        while (NextFeature(&map, &layer, &f, kFeatureClip) == kWkSuccess) {
            ++features;
            visited += 3 + map.record.dataEnd - map.record.dataStart;
            for (;;) {
                const wkResult r = ReadGeometry(&map, &layer, &f, &vc, &d);
                if (WkIsError(r) || (r == kWkSuccess && layer.state == kLayerGeometryDone)) break;
            }
            visited += map.record.cursor.offset - vc.partDataPosition;
        }
    }
    state.counters["features"] = double(features) / double(state.iterations());
    state.counters["readShare"] = double(visited) / double(Chart().size());
}

}  // namespace

BENCHMARK(Checksum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk)->ArgsProduct({{0, 1}, {-3, 0, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(SmallView)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
