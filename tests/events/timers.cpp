// The timer table: when one-shot and periodic timers fire in periodic steps,
// how stops find their timer, the table's limit, and the tick's step posts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_generator_messages.h"
#include "kernel/mail.h"
#include "kernel/task.h"
#include "support/event_harness.h"

namespace {

// The steps (1-based) at which box received a mail while the core ran
// `steps` periodic steps, with the mails themselves.
struct tFiring {
    std::vector<uint32_t> steps;
    std::vector<tSharedRef<tMail>> mails;
};

tFiring RunSteps(tEventGenerator& core, tMailbox& box, uint32_t steps)
{
    tFiring firing;
    for (uint32_t s = 1; s <= steps; ++s) {
        core.PeriodicStep();
        for (tSharedRef<tMail>& mail : Drain(box)) {
            firing.steps.push_back(s);
            firing.mails.push_back(std::move(mail));
        }
    }
    return firing;
}

std::vector<uint32_t> Every(uint32_t first, uint32_t interval, uint32_t last)
{
    std::vector<uint32_t> steps;
    for (uint32_t s = first; s <= last; s += interval) steps.push_back(s);
    return steps;
}

struct tTimerCase {
    const char* name;
    bool periodic;
    int32_t ms;
    std::vector<uint32_t> fireSteps;  // over 40 steps
    int32_t payload;                  // timer id or period carried by each mail
};

TEST(Timers, FireAtTheirStepsInFiveMillisecondUnits)
{
    const std::vector<tTimerCase> cases = {
        {"one-shot 0 ms fires at the next step", false, 0, {1}, 9},
        {"one-shot 4 ms fires at the next step", false, 4, {1}, 9},
        {"one-shot 5 ms", false, 5, {1}, 9},
        {"one-shot 9 ms rounds down", false, 9, {1}, 9},
        {"one-shot 10 ms", false, 10, {2}, 9},
        {"one-shot 100 ms", false, 100, {20}, 9},
        {"one-shot 500 ms is past the run", false, 500, {}, 9},
        {"periodic 3 ms runs every step as 5 ms", true, 3, Every(1, 1, 40), 5},
        {"periodic -7 ms runs every step as 5 ms", true, -7, Every(1, 1, 40), 5},
        {"periodic 5 ms", true, 5, Every(1, 1, 40), 5},
        {"periodic 12 ms every second step", true, 12, Every(2, 2, 40), 12},
        {"periodic 50 ms", true, 50, Every(10, 10, 40), 50},
    };
    for (const tTimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            tEventGenerator core;
            tMailbox box;
            if (c.periodic) {
                core.StartPeriodicTimer(c.ms, box.Handle());
            } else {
                core.StartTimer(static_cast<uint32_t>(c.ms), 9, box.Handle());
            }
            const tFiring firing = RunSteps(core, box, 40);
            EXPECT_EQ(firing.steps, c.fireSteps);
            for (const tSharedRef<tMail>& mail : firing.mails) {
                EXPECT_EQ(mail->service, kServiceEventGenerator);
                if (c.periodic) {
                    ASSERT_EQ(mail->id, kEgPeriodicTick);
                    EXPECT_EQ(static_cast<tEgPeriodicTickMail*>(mail.Get())->periodMs, c.payload);
                } else {
                    ASSERT_EQ(mail->id, kEgTimerExpired);
                    EXPECT_EQ(static_cast<tEgTimerExpiredMail*>(mail.Get())->timerId, c.payload);
                }
            }
            // A one-shot timer leaves the table when it fires; a periodic one stays.
            EXPECT_EQ(core.TimerCount(), c.periodic || c.fireSteps.empty() ? 1 : 0);
        }));
    }
}

TEST(Timers, StartsCountFromTheCurrentStep)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox box;
        for (int i = 0; i < 7; ++i) core.PeriodicStep();
        core.StartTimer(20, 1, box.Handle());
        core.StartPeriodicTimer(15, box.Handle());
        // Step 7 + 4 for the one-shot, 7 + 3k for the periodic timer.
        const tFiring firing = RunSteps(core, box, 9);
        EXPECT_EQ(firing.steps, (std::vector<uint32_t>{3, 4, 6, 9}));
    }));
}

TEST(Timers, StopsFindTheirTimerByKeyKindAndMailbox)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox box;
        tMailbox other;

        // A periodic timer of 3 ms runs as 5 ms but keeps the key 3.
        core.StartPeriodicTimer(3, box.Handle());
        core.StopPeriodicTimer(5, box.Handle());
        EXPECT_EQ(core.TimerCount(), 1);
        core.StopPeriodicTimer(3, other.Handle());
        EXPECT_EQ(core.TimerCount(), 1);
        core.StopPeriodicTimer(3, box.Handle());
        EXPECT_EQ(core.TimerCount(), 0);

        // A one-shot id and a periodic key of the same number are different
        // timers.
        core.StartTimer(1000, 1000, box.Handle());
        core.StartPeriodicTimer(1000, box.Handle());
        core.StopPeriodicTimer(1000, box.Handle());
        core.StopPeriodicTimer(1000, box.Handle());
        EXPECT_EQ(core.TimerCount(), 1);
        core.StopTimer(1000, other.Handle());
        EXPECT_EQ(core.TimerCount(), 1);
        core.StopTimer(1000, box.Handle());
        EXPECT_EQ(core.TimerCount(), 0);
    }));
}

TEST(Timers, AStoppedTimerNeverFires)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox box;
        core.StartTimer(30, 4, box.Handle());
        core.StartPeriodicTimer(10, box.Handle());
        tFiring firing = RunSteps(core, box, 4);
        EXPECT_EQ(firing.steps, (std::vector<uint32_t>{2, 4}));
        core.StopTimer(4, box.Handle());
        core.StopPeriodicTimer(10, box.Handle());
        firing = RunSteps(core, box, 40);
        EXPECT_TRUE(firing.steps.empty());
    }));
}

TEST(Timers, EqualStartsAreSeparateTimers)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox box;
        core.StartTimer(10, 3, box.Handle());
        core.StartTimer(10, 3, box.Handle());
        EXPECT_EQ(RunSteps(core, box, 3).steps, (std::vector<uint32_t>{2, 2}));

        core.StartTimer(10, 3, box.Handle());
        core.StartTimer(10, 3, box.Handle());
        core.StopTimer(3, box.Handle());
        EXPECT_EQ(RunSteps(core, box, 3).steps, (std::vector<uint32_t>{2}));
    }));
}

TEST(Timers, TimersDueTogetherAllFireAndFailedPostsStillEndOneShots)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox box;
        tMailboxHandle stale;
        {
            tMailbox gone;
            stale = gone.Handle();
        }
        // Removal moves the last entry into the freed place; the scan must
        // look at it before moving on.
        core.StartTimer(5, 1, stale);
        core.StartTimer(5, 2, box.Handle());
        core.StartTimer(5, 3, stale);
        core.StartTimer(5, 4, box.Handle());
        core.StartPeriodicTimer(5, stale);
        const tFiring firing = RunSteps(core, box, 1);
        ASSERT_EQ(firing.mails.size(), 2u);
        std::vector<int16_t> ids;
        for (const tSharedRef<tMail>& mail : firing.mails) {
            ids.push_back(static_cast<tEgTimerExpiredMail*>(mail.Get())->timerId);
        }
        EXPECT_EQ(ids, (std::vector<int16_t>{2, 4}));
        EXPECT_EQ(core.TimerCount(), 1);  // the periodic timer runs on
    }));
}

TEST(Timers, TableHoldsFiftyTimers)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox box;
        for (int i = 0; i < kTimerTableSize; ++i) core.StartTimer(1000, static_cast<uint16_t>(i), box.Handle());
        core.StartTimer(5, 999, box.Handle());
        core.StartPeriodicTimer(5, box.Handle());
        EXPECT_EQ(core.TimerCount(), kTimerTableSize);
        EXPECT_TRUE(RunSteps(core, box, 3).steps.empty());
        core.ClearTimers();
        EXPECT_EQ(core.TimerCount(), 0);
        core.StartTimer(5, 999, box.Handle());
        EXPECT_EQ(RunSteps(core, box, 1).steps.size(), 1u);
    }));
}

TEST(Timers, PeriodicTimerKeepsItsPeriodAcrossTheStepCountWrap)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox box;
        core.StartPeriodicTimer(20, box.Handle());  // due at step 4
        const std::vector<uint32_t> ticks = {0x80000003u, 0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu,
                                             0xFFFFFFFFu, 0x00000000u, 0x00000001u, 0x00000004u};
        std::string fired;
        for (uint32_t tick : ticks) {
            core.ScanTimers(tick);
            fired += Drain(box).empty() ? '.' : 'x';
        }
        // Fires at 0x80000003 (due 4 lies behind it) and at 0xFFFFFFFC, which
        // makes it due at 0 after the wrap: not at the steps in between,
        // then at 0 and again 4 steps later.
        EXPECT_EQ(fired, "xx...x.x");
    }));
}

TEST(Timers, TickPostsAStepOnlyWhileFewerThanAHundredMailsWait)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox own;
        tMailbox box;
        core.StartPeriodicTimer(5, box.Handle());  // every step has a timer due
        RunInInterrupt([&] { core.Tick(); });
        EXPECT_EQ(own.Count(), 0);  // no own mailbox yet
        EXPECT_EQ(core.MillisecondClock(), 5u);

        core.SetOwnMailbox(own.Handle());
        for (int i = 0; i < 150; ++i) RunInInterrupt([&] { core.Tick(); });
        EXPECT_EQ(own.Count(), kStepBacklogLimit);
        EXPECT_EQ(core.MillisecondClock(), 5u * 151u);
        std::vector<tSharedRef<tMail>> steps = Drain(own);
        for (const tSharedRef<tMail>& mail : steps) EXPECT_EQ(mail->id, kEgPeriodicStep);
        for (int i = 0; i < 99; ++i) (void)MailboxSend(own.Handle(), steps[static_cast<size_t>(i)], -1);
        RunInInterrupt([&] { core.Tick(); });
        RunInInterrupt([&] { core.Tick(); });
        EXPECT_EQ(own.Count(), kStepBacklogLimit);
        (void)Drain(own);
    }));
}

// The tick wakes the task only for a step in which a timer falls due; the
// steps between are counted by the tick alone, and a step posted earlier
// keeps the later ones behind it in order.
TEST(Timers, TickPostsOnlyTheStepsInWhichATimerFallsDue)
{
    ASSERT_TRUE(InTask([] {
        tEventGenerator core;
        tMailbox own;
        tMailbox box;
        core.SetOwnMailbox(own.Handle());
        const auto tick = [&](int times) {
            for (int i = 0; i < times; ++i) RunInInterrupt([&] { core.Tick(); });
        };
        // Run a posted step as the EventGenerator task does.
        const auto runSteps = [&] {
            int steps = 0;
            for (tSharedRef<tMail>& mail : Drain(own)) {
                EXPECT_EQ(mail->id, kEgPeriodicStep);
                core.PeriodicStep();
                ++steps;
            }
            return steps;
        };

        tick(20);  // no timer: nothing to post
        EXPECT_EQ(own.Count(), 0);
        EXPECT_EQ(core.StepCount(), 20u);

        core.StartTimer(50, 4, box.Handle());  // due at step 30
        core.StartPeriodicTimer(100, box.Handle());  // due at step 40, 60, ...
        tick(9);
        EXPECT_EQ(own.Count(), 0);
        EXPECT_EQ(core.StepCount(), 29u);
        tick(1);
        EXPECT_EQ(own.Count(), 1);
        EXPECT_EQ(core.StepCount(), 29u) << "the posted step is the task's to count";
        tick(2);  // behind the posted step
        EXPECT_EQ(runSteps(), 3);
        EXPECT_EQ(core.StepCount(), 32u);
        std::vector<tSharedRef<tMail>> fired = Drain(box);
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0]->id, kEgTimerExpired);

        tick(7);
        EXPECT_EQ(own.Count(), 0);
        tick(1);
        EXPECT_EQ(runSteps(), 1);
        EXPECT_EQ(core.StepCount(), 40u);
        fired = Drain(box);
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0]->id, kEgPeriodicTick);

        // Without timers the step still runs for the core's load check,
        // every 10 steps.
        core.StopPeriodicTimer(100, box.Handle());
        int32_t runs = 0;
        for (int i = 0; i < 60; ++i) {
            tick(1);
            runs += runSteps();
        }
        EXPECT_EQ(runs, 6);
        EXPECT_EQ(core.StepCount(), 100u);
        EXPECT_TRUE(Drain(box).empty());
    }));
}

// The network daemon's wake comes first in each periodic step, under the
// core's mutex, with the steps since the last one; the step after that runs
// when the wake asks for it (unless the core's own work is due sooner), and
// no step runs just to count the daemon down.
int32_t gWakes = 0;
uint32_t gElapsedSum = 0;
uint32_t gWakeAnswer = 1;
bool gWakeUnderMutex = true;
tEventGenerator* gWakeCore = nullptr;

uint32_t CountWake(uint32_t elapsed)
{
    ++gWakes;
    gElapsedSum += elapsed;
    gWakeUnderMutex = gWakeUnderMutex && gWakeCore->Mutex().Holder() == TaskSelf();
    return gWakeAnswer;
}

TEST(Timers, NetworkDaemonWakeRunsTheStepsItAsksFor)
{
    struct tCase {
        uint32_t answer;     // steps the wake asks for
        int32_t atMostRuns;  // runs in 60 ticks
        int32_t atLeastRuns;
    };
    // The core's own load check runs every 10 steps in any case.
    const tCase cases[] = {{1, 60, 60}, {3, 26, 20}, {10, 7, 6}, {40, 7, 6}};
    for (const tCase& k : cases) {
        ASSERT_TRUE(InTask([&] {
            tEventGenerator core;
            tMailbox own;
            core.SetOwnMailbox(own.Handle());
            gWakes = 0;
            gElapsedSum = 0;
            gWakeAnswer = k.answer;
            gWakeUnderMutex = true;
            gWakeCore = &core;
            core.SetNetDaemonWake(CountWake);
            int32_t runs = 0;
            for (int i = 0; i < 60; ++i) {
                RunInInterrupt([&] { core.Tick(); });
                for (tSharedRef<tMail>& mail : Drain(own)) {
                    EXPECT_EQ(mail->id, kEgPeriodicStep);
                    core.PeriodicStep();
                    ++runs;
                }
            }
            EXPECT_LE(runs, k.atMostRuns) << "answer " << k.answer;
            EXPECT_GE(runs, k.atLeastRuns) << "answer " << k.answer;
            EXPECT_EQ(gWakes, runs);
            EXPECT_TRUE(gWakeUnderMutex);
            EXPECT_EQ(core.StepCount(), 60u);
            // Every step is counted once: those the tick counted alone come
            // with the next run.
            EXPECT_LE(gElapsedSum, 60u);
            EXPECT_GE(gElapsedSum + k.answer, 60u);
            gWakeCore = nullptr;
        }));
    }
}

}  // namespace
