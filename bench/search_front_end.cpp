// Round trip of one search request through the search front end: the
// request posted by a page's task, dispatched by the DataSearch task to its
// worker (a street search that answers at once), the reply filed by the
// EventGenerator task and the event delivered to a subscribed window. Next
// to it, in the same run, the kernel's mail ping-pong between two tasks: the
// front end's round trip takes three task switches and two mails more.
// Each benchmark reports p50 and p99 in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "events/event_generator.h"
#include "events/event_generator_task.h"
#include "faces/event_window.h"
#include "events/search_front_end.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "kernel_bench_tasks.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "search/data_search_task.h"

namespace {

constexpr int kRoundTrips = 20000;
constexpr int32_t kBenchService = 39;

std::vector<int64_t>* gSamples = nullptr;

// ---- the kernel's mail ping-pong ----------------------------------------------

void BM_MailPingPong(benchmark::State& state)
{
    std::vector<int64_t> ns;
    ns.reserve(kRoundTrips);
    for (auto _ : state) RunMailPingPong(ns, kRoundTrips, kBenchService);
    ReportPercentiles(state, ns);
}
BENCHMARK(BM_MailPingPong)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the front end's round trip ------------------------------------------------

void StreetWorker(const tStreetSearchRequest& r, tMailboxHandle reply)
{
    (void)MailboxSend(reply, tSharedRef<tStreetsReply>::New(r.requestNumber), -1);
}

tMailbox* gPageBox = nullptr;
std::atomic<int64_t> gDelivered{0};

// The subscribed window: notes when the event arrives and wakes the page.
class tBenchWindow final : public tEventWindow {
public:
    tMailboxHandle OwnerMailbox() const override { return kMailboxNone; }
    int16_t CountWantedEvent(int32_t event) override { return event == kEventStreetsReady ? 1 : 0; }
    void BroadcastLocked(int32_t /*event*/) override
    {
        gDelivered.store(HostMonotonicNs());
        (void)MailboxSend(gPageBox->Handle(), tSharedRef<tMail>::New(kBenchService, 2), -1);
    }
    void Release() override {}
};

tBenchWindow gWindow;

void Page()
{
    tEventGenerator::The().AddWindow(&gWindow);
    const tPlaceFilter any{1, {}, 1, {}};
    const tNameEntry street{tString("Main"), tString("St"), 0, 0};
    for (int i = 0; i < kRoundTrips; ++i) {
        const int64_t start = HostMonotonicNs();
        tSearchFrontEnd::The().SearchStreets(street, any);
        (void)MailboxWait(*gPageBox, -1);
        tSharedRef<tMail> woke;
        (void)MailboxGet(*gPageBox, woke);
        gSamples->push_back(gDelivered.load() - start);
    }
    tEventGenerator::The().RemoveWindow(&gWindow);
    gBenchDone.store(true);
}

void BM_FrontEndRoundTrip(benchmark::State& state)
{
    std::vector<int64_t> ns;
    ns.reserve(kRoundTrips);
    gSamples = &ns;
    static bool running = false;
    if (!running) {
        DataSearchWorkers().findFeaturesByName = StreetWorker;
        gPageBox = new tMailbox;
        StartBenchTask("DataSearch", 30, [] { DataSearchTask(0); });
        StartBenchTask("EventGenerator", 140, [] { EventGeneratorTask(0); });
        while (ServiceFirstHandle(kServiceDataSearch).slot < 0 || ServiceFirstHandle(kServiceEventGenerator).slot < 0)
            HostSleepMs(1);
        running = true;
    }
    for (auto _ : state) {
        StartBenchTask("Page", 50, Page);
        WaitBenchDone();
    }
    ReportPercentiles(state, ns);
}
BENCHMARK(BM_FrontEndRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
