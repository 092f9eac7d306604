// A 640 x 480 screen of the benchmarks that paint pages and data boxes: the
// pixels, their graphics context on the program's resource manager, the
// surface handle and a view drawing into it.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "foundation/shared_ref.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"

struct tBenchScreen {
    static constexpr int32_t kWidth = 640;
    static constexpr int32_t kHeight = 480;

    tSharedRef<uint8_t> pixels = tSharedRef<uint8_t>::NewArray(kWidth * kHeight);
    tSharedRef<tGraphicsContext> context =
        tSharedRef<tGraphicsContext>::New(pixels.Get(), kWidth, kHeight, &ResourceManager());
    tCountedHandle surface;
    tSharedRef<tView> view = tSharedRef<tView>::New();

    tBenchScreen()
    {
        (void)surface.Bind(tSharedRef<tCountedObject>(context));
        view->SetSurface(surface);
    }
};

// The floor the paint benchmarks time beside each paint: one full-screen
// FillRect of a width x height context in the given shade, outside the
// benchmark's own time; its seconds.
inline double TimeFullScreenFill(benchmark::State& state, tGraphicsContext& context, int32_t width, int32_t height,
                                 int32_t shade)
{
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    context.FillRect(0, 0, width - 1, height - 1, shade & 0xFF, 0);
    benchmark::DoNotOptimize(context.Pixels());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
    return seconds;
}
