// Cost of the two factory test paints that run often: the LCD test's moving
// stripes (pattern 4, repainted on every 100 ms redraw) and the Sonar Test
// page's tuning screen with its amplitude plot (repainted on every ping),
// each next to one full-screen FillRect of the same 640 x 480 surface timed
// in each iteration beside the paint. The counter "x FillRect" is the ratio
// (target: at most 3).
//
// Everything runs on the benchmark's thread before any task exists, where the
// kernel's mutexes are free.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench_screen.h"
#include "graphics/graphics_context.h"
#include "system/pages/lcd_test_page.h"
#include "system/pages/sonar_test_page.h"
#include "ui/framework/page_manager.h"

namespace {

constexpr int32_t kW = tBenchScreen::kWidth;
constexpr int32_t kH = tBenchScreen::kHeight;

tPageArgs Args(tBenchScreen& s, tPageManager& manager, tPageId id)
{
    tPageArgs args;
    args.pageId = id;
    args.size = tPageSize{kW, kH};
    args.windowMutex = &manager.WindowMutex();
    args.view = s.view;
    args.pageManager = &manager;
    return args;
}

// Times page.Paint() per iteration (before is run first each time) and
// reports it against one full-screen FillRect timed in the same iteration
// (outside the benchmark's time), so that both see the same machine.
template <class Page, class Before>
void TimePaints(benchmark::State& state, tBenchScreen& s, Page& page, Before before)
{
    double fill = 0;
    double spent = 0;
    int32_t shade = 0;
    for (auto _ : state) {
        fill += TimeFullScreenFill(state, *s.context, kW, kH, ++shade);
        before();
        const auto start = std::chrono::steady_clock::now();
        page.Paint();
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(s.pixels.Get());
    }
    if (fill > 0) state.counters["x FillRect"] = spent / fill;
}

void BM_LcdMovingStripes(benchmark::State& state)
{
    tBenchScreen s;
    tPageManager manager(false);
    tSharedRef<tLcdTestPage> page = tSharedRef<tLcdTestPage>::New(Args(s, manager, tPageId{1, 15}));
    page->pattern = 4;
    page->Fill();
    TimePaints(state, s, *page, [&] { page->OnBroadcast(0); });
}
BENCHMARK(BM_LcdMovingStripes);

void BM_SonarTuningAmplitudes(benchmark::State& state)
{
    tBenchScreen s;
    tPageManager manager(false);
    tSharedRef<tSonarTestPage> page = tSharedRef<tSonarTestPage>::New(Args(s, manager, tPageId{1, 1015}));
    // A ping with a surface band, a bottom echo and noise.
    for (int32_t i = 0; i < kSonarTestSamples; ++i) {
        const bool surface = i < 60;
        const bool bottom = i > 1500 && i < 1560;
        page->amplitudes[i] = static_cast<uint8_t>(surface || bottom ? 200 : (i * 37) % 23);
    }
    TimePaints(state, s, *page, [] {});
}
BENCHMARK(BM_SonarTuningAmplitudes);

}  // namespace

BENCHMARK_MAIN();
