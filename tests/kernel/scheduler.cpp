// Scheduling: priority order, preemption points, the time slice, interrupts,
// delays and temporary priorities.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "kernel/idle_task.h"
#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "support/kernel_harness.h"

namespace {

class SchedulerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every test leaves the processor idle for the next one.
        EXPECT_TRUE(WaitUntil([] { return TaskRunning() == nullptr; }));
    }

    tEventLog log;
};

TEST_F(SchedulerTest, ReadyTasksRunByPriorityThenInArrivalOrder)
{
    tTestTask* a = nullptr;
    tTestTask* b = nullptr;
    tTestTask* c = nullptr;
    tTestTask* d = nullptr;
    RunInInterrupt([&] {
        a = SpawnTask("A", 10, [&] { log.Add("A"); });
        b = SpawnTask("B", 20, [&] { log.Add("B"); });
        c = SpawnTask("C", 20, [&] { log.Add("C"); });
        d = SpawnTask("D", 5, [&] { log.Add("D"); });
    });
    ASSERT_TRUE(WaitForExit({a, b, c, d}));
    EXPECT_EQ(log.Joined(), "B C A D");
}

TEST_F(SchedulerTest, AHigherTaskMadeReadyRunsBeforeTheCallReturns)
{
    tTestTask* high = SpawnTask("High", 50, [&] { log.Add("H"); }, false);
    tTestTask* low = SpawnTask("Low", 10, [&] {
        log.Add("L1");
        TaskMakeReady(high);
        log.Add("L2");
    });
    ASSERT_TRUE(WaitForExit({high, low}));
    EXPECT_EQ(log.Joined(), "L1 H L2");
}

TEST_F(SchedulerTest, APreemptedTaskQueuesBehindItsEquals)
{
    tTestTask* high = SpawnTask("High", 20, [&] { log.Add("H"); }, false);
    tTestTask* a = nullptr;
    tTestTask* b = nullptr;
    RunInInterrupt([&] {
        a = SpawnTask("A", 10, [&] {
            log.Add("A1");
            TaskMakeReady(high);
            log.Add("A2");
        });
        b = SpawnTask("B", 10, [&] { log.Add("B"); });
    });
    ASSERT_TRUE(WaitForExit({high, a, b}));
    EXPECT_EQ(log.Joined(), "A1 H B A2");
}

// Two busy tasks of equal priority above all others take turns exactly in the
// passes where the 100 ms kernel timer service ran, and never in between.
TEST_F(SchedulerTest, EqualPrioritiesAlternateOnlyAtTheKernelTick)
{
    std::atomic<bool> stop{false};
    std::atomic<int> current{0};
    std::atomic<int64_t> points{0};
    auto spinner = [&](int me) {
        return [&, me] {
            while (!stop.load()) {
                current.store(me);
                points.fetch_add(1);
                KernelPreemptionPoint();
            }
        };
    };
    tTestTask* a = nullptr;
    tTestTask* b = nullptr;
    RunInInterrupt([&] {
        a = SpawnTask("SliceA", 40, spinner(1));
        b = SpawnTask("SliceB", 40, spinner(2));
    });
    auto settle = [&] {
        const int64_t from = points.load();
        return WaitUntil([&] { return points.load() > from + 2000; });
    };
    ASSERT_TRUE(settle());
    int runner = current.load();
    EXPECT_EQ(runner, 1);

    tManualClock clock(0);
    tTickTimer timer(clock);
    int switches = 0;
    for (int pass = 1; pass <= 60; ++pass) {
        timer.Step();
        ASSERT_TRUE(settle());
        const int now = current.load();
        if (pass % 20 == 0) {
            EXPECT_NE(now, runner) << "pass " << pass;
            ++switches;
        } else {
            EXPECT_EQ(now, runner) << "pass " << pass;
        }
        runner = now;
    }
    EXPECT_EQ(switches, 3);
    stop.store(true);
    ASSERT_TRUE(WaitForExit({a, b}));
}

TEST_F(SchedulerTest, ATaskReadiedInAnInterruptRunsOnlyAtTheOutermostExit)
{
    tEventFlags flags(1);
    std::atomic<bool> highRan{false};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> lowPoints{0};
    tTestTask* high = SpawnTask("High", 60, [&] {
        EventFlagsWait(flags);
        highRan.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(high) == eTaskState::kWaiting; }));
    tTestTask* low = SpawnTask("Low", 10, [&] {
        while (!stop.load()) {
            lowPoints.fetch_add(1);
            KernelPreemptionPoint();
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return lowPoints.load() > 100; }));

    InterruptEnter();
    InterruptEnter();
    EventFlagsSet(flags, 1);
    InterruptExit();
    EXPECT_EQ(StateOf(high), eTaskState::kReady);
    EXPECT_EQ(TaskRunning(), low);
    // The low task keeps computing through its preemption points: nothing
    // asked it to give way yet.
    const int64_t before = lowPoints.load();
    ASSERT_TRUE(WaitUntil([&] { return lowPoints.load() > before + 2000; }));
    EXPECT_FALSE(highRan.load());
    InterruptExit();

    ASSERT_TRUE(WaitUntil([&] { return highRan.load(); }));
    stop.store(true);
    ASSERT_TRUE(WaitForExit({high, low}));
}

TEST_F(SchedulerTest, SleepShorterThanATickOnlyYieldsToHigherTasks)
{
    tTestTask* s = nullptr;
    tTestTask* e = nullptr;
    RunInInterrupt([&] {
        s = SpawnTask("Sleeper", 30, [&] {
            log.Add("S1");
            TaskSleep(50);
            log.Add("S2");
        });
        e = SpawnTask("Equal", 30, [&] { log.Add("E"); });
    });
    ASSERT_TRUE(WaitForExit({s, e}));
    EXPECT_EQ(log.Joined(), "S1 S2 E");
}

TEST_F(SchedulerTest, SleepOf150MsLastsUntilTheNextKernelTick)
{
    std::atomic<bool> woke{false};
    tTestTask* s = SpawnTask("Sleeper", 30, [&] {
        TaskSleep(150);
        woke.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(s) == eTaskState::kDelayed; }));
    EXPECT_FALSE(woke.load());
    RunInInterrupt([] { KernelTick(); });
    ASSERT_TRUE(WaitForExit({s}));
    EXPECT_TRUE(woke.load());
}

TEST_F(SchedulerTest, TemporaryPriorityLastsItsTicks)
{
    struct tCase {
        const char* legend;
        uint8_t priority;
        int32_t durationMs;
        uint8_t afterFirstTick;
        uint8_t afterSecondTick;
    };
    const tCase cases[] = {
        {"raised to 100 for 200 ms", 100, 200, 100, 20},
        {"the base priority changes nothing", 20, 200, 20, 20},
        {"until changed", 90, -1, 90, 90},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tEventFlags go(1);
        tTestTask* t = SpawnTask("Raised", 20, [&] {
            TaskSetPriority(c.priority, c.durationMs);
            EventFlagsWait(go);
        });
        ASSERT_TRUE(WaitUntil([&] { return StateOf(t) == eTaskState::kWaiting; }));
        EXPECT_EQ(PriorityOf(t), c.priority);
        RunInInterrupt([] { KernelTick(); });
        EXPECT_EQ(PriorityOf(t), c.afterFirstTick);
        RunInInterrupt([] { KernelTick(); });
        EXPECT_EQ(PriorityOf(t), c.afterSecondTick);
        RunInInterrupt([&] { EventFlagsSet(go, 1); });
        ASSERT_TRUE(WaitForExit({t}));
    }
}

// The Idle task's host sleep keeps it the running task, yet a task made ready
// meanwhile takes over at once. Handed the processor back before its
// deadline, the sleeping task's thread is not woken (it has nothing to do),
// a delayed task still wakes at its kernel tick, and the sleeper goes on by
// itself once its time is up.
TEST_F(SchedulerTest, HostSleepGivesWayAndSleepsOnWhenHandedBack)
{
    constexpr int32_t kSleepMs = 1500;
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    tTestTask* idle = SpawnTask("Idle", 0, [&] {
        while (!stop.load()) {
            ++passes;
            TaskHostSleep(kSleepMs);
        }
        log.Add("idle-end");
    });
    const auto parked = [&] {
        tKernelLockGuard lock;
        return TaskRunning() == idle && idle->hostSleeping;
    };
    ASSERT_TRUE(WaitUntil(parked));
    const int64_t parkedAt = HostMonotonicMs();
    const int passesParked = passes.load();

    tTestTask* sleeper = nullptr;
    RunInInterrupt([&] {
        sleeper = SpawnTask("Sleeper", 10, [&] {
            log.Add("sleeper");
            TaskSleep(150);
            log.Add("woke");
            stop.store(true);
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(sleeper) == eTaskState::kDelayed; }));
    HostSleepMs(50);  // time enough for a wrongly woken idle thread to show
    EXPECT_TRUE(parked());
    EXPECT_EQ(log.Joined(), "sleeper");

    RunInInterrupt([] { KernelTick(); });
    ASSERT_TRUE(WaitForExit({sleeper}));
    HostSleepMs(50);
    EXPECT_TRUE(parked());
    if (HostMonotonicMs() - parkedAt < kSleepMs) {
        EXPECT_EQ(passes.load(), passesParked) << "the sleeping thread was woken before its deadline";
    }

    ASSERT_TRUE(WaitForExit({idle}));
    EXPECT_EQ(log.Joined(), "sleeper woke idle-end");
}

// Without the Idle task having run (it never runs while some task is busy
// from the start), the processor counts as idle only with no task on it and
// none ready.
TEST_F(SchedulerTest, BeforeTheIdleTaskRunsOnlyAnEmptyProcessorIsIdle)
{
    std::atomic<bool> stop{false};
    tTestTask* busy = SpawnTask("Busy", 10, [&] {
        while (!stop.load()) KernelPreemptionPoint();
    });
    tTestTask* waiting = SpawnTask("Waiting", 5, [&] { log.Add("waiting"); }, false);
    ASSERT_TRUE(WaitUntil([&] { return TaskRunning() == busy; }));
    EXPECT_FALSE(IdleHasProcessor());
    RunInInterrupt([&] { TaskMakeReady(waiting); });
    stop.store(true);
    ASSERT_TRUE(WaitForExit({busy, waiting}));
    ASSERT_TRUE(WaitUntil([] { return TaskRunning() == nullptr; }));
    EXPECT_TRUE(IdleHasProcessor());
}

TEST_F(SchedulerTest, TaskThreadsCarryTheTaskNames)
{
    std::string name;
    tTestTask* t = SpawnTask("WindowCalculation", 10, [&] {
        std::ifstream comm("/proc/thread-self/comm");
        std::getline(comm, name);
    });
    ASSERT_TRUE(WaitForExit({t}));
    EXPECT_EQ(name, "WindowCalculati");
    EXPECT_STREQ(TaskNameById(0), "IRQ");
}

// CPU time is charged to the interrupted task at each interrupt's entry and
// to id 0 (interrupt time) at its exit; the window is copied to the snapshot
// once more than a second has passed.
TEST_F(SchedulerTest, CpuStatisticsChargeTasksAndInterrupts)
{
    tManualClock clock(0);
    KernelSetStatisticsClock(&clock);
    std::atomic<bool> stop{false};
    tTestTask* busy = SpawnTask("Busy", 10, [&] {
        while (!stop.load()) KernelPreemptionPoint();
    });
    ASSERT_TRUE(WaitUntil([&] { return TaskRunning() == busy; }));
    KernelSetCpuStatistics(true);
    clock.Advance(30);
    InterruptEnter();  // 30 ms to the busy task
    clock.Advance(5);
    InterruptExit();   // 5 ms to interrupts
    InterruptEnter();  // nothing to the busy task, which still shows
    InterruptExit();
    uint32_t snapshot[kTaskNameSlots];
    KernelCpuStatisticsSnapshot(snapshot);
    EXPECT_EQ(snapshot[busy->id], 0u) << "no snapshot within the first second";
    clock.Advance(1000);
    InterruptEnter();
    InterruptExit();
    KernelCpuStatisticsSnapshot(snapshot);
    EXPECT_EQ(snapshot[busy->id], 1030000u);
    EXPECT_EQ(snapshot[0], 5000u);
    KernelSetCpuStatistics(false);
    KernelSetStatisticsClock(nullptr);
    stop.store(true);
    ASSERT_TRUE(WaitForExit({busy}));
}

TEST_F(SchedulerTest, KernelLockIsRecursiveForItsOwner)
{
    EXPECT_FALSE(KernelLockHeld());
    KernelLock();
    KernelLock();
    EXPECT_TRUE(KernelLockHeld());
    KernelUnlock();
    EXPECT_TRUE(KernelLockHeld());
    KernelUnlock();
    EXPECT_FALSE(KernelLockHeld());
}

}  // namespace
