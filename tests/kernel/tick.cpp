// The 5 ms tick: handler order and periods on the deadline, catching up after
// a stall and dropping passes after a long one, all in virtual time.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "support/kernel_harness.h"

namespace {

constexpr int kSlots = static_cast<int>(eTickSlot::kCount);

struct tRun {
    int slot;
    int32_t elapsed;
    bool sonarPass = false;  // what the handler was told of the sonar slot's pass
};

std::vector<tRun>* gRuns = nullptr;  // written inside the tick's interrupt

template <int kSlot>
void Record(int32_t elapsed)
{
    gRuns->push_back({kSlot, elapsed, TickSlotRunsThisPass(eTickSlot::kSonarPing)});
}

template <int... kSlot>
void PlugAll(std::integer_sequence<int, kSlot...>)
{
    (TickSetHandler(static_cast<eTickSlot>(kSlot), &Record<kSlot>), ...);
}

class TickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRuns = &runs;
        PlugAll(std::make_integer_sequence<int, kSlots>());
    }
    void TearDown() override
    {
        for (int slot = 0; slot < kSlots; ++slot) TickSetHandler(static_cast<eTickSlot>(slot), nullptr);
        TickSetHandler(eTickSlot::kKernelTimers, KernelTimerService);
        gRuns = nullptr;
    }

    std::array<int, kSlots> Counts() const
    {
        std::array<int, kSlots> counts{};
        for (const tRun& run : runs) ++counts[run.slot];
        return counts;
    }

    // Runs passes until one would have to sleep; returns how many ran.
    int RunBackToBack(tManualClock& clock, tTickTimer& timer)
    {
        int passes = 0;
        for (;;) {
            const int64_t before = clock.NowMs();
            timer.Step();
            if (clock.NowMs() != before) return passes;  // it slept first: not back to back
            ++passes;
        }
    }

    std::vector<tRun> runs;
};

TEST_F(TickTest, HandlersRunInOrderAtTheirPeriods)
{
    tManualClock clock(1000);
    tTickTimer timer(clock);
    struct tFirst {
        eTickSlot slot;
        int pass;  // the pass (5 ms each) in which the slot first runs
    };
    const tFirst firsts[] = {
        {eTickSlot::kCanPoll, 2},      {eTickSlot::kSerialPoll, 2},   {eTickSlot::kGpsTime, 1},
        {eTickSlot::kKernelTimers, 20}, {eTickSlot::kEventTimers, 1}, {eTickSlot::kSonarPing, 10},
        {eTickSlot::kMediaPoll, 200},  {eTickSlot::kTestsSample, 1},
    };
    std::array<int, kSlots> first{};
    for (int pass = 1; pass <= 200; ++pass) {
        runs.clear();
        timer.Step();
        EXPECT_EQ(timer.Deadline(), 1000 + 5 * pass);
        int previous = -1;
        for (const tRun& run : runs) {
            EXPECT_GT(run.slot, previous) << "handlers run in slot order";
            previous = run.slot;
            if (first[run.slot] == 0) first[run.slot] = pass;
            const int64_t period = TickSlotPeriod(static_cast<eTickSlot>(run.slot));
            EXPECT_EQ(run.elapsed, period == 0 ? 5 : period) << "slot " << run.slot;
            // Every handler of a pass, before and after the sonar's own,
            // is told whether the sonar slot runs in it.
            EXPECT_EQ(run.sonarPass, pass % 10 == 0) << "slot " << run.slot << " pass " << pass;
        }
    }
    for (const tFirst& f : firsts) EXPECT_EQ(first[static_cast<int>(f.slot)], f.pass) << static_cast<int>(f.slot);
}

TEST_F(TickTest, AStallOfHalfASecondIsCaughtUpBackToBack)
{
    tManualClock clock(0);
    tTickTimer timer(clock);
    for (int i = 0; i < 40; ++i) timer.Step();
    runs.clear();
    clock.Advance(500);
    EXPECT_EQ(RunBackToBack(clock, timer), 100);
    const auto counts = Counts();
    EXPECT_EQ(counts[static_cast<int>(eTickSlot::kKernelTimers)], 5);
    EXPECT_EQ(counts[static_cast<int>(eTickSlot::kCanPoll)], 50);
    EXPECT_EQ(counts[static_cast<int>(eTickSlot::kGpsTime)], 101);  // the one after the stall slept
}

TEST_F(TickTest, AStallOfTwoSecondsDropsTheMissedPasses)
{
    tManualClock clock(0);
    tTickTimer timer(clock);
    for (int i = 0; i < 40; ++i) timer.Step();
    runs.clear();
    clock.Advance(2000);
    const int64_t now = clock.NowMs();
    timer.Step();
    EXPECT_EQ(timer.Deadline(), now) << "the deadline moves to the clock";
    const auto counts = Counts();
    for (int slot = 0; slot < kSlots; ++slot) EXPECT_EQ(counts[slot], 1) << "slot " << slot;
    EXPECT_EQ(RunBackToBack(clock, timer), 0);
}

// The tick thread on a blocking virtual clock runs exactly the passes the
// clock allows.
TEST_F(TickTest, TheTickThreadFollowsItsClock)
{
    // The thread runs for the rest of the process; so must its clock.
    static auto* clock = new tManualClock(0, /*blocking=*/true);
    ASSERT_TRUE(TickThreadStart(clock));
    ASSERT_TRUE(clock->WaitForSleeper());
    clock->Advance(100);
    ASSERT_TRUE(clock->WaitForSleeper());
    const auto counts = Counts();
    EXPECT_EQ(counts[static_cast<int>(eTickSlot::kGpsTime)], 20);
    EXPECT_EQ(counts[static_cast<int>(eTickSlot::kKernelTimers)], 1);
}

}  // namespace
