// Tasks for the kernel benchmarks: a task whose body is a plain function.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kernel/task.h"

struct tBenchTask : tTask {
    void (*body)() = nullptr;
};

inline void BenchTaskEntry(int32_t /*arg*/)
{
    static_cast<tBenchTask*>(TaskSelf())->body();
}

// Starts body as a task of the given priority. Never freed: tasks cannot be.
inline void StartBenchTask(const char* name, uint8_t priority, void (*body)())
{
    auto* task = new tBenchTask;
    task->body = body;
    if (TaskCreate(task, priority, BenchTaskEntry, nullptr, 0, name)) TaskMakeReady(task);
}

// ---- shared by the benchmarks that measure next to the kernel's mail ping-pong

#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/mail.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

// Sorts the samples (ns) and reports p50 and p99 in microseconds.
inline void ReportPercentiles(benchmark::State& state, std::vector<int64_t>& ns)
{
    std::sort(ns.begin(), ns.end());
    state.counters["p50_us"] = static_cast<double>(ns[ns.size() / 2]) / 1000.0;
    state.counters["p99_us"] = static_cast<double>(ns[ns.size() * 99 / 100]) / 1000.0;
}

// The benchmark thread waits (on the host) for a task to finish its run.
inline std::atomic<bool> gBenchDone{false};

inline void WaitBenchDone()
{
    while (!gBenchDone.load()) HostSleepMs(1);
    gBenchDone.store(false);
}

// Mail ping-pong between two tasks of equal priority: each sample is one
// round trip (send, the other task's wait, get and send back, own wait).
namespace bench_pingpong {
inline tMailbox* pingBox = nullptr;
inline tMailbox* pongBox = nullptr;
inline std::vector<int64_t>* samples = nullptr;
inline int roundTrips = 0;
inline int32_t service = 0;

inline void Ponger()
{
    for (;;) {
        (void)MailboxWait(*pongBox, -1);
        tSharedRef<tMail> mail;
        (void)MailboxGet(*pongBox, mail);
        (void)MailboxSend(pingBox->Handle(), mail, -1);
    }
}

inline void Pinger()
{
    tSharedRef<tMail> ball = tSharedRef<tMail>::New(service, 1);
    for (int i = 0; i < roundTrips; ++i) {
        const int64_t start = HostMonotonicNs();
        (void)MailboxSend(pongBox->Handle(), ball, -1);
        (void)MailboxWait(*pingBox, -1);
        tSharedRef<tMail> back;
        (void)MailboxGet(*pingBox, back);
        samples->push_back(HostMonotonicNs() - start);
    }
    gBenchDone.store(true);
}
}  // namespace bench_pingpong

// Runs count round trips of the ping-pong (mail service id as given) and
// appends one sample per round trip to ns.
inline void RunMailPingPong(std::vector<int64_t>& ns, int count, int32_t service)
{
    namespace pp = bench_pingpong;
    pp::samples = &ns;
    pp::roundTrips = count;
    pp::service = service;
    if (pp::pingBox == nullptr) {
        pp::pingBox = new tMailbox;
        pp::pongBox = new tMailbox;
        StartBenchTask("Ponger", 50, pp::Ponger);
    }
    StartBenchTask("Pinger", 50, pp::Pinger);
    WaitBenchDone();
}
