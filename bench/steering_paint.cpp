// Cost of one Steering page paint: the compass ring with its 36 labels and
// eight direction icons, the small map picture copied into the map square
// with transparency, the road with its lane edges and off-course boxes, the
// destination arrow and mark, the vessel and the bottom line. Target: 5 ms
// per paint. The same run times a plain copy of the 640 x 480 screen
// (BM_SteeringScreenCopy) and reports the paint as a multiple of it
// (counter "x_copy").
//
// Runs on the benchmark's thread before any task exists; no store, Plotter
// or GroupManager runs, so nothing is queued or posted anywhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/steering_page.h"

namespace {

constexpr double kRadian = 0.017453292519943295;

// Nanoseconds per copy of a whole screen, from `rounds` copies.
double ScreenCopyNs(int rounds)
{
    std::vector<uint8_t> from(640 * 480, 3);
    std::vector<uint8_t> to(640 * 480);
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k) {
        from[static_cast<size_t>(k) % from.size()] = static_cast<uint8_t>(k);
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_SteeringScreenCopy(benchmark::State& state)
{
    std::vector<uint8_t> from(640 * 480, 3);
    std::vector<uint8_t> to(640 * 480);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SteeringScreenCopy)->Unit(benchmark::kMicrosecond);

void BM_SteeringPaint(benchmark::State& state)
{
    RegisterBuiltinBitmaps();
    tCountedHandle screen;
    (void)CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen);
    auto view = tSharedRef<tView>::New();
    view->SetSurface(screen);
    tMutex mutex{0, "BenchSteering"};
    tPageArgs args;
    args.pageId = {0, 3005};
    args.size = {640, 480};
    args.windowMutex = &mutex;
    args.view = view;
    auto page = tSharedRef<tSteeringPage>::New(args);
    tSteeringPage& p = *page;
    p.layout = SteeringLayout(640, 480, 16);
    (void)CreateSurface(PackSize(p.layout.mapSide, p.layout.mapSide), false, kSurfaceOwn, p.surface);
    p.pictureReady = 1;
    p.tooFarNorth = 0;

    tNavPageReadings r;
    r.fixValid = 1;
    r.navigating = 1;
    r.position = tLatLon{50.2 * kRadian, -4.3 * kRadian};
    r.course = 40.0 * kRadian;
    r.desiredTrack = 30.0 * kRadian;
    r.bearing = 35.0 * kRadian;
    r.distance = 0.4;
    r.crossTrack = 0.03;
    r.legName = tString("Harbour Mouth");
    const tSteeringState s = ComputeSteeringState(r, DefaultUnitSettings(), p.layout.laneWidth, p.layout.laneLimit, 0.2);

    const double copyNs = ScreenCopyNs(2000);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) p.PaintState(s);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (state.iterations() > 0) state.counters["x_copy"] = ns / static_cast<double>(state.iterations()) / copyNs;
    p.OnDeactivate();
    p.eventCount = 0;
}
BENCHMARK(BM_SteeringPaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
