// Round trips between two tasks: mail ping-pong (MailboxSend/MailboxWait) and
// a synchronous tServiceClient::Call, next to their floor, a bare two-thread
// condition-variable ping-pong measured in the same run. Each benchmark runs a
// fixed number of round trips and reports p50 and p99 in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/interrupts.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "kernel_bench_tasks.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

constexpr int kRoundTrips = 20000;
constexpr int32_t kBenchService = 39;

// Adds the mean to the shared percentiles. ns comes back sorted, so the order of the samples is
// lost, and it must not be empty because its size is a divisor. With 20000 samples p50 is element
// 10000 and p99 element 19800.
void Report(benchmark::State& state, std::vector<int64_t>& ns)
{
    ReportPercentiles(state, ns);
    int64_t sum = 0;
    for (int64_t v : ns) sum += v;
    state.counters["mean_us"] = static_cast<double>(sum) / static_cast<double>(ns.size()) / 1000.0;
}

// ---- the floor: two host threads, a mutex and two condition variables --------

void BM_CondvarPingPong(benchmark::State& state)
{
    std::vector<int64_t> ns;
    // Room for every sample of the single iteration, so the vector does not grow during the run.
    ns.reserve(kRoundTrips);
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable toB;
        std::condition_variable toA;
        // Guarded by mutex. Both waits test it, so a notification sent before the other side waits
        // is not lost: the predicate is already true and the wait returns at once.
        int turn = 0;  // 0: A, 1: B, 2: stop
        std::thread b([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                toB.wait(lock, [&] { return turn != 0; });
                if (turn == 2) return;
                turn = 0;
                // The lock is still held here; the other side goes on once the next toB.wait
                // releases it.
                toA.notify_one();
            }
        });
        {
            std::unique_lock lock(mutex);
            for (int i = 0; i < kRoundTrips; ++i) {
                const int64_t start = HostMonotonicNs();
                turn = 1;
                toB.notify_one();
                toA.wait(lock, [&] { return turn == 0; });
                ns.push_back(HostMonotonicNs() - start);
            }
            // Set only after the last round trip has returned turn to 0, so the stop cannot
            // overwrite a pending ping.
            turn = 2;
            toB.notify_one();
        }
        // The lock went with the block above. Joining while holding it would deadlock, since the
        // thread needs the mutex to see the stop.
        b.join();
    }
    Report(state, ns);
}
BENCHMARK(BM_CondvarPingPong)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- tasks -------------------------------------------------------------------

std::vector<int64_t>* gSamples = nullptr;

void BM_MailPingPong(benchmark::State& state)
{
    std::vector<int64_t> ns;
    ns.reserve(kRoundTrips);
    for (auto _ : state) RunMailPingPong(ns, kRoundTrips, kBenchService);
    Report(state, ns);
}
BENCHMARK(BM_MailPingPong)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a synchronous call through a service client -----------------------------

class tBenchReply final : public tMail {
public:
    tBenchReply() : tMail(kBenchService, 1) {}
};

std::atomic<bool> gServing{false};

void CallServer()
{
    tMailbox box;
    (void)RegisterService(kBenchService, kServicePriority, box.Handle());
    // Set after the registration call has returned, so a benchmark that waits for this flag does
    // not start a caller too early.
    gServing.store(true);
    for (;;) {
        (void)MailboxWait(box, -1);
        tSharedRef<tMail> request;
        // A failed get leaves no request to answer, so the server goes back to waiting.
        if (MailboxGet(box, request) != eMailStatus::kOk) continue;
        tSharedRef<tMail> reply(tSharedRef<tBenchReply>::New());
        (void)MailboxSend(request->replyHandle, reply, -1);
    }
}

// Runs as a new task for each iteration and ends after its round trips. The client is built once,
// outside the measured time.
void Caller()
{
    tServiceClient client(kBenchService);
    for (int i = 0; i < kRoundTrips; ++i) {
        const int64_t start = HostMonotonicNs();
        tSharedRef<tMail> reply;
        (void)client.Call(tSharedRef<tMail>::New(kBenchService, 10000), 1, reply, kMailCallTimeoutMs);
        // Letting go of the reply before the clock is read puts the cost of releasing it into the
        // sample.
        reply = nullptr;
        gSamples->push_back(HostMonotonicNs() - start);
    }
    gBenchDone.store(true);
}

void BM_ServiceCall(benchmark::State& state)
{
    std::vector<int64_t> ns;
    ns.reserve(kRoundTrips);
    // Must be set before Caller starts, as that task appends through it. ns stays alive long
    // enough because WaitBenchDone returns only after the last sample.
    gSamples = &ns;
    // The server task never ends, so it is started once per process and later runs reuse it.
    if (!gServing.load()) {
        StartBenchTask("CallServer", 60, CallServer);
        while (!gServing.load()) HostSleepMs(1);
    }
    for (auto _ : state) {
        StartBenchTask("Caller", 40, Caller);
        WaitBenchDone();
    }
    Report(state, ns);
}
BENCHMARK(BM_ServiceCall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
