// The WindowCalculation task: every filled slot runs once per wake (the
// page calculation first, then the map slots in order), outside the lock,
// and a calculation its owner drops during a round still finishes and is
// released after it.
#include <gtest/gtest.h>

#include <atomic>

#include "kernel/sync.h"
#include "support/frame_harness.h"
#include "ui/framework/window_calculation_task.h"

using namespace frametest;

namespace {

struct tLog {
    std::vector<int> runs;
    int lockedRuns = 0;
    int destroyed = 0;
};

class tRecorder : public tCalculation {
public:
    tRecorder(tWindowCalculation& owner, tLog& log, int id) : mOwner(owner), mLog(log), mId(id) {}
    ~tRecorder() override { ++mLog.destroyed; }
    void Calculate() override
    {
        mLog.runs.push_back(mId);
        if (mOwner.lock.Holder() != nullptr) ++mLog.lockedRuns;
        if (onRun) onRun();
    }
    std::function<void()> onRun;

private:
    tWindowCalculation& mOwner;
    tLog& mLog;
    int mId;
};

tSharedRef<tCalculation> Make(tWindowCalculation& owner, tLog& log, int id)
{
    return tSharedRef<tCalculation>(tSharedRef<tRecorder>::New(owner, log, id));
}

}  // namespace

TEST(WindowCalculation, EachFilledSlotRunsOncePerRoundOutsideTheLock)
{
    ASSERT_TRUE(InTask([] {
        tWindowCalculation calc;
        tLog log;
        calc.RunRound();  // nothing filled: nothing runs
        EXPECT_TRUE(log.runs.empty());

        calc.SetMapCalculation(3, Make(calc, log, 3));
        calc.SetMapCalculation(0, Make(calc, log, 0));
        calc.SetPageCalculation(Make(calc, log, 100));
        calc.SetMapCalculation(5, Make(calc, log, 5));  // no such window
        calc.SetMapCalculation(-1, Make(calc, log, -1));
        calc.RunRound();
        EXPECT_EQ(log.runs, (std::vector<int>{100, 0, 3}));
        EXPECT_EQ(log.lockedRuns, 0);
        calc.RunRound();  // the slots persist: they run again
        EXPECT_EQ(log.runs.size(), 6u);
        EXPECT_EQ(log.destroyed, 2);  // only the two refused ones are gone

        calc.SetPageCalculation({});
        EXPECT_EQ(log.destroyed, 3);
        for (auto& slot : calc.mapCalculations) slot = nullptr;
    }));
}

TEST(WindowCalculation, ACalculationDroppedDuringItsRoundFinishesAndIsReleasedAfterIt)
{
    ASSERT_TRUE(InTask([] {
        tWindowCalculation calc;
        tLog log;
        auto recorder = tSharedRef<tRecorder>::New(calc, log, 1);
        int destroyedDuringRun = -1;
        recorder->onRun = [&] {
            // The owner clears its slot (from the task's own side this takes
            // the lock, which must be free).
            calc.SetMapCalculation(1, {});
            destroyedDuringRun = log.destroyed;
        };
        calc.SetMapCalculation(1, tSharedRef<tCalculation>(recorder));
        recorder = nullptr;
        calc.RunRound();
        EXPECT_EQ(destroyedDuringRun, 0);
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(log.runs, (std::vector<int>{1}));
        calc.RunRound();
        EXPECT_EQ(log.runs.size(), 1u);
    }));
}

TEST(WindowCalculation, TheTaskRunsARoundForEachWake)
{
    tWindowCalculation calc;
    tLog log;
    std::atomic<int> rounds{0};
    tTask* worker = nullptr;
    ASSERT_TRUE(InTask(
        [&] {
            // The worker outranks this producer: each wake runs its round at once.
            worker = Spawn("calc", 50, [&] {
                for (int i = 0; i < 2; ++i) {
                    EventFlagsWait(calc.wake);
                    calc.RunRound();
                    ++rounds;
                }
            });
            for (int i = 0; i < 100 && calc.wake.Bits() == 0 && rounds.load() == 0; ++i) TaskSleep(0);
            calc.SetMapCalculation(2, Make(calc, log, 2));
            EXPECT_EQ(rounds.load(), 1);
            calc.SetPageCalculation(Make(calc, log, 100));
            EXPECT_EQ(rounds.load(), 2);
            EXPECT_EQ(log.runs, (std::vector<int>{2, 100, 2}));
            calc.SetPageCalculation({});
            calc.SetMapCalculation(2, {});
        },
        40));
    EXPECT_TRUE(WaitForExit({worker}));
}
