// The route editor's table of a 100-point route: the rows as the
// WindowCalculation task computes them (one row per call, the page lock
// taken for each), from a rebuilt list to the last row. Targets: the whole
// table within 100 ms, and no single row holding the page (and so a key
// press) for 10 ms or more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/debug_log.h"
#include "plotter/pages/route_edit_page.h"
#include "plotter/pages/route_list_page.h"
#include "ui/framework/window_calculation_task.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Members are destroyed in reverse order, so the editor and the list go before the mutex, view,
// surface and store they were built on. The pages get the address of this mutex, so the object
// must not be moved or copied once built.
struct tRouteBench {
    std::unique_ptr<tDataStore> store;
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex;
    tSharedRef<tRouteListPage> list;
    tSharedRef<tEditRoutePage> editor;

    tRouteBench()
    {
        // The process id keeps two runs at the same time from sharing a store or log file. The
        // data file is removed first, so that a leftover one with the same id cannot bring old
        // routes into the table.
        const std::string dir = std::string("/tmp/edit-route-bench-") + std::to_string(::getpid());
        LogSetFilePath((dir + ".log").c_str());
        std::remove((dir + ".dat").c_str());
        RegisterBuiltinBitmaps();
        store = std::make_unique<tDataStore>();
        store->StartStore((dir + ".dat").c_str());
        (void)DataStoreInstall(store.get());
        tDataStorageClient client;
        int16_t route = -1;
        (void)client.NewRoute(route);
        (void)client.SetRouteName(route, tString("Long"));
        // The first coordinate grows by 3000 per point while the second climbs in steps of 1700
        // and falls back every seventh point (k = 6 gives -389800, k = 7 gives -400000), so the
        // legs do not all run the same way.
        for (int16_t k = 0; k < 100; ++k) {
            tWaypointRecord w;
            w.position = {5000000 + 3000 * k, -400000 + 1700 * (k % 7)};
            w.kind = 1;
            int16_t slot = -1;
            (void)client.AddWaypoint(w, slot);
            (void)client.InsertRoutePoint(route, k, slot);
        }
        (void)client.SaveRoute(route);
        (void)CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen);
        view = tSharedRef<tView>::New();
        view->SetSurface(screen);
        tPageArgs args;
        args.pageId = kRouteListPageId;
        args.windowMutex = &mutex;
        args.view = view;
        list = tSharedRef<tRouteListPage>::New(args);
        editor = tSharedRef<tEditRoutePage>::New(tSharedRef<tWindow>(list), static_cast<uint16_t>(route));
        editor->SetUp();
        editor->Fill();
        // Sets an empty calculation, which leaves the rows to the benchmark's own calls of
        // ComputeNextRouteRow.
        tWindowCalculation::The().SetPageCalculation(tSharedRef<tCalculation>());
    }
};

tRouteBench& Bench()
{
    // Built on the first call and kept, so both display modes work on the same route and page.
    static tRouteBench bench;
    return bench;
}

void BM_EditRouteTable(benchmark::State& state)
{
    tRouteBench& b = Bench();
    StoreRouteDisplayData(static_cast<int32_t>(state.range(0)));
    double worstTotalMs = 0.0;
    double worstRowUs = 0.0;
    for (auto _ : state) {
        b.editor->Update();  // rebuilds the list and restarts the rows
        // This and Update run before the clock starts: the two worst counters leave them out,
        // while the time the library reports includes them.
        tWindowCalculation::The().SetPageCalculation(tSharedRef<tCalculation>());
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const auto before = std::chrono::steady_clock::now();
            const bool more = b.editor->ComputeNextRouteRow();
            const auto after = std::chrono::steady_clock::now();
            worstRowUs = std::max(worstRowUs, std::chrono::duration<double, std::micro>(after - before).count());
            // The call that returns false has already been timed, so it counts towards the worst
            // row too.
            if (!more) break;
        }
        const double totalMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worstTotalMs = std::max(worstTotalMs, totalMs);
    }
    // Both are maxima over all passes, not means, because the targets are limits. The units
    // differ: the 10 ms row target reads as 10000 here.
    state.counters["worst_table_ms"] = worstTotalMs;
    state.counters["worst_row_us"] = worstRowUs;
    state.SetLabel(state.range(0) == kRouteShowPosition ? "positions" : "total distance/bearing");
}
BENCHMARK(BM_EditRouteTable)
    ->Arg(kRouteShowTotal)
    ->Arg(kRouteShowPosition)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
