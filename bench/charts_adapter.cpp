// A 640 x 480 map window drawn from the demo chart set the way the map
// database's drawing jobs draw it: the chart choice with its background,
// the area pass with the copy to the screen, and the copy to the screen
// alone (against a memcpy of a 640 x 480 frame); and a whole redraw of a
// first-format window in its harbour. Each redraw should take under 30 ms;
// the copy within 3x of the memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_host.h"
#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_view.h"
#include "frame_memcpy.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/map_drawing_task.h"

namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// The workspace and the job's window state, held by the benchmark in place
// of the maps.
struct tBenchHost {
    std::vector<double> sines = std::vector<double>(15709);
    std::vector<uint8_t> areaA = std::vector<uint8_t>(163840);
    std::vector<uint8_t> areaB = std::vector<uint8_t>(160068);
    uint8_t overZoomed = 0;
    uint8_t categories[kChartCategoryCount] = {1, 1, 1, 1, 1, 1, 1, 1};
};
tBenchHost gHost;

bool Options(int32_t, tChartWindowOptions& out)
{
    out.mapSource = 4;
    return true;
}
bool Held()
{
    return true;
}
void Blocks(double*& s, uint8_t*& a, uint8_t*& b)
{
    s = gHost.sines.data();
    a = gHost.areaA.data();
    b = gHost.areaB.data();
}
bool Describe(tMapDrawJob& job, tChartJob& out)
{
    out.window = 0;
    out.context = job.chartContext;
    out.viewport = &job.view;
    job.drawView->GetSurface(out.surface);
    out.view = job.drawView.Get();
    out.cancelled = &job.cancelled;
    out.overZoomed = &gHost.overZoomed;
    out.categories = gHost.categories;
    return true;
}

struct tBenchWindow {
    tCountedHandle surface;
    tSharedRef<tView> view = tSharedRef<tView>::New();
    tMapDrawJob job;

    // The general chart's view of the demo set, 57 units a pixel, by default.
    explicit tBenchWindow(const char* setFile = "DEMOSET.NV2", uint8_t formatFlag = 1, double latitude = 50.667,
                          double longitude = -1.2486, int32_t upp = 57)
    {
        tChartHost host;
        host.windowOptions = &Options;
        host.makeWorkspace = &Held;
        host.workspaceHeld = &Held;
        host.workspaceBlocks = &Blocks;
        host.describeJob = &Describe;
        InstallChartHost(host);
        std::ifstream in(std::string(UNITSIM_SOURCE_DIR "/tools/charts/demo/") + setFile, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        tChartFileEntry entry;
        entry.formatFlag = formatFlag;
        entry.memory = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), entry.memory.Get());
        entry.memoryLength = int32_t(bytes.size());
        (void)EnterChartSet(entry);
        InstallChartFonts();
        (void)CreateSurface(PackSize(kW, kH), false, kSurfaceOwn, surface);
        view->SetSurface(surface);
        job.drawView = view;
        const tMercatorPoint c = LatLonToMercator(tLatLon{latitude * M_PI / 180, longitude * M_PI / 180});
        job.view.Setup(c.y - kH / 2 * upp, c.x - kW / 2 * upp, c.y + kH / 2 * upp, c.x + kW / 2 * upp, kW + 1, kH + 1,
                       0, c.y, c.x, 1.0f, false, 0, 0);
    }
};

tBenchWindow& Window()
{
    static tBenchWindow window;
    return window;
}

// Chart choice and background, then the area pass with its copy.
void BM_WindowRedraw(benchmark::State& state)
{
    tBenchWindow& w = Window();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PrepareChartView(w.job));
        DrawChartAreas(w.job);
    }
}
BENCHMARK(BM_WindowRedraw)->Unit(benchmark::kMillisecond);

// The same redraw of a window with the demo set's tide and current station
// in view (between Northwood Quay and Mid Channel), at 57 and at 20 units a
// pixel: each redraw marks the stations with their state now (the unit's
// clock stands still, so every redraw after the first is within the same
// minute). Also reported as a multiple of one memcpy of a 640 x 480 frame
// timed beside each redraw (counter "x_memcpy").
void BM_WindowRedrawStations(benchmark::State& state)
{
    static tBenchWindow w57("DEMOSET.NV2", 1, 50.835, -1.36, 57);
    static tBenchWindow w20("DEMOSET.NV2", 1, 50.835, -1.36, 20);
    tBenchWindow& w = state.range(0) == 57 ? w57 : w20;
    tFrameMemcpyFloor floor;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PrepareChartView(w.job));
        DrawChartAreas(w.job);
        floor.Time(state);
    }
    floor.Report(state, start);
}
BENCHMARK(BM_WindowRedrawStations)->ArgName("upp")->Arg(57)->Arg(20)->Unit(benchmark::kMillisecond);

// The copy of the window's area to the screen surface (the text pass of a
// first-format window does only that when its texts are off).
void BM_DisplayBlit(benchmark::State& state)
{
    tBenchWindow& w = Window();
    (void)PrepareChartView(w.job);
    DrawChartAreas(w.job);
    tFrameMemcpyFloor floor;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DrawChartTexts(w.job);
        floor.Time(state);
    }
    floor.Report(state, start);
}
BENCHMARK(BM_DisplayBlit)->Unit(benchmark::kMicrosecond);

// A window of the first-format demo set: the chart choice with its
// background, then each of the four passes that draw from the view data.
void BM_FirstFormatPass(benchmark::State& state)
{
    static tBenchWindow w("DEMOSET.NAV", 0);
    void (*const passes[])(tMapDrawJob&) = {&DrawChartCoastline, &DrawChartDepthContours, &DrawChartTexts,
                                            &DrawChartSymbols};
    void (*const pass)(tMapDrawJob&) = passes[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PrepareChartView(w.job));
        pass(w.job);
    }
}
BENCHMARK(BM_FirstFormatPass)->ArgName("pass")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A whole redraw of a first-format window by the demo quay at 2 units a
// pixel, where the demo set's harbour chart (the whole demo area) serves:
// the chart choice with its background and the four passes.
void BM_FirstFormatRedraw(benchmark::State& state)
{
    static tBenchWindow w("DEMOSET.NAV", 0, 50.85, -1.36, 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PrepareChartView(w.job));
        DrawChartCoastline(w.job);
        DrawChartDepthContours(w.job);
        DrawChartTexts(w.job);
        DrawChartSymbols(w.job);
    }
}
BENCHMARK(BM_FirstFormatRedraw)->Unit(benchmark::kMillisecond);

void BM_FrameMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> a(size_t(kW) * kH, 7), b(size_t(kW) * kH);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
