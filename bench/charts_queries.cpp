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
//
// The object list at a cursor among the harbour's 200 marks (some 50 within
// the 9-pixel reach), with the adapter's flags 15 (points of every kind,
// lines, areas): the whole list, the pick's first answer, and its answers
// up to the first of the third page of ten. Target: one cursor list under
// 20 ms.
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
#include "charts/engine/chart_details.h"
#include "charts/engine/chart_picks.h"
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

// The harbour chosen for a view around its marks; false when it does not
// open.
bool ChooseHarbourView(wkViewContext& view)
{
    swkChartFileRef ref;
    int32_t added = 0, changed = 0;
    const wkMetrePoint centre{-155600, 6560680};
    return OpenChartSetFile(0, &ref) && InitMapContext(&view, 1024, 768) == kWkSuccess &&
           !WkIsError(LoadChartList(&view, &ref, 1, &added)) &&
           !WkIsError(ChooseChartsForView(&view, &centre, 1, 0.5, 2, 1, &changed));
}

// The cursor in the middle of the marks (engine metres).
constexpr PwkMeter kAmongMarks{-155600, 6560675};

void CursorListAmongMarks(benchmark::State& state)
{
    tBenchChartCard& card = Harbour();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    UseBenchChartFile(card);
    static wkViewContext view;
    if (!ChooseHarbourView(view)) {
        state.SkipWithError("the harbour set does not open");
        return;
    }
    static swkCursorResult result;
    int32_t lines = 0;
    for (auto _ : state) {
        result = swkCursorResult{};
        benchmark::DoNotOptimize(ListObjectsAtCursor(&view, &result, kAmongMarks, 15));
        lines = result.lines.count;
    }
    CloseChartChannel(0);
    state.counters["lines"] = lines;
    if (lines < 1) state.SkipWithError("nothing listed among the marks");
}

// state.range(0): the picks answered, 1 for the first answer, 21 for the
// first of the third page.
void PicksAmongMarks(benchmark::State& state)
{
    tBenchChartCard& card = Harbour();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    UseBenchChartFile(card);
    static wkViewContext view;
    if (!ChooseHarbourView(view)) {
        state.SkipWithError("the harbour set does not open");
        return;
    }
    const int32_t wanted = int32_t(state.range(0));
    static swkPickQuery query;
    FCwkFeatureContext feature;
    int32_t answered = 0;
    for (auto _ : state) {
        query = swkPickQuery{};
        query.referenceX = kAmongMarks.x;
        query.referenceY = kAmongMarks.y;
        query.kindFilter = kPickAnyKind;
        answered = 0;
        for (int32_t restart = 1;
             answered < wanted && PickPoint(&view.map, 0, &feature, &query, restart, 1, 0) == kWkSuccess; restart = 0)
            ++answered;
    }
    CloseChartChannel(0);
    state.counters["answered"] = answered;
    if (answered != wanted) state.SkipWithError("fewer marks than picks asked");
}

}  // namespace

BENCHMARK(CursorListAmongMarks)->Unit(benchmark::kMillisecond);
BENCHMARK(PicksAmongMarks)->Arg(1)->Arg(21)->Unit(benchmark::kMillisecond);
BENCHMARK(PortsInAreaWithNames)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorAmongHarbourPorts)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
