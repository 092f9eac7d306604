// The chart point layers:
// - every point layer of the demo harbour view (marks, lights with sectors,
//   landmarks, dangers, annotations) and of the general view (soundings),
//   at rotation 0 and 30 degrees, each also as a multiple of a memcpy of
//   the 393,216-byte engine picture measured in the same run;
// - a dense picture: 5,000 point symbols with labels and 1,000 light
//   sector groups drawn through the point renderer's drawing calls;
// - the mark rule choice and the depth split per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_lights.h"
#include "charts/engine/chart_points.h"
#include "charts/engine/chart_symbols.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "../tests/charts/chart_memory.h"

namespace {

// The picture packs eight pixels into each 32-bit word, four bits a pixel: 1024 / 8 * 768 = 98,304
// words, which is the 393,216 bytes that MemcpyNs copies. The three figures have to change
// together.
constexpr int32_t kW = 1024, kH = 768;

// The bitmap draws into the vector's buffer through the pointer given to InitBitmap, so words must
// not be resized afterwards. It is declared before bm because the constructor needs its storage
// ready.
struct Picture {
    std::vector<uint32_t> words = std::vector<uint32_t>(kW / 8 * kH);
    wkBitmap bm;
    Picture() { InitBitmap(&bm, kW, kH, words.data()); }
};

// Nanoseconds of one memcpy of the picture, the least of many.
double MemcpyNs()
{
    // The static initialiser runs the 200 copies at the first call and later calls return the
    // stored result, so every ratio in a run is set against the same figure.
    static double best = [] {
        std::vector<uint8_t> a(393216, 7), b(393216);
        double least = 1e18;
        for (int i = 0; i < 200; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
            const auto t1 = std::chrono::steady_clock::now();
            // Interruptions can only lengthen a copy, so the least time is the closest to its real
            // cost. The start value of 1e18 ns is above any real reading.
            least = std::min(least, double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        }
        return least;
    }();
    return best;
}

// The wall time per iteration as a multiple of the picture's memcpy.
void ReportMemcpyRatio(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    // The elapsed time is taken before MemcpyNs is called, as its first call runs the 200 copies
    // and would otherwise be counted as drawing time.
    const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    // An iteration of 2 ms against a memcpy of 20 microseconds gives 100. The test on the
    // iterations avoids a division by zero.
    if (state.iterations() > 0) state.counters["x_memcpy"] = ns / double(state.iterations()) / MemcpyNs();
}

// Holds what the engine is given to draw with: the picture, the working storage, the nine fonts
// and the chart view. The engine receives addresses of members, so the object has to stay in place
// while anything draws; TheDemo keeps it as a static for that reason.
struct Demo {
    Picture picture;
    wkViewContext* view = new wkViewContext;
    std::vector<double> sines = std::vector<double>(kWkSineCount);
    std::vector<uint8_t> fillA = std::vector<uint8_t>(kWkFillWorkAreaA), fillB = std::vector<uint8_t>(kWkFillWorkAreaB);
    wkFont fonts[9];
    swkChartFileRef ref;

    Demo()
    {
        std::ifstream in(UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NV2", std::ios::binary);
        UseMemoryCharts({{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
        OpenChartSetFile(0, &ref);
        InitMapContext(view, kW, kH);
        int32_t added = 0;
        LoadChartList(view, &ref, 1, &added);
        InstallWorkingStorage({sines, fillA, fillB});
        SetEngineBitmap(&picture.bm);
        for (int32_t i = 0; i < 9; ++i) {
            InitChartFont(&fonts[i], i);
            RegisterFont(&fonts[i], i);
        }
        InstallChartSymbols(&picture.bm);
        DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
    }

    // Sets the view up afresh, so that a choice doesn't build on the one before. Any result of the
    // chart choice that isn't an error is accepted, while InitChartEngine, reached only after
    // that, must return kWkSuccess.
    bool Choose(PwkMeter centre, double range)
    {
        int32_t changed = 0;
        InitMapContext(view, kW, kH);
        return !WkIsError(ChooseChartsForView(view, &centre, 1, range, 0, 1, &changed)) &&
               InitChartEngine(view) == kWkSuccess;
    }

    void DrawPointLayers(swkDrawOptions* options)
    {
        static swkLayerContext layer;
        // The first header read passes 1 to start from the beginning and later ones pass 0 to go
        // on from there; anything but kWkSuccess ends the walk. Layers with either of the low two
        // bits of classByte set are passed over undrawn.
        for (int32_t first = 1; ReadNextLayerHeader(&view->map, &layer, first) == kWkSuccess; first = 0)
            if ((layer.classByte & 3) == 0) RenderPointLayer(view, options, &view->map, &layer);
    }
};

Demo& TheDemo()
{
    static Demo demo;
    return demo;
}

void BM_DemoPointLayers(benchmark::State& state)
{
    Demo& demo = TheDemo();
    const bool harbour = state.range(0) == 0;
    // Argument 0 is the harbour, although the argument is labelled "general": general:0 draws the
    // harbour at range 1, general:1 the wider view at range 5.
    if (!demo.Choose(harbour ? PwkMeter{-152500, 6559500} : PwkMeter{-139000, 6543000}, harbour ? 1 : 5)) {
        state.SkipWithError("no chart for the view");
        return;
    }
    wkRotation rotation;
    InitRotation(&rotation);
    SetRotationAngle(&rotation, double(state.range(1)));
    SetRotationPivot(&rotation, kW / 2, kH / 2);
    swkDrawOptions options;
    // The options hold only a pointer, so the rotation must outlive the loop. At 0 degrees it is
    // handed over as well, which keeps both angles on the same projection setting.
    options.projection = &rotation;
    // Started after the chart choice and the rotation setup, so the ratio covers the drawing
    // alone.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        demo.DrawPointLayers(&options);
        benchmark::DoNotOptimize(demo.picture.words.data());
    }
    ReportMemcpyRatio(state, t0);
}
BENCHMARK(BM_DemoPointLayers)->ArgsProduct({{0, 1}, {0, 30}})->ArgNames({"general", "degrees"})->Unit(benchmark::kMicrosecond);

void BM_DensePointDrawing(benchmark::State& state)
{
    Demo& demo = TheDemo();
    wkBitmap* bm = &demo.picture.bm;
    PointLayerSetup(bm);
    swkLightGroup group;
    for (int32_t i = 0; i < 3; ++i) {
        // last is the index of the newest entry and is raised before use. The three sectors run 0
        // to 120, 90 to 210 and 180 to 300 degrees, so neighbours overlap by 30.
        swkLightEntry& l = group.entries[++group.last];
        for (int32_t k = 0; k < 15; ++k) l.colours[k] = l.categories[k] = l.visibilities[k] = kWkAbsent;
        l.colours[0] = 3 + i;
        l.sector1 = 90.0 * i;
        l.sector2 = 90.0 * i + 120;
        l.hasSector = 1;
    }
    uint32_t seed = 12345;
    const auto next = [&seed](int32_t n) {
        // A fixed seed gives the same points in every run. The unsigned product wraps by
        // definition, and the shift drops the lowest bits, which repeat after short periods in
        // such a generator. The result lies in 0 to n - 1.
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    std::vector<wkPixel> points(5000);
    for (wkPixel& p : points) p = {next(kW), next(kH)};
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < points.size(); ++i) {
            const wkPixel p = points[i];
            DrawSymbolAt(bm, p.x, p.y, 15, 3, kWkSetMarksLarge, int32_t(i % 160));
            DrawTextAt(bm, "Fl(2) R 10s", 1, p);
            if (i % 5 == 0) {
                // DrawLightSectors takes no group as an argument but works on the shared one, so
                // it is filled again before each call and every drawing starts from the same three
                // entries. One point in five makes 1,000 groups of the 5,000 points.
                LightGroup() = group;
                DrawLightSectors(bm, p.x, p.y, 0.3);
            }
        }
        benchmark::DoNotOptimize(demo.picture.words.data());
    }
    ReportMemcpyRatio(state, t0);
    // The light group is shared engine state and would otherwise stay filled for whatever draws
    // next.
    ClearLightList();
}
BENCHMARK(BM_DensePointDrawing)->Unit(benchmark::kMillisecond);

void BM_MarkRules(benchmark::State& state)
{
    swkSymbolRequest r;
    r.colours[0] = 3, r.colours[1] = 4, r.colours[2] = 3, r.colourCount = 3, r.boyshp = 4;
    int32_t cls = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChooseMarkImage(cls, r, 1.5, 2));
        // The class runs from 5 to 16 and starts over, so the reported time is a mean over twelve
        // classes.
        cls = cls == 16 ? 5 : cls + 1;
    }
}
BENCHMARK(BM_MarkRules);

void BM_SplitDepth(benchmark::State& state)
{
    double d = 0.1;
    int32_t whole = 0, tenth = 0;
    uint8_t flags = 0;
    for (auto _ : state) {
        SplitDepthValue(d, 0, 1, &whole, &tenth, &flags);
        benchmark::DoNotOptimize(whole);
        // Steps of 0.37 give 0.1, 0.47, 0.84 and so on past 100, some 270 depths with changing
        // fractions, so the call never settles on one input.
        d = d > 100 ? 0.1 : d + 0.37;
    }
}
BENCHMARK(BM_SplitDepth);

}  // namespace

BENCHMARK_MAIN();
