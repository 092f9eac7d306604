// Host time: the monotonic millisecond clock and sleeping until a deadline,
// behind a small interface so that timers can run on a virtual clock in tests.
#pragma once

#include <cstdint>
#include <memory>

// Milliseconds and nanoseconds on the host's monotonic clock (never steps
// back, unaffected by changes of the wall clock).
[[nodiscard]] int64_t HostMonotonicMs();
[[nodiscard]] int64_t HostMonotonicNs();

// The host processor's clock in MHz as the system reports it (the first
// "cpu MHz" line of /proc/cpuinfo, rounded); 0 when it does not say.
[[nodiscard]] int32_t HostCpuClockMhz();

// A millisecond clock that a timer thread reads and sleeps on.
class tHostClock {
public:
    [[nodiscard]] virtual int64_t NowMs() = 0;
    // Returns once NowMs() has reached deadlineMs (at once when it has).
    virtual void SleepUntilMs(int64_t deadlineMs) = 0;

protected:
    constexpr tHostClock() = default;
    ~tHostClock() = default;
};

// The host's monotonic clock; sleeps with clock_nanosleep on an absolute
// deadline, so a pass that runs late does not shift the next one.
[[nodiscard]] tHostClock& HostMonotonicClock();

// A virtual clock for tests. Time moves only when the test says so.
//
// In the stepping mode (the default) SleepUntilMs moves the clock to the
// deadline and returns at once, so a timer loop driven from the test thread
// runs in virtual time without waiting. In the blocking mode SleepUntilMs
// blocks until Advance has moved the clock to the deadline, so a real timer
// thread runs exactly the passes that the test's Advance calls allow.
class tManualClock final : public tHostClock {
public:
    explicit tManualClock(int64_t startMs = 0, bool blocking = false);
    ~tManualClock();
    tManualClock(const tManualClock&) = delete;
    tManualClock& operator=(const tManualClock&) = delete;

    int64_t NowMs() override;
    void SleepUntilMs(int64_t deadlineMs) override;

    // Moves the clock forward by ms (or to an absolute time) and wakes a
    // blocked sleeper whose deadline has come.
    void Advance(int64_t ms);
    void Set(int64_t nowMs);

    // Blocking mode: waits (in real time, at most timeoutMs) until a thread is
    // asleep in SleepUntilMs on a deadline still ahead of the clock, that is
    // until the timer has run every pass the clock allows. False on time-out.
    [[nodiscard]] bool WaitForSleeper(int64_t timeoutMs = 5000);

private:
    struct tState;
    std::unique_ptr<tState> mState;
};
