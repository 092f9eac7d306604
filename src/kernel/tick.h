// The tick: the unit's 5 ms timer interrupt, emulated by a host thread.
//
// Every 5 ms (on a deadline, so passes do not drift) the tick thread enters an
// emulated interrupt and runs the periodic handlers of the system in a fixed
// order, each at its own period. Periods are measured on the deadline, not on
// the host clock: when the host falls behind by up to a second, the missed
// passes run back to back at their rates; beyond a second they are dropped.
//
// Subsystems plug their handler into their slot; a slot without a handler is
// skipped. Handlers run inside the interrupt: they only change state, post
// mail (ids below 10000) and set event flags.
#pragma once

#include <cstdint>

class tHostClock;

inline constexpr int64_t kTickPassMs = 5;
inline constexpr int64_t kTickMaxCatchUpMs = 1000;

// The handler slots in the order they run.
enum class eTickSlot : int {
    kCanPoll = 0,       // 10 ms: CAN receive poll
    kSerialPoll,        // 10 ms: serial ports poll
    kGpsTime,           // every pass: GPS time keeping
    kKernelTimers,      // 100 ms: mail time-outs, then the kernel tick
    kEventTimers,       // 5 ms: event generator timers
    kSonarPing,         // 50 ms: sonar ping timing
    kMediaPoll,         // 1000 ms: drive manager media poll
    kTestsSample,       // every pass: the Tests service's hardware sample
    kCount
};

// Period of a slot in ms (0: every pass).
[[nodiscard]] int64_t TickSlotPeriod(eTickSlot slot);

// A tick handler gets the milliseconds of tick time since it last ran (for
// the every-pass slots: since the previous pass).
using tTickHandler = void (*)(int32_t elapsedMs);

// Plugs a handler into its slot (null empties the slot). The kernel-timer slot
// holds KernelTimerService from the start.
void TickSetHandler(eTickSlot slot, tTickHandler handler);

// For a handler: whether the slot runs in the pass under way. Handlers that
// keep their own slower beat use it to fall on the same pass as another slot,
// so that the tasks both wake are woken once.
[[nodiscard]] bool TickSlotRunsThisPass(eTickSlot slot);

// The kernel timer service: MailboxTimeoutScan, then KernelTick.
void KernelTimerService(int32_t elapsedMs);

// The tick's timing on a clock. The tick thread runs Step forever; a test can
// drive one on a tManualClock from its own thread.
class tTickTimer {
public:
    // Notes the clock: every slot's last run (and so the previous pass) is now,
    // and the deadline starts at the clock read once more.
    explicit tTickTimer(tHostClock& clock);

    // One pass: moves the deadline on by 5 ms, sleeps until it (or drops
    // the missed passes when the clock is more than a second past it), then
    // runs the due handlers inside an emulated interrupt.
    void Step();

    [[nodiscard]] int64_t Deadline() const { return mDeadline; }

private:
    tHostClock& mClock;
    int64_t mDeadline;
    int64_t mLastRun[static_cast<int>(eTickSlot::kCount)];
};

// Starts the tick thread on the clock (null: the host's monotonic clock).
// Started once; later calls do nothing and return true. False when the host
// refuses the thread.
[[nodiscard]] bool TickThreadStart(tHostClock* clock = nullptr);
