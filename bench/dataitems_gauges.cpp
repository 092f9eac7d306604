// Cost of one paint of the custom gauges page (0:500) with ten dials and ten
// text boxes, next to ten full-screen FillRects of the same 640 x 480
// surface in the same run. The counter "x 10 FillRect" is the ratio
// (target: at most 3).
//
// Everything runs on the benchmark's thread before any task exists, where the
// kernel's mutexes are free.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench_screen.h"
#include "dataitems/custom_gauges_page.h"
#include "dataitems/data_item_state.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "ui/framework/page_manager.h"

namespace {

constexpr int32_t kW = tBenchScreen::kWidth;
constexpr int32_t kH = tBenchScreen::kHeight;
constexpr int32_t kDials = 10;
constexpr int32_t kTexts = 10;

using tScreen = tBenchScreen;

void FillValues()
{
    tDataItemCore& core = DataItemCore();
    (void)core.sonar.values.Append(tDataItemValue(34, 0, true, 42.5));
    (void)core.sonar.values.Append(tDataItemValue(37, 0, true, 5.2));
    (void)core.temperatures.values.Append(tDataItemValue(38, 0, true, 17.5));
}

tDataItemRef Unit(int32_t id)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{0, 0};
    ref.dataId = id;
    return ref;
}

// Ten dials in two rows and ten text boxes stacked from the corner.
void FillLayout(tOverlayLayout& layout)
{
    const int32_t ids[] = {34, 37, 38};
    for (int32_t i = 0; i < kDials; ++i) {
        tOverlayItem dial(Unit(ids[i % 3]), 1, kOverlayDial, false, true, false, 0);
        dial.moved = 1;
        dial.x = static_cast<int16_t>(200 + (i % 5) * 90);
        dial.y = static_cast<int16_t>(120 + (i / 5) * 200);
        (void)layout.items.Push(dial);
    }
    for (int32_t i = 0; i < kTexts; ++i) {
        (void)layout.items.Push(tOverlayItem(Unit(ids[i % 3]), 1, kOverlayDigital, false, true, i % 2 == 0, 0));
    }
}

double SecondsPerTenFillRects(tScreen& s)
{
    constexpr int32_t kRounds = 100;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kRounds * 10; ++i) s.context->FillRect(0, 0, kW - 1, kH - 1, i & 0xFF, 0);
    benchmark::DoNotOptimize(s.pixels.Get());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void BM_CustomGaugesPaint(benchmark::State& state)
{
    ResetDataItemCore();
    FillValues();
    tScreen s;
    tPageManager manager(false);
    tPageArgs args;
    args.pageId = tPageId{0, 500};
    args.size = tPageSize{kW, kH};
    args.windowMutex = &manager.WindowMutex();
    args.view = s.view;
    args.pageManager = &manager;
    {
        tSharedRef<tCustomGaugesPage> page = tSharedRef<tCustomGaugesPage>::New(args);
        FillLayout(page->layout);
        const double fill = SecondsPerTenFillRects(s);
        page->Paint();  // the first two draws place the boxes
        page->Paint();
        double spent = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            page->Paint();
            spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(s.pixels.Get());
        }
        if (state.iterations() > 0 && fill > 0) {
            state.counters["x 10 FillRect"] = spent / static_cast<double>(state.iterations()) / fill;
        }
    }
    ResetDataItemCore();
}
BENCHMARK(BM_CustomGaugesPaint);

}  // namespace

BENCHMARK_MAIN();
