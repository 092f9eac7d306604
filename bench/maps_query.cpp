// The map's answers at a point and its name searches, on the regional demo
// map (tools/maps/demo/DEMO.MV7):
//   BM_QueryMapAtPoint        what lies under a point in central Copenhagen
//                             at 10 m per pixel, the view prepared once as a
//                             redraw start leaves it (target: 16 ms);
//   BM_SearchFirstResult      "Search All" around Copenhagen until the first
//                             result, which aborts the search;
//   BM_SearchTo5Nm            the same search whose callback answers 5 nm, so
//                             that the rings stop once past 5 nm.
// BM_SearchFirstResult also reports abort_latency_max_ms: the longest time
// from raising the abort flag (in the callback of the first result) until
// the search returned (target: 10 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_fixture.h"
#include "bench_map_folder.h"
#include "maps/database/database.h"
#include "maps/database/map_sets.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/query/map_query.h"
#include "maps/database/library_list_lock.h"
#include "storage/drive_manager.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "userdata/data_store.h"

namespace {

namespace fs = std::filesystem;

bool SetUpMaps()
{
    static const bool ready = [] {
        if (MakeBenchMapFolder("unitsim-bench-query", {{BenchFixture("tools/maps/demo/DEMO.MV7"), "DEMO.MV7"}}).empty()) return false;
        TheDriveManager().CheckMediaChange();
        ReloadMaps();
        return TheDatabase().libraries.count > 0;
    }();
    return ready;
}

constexpr double kDegrees = M_PI / 180.0;
const tLatLon kCopenhagen{55.676 * kDegrees, 12.568 * kDegrees};

void PrepareView(tMapDrawJob& job, double metresPerPixel)
{
    const tMercatorPoint c = LatLonToMercator(kCopenhagen);
    const double unitsPerPixel = metresPerPixel / std::cos(kCopenhagen.latitude);
    const auto w = static_cast<int32_t>(unitsPerPixel * 320);
    const auto h = static_cast<int32_t>(unitsPerPixel * 240);
    job.view.Setup(c.y - h, c.x - w, c.y + h, c.x + w, 641, 481, 0, c.y, c.x, 1.0f, false, 0, 0);
    job.viewSlot = 0;
    job.layerKey = kLayerPrepare;
    PrepareMapDraw(job);
}

void BM_QueryMapAtPoint(benchmark::State& state)
{
    if (!SetUpMaps()) {
        state.SkipWithError("maps not set up");
        return;
    }
    const tLibraryListReadGuard read;
    tMapDrawJob job;
    PrepareView(job, 10.0);
    const tMercatorPoint at = LatLonToMercator(kCopenhagen);
    tMapPointAnswer answer;
    for (auto _ : state) {
        QueryMapAtPoint(job, at.y, at.x, tScreenPoint{0, 0}, 10, 5, answer);
        benchmark::DoNotOptimize(answer.kind);
    }
    state.counters["kind"] = answer.kind;
}
BENCHMARK(BM_QueryMapAtPoint)->Unit(benchmark::kMillisecond);

struct tSearchRun {
    std::atomic<uint8_t> abort{0};
    int32_t results = 0;
    double radius = kWorldWidthNm;
    bool abortOnFirst = false;
    std::chrono::steady_clock::time_point raised;
};

double OnResult(void* context, tSharedRef<tMapFeature> /*result*/)
{
    auto* run = static_cast<tSearchRun*>(context);
    ++run->results;
    if (run->abortOnFirst && run->abort.load() == 0) {
        run->raised = std::chrono::steady_clock::now();
        run->abort.store(1);
    }
    return run->radius;
}

// One search; returns the time from the abort to the return (ns, 0 when
// no abort was raised).
int64_t Search(tSearchRun& run)
{
    tMapDrawJob job;
    job.query.abortFlag = &run.abort;
    SearchByName(job, kCopenhagen, LatLonToMercator(kCopenhagen), tString("Search All"), tString(), tString(), false,
                 false, OnResult, &run, kWorldWidthNm);
    if (run.abort.load() == 0) return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - run.raised).count();
}

// Runs the search every iteration; the counters give the results of the
// last one and the longest abort latency.
void RunSearches(benchmark::State& state, double radius, bool abortOnFirst)
{
    if (!SetUpMaps()) {
        state.SkipWithError("maps not set up");
        return;
    }
    const tLibraryListReadGuard read;
    int32_t results = 0;
    int64_t worst = 0;
    for (auto _ : state) {
        tSearchRun run;
        run.radius = radius;
        run.abortOnFirst = abortOnFirst;
        worst = std::max(worst, Search(run));
        results = run.results;
    }
    state.counters["results"] = results;
    if (abortOnFirst) state.counters["abort_latency_max_ms"] = static_cast<double>(worst) / 1e6;
}

void BM_SearchFirstResult(benchmark::State& state) { RunSearches(state, kWorldWidthNm, true); }
BENCHMARK(BM_SearchFirstResult)->Unit(benchmark::kMillisecond);

void BM_SearchTo5Nm(benchmark::State& state) { RunSearches(state, 5.0, false); }
BENCHMARK(BM_SearchTo5Nm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
