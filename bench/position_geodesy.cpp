// Geodesy and map geometry hot paths: position <-> Mercator conversion per
// point (against the same formulas on plain libm, and through the shared
// trigonometry memo), a navigation update (against a plain great-circle
// distance and bearing), the viewport's per-point transform and segment
// clip, and a perspective frame (against copying a frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "foundation/math_util.h"
#include "graphics/bitmap_slot.h"
#include "foundation/map_coordinates.h"
#include "position/navigation/nav_geometry.h"
#include "position/viewport/map_viewport.h"

namespace {

// Each benchmark builds its inputs before the timed loop, so random generation and setup stay out
// of the measured time. The per-point benchmarks walk a table of kPoints entries, while the frame
// benchmarks work over whole 640 x 480 buffers. Results go through DoNotOptimize or ClobberMemory,
// so the compiler cannot drop the work. The tables are indexed with i & (kPoints - 1), which wraps
// correctly only while kPoints is a power of two: 4096 & 4095 is 0.
constexpr int kPoints = 4096;

std::vector<tLatLon> Positions()
{
    // The fixed seed gives every caller the same positions, so the timings compare like with like.
    std::mt19937 rnd(5);
    // Radians. Latitude stops at 1.4, about 80 degrees, because the Mercator logarithm grows
    // without bound at the poles.
    std::uniform_real_distribution<double> lat(-1.4, 1.4), lon(-3.1, 3.1);
    std::vector<tLatLon> v(kPoints);
    for (tLatLon& p : v) p = {lat(rnd), lon(rnd)};
    return v;
}

void BM_LatLonMercatorRoundTrip(benchmark::State& state)
{
    const std::vector<tLatLon> positions = Positions();
    size_t i = 0;
    for (auto _ : state) {
        const tMercatorPoint p = LatLonToMercator(positions[i++ & (kPoints - 1)]);
        benchmark::DoNotOptimize(MercatorToLatLon(p));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LatLonMercatorRoundTrip);

// Plain wrappers give the template below one double(double) function each, whatever overloads the
// library has.
double PlainTan(double x) { return std::tan(x); }
double PlainAtan(double x) { return std::atan(x); }

// The same formulas inline, on plain libm (the floor the conversions can
// reach) or through the shared memo (CachedTan, CachedAtan), whose lock per
// call costs more than it saves.
template <double (*Tan)(double), double (*Atan)(double)>
void BM_FormulaRoundTrip(benchmark::State& state)
{
    const std::vector<tLatLon> positions = Positions();
    constexpr double kHalfPi = std::numbers::pi / 2;
    size_t i = 0;
    for (auto _ : state) {
        const tLatLon& q = positions[i++ & (kPoints - 1)];
        // Latitude 0 gives Tan(pi / 4) = 1, whose logarithm is 0, so the equator lands on y = 0.
        const int32_t y = RoundDouble(std::log(Tan((q.latitude + kHalfPi) * 0.5)) * kMercatorRadius);
        const int32_t x = RoundDouble(q.longitude * kMercatorRadius);
        // The inverse of the line for y: y = 0 gives Atan(1) = pi / 4, doubled less pi / 2, which
        // is latitude 0.
        benchmark::DoNotOptimize(2.0 * Atan(std::exp(y * kMercatorInverseRadius)) - kHalfPi);
        benchmark::DoNotOptimize(x * kMercatorInverseRadius);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_FormulaRoundTrip, PlainTan, PlainAtan)->Name("BM_PlainLibmRoundTrip");
BENCHMARK_TEMPLATE(BM_FormulaRoundTrip, CachedTan, CachedAtan)->Name("BM_MemoRoundTrip");

void BM_NavSolutionUpdate(benchmark::State& state)
{
    const std::vector<tLatLon> positions = Positions();
    tNavSolution nav;
    nav.SetLeg({0.7, -0.1}, {0.71, -0.09});
    nav.speed = 6.0;
    nav.course = 0.3;
    size_t i = 0;
    for (auto _ : state) {
        // Only the position changes between updates; leg, speed and course keep the values set
        // above.
        nav.position = positions[i++ & (kPoints - 1)];
        nav.Update();
        benchmark::DoNotOptimize(nav.timeToGo);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NavSolutionUpdate);

// A plain great-circle distance (haversine) and initial bearing.
void BM_PlainGreatCircle(benchmark::State& state)
{
    const std::vector<tLatLon> positions = Positions();
    const tLatLon target{0.71, -0.09};
    size_t i = 0;
    for (auto _ : state) {
        const tLatLon& p = positions[i++ & (kPoints - 1)];
        // The longitude difference needs no wrapping at 180 degrees, since the terms below repeat
        // every full turn.
        const double dlat = target.latitude - p.latitude, dlon = target.longitude - p.longitude;
        // Runs from 0 for the same point to 1 for opposite points, where 2 * asin(1) is pi
        // radians.
        const double a = std::pow(std::sin(dlat / 2), 2) +
                         std::cos(p.latitude) * std::cos(target.latitude) * std::pow(std::sin(dlon / 2), 2);
        benchmark::DoNotOptimize(2 * std::asin(std::sqrt(a)) * kNmPerRadian);
        benchmark::DoNotOptimize(std::atan2(std::sin(dlon) * std::cos(target.latitude),
                                            std::cos(p.latitude) * std::sin(target.latitude) -
                                                std::sin(p.latitude) * std::cos(target.latitude) * std::cos(dlon)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainGreatCircle);

tMapViewport BenchView(int16_t rotation, bool perspective)
{
    tMapViewport v;
    // The area spans 48000 by 64000 Mercator units around its midpoint, which over 480 by 640
    // pixels is 100 units per pixel.
    v.Setup(6000000, 1500000, 6048000, 1564000, 641, 481, rotation, 6024000, 1532000, 1.0f, perspective, 640, 480);
    return v;
}

std::vector<tMercatorPoint> WorldPoints()
{
    std::mt19937 rnd(9);
    // Points spill past the area by 30000 north and south and 40000 east and west, so about one in
    // five falls inside the unrotated view.
    std::uniform_int_distribution<int32_t> dy(-30000, 78000), dx(-40000, 104000);
    std::vector<tMercatorPoint> v(kPoints);
    for (tMercatorPoint& p : v) p = {6000000 + dy(rnd), 1500000 + dx(rnd)};
    return v;
}

// Arg: rotation in degrees.
void BM_WorldToScreenIfNear(benchmark::State& state)
{
    const tMapViewport view = BenchView(static_cast<int16_t>(state.range(0)), false);
    const std::vector<tMercatorPoint> points = WorldPoints();
    size_t i = 0;
    tScreenPoint s;
    for (auto _ : state) benchmark::DoNotOptimize(view.WorldToScreenIfNear(points[i++ & (kPoints - 1)], s));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldToScreenIfNear)->Arg(0)->Arg(30);

void BM_ClipSegment(benchmark::State& state)
{
    const tMapViewport view = BenchView(static_cast<int16_t>(state.range(0)), false);
    const std::vector<tMercatorPoint> points = WorldPoints();
    size_t i = 0;
    tScreenPoint a, b;
    for (auto _ : state) {
        // Neighbouring table entries form the segment, the last pairing with the first. The index
        // advances afterwards so both arguments see the same i.
        benchmark::DoNotOptimize(view.ClipSegment(points[i & (kPoints - 1)], points[(i + 1) & (kPoints - 1)], a, b));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipSegment)->Arg(0)->Arg(30);

// Arg: smooth (0 or 1). One 640 x 480 frame per iteration.
void BM_RenderPerspective(benchmark::State& state)
{
    const tMapViewport view = BenchView(0, true);
    std::vector<uint8_t> mapPixels(640 * 480), framePixels(640 * 480);
    // Gives neighbouring pixels different values (0, 4, 9, 13 and so on), so the map is not one
    // flat colour.
    for (size_t k = 0; k < mapPixels.size(); ++k) mapPixels[k] = static_cast<uint8_t>(k * 37 >> 3);
    tBitmapSlot map, frame;
    // The slots get raw pointers, so the vectors must not be resized while attached.
    map.Attach(mapPixels.data(), 640, 480);
    frame.Attach(framePixels.data(), 640, 480);
    for (auto _ : state) {
        view.RenderPerspective(state.range(0) != 0, map, frame);
        benchmark::ClobberMemory();
    }
    // Counts the same bytes per iteration as BM_FrameMemcpy, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_RenderPerspective)->Arg(0)->Arg(1);

void BM_FrameMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> a(640 * 480, 7), b(640 * 480);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FrameMemcpy);

}  // namespace

BENCHMARK_MAIN();
