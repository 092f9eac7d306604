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

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A surface with a test card and the LCD with its bitmap.
struct tScreen {
    tCountedHandle surface;
    tView view;

    tScreen()
    {
        LcdCreate();
        LcdInstallGraphicsPort();
        ResourceManager().ApplyDisplaySettings(5, 16, 64, 0);
        (void)ResourceManager().CreateSurface(PackSize(kWidth, kHeight), false, kSurfaceOwn, surface);
        view.SetSurface(surface);
        tGraphicsContext& c = *view.Context();
        for (int i = 0; i < 16; ++i) c.FillRect(i * 40, 0, i * 40 + 39, 239, i, 0);
        for (int x = 0; x < kWidth; ++x) c.FillRect(x, 240, x, 479, 40 + (x * 128) / kWidth, 0);
        c.SetColor(kColorPen, 0);
        c.SetColor(kColorBackground, 12);
        c.DrawCircle(320, 240, 120, 3);
        c.DrawFrame(40, 300, 600, 460, 4, 0);
    }
    ~tScreen()
    {
        ForgetPresentedFrame();
        LcdDestroy();
    }
};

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
    tScreen screen;
    for (auto _ : state) {
        benchmark::DoNotOptimize(screen.view.Present());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PresentFrame);

void BM_ScreenToJpeg85(benchmark::State& state)
{
    tScreen screen;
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
