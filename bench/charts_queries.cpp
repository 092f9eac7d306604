// Chart port queries off the card, as the cursor information asks them on
// every cursor move: the ports of an area (the adapter's capacity of 512)
// and the name of each, in the dense harbour test set (512 ports) on a
// card image. Reports the reader channel's seeks per port: the signature
// check before and after each query reads offset 4, far from the port
// data. Target: 512 ports under 10 ms.
//
// The cursor's chart feature in the same harbour (its 512 ports, the tide
// and current stations among them): the object list at the cursor and the
// nearest port icon, as ChartFeatureAtCursor runs them on each cursor move.
// Target: under 30 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_chart_card.h"
#include "bench_fixture.h"
#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_object_info.h"
#include "charts/adapter/chart_view.h"
#include "charts/engine/chart_choice.h"
#include "maps/database/map_drawing_task.h"
#include "position/viewport/map_viewport.h"
#include "charts/engine/chart_ports.h"
#include "storage/drive_manager.h"

namespace {

tBenchChartCard& Harbour()
{
    static tBenchChartCard card = [] {
        std::ifstream in(BenchFixture("tools/charts/demo/HARBOUR.NV2"), std::ios::binary);
        const std::vector<uint8_t> set{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (set.empty()) return tBenchChartCard{-1, 0, "HARBOUR.NV2 not found"};
        return MountBenchChartFile("bench_charts_queries", "HARBOUR.NV2", set);
    }();
    return card;
}

void PortsInAreaWithNames(benchmark::State& state)
{
    tBenchChartCard& card = Harbour();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    UseBenchChartFile(card);
    swkChartFileRef ref;
    static wkPortContext context;
    if (!OpenChartSetFile(0, &ref) || OpenPortContext(&context, 0) != kWkSuccess ||
        StartPortQuery(&context, 7, 3, nullptr) != kWkSuccess) {
        state.SkipWithError("the harbour set does not open");
        return;
    }
    // The whole harbour: every port in one answer.
    const wkPortBox box{-160000, 6550000, -150000, 6580000};
    static int32_t ports[512];
    int32_t count = 0;
    const int64_t seeksBefore = ChartChannelSeeks(0);
    for (auto _ : state) {
        (void)FindPortsInArea(&context, &box, 1, ports, &count, 512);
        for (int32_t i = 0; i < count; ++i) {
            char name[64];
            benchmark::DoNotOptimize(ReadPortName(&context, ports[i], name, int32_t(sizeof name)));
        }
    }
    const int64_t seeks = ChartChannelSeeks(0) - seeksBefore;
    CloseChartChannel(0);
    state.counters["ports"] = count;
    state.counters["seeks_per_port"] =
        count > 0 ? double(seeks) / (double(state.iterations()) * count) : 0.0;
    if (count != 512) state.SkipWithError("the box does not hold the 512 ports");
}

// The harbour chosen on a view around its berths, with the map window the
// cursor lies in.
struct tCursorWindow {
    wkViewContext view;
    tMapViewport viewport;
};

tCursorWindow* gCursorWindow = nullptr;

bool HarbourSource(tMapDrawJob& /*job*/, tCursorChart& out)
{
    out.view = &gCursorWindow->view;
    out.detailUnit = 2;
    out.channel = 0;
    out.viewport = &gCursorWindow->viewport;
    out.ports = true;
    return true;
}

void CursorAmongHarbourPorts(benchmark::State& state)
{
    tBenchChartCard& card = Harbour();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    UseBenchChartFile(card);
    swkChartFileRef ref;
    static tCursorWindow window;
    gCursorWindow = &window;
    int32_t added = 0, changed = 0;
    const wkMetrePoint centre{-155000, 6560300};
    if (!OpenChartSetFile(0, &ref) || InitMapContext(&window.view, 1024, 768) != kWkSuccess ||
        WkIsError(LoadChartList(&window.view, &ref, 1, &added)) ||
        WkIsError(ChooseChartsForView(&window.view, &centre, 1, 0.5, 2, 1, &changed))) {
        state.SkipWithError("the harbour set does not open");
        return;
    }
    const tMercatorPoint low = EngineToProgramMercator({-156500, 6559400});
    const tMercatorPoint high = EngineToProgramMercator({-153500, 6561200});
    const tMercatorPoint middle = EngineToProgramMercator(centre);
    window.viewport.Setup(low.y, low.x, high.y, high.x, 641, 481, 0, middle.y - low.y, middle.x - low.x, 1.0f, false, 0,
                          0);
    SetCursorChartSource(&HarbourSource);
    // The cursor on a berth in the middle of the grid.
    const tMercatorPoint cursor = EngineToProgramMercator({-155173, 6560283});
    static tMapDrawJob job;
    int32_t kind = 0;
    for (auto _ : state) {
        tChartFeatureData found;
        benchmark::DoNotOptimize(ChartFeatureAtCursor(job, cursor, 20, found));
        kind = found.kind;
    }
    SetCursorChartSource(nullptr);
    CloseChartChannel(0);
    state.counters["kind"] = kind;
}

}  // namespace

BENCHMARK(PortsInAreaWithNames)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorAmongHarbourPorts)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
