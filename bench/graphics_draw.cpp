// Drawing speed on a 640 x 480 surface, each figure next to its floor in the
// same run: a plain memset of the 307200 bytes of a frame. After the run the
// ratios are printed (targets: full-screen FillRect within 2x of the memset,
// full-screen polygon fill within 4x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"

namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr int32_t kFrameBytes = kW * kH;

struct tScreen {
    // The order of the members matters: context is built from the address of manager and the data
    // of pixels, so both must be declared before it. A copied tScreen would hold a context that
    // still points into the first one.
    tResourceManager manager;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kFrameBytes, 0);
    tGraphicsContext context{pixels.data(), kW, kH, &manager};

    tScreen()
    {
        // Register i gets the value i + 1, so register 0 holds 1 and not the 0 the frame starts
        // with.
        for (int i = 0; i < kColorRegisterCount; ++i) context.SetColor(i, 1 + i);
    }
};

void BM_Memset307200(benchmark::State& state)
{
    std::vector<uint8_t> frame(kFrameBytes);
    uint8_t v = 0;
    for (auto _ : state) {
        // The value changes with each pass, and the clobber makes the compiler treat the frame as
        // read, so no memset can be dropped as redundant.
        std::memset(frame.data(), ++v, kFrameBytes);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_Memset307200);

void BM_FillRectFullScreen(benchmark::State& state)
{
    tScreen s;
    int32_t v = 0;
    for (auto _ : state) {
        // The corners are inclusive, hence kW - 1 and kH - 1. The colour runs through 1 to 255 and
        // then 0, so successive fills differ.
        s.context.FillRect(0, 0, kW - 1, kH - 1, ++v & 0xFF, 0);
        benchmark::DoNotOptimize(s.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_FillRectFullScreen);

void BM_FillRectShadedFullScreen(benchmark::State& state)
{
    tScreen s;
    // Applied before the loop, so the cost of changing the settings stays out of the fill's time.
    s.manager.ApplyDisplaySettings(5, 16, 64, 0);
    for (auto _ : state) {
        s.context.FillRect(0, 0, kW - 1, kH - 1, 0, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_FillRectShadedFullScreen);

// The whole frame as one polygon whose edges are sloped (so every row is
// entered by toggles), filled solid: mask clear, outline walk and fill.
void BM_PolygonFullScreen(benchmark::State& state)
{
    tScreen s;
    // The left edge runs from x = 0 to -20 and the right one from 680 to 660, so each row is
    // covered from 0 to 639 although both edges slope. Three corners lie outside the surface,
    // which brings clipping into the figure. The last vertex repeats the first to close the
    // outline.
    const int32_t outline[5][2] = {{0, 0}, {kW + 40, 0}, {kW + 20, kH - 1}, {-20, kH - 1}, {0, 0}};
    for (auto _ : state) {
        s.context.BeginPolygon();
        s.context.SetPolygonFill(false);
        for (const auto& v : outline) s.context.PolygonVertex(v[0], v[1]);
        s.context.ClosePolygon();
        s.context.FillPolygon();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_PolygonFullScreen);

// A map-like area: an irregular outline of n vertices around the screen
// centre covering most of the screen.
void BM_PolygonManyVertices(benchmark::State& state)
{
    tScreen s;
    const int n = static_cast<int>(state.range(0));
    // The fixed seed gives the same outline in each run, so that figures can be compared.
    std::mt19937 rng(3);
    std::vector<std::pair<int32_t, int32_t>> outline;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // The radius is 200 to 239. Stretched by 1.5 across, the outline can reach about 358
        // pixels from x = 320 and so pass the left and right borders, while y stays within 1 to
        // 479.
        const double r = 200 + static_cast<double>(rng() % 40);
        outline.emplace_back(static_cast<int32_t>(320 + 1.5 * r * std::cos(a)), static_cast<int32_t>(240 + r * std::sin(a)));
    }
    outline.push_back(outline.front());
    for (auto _ : state) {
        s.context.BeginPolygon();
        s.context.SetPolygonFill(false);
        for (const auto& [x, y] : outline) s.context.PolygonVertex(x, y);
        s.context.ClosePolygon();
        s.context.FillPolygon();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolygonManyVertices)->Arg(500);

// Lines across the screen in a given style; counts pixels of the lines.
void BM_Lines(benchmark::State& state)
{
    tScreen s;
    const int style = static_cast<int>(state.range(0));
    // Pen width and pattern are set once and stay the same for each style, so runs differ only in
    // the style and weight arguments.
    s.context.SetPenWidth(5);
    s.context.SetLinePattern(0b0011111, 9);
    std::mt19937 rng(11);
    std::vector<std::array<int32_t, 4>> lines(256);
    int64_t pixelsPerRound = 0;
    for (auto& l : lines) {
        // Ends fall in -60 to 699 across and -60 to 539 down, so some lines start or end off the
        // surface and need clipping.
        l = {static_cast<int32_t>(rng() % 760) - 60, static_cast<int32_t>(rng() % 600) - 60,
             static_cast<int32_t>(rng() % 760) - 60, static_cast<int32_t>(rng() % 600) - 60};
        // A line counts as many pixels as its longer axis has steps, plus one: from (10, 10) to
        // (40, 20) that is 31. The ends are taken before clipping, so pixels off the surface count
        // too, and the pen width does not.
        pixelsPerRound += std::max(std::abs(l[2] - l[0]), std::abs(l[3] - l[1])) + 1;
    }
    const int32_t weight = state.range(1);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index and works because the table holds 256 lines, a power of two; a
        // table of another size needs another wrap.
        const auto& l = lines[i++ & 255];
        s.context.DrawShape(l[0], l[1], l[2], l[3], style, true, weight);
    }
    // Average pixels per line times the lines drawn, which the rate flag divides by the time. The
    // average is exact only for whole rounds of 256 lines.
    state.counters["line px/s"] =
        benchmark::Counter(static_cast<double>(pixelsPerRound) / 256.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
// Each pair is style, then weight; style 8 runs with weights 0 and 64 to show what the weight
// costs.
BENCHMARK(BM_Lines)->Args({0, 0})->Args({4, 0})->Args({8, 0})->Args({8, 64})->Args({12, 0});

void BM_CircleFilled(benchmark::State& state)
{
    tScreen s;
    // With radius 200 around the centre the circle spans 120 to 520 by 40 to 440, so no part of it
    // is clipped.
    for (auto _ : state) s.context.DrawCircle(320, 240, 200, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_CircleFilled)->Arg(3)->Arg(6);

// Blits of a 64 x 64 bitmap: opaque and keyed; an icon with its halo.
void BM_Blit(benchmark::State& state)
{
    tScreen s;
    tBitmapSlot b;
    b.SetSize(PackSize(64, 64));
    // Mixes 255 and 254 among ordinary values in each row: i = 35 gives 255, i = 10 gives 254, and
    // i = 258 gives its low byte, 2.
    for (int i = 0; i < 64 * 64; ++i) b.Data()[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : i % 5 == 0 ? 254 : i);
    const bool keyed = state.range(0) != 0;
    int32_t x = 0;
    for (auto _ : state) {
        // 37 shares no factor with 560, so x visits all 560 positions before it repeats. With x at
        // most 559 and y at most 399, the 64 x 64 bitmap stays inside the frame.
        x = (x + 37) % 560;
        s.context.DrawBitmap(x, (x * 3) % 400, b, keyed, 0);
    }
    state.SetBytesProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_Blit)->Arg(0)->Arg(1);

void BM_IconWithHalo(benchmark::State& state)
{
    tScreen s;
    (void)s.manager.BitmapSetReserve(0, 1, 0);
    tPaletteBitmap icon(PackSize(25, 25));
    for (int i = 0; i < 25 * 25; ++i) icon.pixels[i] = static_cast<uint8_t>(i % 3 == 0 ? 255 : 4);
    (void)s.manager.BitmapSetStore(0, 0, icon, PackSize(12, 12));
    // The set must be reserved and its icon stored before it is selected and drawn from; all of
    // this happens outside the timed loop.
    s.context.SetBitmapSet(0);
    const bool halo = state.range(0) != 0;
    int32_t x = 0;
    for (auto _ : state) {
        x = (x + 37) % 600;
        s.context.DrawIcon(x, (x * 3) % 460, 0, true, halo);
    }
}
BENCHMARK(BM_IconWithHalo)->Arg(0)->Arg(1);

void BM_CopySurfaceWrapped(benchmark::State& state)
{
    tScreen s;
    std::vector<uint8_t> sonar(kW * kH, 3);
    // The second context draws on its own pixels but borrows the screen's manager, so sonar and s
    // must both outlive it.
    tGraphicsContext history(sonar.data(), kW, kH, &s.manager);
    int32_t shift = 0;
    for (auto _ : state) {
        // The shift moves one column a pass, through 1 to 639 and then 0, so the time averages
        // over all positions of the wrap.
        shift = (shift + 1) % kW;
        s.context.CopySurfaceWrapped(0, 0, kW, kH, history, shift, 0, 0);
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_CopySurfaceWrapped);

// Keeps each run's time per iteration for the ratios at the end.
class tRatioReporter : public benchmark::ConsoleReporter {
public:
    // May be called several times in a run. It notes the times under the plain run name, without
    // an aggregate's suffix, so that main finds them by benchmark name, and then leaves the
    // printing to the base class.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // One time per benchmark: the median when repetitions are asked for,
        // else the single run.
        for (const Run& run : runs) {
            // A failed run has no usable time and would spoil a ratio.
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                // Remembering the name keeps a later single run from overwriting the median.
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
                times[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto floor = reporter.times.find("BM_Memset307200");
    // Without a memset time, for instance when a filter leaves that benchmark out, there is
    // nothing to divide by and no ratios are printed.
    if (floor != reporter.times.end() && floor->second > 0) {
        std::printf("\nRatios to a memset of 307200 bytes (%.1f us):\n", floor->second / 1000.0);
        const struct {
            const char* name;
            // 0 means no target: the ratio is printed without a verdict.
            double target;
        } rows[] = {{"BM_FillRectFullScreen", 2.0}, {"BM_PolygonFullScreen", 4.0}, {"BM_FillRectShadedFullScreen", 0},
                    {"BM_CopySurfaceWrapped", 0}};
        for (const auto& row : rows) {
            const auto it = reporter.times.find(row.name);
            if (it == reporter.times.end()) continue;
            // Both times are in the same unit, as none of these benchmarks sets its own. A memset
            // of 10 us and a FillRect of 15 us give 1.50x, which meets the target of 2.
            const double ratio = it->second / floor->second;
            if (row.target > 0) {
                std::printf("  %-30s %6.2fx  (target within %.0fx: %s)\n", row.name, ratio, row.target,
                            ratio <= row.target ? "met" : "NOT met");
            } else {
                std::printf("  %-30s %6.2fx\n", row.name, ratio);
            }
        }
    }
    benchmark::Shutdown();
    // A missed target shows only in the printed table; the exit code stays 0.
    return 0;
}
