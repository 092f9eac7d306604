// Mutexes (nesting, priority inheritance and its fall-back) and event flags.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "support/kernel_harness.h"

namespace {

class SyncTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(WaitUntil([] { return TaskRunning() == nullptr; })); }

    std::string P(const char* what) { return std::string(what) + "@" + std::to_string(TaskSelf()->priority); }

    tEventLog log;
};

TEST_F(SyncTest, NestedHoldsMustAllBeReleasedBeforeAWaiterGetsTheMutex)
{
    tMutex mutex(1, "nested");
    tTestTask* waiter = SpawnTask("Waiter", 50, [&] {
        MutexLock(mutex);
        log.Add("W-got");
        MutexUnlock(mutex);
    }, false);
    tTestTask* holder = SpawnTask("Holder", 20, [&] {
        MutexLock(mutex);
        MutexLock(mutex);
        EXPECT_TRUE(MutexTryLock(mutex));
        TaskMakeReady(waiter);  // runs, blocks on the mutex, lends 50
        log.Add(P("H3"));
        MutexUnlock(mutex);
        log.Add(P("H2"));
        MutexUnlock(mutex);
        log.Add(P("H1"));
        MutexUnlock(mutex);
        log.Add(P("H0"));
    });
    ASSERT_TRUE(WaitForExit({waiter, holder}));
    EXPECT_EQ(log.Joined(), "H3@50 H2@50 H1@50 W-got H0@20");
    EXPECT_EQ(mutex.LockCount(), 0);
    EXPECT_EQ(mutex.Holder(), nullptr);
}

// A low holder runs at the waiter's priority until it lets go: a middle task
// made ready meanwhile has to wait. On release the waiter becomes the holder
// and runs at once; the holder is back at its own priority.
TEST_F(SyncTest, PriorityInheritanceAndFallBack)
{
    tMutex mutex(2, "inherit");
    tTestTask* high = SpawnTask("High", 100, [&] {
        MutexLock(mutex);
        log.Add("high-got");
        MutexUnlock(mutex);
    }, false);
    tTestTask* middle = SpawnTask("Middle", 50, [&] { log.Add("middle"); }, false);
    tTestTask* low = SpawnTask("Low", 20, [&] {
        MutexLock(mutex);
        TaskMakeReady(high);
        log.Add(P("low-lent"));
        TaskMakeReady(middle);
        log.Add("low-unlocks");
        MutexUnlock(mutex);
        log.Add(P("low-after"));
    });
    ASSERT_TRUE(WaitForExit({high, middle, low}));
    EXPECT_EQ(log.Joined(), "low-lent@100 low-unlocks high-got middle low-after@20");
}

// Handing the second of two mutexes to a waiter falls back to the priority the
// holder had when it took that second mutex, though it still holds the first.
TEST_F(SyncTest, HandingOverTheSecondMutexFallsBackToItsSavedPriority)
{
    tMutex first(3, "first");
    tMutex second(4, "second");
    auto waiterOn = [&](tMutex& m, const char* name) {
        return [&, name] {
            MutexLock(m);
            log.Add(name);
            MutexUnlock(m);
        };
    };
    tTestTask* w1 = SpawnTask("W1", 100, waiterOn(first, "w1"), false);
    tTestTask* w2 = SpawnTask("W2", 150, waiterOn(second, "w2"), false);
    tTestTask* holder = SpawnTask("Holder", 20, [&] {
        MutexLock(first);
        TaskMakeReady(w1);
        log.Add(P("lent-by-w1"));
        MutexLock(second);
        TaskMakeReady(w2);
        log.Add(P("lent-by-w2"));
        MutexUnlock(second);
        log.Add(P("after-second"));
        MutexUnlock(first);
        log.Add(P("after-first"));
    });
    ASSERT_TRUE(WaitForExit({w1, w2, holder}));
    EXPECT_EQ(log.Joined(), "lent-by-w1@100 lent-by-w2@150 w2 after-second@100 w1 after-first@20");
}

TEST_F(SyncTest, TryLockOnAMutexHeldByAnotherTaskFailsAndLendsNothing)
{
    tMutex mutex(5, "try");
    tTestTask* holder = nullptr;
    tTestTask* trier = SpawnTask("Trier", 90, [&] {
        EXPECT_FALSE(MutexTryLock(mutex));
        log.Add("tried");
    }, false);
    holder = SpawnTask("Holder", 10, [&] {
        MutexLock(mutex);
        TaskMakeReady(trier);
        log.Add(P("holder"));
        MutexUnlock(mutex);
    });
    ASSERT_TRUE(WaitForExit({trier, holder}));
    EXPECT_EQ(log.Joined(), "tried holder@10");
}

// A host thread cannot wait: its lock of a mutex a task holds does not get
// it, and its unlock must leave the task's hold (and its waiters) alone.
TEST_F(SyncTest, AHostThreadsUnlockLeavesATasksHoldAlone)
{
    tMutex mutex(6, "host");
    tEventFlags go(1);
    tTestTask* waiter = SpawnTask("Waiter", 40, [&] {
        MutexLock(mutex);
        log.Add("waiter-got");
        MutexUnlock(mutex);
    }, false);
    tTestTask* holder = SpawnTask("Holder", 30, [&] {
        MutexLock(mutex);
        EventFlagsWait(go);
        TaskMakeReady(waiter);  // runs and blocks on the mutex
        log.Add("holder-lets-go");
        MutexUnlock(mutex);
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(holder) == eTaskState::kWaiting; }));
    {
        tMutexGuard host(mutex);  // cannot wait: does not get it
    }
    {
        tKernelLockGuard lock;
        EXPECT_EQ(mutex.LockCount(), 1);
        EXPECT_EQ(mutex.Holder(), holder);
    }
    RunInInterrupt([&] { EventFlagsSet(go, 1); });
    ASSERT_TRUE(WaitForExit({waiter, holder}));
    EXPECT_EQ(log.Joined(), "holder-lets-go waiter-got");
    EXPECT_EQ(mutex.LockCount(), 0);
    EXPECT_EQ(mutex.Holder(), nullptr);
}

TEST_F(SyncTest, EventFlagsWakeEveryWaiterOnlyWhenTheMaskIsComplete)
{
    tEventFlags flags(3);
    tTestTask* w10 = SpawnTask("W10", 10, [&] { EventFlagsWait(flags); log.Add("w10"); });
    tTestTask* w30 = SpawnTask("W30", 30, [&] { EventFlagsWait(flags); log.Add("w30"); });
    tTestTask* w20 = SpawnTask("W20", 20, [&] { EventFlagsWait(flags); log.Add("w20"); });
    ASSERT_TRUE(WaitUntil([&] {
        return StateOf(w10) == eTaskState::kWaiting && StateOf(w30) == eTaskState::kWaiting &&
               StateOf(w20) == eTaskState::kWaiting;
    }));
    RunInInterrupt([&] { EventFlagsSet(flags, 1); });
    EXPECT_EQ(StateOf(w10), eTaskState::kWaiting);
    EXPECT_EQ(StateOf(w20), eTaskState::kWaiting);
    EXPECT_EQ(StateOf(w30), eTaskState::kWaiting);
    EXPECT_EQ(flags.Bits(), 1u);
    RunInInterrupt([&] { EventFlagsSet(flags, 2); });
    ASSERT_TRUE(WaitForExit({w10, w30, w20}));
    EXPECT_EQ(log.Joined(), "w30 w20 w10");
    EXPECT_EQ(flags.Bits(), 0u);
}

TEST_F(SyncTest, ACompletingSetWithNobodyWaitingIsLost)
{
    tEventFlags flags(1);
    RunInInterrupt([&] { EventFlagsSet(flags, 1); });
    EXPECT_EQ(flags.Bits(), 0u);
    std::atomic<bool> woke{false};
    tTestTask* waiter = SpawnTask("Waiter", 10, [&] {
        EventFlagsWait(flags);
        woke.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(waiter) == eTaskState::kWaiting; }));
    EXPECT_FALSE(woke.load());
    RunInInterrupt([&] { EventFlagsSet(flags, 1); });
    ASSERT_TRUE(WaitForExit({waiter}));
    EXPECT_TRUE(woke.load());
}

TEST_F(SyncTest, BitsAccumulateAcrossSetsUntilTheMaskIsComplete)
{
    tEventFlags flags(6);
    tTestTask* waiter = SpawnTask("Waiter", 10, [&] {
        EventFlagsSet(flags, 2);
        EventFlagsSet(flags, 1);  // not in the mask: no effect on completion
        log.Add("partial");
        EventFlagsWait(flags);
        log.Add("woke");
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(waiter) == eTaskState::kWaiting; }));
    RunInInterrupt([&] { EventFlagsSet(flags, 4); });
    ASSERT_TRUE(WaitForExit({waiter}));
    EXPECT_EQ(log.Joined(), "partial woke");
}

}  // namespace
