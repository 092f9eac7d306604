// Preemption latency: a low-priority task computes in a loop with preemption
// points while an emulated interrupt (from the benchmark thread) readies a
// high-priority task; the delay from the interrupt's start until the high
// task runs, p50 and p99 in microseconds. Also the cost of an empty
// interrupt bracket and of a preemption point that finds nothing to do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/interrupts.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "kernel_bench_tasks.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

constexpr int kSamples = 2000;
constexpr int64_t kWakeDeadlineNs = 10'000'000'000;

void Report(benchmark::State& state, std::vector<int64_t>& ns)
{
    std::sort(ns.begin(), ns.end());
    state.counters["p50_us"] = static_cast<double>(ns[ns.size() / 2]) / 1000.0;
    state.counters["p99_us"] = static_cast<double>(ns[ns.size() * 99 / 100]) / 1000.0;
    state.counters["max_us"] = static_cast<double>(ns.back()) / 1000.0;
}

tEventFlags gWake(1);
std::atomic<int64_t> gRanAt{0};
std::atomic<bool> gLowRunning{false};
std::atomic<uint64_t> gLowWork{0};

void High()
{
    for (;;) {
        EventFlagsWait(gWake);
        gRanAt.store(HostMonotonicNs());
    }
}

// Plain computation: about a microsecond of hashing between preemption
// points, as a drawing or map loop would call them.
void Low()
{
    gLowRunning.store(true);
    uint64_t h = 1469598103934665603ull;
    for (;;) {
        for (int i = 0; i < 300; ++i) h = (h ^ static_cast<uint64_t>(i)) * 1099511628211ull;
        gLowWork.store(h, std::memory_order_relaxed);
        KernelPreemptionPoint();
    }
}

void BM_PreemptionLatency(benchmark::State& state)
{
    static bool started = false;
    if (!started) {
        StartBenchTask("High", 100, High);
        StartBenchTask("Low", 10, Low);
        while (!gLowRunning.load()) HostSleepMs(1);
        started = true;
    }
    std::vector<int64_t> ns;
    ns.reserve(kSamples);
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            gRanAt.store(0);
            const int64_t start = HostMonotonicNs();
            InterruptEnter();
            EventFlagsSet(gWake, 1);
            InterruptExit();
            // The high task stamps the time it runs; poll without taking a
            // core, for a bounded time: a wake-up that never comes is
            // reported, not waited for.
            const int64_t deadline = HostMonotonicNs() + kWakeDeadlineNs;
            while (gRanAt.load() == 0 && HostMonotonicNs() < deadline) HostSleepMs(1);
            if (gRanAt.load() == 0) {
                state.SkipWithError("the high task did not run within 10 s of its interrupt");
                return;
            }
            ns.push_back(gRanAt.load() - start);
        }
    }
    Report(state, ns);
}
BENCHMARK(BM_PreemptionLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: a host thread blocked at a gate is let go by the benchmark
// thread while another host thread computes; the delay until it runs.
tHostGate gBareGate;
std::atomic<int64_t> gBareRanAt{0};

void BareWaiter(void*)
{
    for (;;) {
        gBareGate.Wait();
        gBareRanAt.store(HostMonotonicNs());
    }
}

void BareSpinner(void*)
{
    uint64_t h = 1;
    for (;;) {
        for (int i = 0; i < 300; ++i) h = (h ^ static_cast<uint64_t>(i)) * 1099511628211ull;
        gLowWork.store(h, std::memory_order_relaxed);
    }
}

void BM_BareWakeLatency(benchmark::State& state)
{
    static bool started = false;
    if (!started) {
        (void)HostThreadStart("BareWaiter", 0, BareWaiter, nullptr);
        (void)HostThreadStart("BareSpinner", 0, BareSpinner, nullptr);
        HostSleepMs(10);
        started = true;
    }
    std::vector<int64_t> ns;
    ns.reserve(kSamples);
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            gBareRanAt.store(0);
            const int64_t start = HostMonotonicNs();
            gBareGate.Open();
            while (gBareRanAt.load() == 0) HostSleepMs(1);
            ns.push_back(gBareRanAt.load() - start);
        }
    }
    Report(state, ns);
}
BENCHMARK(BM_BareWakeLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EmptyInterrupt(benchmark::State& state)
{
    for (auto _ : state) {
        InterruptEnter();
        InterruptExit();
    }
}
BENCHMARK(BM_EmptyInterrupt);

void BM_IdlePreemptionPoint(benchmark::State& state)
{
    for (auto _ : state) KernelPreemptionPoint();
}
BENCHMARK(BM_IdlePreemptionPoint);

}  // namespace

BENCHMARK_MAIN();
