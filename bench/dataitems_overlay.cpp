// Cost of one overlay pass: DrawOverlayLayout of 20 text boxes with their
// automatic placement (the draw count is set back before each pass, so the
// boxes are placed every time), next to a full-screen FillRect of the same
// 640 x 480 surface timed in each iteration beside the pass. The counter
// "x FillRect" is the ratio (target: at most 10).
//
// Everything runs on the benchmark's thread before any task exists, where the
// kernel's mutexes are free.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_screen.h"
#include "dataitems/overlay_draw.h"
#include "dataitems/data_item_state.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"

namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr int32_t kBoxes = 20;

struct tScreen {
    tSharedRef<uint8_t> pixels = tSharedRef<uint8_t>::NewArray(kW * kH);
    tSharedRef<tGraphicsContext> context = tSharedRef<tGraphicsContext>::New(pixels.Get(), kW, kH, &ResourceManager());
    tCountedHandle surface;
    tDataItemView view;

    tScreen()
    {
        (void)surface.Bind(tSharedRef<tCountedObject>(context));
        view.view = tSharedRef<tView>::New();
        view.view->SetSurface(surface);
    }
};

// Sonar, temperature and unit-sensor values the boxes show.
void FillValues()
{
    tDataItemCore& core = DataItemCore();
    const struct {
        tDataItemStore* store;
        int32_t id;
        double value;
    } values[] = {{&core.sonar.values, 34, 42.5},       {&core.sonar.values, 35, 40.1},
                  {&core.sonar.values, 37, 5.2},        {&core.temperatures.values, 38, 17.5},
                  {&core.temperatures.values, 39, 21.0}, {&core.sensors.values, 33, 1280.0}};
    for (const auto& v : values) (void)v.store->Append(tDataItemValue(v.id, 0, true, v.value));
}

// 20 boxes of size index 1 (the size of the built-in layouts), or of sizes
// 1, 2 and 3 in turn.
tOverlayLayout TwentyBoxes(bool mixedSizes)
{
    const int32_t ids[] = {34, 35, 37, 38, 39};
    tOverlayLayout layout;
    for (int32_t i = 0; i < kBoxes; ++i) {
        tDataItemRef ref;
        ref.source = tDataSourceId{0, 0};
        ref.dataId = ids[i % 5];
        (void)layout.items.Push(tOverlayItem(ref, mixedSizes ? 1 + i % 3 : 1, kOverlayDigital, false, i % 2 == 0, i % 4 == 0, 1));
    }
    return layout;
}

double SecondsPerFillRect(tScreen& s)
{
    constexpr int32_t kRounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kRounds; ++i) s.context->FillRect(0, 0, kW - 1, kH - 1, i & 0xFF, 0);
    benchmark::DoNotOptimize(s.pixels.Get());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void BM_FillRectFullScreen(benchmark::State& state)
{
    tScreen s;
    int32_t v = 0;
    for (auto _ : state) {
        s.context->FillRect(0, 0, kW - 1, kH - 1, ++v & 0xFF, 0);
        benchmark::DoNotOptimize(s.pixels.Get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillRectFullScreen);

void BM_DrawOverlayLayout20(benchmark::State& state)
{
    ResetDataItemCore();
    FillValues();
    tScreen s;
    tOverlayLayout layout = TwentyBoxes(state.range(0) != 0);
    // The first pass loads the fonts' glyphs; the passes timed are the
    // ones after it.
    DrawOverlayLayout(layout, 4, s.view);
    double fill = 0;
    double spent = 0;
    int32_t shade = 0;
    for (auto _ : state) {
        // One FillRect in each iteration beside the pass, so that both see
        // the same machine.
        fill += TimeFullScreenFill(state, *s.context, kW, kH, ++shade);
        layout.drawCount = 0;
        const auto start = std::chrono::steady_clock::now();
        DrawOverlayLayout(layout, 4, s.view);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(s.pixels.Get());
    }
    if (fill > 0) state.counters["x FillRect"] = spent / fill;
    ResetDataItemCore();
}
BENCHMARK(BM_DrawOverlayLayout20)->ArgName("mixed")->Arg(0)->Arg(1);

// The pass without its text drawing: every box refreshed (value, texts,
// measuring) and placed, as the share of the pass that is the overlay code's
// own.
void BM_RefreshAndPlace20(benchmark::State& state)
{
    ResetDataItemCore();
    FillValues();
    tScreen s;
    tOverlayLayout layout = TwentyBoxes(state.range(0) != 0);
    const double fill = SecondsPerFillRect(s);
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < layout.items.Count(); ++i) RefreshOverlayItem(layout.items.At(i), s.view);
        LayoutOverlayItems(4, s.view, layout);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(layout.items.At(0).x);
    }
    if (state.iterations() > 0 && fill > 0) {
        state.counters["x FillRect"] = spent / static_cast<double>(state.iterations()) / fill;
    }
    ResetDataItemCore();
}
BENCHMARK(BM_RefreshAndPlace20)->ArgName("mixed")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
