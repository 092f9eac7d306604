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

#include "bench_chart_card.h"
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

// The dense harbour set on a card, the engine's only chart file; false,
// with the benchmark skipped, when the card did not mount.
bool UseHarbour(benchmark::State& state)
{
    static tBenchChartCard card =
        MountBenchChartFixture("bench_charts_queries", "tools/charts/demo/HARBOUR.NV2", "HARBOUR.NV2");
    return UseBenchChartCard(state, card);
}

// The harbour chosen for a view of 1024 x 768 around the centre (engine
// metres); false, with the benchmark skipped, when it does not open.
bool UseHarbourView(benchmark::State& state, wkViewContext& view, const wkMetrePoint& centre)
{
    if (!UseHarbour(state)) return false;
    swkChartFileRef ref;
    int32_t added = 0, changed = 0;
    if (!OpenChartSetFile(0, &ref) || InitMapContext(&view, 1024, 768) != kWkSuccess ||
        WkIsError(LoadChartList(&view, &ref, 1, &added)) ||
        WkIsError(ChooseChartsForView(&view, &centre, 1, 0.5, 2, 1, &changed))) {
        state.SkipWithError("the harbour set does not open");
        return false;
    }
    return true;
}

void PortsInAreaWithNames(benchmark::State& state)
{
    if (!UseHarbour(state)) return;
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
    static tCursorWindow window;
    gCursorWindow = &window;
    const wkMetrePoint centre{-155000, 6560300};
    if (!UseHarbourView(state, window.view, centre)) return;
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

// The view's centre among the harbour's marks, and the cursor in their
// middle (engine metres).
constexpr wkMetrePoint kMarksCentre{-155600, 6560680};
constexpr PwkMeter kAmongMarks{-155600, 6560675};

void CursorListAmongMarks(benchmark::State& state)
{
    static wkViewContext view;
    if (!UseHarbourView(state, view, kMarksCentre)) return;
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
    static wkViewContext view;
    if (!UseHarbourView(state, view, kMarksCentre)) return;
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
