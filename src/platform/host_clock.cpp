/*
 * Supplies monotonic time to callers and to timer threads through two clocks with one interface.
 * The host clock holds no state and sleeps in the kernel; the manual clock keeps its time as a
 * number under a mutex. In blocking mode a new sleeper, Advance and Set all signal one condition
 * variable, so the timer thread and the test thread wake each other through it. The processor
 * frequency is a separate one-off read of a system table.
 */
#include "platform/host_clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class tMonotonicClock final : public tHostClock {
public:
    constexpr tMonotonicClock() = default;

    int64_t NowMs() override { return HostMonotonicMs(); }

    void SleepUntilMs(int64_t deadlineMs) override
    {
        // Splits the deadline into whole seconds and the rest in nanoseconds: 12345 ms gives 12 s
        // and 345000000 ns.
        const timespec deadline{static_cast<time_t>(deadlineMs / 1000),
                                static_cast<long>(deadlineMs % 1000) * 1000000L};
        // The call returns its error instead of setting errno. As the deadline is absolute, going
        // back to sleep after a signal does not lengthen the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
};

constinit tMonotonicClock gMonotonicClock;

}  // namespace

int32_t HostCpuClockMhz()
{
    FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (file == nullptr) return 0;
    char line[256];
    double mhz = 0.0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "cpu MHz", 7) != 0) continue;
        const char* colon = std::strchr(line, ':');
        if (colon != nullptr && std::sscanf(colon + 1, "%lf", &mhz) != 1) mhz = 0.0;
        break;
    }
    std::fclose(file);
    // The bounds also keep the rounded value within int32_t.
    return mhz > 0.0 && mhz < 1e6 ? static_cast<int32_t>(std::lround(mhz)) : 0;
}

int64_t HostMonotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t HostMonotonicMs()
{
    return HostMonotonicNs() / 1000000;
}

tHostClock& HostMonotonicClock()
{
    return gMonotonicClock;
}

// ---- tManualClock ------------------------------------------------------------

struct tManualClock::tState {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t now = 0;
    bool blocking = false;
    int sleepers = 0;        // threads asleep in SleepUntilMs
    int64_t sleepDeadline = 0;  // the deadline of the latest of them
};

tManualClock::tManualClock(int64_t startMs, bool blocking) : mState(std::make_unique<tState>())
{
    mState->now = startMs;
    mState->blocking = blocking;
}

tManualClock::~tManualClock() = default;

int64_t tManualClock::NowMs()
{
    std::lock_guard lock(mState->mutex);
    return mState->now;
}

void tManualClock::SleepUntilMs(int64_t deadlineMs)
{
    std::unique_lock lock(mState->mutex);
    if (!mState->blocking) {
        // Stepping never turns time back: a deadline of 50 with the clock at 80 leaves it at 80.
        if (deadlineMs > mState->now) mState->now = deadlineMs;
        return;
    }
    if (mState->now >= deadlineMs) return;
    ++mState->sleepers;
    mState->sleepDeadline = deadlineMs;
    // Wakes WaitForSleeper, which can look at the counters once the wait below has released the
    // mutex.
    mState->changed.notify_all();
    // The condition is tested again after each wake-up: with a deadline of 150, an Advance from
    // 100 to 120 sends the thread back to sleep.
    mState->changed.wait(lock, [&] { return mState->now >= deadlineMs; });
    --mState->sleepers;
}

void tManualClock::Advance(int64_t ms)
{
    std::lock_guard lock(mState->mutex);
    mState->now += ms;
    mState->changed.notify_all();
}

void tManualClock::Set(int64_t nowMs)
{
    std::lock_guard lock(mState->mutex);
    mState->now = nowMs;
    mState->changed.notify_all();
}

bool tManualClock::WaitForSleeper(int64_t timeoutMs)
{
    std::unique_lock lock(mState->mutex);
    return mState->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // A sleeper whose deadline has come stays counted until its thread runs again. Comparing
        // the deadline with the clock keeps such a thread from being taken for one that has
        // finished its pass.
        return mState->sleepers > 0 && mState->sleepDeadline > mState->now;
    });
}
