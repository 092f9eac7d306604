// A whole map picture through the Plotter: from QueueViewDrawing to the
// ViewDrawn mail, for a 681 x 511 view with 1000 named waypoints with
// distances, 100 routes, 100 trails of 9999 points and icons, drawn by the
// real Plotter and PlotterDrawing tasks; next to it a memcpy of the same
// surface, the floor of any picture. The 2 MB data file holds only some
// 48000 trail points next to the rest: the trails are filled as far as it
// takes them, and the counter trail_points says how many were drawn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "kernel/service_registry.h"
#include "kernel_bench_tasks.h"
#include "maps/database/map_options.h"
#include "plotter/plotter.h"
#include "plotter/plotter_drawing_task.h"
#include "plotter/plotter_task.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int16_t kWidth = 681;
constexpr int16_t kHeight = 511;
constexpr int32_t kUnitsPerPixel = 990;
constexpr int kPictures = 20;

tMercatorPoint At(double latDegrees, double lonDegrees)
{
    return LatLonToMercator({latDegrees * kDegree, lonDegrees * kDegree});
}

std::string gPath;
tDataStore* gStore = nullptr;
tCountedHandle* gTarget = nullptr;
std::vector<int64_t>* gSamples = nullptr;
int64_t gTrailPoints = 0;

// The user data: everything spread over the view and somewhat beyond it.
void Fill()
{
    gPath = "/tmp/bench-plotter-" + std::to_string(::getpid()) + ".dat";
    std::remove(gPath.c_str());
    gStore = new tDataStore;
    gStore->StartStore(gPath.c_str());
    (void)DataStoreInstall(gStore);
    tDataStorageClient data;
    for (int32_t i = 0; i < 1000; ++i) {
        tWaypointRecord w;
        w.position = At(-2.0 + (i / 40) * 0.19, -2.6 + (i % 40) * 0.155);
        w.name = tString("WPT");
        w.name.AppendInt(i);
        w.symbol = 10000 + i % 8;
        int16_t slot = -1;
        (void)data.AddWaypoint(w, slot);
    }
    for (int16_t r = 0; r < 100; ++r) {
        int16_t route = -1;
        (void)data.NewRoute(route);
        for (int16_t k = 0; k < 5; ++k) {
            int16_t slot = -1;
            (void)data.GetWaypointIndexAt(static_cast<int16_t>((r * 7 + k * 131) % 1000), slot);
            (void)data.InsertRoutePoint(route, k, slot);
        }
    }
    for (int16_t t = 0; t < 100; ++t) {
        int16_t trail = -1;
        (void)data.NewTrack(trail);
        (void)data.SetTrackPointLimit(trail, 10000);
        tPointList line;
        line.SetCount(9999);
        for (int16_t i = 0; i < 9999; ++i) {
            line.points[i] = At(-2.2 + t * 0.05 + 0.3 * std::sin(i * 0.002), -3.0 + i * 0.0007);
            line.SetFlag(i, i % 500 != 0);
        }
        (void)data.AppendTrackPoints(trail, line);
    }
    for (int32_t i = 0; i < 200; ++i) {
        tIconRecord icon;
        icon.position = At(-1.9 + (i / 20) * 0.45, -2.5 + (i % 20) * 0.3);
        icon.symbol = 10000 + i % 8;
        int16_t n = 0;
        (void)data.AddIcon(icon, n);
    }
    // The 2 MB data file cannot hold 100 x 9999 points: count what it kept.
    for (int16_t t = 0; t < 100; ++t) {
        int16_t slot = -1;
        int16_t n = 0;
        if (data.GetTrackIndexAt(t, slot) == kStoreOk && data.GetTrackPointCount(slot, n) == kStoreOk) gTrailPoints += n;
    }
    tMapCategories categories;
    categories.flag[kCategoryWaypointDistances] = 1;
    categories.flag[kCategoryGrid] = 1;
    StoreMapCategories(0, categories);
    gBenchDone.store(true);
}

void Requester()
{
    tMailbox reply;
    tMapViewport source;
    const tMercatorPoint low = At(-2.0, -2.6);
    source.Setup(low.y, low.x, low.y + kUnitsPerPixel * (kHeight - 1), low.x + kUnitsPerPixel * (kWidth - 1), kWidth,
                 kHeight, 0, 0, 0, 1.0f, false, 0, 0);
    for (int i = 0; i < kPictures; ++i) {
        tViewRequest r;
        r.viewId = static_cast<uint16_t>(i);
        r.target1 = *gTarget;
        r.source = &source;
        r.replyMailbox = reply.Handle();
        const int64_t start = HostMonotonicNs();
        tPlotterClient().QueueViewDrawing(r);
        for (;;) {
            (void)MailboxWait(reply, -1);
            tSharedRef<tMail> mail;
            (void)MailboxGet(reply, mail);
            if (mail && mail->id == kPlotterViewDrawn) break;
        }
        gSamples->push_back(HostMonotonicNs() - start);
    }
    gBenchDone.store(true);
}

void BM_QueueToViewDrawn(benchmark::State& state)
{
    std::vector<int64_t> ns;
    gSamples = &ns;
    static bool running = false;
    if (!running) {
        RegisterBuiltinBitmaps();
        gTarget = new tCountedHandle;
        (void)CreateSurface(PackSize(kWidth, kHeight), false, kSurfaceOwn, *gTarget);
        StartBenchTask("Fill", 50, Fill);
        WaitBenchDone();
        StartBenchTask("Plotter", 125, [] { PlotterTask(0); });
        StartBenchTask("PlotterDrawing", 30, [] { PlotterDrawingTask(0); });
        while (ServiceFirstHandle(kServicePlotter).slot < 0) HostSleepMs(1);
        running = true;
    }
    for (auto _ : state) {
        StartBenchTask("Requester", 50, Requester);
        WaitBenchDone();
    }
    const double first = static_cast<double>(ns.front()) / 1e6;
    ReportPercentiles(state, ns);
    state.counters["first_ms"] = first;
    state.counters["trail_points"] = static_cast<double>(gTrailPoints);
}
BENCHMARK(BM_QueueToViewDrawn)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SurfaceMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight, 7);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SurfaceMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
