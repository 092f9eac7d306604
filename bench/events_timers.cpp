// Cost of the event generator's 5 ms step and of an event broadcast.
//
// Step: the timer scan with the table holding n running timers (the table
// holds at most 50), first with none of them due, then with every one firing
// a periodic tick each step (the subscriber's mailbox is drained in the loop;
// the plain post-and-drain of the same number of mails is the floor).
//
// Broadcast: one event to 20 listed windows that all want it, spread over
// four owner tasks (so four refresh requests to the GroupManager, drained in
// the loop), next to a broadcast of an event nobody wants (the copy of the
// list alone).
//
// Everything runs on the benchmark's thread before any task exists, where the
// kernel's mutexes are free and mail posts do not switch.
#include <benchmark/benchmark.h>

#include <vector>

#include "events/event_generator.h"
#include "faces/event_generator_messages.h"
#include "bench_event_window.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"

namespace {

void DrainBox(tMailbox& box)
{
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) benchmark::DoNotOptimize(mail.Get());
}

void BM_TimerStepNoneDue(benchmark::State& state)
{
    tEventGenerator core;
    tMailbox box;
    for (int64_t i = 0; i < state.range(0); ++i) core.StartPeriodicTimer(3'600'000, box.Handle());
    for (auto _ : state) core.PeriodicStep();
    state.counters["timers"] = core.TimerCount();
}
BENCHMARK(BM_TimerStepNoneDue)->Arg(10)->Arg(50);

void BM_TimerStepAllFiring(benchmark::State& state)
{
    tEventGenerator core;
    tMailbox box;
    for (int64_t i = 0; i < state.range(0); ++i) core.StartPeriodicTimer(5, box.Handle());
    for (auto _ : state) {
        core.PeriodicStep();
        DrainBox(box);
    }
    state.counters["timers"] = core.TimerCount();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimerStepAllFiring)->Arg(10)->Arg(50);

// Floor of the firing step: the same mails made, posted and drained.
void BM_PostAndDrainFloor(benchmark::State& state)
{
    tMailbox box;
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i) {
            (void)MailboxSend(box.Handle(), tSharedRef<tMail>(tSharedRef<tEgPeriodicTickMail>::New(5)),
                              kMailCallTimeoutMs);
        }
        DrainBox(box);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PostAndDrainFloor)->Arg(10)->Arg(50);

void BM_Broadcast(benchmark::State& state)
{
    static tMailbox* groupManager = [] {
        auto* box = new tMailbox;
        (void)RegisterService(kServiceGroupManager, kServicePriority, box->Handle());
        return box;
    }();
    const int32_t event = static_cast<int32_t>(state.range(0));
    tEventGenerator core;
    tMailbox owners[4];
    std::vector<tSharedRef<tBenchWindow>> windows;
    for (int i = 0; i < 20; ++i) {
        windows.push_back(tSharedRef<tBenchWindow>::New(owners[i % 4].Handle(), 15));
        core.AddWindow(windows.back().Get());
    }
    for (auto _ : state) {
        core.BroadcastEvent(event);
        DrainBox(*groupManager);
    }
    int64_t hooks = 0;
    for (const tSharedRef<tBenchWindow>& window : windows) {
        hooks += window->hooks;
        core.RemoveWindow(window.Get());
    }
    state.counters["hooks_per_broadcast"] =
        state.iterations() > 0 ? static_cast<double>(hooks) / static_cast<double>(state.iterations()) : 0.0;
}
// 15: every window wants it (20 hooks, 4 refresh requests); 16: nobody does.
BENCHMARK(BM_Broadcast)->Arg(15)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
