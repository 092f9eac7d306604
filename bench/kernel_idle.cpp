// Idle CPU: with the 5 ms tick running, an Idle task in its host sleep and a
// dozen tasks waiting for mail, the process must use under 2% of one core:
// nothing may spin. Reports the process's CPU time over a second of wall time
// as a percentage of one core.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

#include "kernel/mail.h"
#include "kernel/task.h"
#include "kernel_bench_tasks.h"
#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

void Idle()
{
    for (;;) TaskHostSleep(50);
}

void Server()
{
    tMailbox box;
    for (;;) {
        (void)MailboxWait(box, -1);
        tSharedRef<tMail> mail;
        (void)MailboxGet(box, mail);
    }
}

int64_t ProcessCpuNs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The floor, measured first, before any kernel thread exists: one host thread
// that does nothing but sleep to a 5 ms deadline.
void BM_BareTickCpu(benchmark::State& state)
{
    double percent = 0;
    for (auto _ : state) {
        const int64_t cpu = ProcessCpuNs();
        const int64_t wall = HostMonotonicNs();
        int64_t deadline = HostMonotonicMs();
        for (int i = 0; i < 200; ++i) {
            deadline += 5;
            HostMonotonicClock().SleepUntilMs(deadline);
        }
        percent = 100.0 * static_cast<double>(ProcessCpuNs() - cpu) / static_cast<double>(HostMonotonicNs() - wall);
    }
    state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_BareTickCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleCpu(benchmark::State& state)
{
    static bool started = false;
    if (!started) {
        StartBenchTask("Idle", 0, Idle);
        for (int i = 0; i < 12; ++i) StartBenchTask("Server", static_cast<uint8_t>(20 + 10 * i), Server);
        (void)TickThreadStart();
        HostSleepMs(200);
        started = true;
    }
    double percent = 0;
    for (auto _ : state) {
        const int64_t cpu = ProcessCpuNs();
        const int64_t wall = HostMonotonicNs();
        HostSleepMs(1000);
        percent = 100.0 * static_cast<double>(ProcessCpuNs() - cpu) / static_cast<double>(HostMonotonicNs() - wall);
    }
    state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
