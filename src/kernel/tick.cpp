/*
 * Turns a clock into periodic handler calls: the tick thread repeats Step, which moves a deadline
 * on, waits for it, works out which slots are due and calls their handlers between InterruptEnter
 * and InterruptExit. Handlers come from a table that TickSetHandler changes under the kernel lock.
 * The due slots are stored as bits before the first handler runs, so a handler can ask even about
 * slots that come later in the order.
 */
#include "kernel/tick.h"

#include <array>
#include <atomic>

#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "kernel/mail.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

constexpr int kSlotCount = static_cast<int>(eTickSlot::kCount);

constexpr std::array<int64_t, kSlotCount> kPeriods = {
    10,    // CAN receive poll
    10,    // serial ports poll
    0,     // GPS time keeping
    100,   // kernel timer service
    5,     // event generator timers
    50,    // sonar ping timing
    1000,  // media poll
    0,     // Tests sample
};

// Read and written under the kernel lock.
constinit std::array<tTickHandler, kSlotCount> gHandlers = {
    nullptr, nullptr, nullptr, KernelTimerService, nullptr, nullptr, nullptr, nullptr,
};

std::atomic<bool> gThreadStarted{false};

// The slots that run in the pass under way, one bit each (set before the
// pass's first handler).
std::atomic<uint32_t> gPassSlots{0};

void TickThreadMain(void* arg)
{
    tTickTimer timer(*static_cast<tHostClock*>(arg));
    for (;;) timer.Step();
}

}  // namespace

int64_t TickSlotPeriod(eTickSlot slot)
{
    return kPeriods[static_cast<int>(slot)];
}

bool TickSlotRunsThisPass(eTickSlot slot)
{
    return (gPassSlots.load(std::memory_order_relaxed) & (1u << static_cast<int>(slot))) != 0;
}

void TickSetHandler(eTickSlot slot, tTickHandler handler)
{
    tKernelLockGuard lock;
    gHandlers[static_cast<int>(slot)] = handler;
}

void KernelTimerService(int32_t /*elapsedMs*/)
{
    MailboxTimeoutScan();
    KernelTick();
}

tTickTimer::tTickTimer(tHostClock& clock) : mClock(clock)
{
    const int64_t start = mClock.NowMs();
    for (int64_t& last : mLastRun) last = start;
    mDeadline = mClock.NowMs();
}

void tTickTimer::Step()
{
    mDeadline += kTickPassMs;
    const int64_t now = mClock.NowMs();
    if (mDeadline > now) {
        mClock.SleepUntilMs(mDeadline);
    } else if (now - mDeadline > kTickMaxCatchUpMs) {
        // With the deadline at 5000 and the clock at 6200, the deadline jumps to 6200 and this
        // single pass covers the gap, so elapsed times include the dropped part. At exactly 1000
        // ms late nothing is dropped.
        mDeadline = now;
    }

    InterruptEnter();
    uint32_t runs = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // A 10 ms slot last run at 100 is skipped at deadline 105 and runs at 110; a period of 0
        // always passes.
        if (mDeadline - mLastRun[slot] >= kPeriods[slot]) runs |= 1u << slot;
    }
    gPassSlots.store(runs, std::memory_order_relaxed);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if ((runs & (1u << slot)) == 0) continue;
        const int64_t elapsed = mDeadline - mLastRun[slot];
        // Moves on for an empty slot too, so a handler plugged in later is not given the whole
        // time since start.
        mLastRun[slot] = mDeadline;
        const tTickHandler handler = gHandlers[slot];
        if (handler != nullptr) handler(static_cast<int32_t>(elapsed));
    }
    InterruptExit();
}

bool TickThreadStart(tHostClock* clock)
{
    // The exchange lets only one of several simultaneous callers start the thread; a refused start
    // clears the flag so that a later call can try again.
    if (gThreadStarted.exchange(true)) return true;
    if (clock == nullptr) clock = &HostMonotonicClock();
    if (!HostThreadStart("Tick", 0, TickThreadMain, clock)) {
        gThreadStarted.store(false);
        return false;
    }
    return true;
}
