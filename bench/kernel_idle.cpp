// Idle cost: what an idle unit costs the host, beside the floor of a bare
// 5 ms timer thread. Each case reports the CPU used as a percentage of one
// core and the host wake-ups per second (voluntary context switches, summed
// over the threads), and beside the bare timer's as times_bare_timer
// (target for the idle program: at most 1.3).
//
//   BM_BareTickCpu      one host thread that only sleeps to a 5 ms deadline;
//   BM_ProgramIdleCpu   the whole program, started headless on its start-up
//                       layout in a process of its own and left idle: /0 with
//                       its web and file servers off, /1 with both on (free
//                       loopback ports), reported as times_servers_off
//                       beside a copy with them off that runs over the
//                       same time (target: at most 1.1);
//   BM_IdleCpu          the kernel alone: the 5 ms tick, an Idle task in its
//                       host sleep and a dozen tasks waiting for mail.
//
// The program is the unitsim binary of the same build tree (built with this
// benchmark), or the one UNITSIM_PROGRAM names.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "bench_program.h"
#include "kernel/mail.h"
#include "kernel/task.h"
#include "kernel_bench_tasks.h"
#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

constexpr int64_t kSettleMs = 3000;   // the program's start-up, before measuring
constexpr int64_t kMeasureMs = 5000;  // each idle measurement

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

// CPU time and voluntary context switches of one thread, from /proc.
struct tThreadUsage {
    int64_t cpuNs = 0;
    int64_t wakeUps = 0;
};

// Every thread of process pid, by thread name (threads of one name summed).
std::map<std::string, tThreadUsage> ThreadUsage(pid_t pid)
{
    std::map<std::string, tThreadUsage> usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return usage;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = tasks + "/" + entry->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm"), name);
        tThreadUsage& sum = usage[name];
        int64_t runNs = 0;
        if (std::ifstream(base + "/schedstat") >> runNs) sum.cpuNs += runNs;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum.wakeUps += std::stoll(line.substr(24));
        }
    }
    closedir(dir);
    return usage;
}

// The bare timer's wake-ups per second (BM_BareTickCpu), the yardstick of the
// other cases.
double gBareWakeUpsPerS = 0.0;
// Measures the processes over the same ms of wall time and reports the
// first's CPU and wake-ups as counters: the total, its ratio to the bare
// timer's (times_bare_timer) and those of every thread that woke at least
// once a second (<thread>_wakeups_per_s). Answers each process's CPU in ns.
std::vector<double> ReportIdle(benchmark::State& state, const std::vector<pid_t>& pids, int64_t ms)
{
    std::vector<std::map<std::string, tThreadUsage>> before;
    for (const pid_t pid : pids) before.push_back(ThreadUsage(pid));
    const int64_t wall = HostMonotonicNs();
    HostSleepMs(ms);
    std::vector<std::map<std::string, tThreadUsage>> after;
    for (const pid_t pid : pids) after.push_back(ThreadUsage(pid));
    const double seconds = static_cast<double>(HostMonotonicNs() - wall) / 1e9;

    const auto delta = [&](size_t p, const std::string& name) {
        tThreadUsage d;
        const auto at = after[p].find(name);
        if (at == after[p].end()) return d;
        d = at->second;
        const auto was = before[p].find(name);
        if (was != before[p].end()) {
            d.cpuNs -= was->second.cpuNs;
            d.wakeUps -= was->second.wakeUps;
        }
        return d;
    };
    std::vector<double> cpuNs;
    for (size_t p = 0; p < pids.size(); ++p) {
        tThreadUsage total;
        for (const auto& [name, use] : after[p]) {
            const tThreadUsage d = delta(p, name);
            total.cpuNs += d.cpuNs;
            total.wakeUps += d.wakeUps;
        }
        cpuNs.push_back(static_cast<double>(total.cpuNs));
        if (p != 0) continue;
        state.counters["cpu_percent_of_one_core"] = 100.0 * static_cast<double>(total.cpuNs) / 1e9 / seconds;
        state.counters["wakeups_per_s"] = static_cast<double>(total.wakeUps) / seconds;
        if (gBareWakeUpsPerS > 0.0) {
            state.counters["times_bare_timer"] = static_cast<double>(total.wakeUps) / seconds / gBareWakeUpsPerS;
        }
        for (const auto& [name, use] : after[p]) {
            const double perSecond = static_cast<double>(delta(p, name).wakeUps) / seconds;
            if (perSecond >= 1.0) state.counters[name + "_wakeups_per_s"] = perSecond;
        }
    }
    return cpuNs;
}

// The floor, measured first, before any kernel thread exists: one host thread
// that does nothing but sleep to a 5 ms deadline.
void BM_BareTickCpu(benchmark::State& state)
{
    for (auto _ : state) {
        timespec cpu0;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        rusage use0;
        getrusage(RUSAGE_THREAD, &use0);
        const int64_t wall = HostMonotonicNs();
        int64_t deadline = HostMonotonicMs();
        for (int64_t i = 0; i < kMeasureMs / kTickPassMs; ++i) {
            deadline += kTickPassMs;
            HostMonotonicClock().SleepUntilMs(deadline);
        }
        timespec cpu1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        rusage use1;
        getrusage(RUSAGE_THREAD, &use1);
        const double seconds = static_cast<double>(HostMonotonicNs() - wall) / 1e9;
        const double cpuNs = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) * 1e9 +
                             static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec);
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpuNs / 1e9 / seconds;
        gBareWakeUpsPerS = static_cast<double>(use1.ru_nvcsw - use0.ru_nvcsw) / seconds;
        state.counters["wakeups_per_s"] = gBareWakeUpsPerS;
    }
}
BENCHMARK(BM_BareTickCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProgramIdleCpu(benchmark::State& state)
{
    const std::string program = ProgramPath();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("the program cannot be run");
        return;
    }
    // With the servers on, a copy with them off runs beside it over the same
    // time, the yardstick of times_servers_off: the two share whatever else
    // the machine does, which two runs one after the other do not.
    const bool servers = state.range(0) != 0;
    char folder[] = "/tmp/unitsim-idle-XXXXXX";
    char yardstickFolder[] = "/tmp/unitsim-idle-XXXXXX";
    if (mkdtemp(folder) == nullptr || (servers && mkdtemp(yardstickFolder) == nullptr)) {
        state.SkipWithError("no data folder");
        return;
    }
    for (auto _ : state) {
        std::vector<pid_t> pids{StartProgram(program, folder, servers ? "127.0.0.1:0" : "off")};
        if (servers) pids.push_back(StartProgram(program, yardstickFolder, "off"));
        const bool started = std::none_of(pids.begin(), pids.end(), [](pid_t pid) { return pid < 0; });
        if (started) HostSleepMs(kSettleMs);
        int status = 0;
        const bool running = started && std::none_of(pids.begin(), pids.end(), [&](pid_t pid) {
                                 return waitpid(pid, &status, WNOHANG) != 0;
                             });
        if (!started) {
            state.SkipWithError("fork failed");
        } else if (!running) {
            state.SkipWithError("the program ended during start-up");
        } else {
            const std::vector<double> cpuNs = ReportIdle(state, pids, kMeasureMs);
            if (servers && cpuNs[1] > 0.0) state.counters["times_servers_off"] = cpuNs[0] / cpuNs[1];
        }
        for (const pid_t pid : pids) {
            if (pid <= 0) continue;
            kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
        }
        if (!started || !running) break;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (servers) std::filesystem::remove_all(yardstickFolder, error);
}
BENCHMARK(BM_ProgramIdleCpu)->ArgName("servers")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) (void)ReportIdle(state, {getpid()}, kMeasureMs);
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
