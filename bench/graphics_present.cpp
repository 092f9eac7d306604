// The frame flush and the screen picture: presenting a finished 640 x 480
// surface to the emulated LCD (the frame copy under the LCD lock), next to
// a plain copy of the same 307200 bytes, and encoding the screen as the
// quality-85 JPEG file the web page asks for every two seconds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/graphics_service.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "host/lcd.h"

#include "bench_test_card.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint8_t> from(kWidth * kHeight, 3);
    std::vector<uint8_t> to(kLcdAreaBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kWidth * kHeight);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyFrame);

void BM_PresentFrame(benchmark::State& state)
{
    tTestCardScreen screen;
    for (auto _ : state) {
        benchmark::DoNotOptimize(screen.view.Present());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PresentFrame);

void BM_ScreenToJpeg85(benchmark::State& state)
{
    tTestCardScreen screen;
    (void)screen.view.Present();
    int64_t bytes = 0;
    for (auto _ : state) {
        tSharedRef<uint8_t> file;
        int32_t length = 0;
        benchmark::DoNotOptimize(ScreenToJpeg(85, file, length));
        bytes = length;
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenToJpeg85)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
