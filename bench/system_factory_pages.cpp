// Cost of the two factory test paints that run often: the LCD test's moving
// stripes (pattern 4, repainted on every 100 ms redraw) and the Sonar Test
// page's tuning screen with its amplitude plot (repainted on every ping),
// each next to one full-screen FillRect of the same 640 x 480 surface timed
// in each iteration beside the paint. The counter "x FillRect" is the ratio
// (target for the stripes: at most 3).
//
// The tuning screen cannot come near 3 fills: its background is one fill
// and its plot's 32 vertical grid lines are 14,560 single pixels, each in a
// row of its own, which cost about two and a half fills more. That work,
// done with plain loops (TuningFloor), is its floor, timed beside the paint
// in every iteration; its counter "x floor" is the paint over the floor
// (target: at most 3), and BM_SonarTuningFloor times the floor alone.
// Beyond the floor the paint draws the ping's bars (here 41,245 pixels; cut
// into 569 rectangles they take 7,935 row fills, most of them rows of one
// to five pixels, as the noise gives every column its own height), the 24
// grid rows, six labels and the border's bevels: about one and a half floors
// more (the paint measures 2.4 to 2.7 floors; drawn down columns, as the
// bars were, 3.1 to 3.5).
//
// Everything runs on the benchmark's thread before any task exists, where the
// kernel's mutexes are free.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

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

// Times work() per iteration (before is run first each time) and reports it
// against one full-screen FillRect timed in the same iteration (outside the
// benchmark's time), so that both see the same machine. The seconds of all
// the work.
template <class Before, class Work>
double TimeWork(benchmark::State& state, tBenchScreen& s, Before before, Work work)
{
    double fill = 0;
    double spent = 0;
    int32_t shade = 0;
    for (auto _ : state) {
        fill += TimeFullScreenFill(state, *s.context, kW, kH, ++shade);
        before();
        const auto start = std::chrono::steady_clock::now();
        work();
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(s.pixels.Get());
        benchmark::ClobberMemory();
    }
    if (fill > 0) state.counters["x FillRect"] = spent / fill;
    return spent;
}

template <class Page, class Before>
void TimePaints(benchmark::State& state, tBenchScreen& s, Page& page, Before before)
{
    (void)TimeWork(state, s, before, [&page] { page.Paint(); });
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

// The tuning paint's floor: its background, one fill of the whole picture,
// and its 32 vertical grid lines (x = 0, 20 .. 620, rows 23 .. 477) written
// one pixel at a time down their columns, with plain loops on the picture.
void TuningFloor(uint8_t* pixels, uint8_t shade)
{
    std::memset(pixels, shade, static_cast<size_t>(kW) * kH);
    for (int32_t x = 0; x <= 620; x += 20) {
        for (int32_t y = 23; y <= 477; ++y) pixels[y * kW + x] = static_cast<uint8_t>(shade + 1);
    }
    benchmark::DoNotOptimize(pixels);
    benchmark::ClobberMemory();
}

// The paint, with the full-screen FillRect and the floor each timed beside
// it in every iteration (outside the benchmark's time): "x FillRect" and
// "x floor" are its ratios to them.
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
    double floor = 0;
    uint8_t shade = 0;
    const double spent = TimeWork(
        state, s,
        [&] {
            state.PauseTiming();
            const auto start = std::chrono::steady_clock::now();
            TuningFloor(s.pixels.Get(), ++shade);
            floor += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.ResumeTiming();
        },
        [&] { page->Paint(); });
    if (floor > 0) state.counters["x floor"] = spent / floor;
}
BENCHMARK(BM_SonarTuningAmplitudes);

// The floor alone, timed as the paints are.
void BM_SonarTuningFloor(benchmark::State& state)
{
    tBenchScreen s;
    uint8_t shade = 0;
    (void)TimeWork(state, s, [] {}, [&] { TuningFloor(s.pixels.Get(), ++shade); });
}
BENCHMARK(BM_SonarTuningFloor);

}  // namespace

BENCHMARK_MAIN();
