// Sonar picture rendering speed: the column drawing through a colour map,
// a full 640 x 455 view redraw (target 2 ms: the chart's arrow repeat is
// 20 ms), the column work of one ping into two history columns of 1920 rows
// and two 455-row views (target 3.3 ms), the flasher's ring (ring samples,
// 961-sample column, four mirrored quarters on a 640 x 480 surface; target
// 5 ms for the paint), and the fixed-point FFT at n = 16384 with its window
// (to compare with numpy.fft.fft on the same input: tools/sonarfft/time_numpy_fft.py
// prints that figure; target at most 3x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "sonar/pages/sonar_chart_page.h"
#include "sonar/sonar.h"
#include "support/task_harness.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar_fft.h"
#include "sonar/sonar_flasher.h"
#include "sonar/sonar_picture.h"

namespace {

constexpr int32_t kColumnRows = 1920;

// A column like the simulator's: clutter near the surface, a fish, a bottom
// echo with its tail.
std::vector<uint8_t> SceneColumn(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> c(kColumnRows);
    for (int32_t i = 0; i < kColumnRows; ++i) {
        int32_t v = static_cast<int32_t>(random() % 30);
        if (i < 120) v += 200 - i;
        if (i > 700 && i < 730) v += 150;
        if (i >= 1400) v += std::max(0, 240 - (i - 1400) / 3);
        c[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min(v, 255));
    }
    return c;
}

tSonarColourMap Map()
{
    tSonarColourMap map;
    map.Build(3, 40, 77, tSonarPaletteBand{}, tSonarRegionsPalette{}, false);
    return map;
}

tSonarColumnArgs Args(const std::vector<uint8_t>& column, int32_t rows, int32_t zoomShift)
{
    tSonarColumnArgs a;
    a.samples = column.data();
    a.height = kColumnRows;
    a.count = rows;
    a.threshold = 40;
    a.surfaceRow = 30;
    a.bottomRow = 1400;
    a.strongThreshold = 200;
    a.lineMode = true;
    a.firstPixel = true;
    a.zoomShift = zoomShift;
    return a;
}

void BM_FullViewRedraw640x455(benchmark::State& state)
{
    constexpr int32_t kW = 640, kH = 455;
    std::vector<std::vector<uint8_t>> columns;
    for (uint32_t i = 0; i < 16; ++i) columns.push_back(SceneColumn(i));
    std::vector<uint8_t> surface(static_cast<size_t>(kW) * kH);
    tSonarColourMap map = Map();
    for (auto _ : state) {
        for (int32_t x = 0; x < kW; ++x) {
            const tSonarColumnArgs a = Args(columns[static_cast<size_t>(x) & 15], kH, 0);
            benchmark::DoNotOptimize(SonarDrawColumn(map, a, {surface.data() + x, kW, kH, 0}));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullViewRedraw640x455)->Unit(benchmark::kMillisecond);

void BM_PingIntoTwoHistoriesAndTwoViews(benchmark::State& state)
{
    const std::vector<uint8_t> column = SceneColumn(7);
    std::vector<uint8_t> history(static_cast<size_t>(640) * kColumnRows);
    std::vector<uint8_t> history2(static_cast<size_t>(320) * kColumnRows);
    std::vector<uint8_t> view(static_cast<size_t>(640) * 455);
    std::vector<uint8_t> view2(static_cast<size_t>(320) * 455);
    tSonarColourMap map = Map();
    int32_t x = 0;
    for (auto _ : state) {
        // The newest history columns take the display samples.
        for (int32_t r = 0; r < kColumnRows; ++r) {
            history[static_cast<size_t>(r) * 640 + x % 640] = column[static_cast<size_t>(r)];
            history2[static_cast<size_t>(r) * 320 + x % 320] = column[static_cast<size_t>(r)];
        }
        // Each view draws the new column through the colour map.
        benchmark::DoNotOptimize(SonarDrawColumn(map, Args(column, 455, 0), {view.data() + x % 640, 640, 455, 0}));
        benchmark::DoNotOptimize(SonarDrawColumn(map, Args(column, 455, 0), {view2.data() + x % 320, 320, 455, 0}));
        ++x;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PingIntoTwoHistoriesAndTwoViews)->Unit(benchmark::kMicrosecond);

void BM_FlasherRing(benchmark::State& state)
{
    tResourceManager manager;
    std::vector<uint8_t> pixels(static_cast<size_t>(640) * 480);
    tGraphicsContext context{pixels.data(), 640, 480, &manager};
    const tFlasherRadii radii = FlasherRadii(640, 480);
    std::vector<uint8_t> ring(static_cast<size_t>(radii.outer) * radii.outer);
    BuildFlasherRing(radii.outer, radii.inner, ring.data());
    const std::vector<uint8_t> column = SceneColumn(3);
    tSonarColourMap map = Map();
    for (auto _ : state) {
        uint8_t samples[kFlasherRingSamples];
        uint8_t colours[kFlasherRingSamples];
        FlasherRingSamples(column.data(), samples);
        tSonarColumnArgs a = Args(column, kFlasherRingSamples, 0);
        a.samples = samples;
        a.height = kFlasherRingSamples;
        benchmark::DoNotOptimize(SonarDrawColumn(map, a, {colours, 1, kFlasherRingSamples, 0}));
        context.DrawMirrored(400, 250, ring.data(), radii.outer, radii.outer, colours, kFlasherRingSpan);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlasherRing)->Unit(benchmark::kMicrosecond);

void BM_FixedFft16384(benchmark::State& state)
{
    constexpr int32_t kOrder = 14, kN = 1 << kOrder;
    tFlasherTestSignal signal;
    signal.Advance();
    std::vector<int32_t> input(kN), re(kN), im(kN);
    signal.Build(input.data(), kN);
    (void)FixedFftSine(0);  // the table is built once, outside the timing
    for (auto _ : state) {
        re = input;
        std::fill(im.begin(), im.end(), 0);
        FixedFftWindow(re.data(), kN);
        benchmark::DoNotOptimize(FixedFft(re.data(), im.data(), kOrder));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FixedFft16384)->Unit(benchmark::kMicrosecond);

}  // namespace

// The sonar's own chart update of one ping (the per-ping path of the Sonar
// task): two history displays of 1920 rows (640 and 320 columns) and two
// 455-row views of the chart page, one at level 0 and one at level 2.
void BM_ChartUpdateOnePing(benchmark::State& state)
{
    tCountedHandle history[2], view[2];
    const tMailboxHandle owner{1, 1};
    if (SonarAttachDisplay(640, 1920, 2, 0, 1, 0, kMailboxNone, history[0]) != 0 ||
        SonarAttachDisplay(320, 1920, 2, 0, 1, 0, kMailboxNone, history[1]) != 0 ||
        SonarAttachDisplay(637, 455, 0, 0, 0, 0, owner, view[0]) != 0 ||
        SonarAttachDisplay(637, 455, 2, 600, 0, 0, owner, view[1]) != 0) {
        state.SkipWithError("cannot attach the displays");
        return;
    }
    std::vector<std::vector<uint8_t>> columns;
    for (uint32_t i = 0; i < 16; ++i) columns.push_back(SceneColumn(i));
    tSonarPingPicture ping;
    ping.channel = 1;
    ping.surfaceRow = 30;
    ping.bottomRow = 1400;
    ping.bottomFound = 1;
    ping.digitalDepth = 80.0f;
    uint32_t n = 0;
    for (auto _ : state) {
        ping.samples = columns[n++ & 15].data();
        tMutexGuard guard(tSonar::The().Mutex());
        benchmark::DoNotOptimize(SonarChartUpdateLocked(ping));
    }
    SonarDetachAllDisplays();
}
BENCHMARK(BM_ChartUpdateOnePing)->Unit(benchmark::kMicrosecond);

// A view redraw through the sonar (SonarDrawView: 637 columns of 455 rows
// from the history through the colour map).
void BM_SonarDrawView(benchmark::State& state)
{
    tCountedHandle history, view;
    const tMailboxHandle owner{1, 1};
    if (SonarAttachDisplay(640, 1920, 2, 0, 1, 0, kMailboxNone, history) != 0 ||
        SonarAttachDisplay(637, 455, 0, 0, 0, 0, owner, view) != 0) {
        state.SkipWithError("cannot attach the displays");
        return;
    }
    for (auto _ : state) SonarDrawView(view, 0);
    SonarDetachAllDisplays();
}
BENCHMARK(BM_SonarDrawView)->Unit(benchmark::kMillisecond);

// A paint of the full chart page (0/1000, 640 x 455) with its history, its
// view, the zoom and zone bars and the amplitude scope: the picture is only
// copied, the decorations drawn (target 2 ms). Runs in a kernel task, as
// pages do.
void BM_ChartPagePaint(benchmark::State& state)
{
    std::vector<uint8_t> pixels(640 * 480, 28);
    auto context = tSharedRef<tGraphicsContext>::New(pixels.data(), 640, 480, &ResourceManager());
    tCountedHandle surface;
    (void)surface.Bind(tSharedRef<tCountedObject>(context));
    auto view = tSharedRef<tView>::New();
    view->SetSurface(surface);
    tPageManager manager{false};
    bool ok = InTask([&] {
        tCountedHandle history[2];  // held as the event generator holds them
        SonarAttachHistoryDisplays(history);
        std::vector<uint8_t> column = SceneColumn(7);
        tSonarPingPicture ping;
        ping.channel = 1;
        ping.samples = column.data();
        ping.surfaceRow = 30;
        ping.bottomRow = 1400;
        ping.bottomFound = 1;
        {
            tMutexGuard guard(tSonar::The().Mutex());
            for (int32_t i = 0; i < 640; ++i) (void)SonarChartUpdateLocked(ping);
        }
        tPageArgs args;
        args.pageId = {0, 1000};
        args.position = {0, 25};
        args.size = {640, 455};
        args.windowMutex = &manager.WindowMutex();
        args.view = view;
        args.pageManager = &manager;
        tSharedRef<tWindow> page = FindPageClass(args.pageId)->make(args);
        page->Fill();
        page->Update();
        auto* chart = dynamic_cast<tSonarChartPage*>(page.Get());
        if (chart == nullptr || chart->DisplaysAttached() == 0) {
            state.SkipWithError("the page has no displays");
            return;
        }
        for (auto _ : state) page->Paint();
        page = tSharedRef<tWindow>();
        history[0] = tCountedHandle();
        history[1] = tCountedHandle();
    });
    if (!ok) state.SkipWithError("the page task did not end");
}
BENCHMARK(BM_ChartPagePaint)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
