// Cost of one navigation update with a route followed: the Navigation
// service's record for a new fix handed to the navigation follower (alarm
// rules, leg and route times, the stored last position and latches, and the
// broadcast of event 10 to 20 windows that want it), next to a broadcast of
// event 10 to the same 20 windows alone, in the same run.
//
// Reported: the update's p99 (target at most 200 us) and the ratio of the
// mean update to the mean broadcast (target at most 10).
//
// The update runs the trail recorder's step and one GPS data recording step
// as the follower does; the trail is switched on (a track slot, automatic
// points) and GPS data recording runs as it stands (no recording loaded).
//
// Everything runs on the benchmark's thread before any task exists, where the
// kernel's mutexes are free and mail posts do not switch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_event_window.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "events/trail_recorder.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "position/navigation/navigation_server.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

void DrainBox(tMailbox& box)
{
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) benchmark::DoNotOptimize(mail.Get());
}

// The follower's hooks for the timed update: alarms and pop-ups go nowhere.
tNavigationFollower::tHooks MakeUpdateHooks()
{
    tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
    hooks.raiseAlarm = [](int32_t) {};
    hooks.raiseAlarmText = [](int32_t, const tString&) {};
    hooks.clearAlarm = [](int32_t) {};
    hooks.openPopup = [](int32_t, int32_t) {};
    return hooks;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

void BM_NavigationUpdate(benchmark::State& state)
{
    static tMailbox* groupManager = [] {
        auto* box = new tMailbox;
        (void)RegisterService(kServiceGroupManager, kServicePriority, box->Handle());
        return box;
    }();
    const std::string path = "/tmp/bench_navigation_update.dat";
    std::remove(path.c_str());
    tDataStore store;
    store.StartStore(path.c_str());
    tDataStore* previous = DataStoreInstall(&store);

    // A five-point route along the equator, 0.01 rad (34 nm) apart.
    tDataStorageClient client;
    int16_t route = -1;
    (void)client.NewRoute(route);
    for (int16_t k = 0; k < 5; ++k) {
        tWaypointRecord w;
        w.position = LatLonToMercator(tLatLon{0.0, 0.01 * k});
        int16_t slot = -1;
        (void)client.AddWaypoint(w, slot);
        (void)client.InsertRoutePoint(route, k, slot);
    }
    int16_t track = -1;
    (void)client.NewTrack(track);
    tTrailRecorder::The().SetActiveTrail(static_cast<uint16_t>(track));
    tNavigationFollower& follower = tNavigationFollower::The();
    follower.ResetForTest();
    follower.SetHooks(MakeUpdateHooks());
    follower.current.position = tLatLon{0.0001, 0.0};
    follower.StartNavigation(static_cast<uint16_t>(route), 1, 0, 1, 0);

    tEventGenerator& core = tEventGenerator::The();
    tMailbox owners[4];
    std::vector<tSharedRef<tBenchWindow>> windows;
    for (int i = 0; i < 20; ++i) {
        windows.push_back(tSharedRef<tBenchWindow>::New(owners[i % 4].Handle(), kEventNavigationUpdate));
        core.AddWindow(windows.back().Get());
    }

    using tClock = std::chrono::steady_clock;
    std::vector<double> updates;
    std::vector<double> broadcasts;
    tGpsFixRecord fix;
    fix.fresh = 1;
    fix.valid = 1;
    fix.courseTrust = 1;
    fix.speed = 12.0;
    fix.heading = 1.5707963;
    int64_t n = 0;
    for (auto _ : state) {
        // Along leg 1, far from either end: no arrival, every fix a change.
        fix.position = tLatLon{0.0001 * static_cast<double>(n % 7), 0.002 + 1e-6 * static_cast<double>(n % 5000)};
        ++n;
        const tClock::time_point t0 = tClock::now();
        tNavigationServerState::The().OnFix(fix);
        follower.OnNavigationUpdate(0, tNavigationServerState::The().Snapshot());
        const tClock::time_point t1 = tClock::now();
        core.BroadcastEvent(kEventNavigationUpdate);
        const tClock::time_point t2 = tClock::now();
        updates.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        broadcasts.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        DrainBox(*groupManager);
    }
    double updateSum = 0.0;
    double broadcastSum = 0.0;
    for (double u : updates) updateSum += u;
    for (double b : broadcasts) broadcastSum += b;
    state.counters["update_p99_us"] = Percentile(updates, 0.99);
    state.counters["update_mean_us"] = updates.empty() ? 0.0 : updateSum / static_cast<double>(updates.size());
    state.counters["broadcast_mean_us"] =
        broadcasts.empty() ? 0.0 : broadcastSum / static_cast<double>(broadcasts.size());
    state.counters["update_per_broadcast"] = broadcastSum > 0.0 ? updateSum / broadcastSum : 0.0;
    state.counters["leg"] = follower.sequencer.GetLeg();

    for (const tSharedRef<tBenchWindow>& window : windows) core.RemoveWindow(window.Get());
    tTrailRecorder::The().SetActiveTrail(kNoActiveTrail);
    follower.ResetForTest();
    tNavigationServerState::The().Stop();
    (void)DataStoreInstall(previous);
    std::remove(path.c_str());
}
BENCHMARK(BM_NavigationUpdate)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
