// The window list and event broadcasts: who gets which event, the refresh
// requests to the GroupManager, the blink phase, the redraw timer, windows
// that go away or call the core during a broadcast, and broadcasts while
// other tasks open and close windows.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "events/event_generator.h"
#include "events/event_startup.h"
#include "faces/event_generator_messages.h"
#include "events/refresh_request.h"
#include "kernel/service_registry.h"
#include "platform/host_thread.h"
#include "support/event_harness.h"

namespace {

// Stands in for the GroupManager: collects the refresh requests.
tMailbox* gGroupManager = nullptr;

class Broadcast : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (gGroupManager != nullptr) return;
        gGroupManager = new tMailbox;  // kept for the whole run, as the registry keeps it
        ASSERT_TRUE(InTask([] {
            (void)RegisterService(kServiceGroupManager, kServicePriority, gGroupManager->Handle());
        }));
    }

    void SetUp() override { (void)Drain(*gGroupManager); }

    // The levels of the refresh requests posted since the last call.
    static std::vector<int32_t> Refreshes()
    {
        std::vector<int32_t> levels;
        for (const tSharedRef<tMail>& mail : Drain(*gGroupManager)) {
            EXPECT_EQ(mail->id, kGroupManagerRefreshId);
            levels.push_back(static_cast<tRefreshRequestMail*>(mail.Get())->value);
        }
        return levels;
    }

    tMutex windowMutex;  // shared by the windows, as the page factory shares one
};

TEST_F(Broadcast, EachWindowGetsExactlyTheEventsItListsInBroadcastOrder)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        tMailbox owner;
        const std::map<const char*, std::vector<int32_t>> lists = {
            {"a", {2, 10}}, {"b", {10, 37, 44}}, {"c", {}}, {"d", {15, 15}}, {"e", {0, 1, 12}},
        };
        std::map<const char*, tSharedRef<tRecordingWindow>> windows;
        for (const auto& [name, events] : lists) {
            windows[name] = tRecordingWindow::Make(core, windowMutex, owner.Handle(), events);
            windows[name]->Open();
        }
        for (int32_t event = 0; event < kUiEventCount; ++event) core.BroadcastEvent(event);

        EXPECT_EQ(windows["a"]->Received(), (std::vector<int32_t>{2, 10}));
        EXPECT_EQ(windows["b"]->Received(), (std::vector<int32_t>{10, 37, 44}));
        EXPECT_TRUE(windows["c"]->Received().empty());
        // A window that lists an event twice has its hook called twice.
        EXPECT_EQ(windows["d"]->Received(), (std::vector<int32_t>{15, 15}));
        // Event 12 brings event 1 first (and the broadcast of 1 itself too).
        EXPECT_EQ(windows["e"]->Received(), (std::vector<int32_t>{0, 1, 1, 12}));
    }));
}

TEST_F(Broadcast, OneRefreshRequestPerOwnerMailboxWithTheEventsLevel)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        tMailbox first;
        tMailbox second;
        auto w1 = tRecordingWindow::Make(core, windowMutex, first.Handle(), {3, 15, 2});
        auto w2 = tRecordingWindow::Make(core, windowMutex, first.Handle(), {15, 3, 2});
        auto w3 = tRecordingWindow::Make(core, windowMutex, second.Handle(), {15, 2});
        w1->Open();
        w2->Open();
        w3->Open();

        struct tCase {
            int32_t event;
            std::vector<int32_t> levels;
        };
        const std::vector<tCase> cases = {
            {15, {kRefreshFull, kRefreshFull}},  // two windows of one task: two hooks, one request
            {3, {kRefreshPartial}},
            {2, {kRefreshDelayed, kRefreshDelayed}},
            {7, {}},  // nobody wants it
        };
        for (const tCase& c : cases) {
            SCOPED_TRACE(c.event);
            core.BroadcastEvent(c.event);
            EXPECT_EQ(Refreshes(), c.levels);
        }
        EXPECT_EQ(w1->Received(), (std::vector<int32_t>{15, 3, 2}));
        EXPECT_EQ(w2->Received(), (std::vector<int32_t>{15, 3, 2}));
        EXPECT_EQ(w3->Received(), (std::vector<int32_t>{15, 2}));
    }));
}

// The idle event comes only while the unit is not busy: a window listed
// for it owes its first one until an idle event has been handed out after
// the window was listed; windows listed for other events owe nothing.
TEST_F(Broadcast, AWindowListedForTheIdleEventOwesItUntilOneIsHandedOut)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        tMailbox owner;
        auto other = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {2, 10});
        other->Open();
        EXPECT_EQ(core.IdleEventListings(), 0u);

        auto first = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {kEventIdle});
        first->Open();
        EXPECT_EQ(core.IdleEventListings(), 1u);
        EXPECT_LT(core.IdleEventReached(), core.IdleEventListings());
        core.BroadcastEvent(10);  // another event reaches nobody owed
        EXPECT_LT(core.IdleEventReached(), core.IdleEventListings());
        core.BroadcastEvent(kEventIdle);
        EXPECT_EQ(first->Received(), (std::vector<int32_t>{kEventIdle}));
        EXPECT_EQ(core.IdleEventReached(), core.IdleEventListings());

        // Listed again after closing: owed again; a window that closed
        // before its event came is settled by the next one.
        first->Deactivate();
        first->Open();
        auto second = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {2, kEventIdle});
        second->Open();
        second->Deactivate();
        EXPECT_EQ(core.IdleEventListings(), 3u);
        EXPECT_LT(core.IdleEventReached(), core.IdleEventListings());
        core.BroadcastEvent(kEventIdle);
        EXPECT_EQ(core.IdleEventReached(), 3u);
        (void)Refreshes();
    }));
}

TEST_F(Broadcast, BlinkPhaseFlipsOncePerEvent12)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        EXPECT_EQ(core.BlinkPhase(), 1);
        core.BroadcastEvent(kEventGpsSecond);
        EXPECT_EQ(core.BlinkPhase(), 0);
        core.BroadcastEvent(kEventBlink);
        EXPECT_EQ(core.BlinkPhase(), 0);
        core.BroadcastEvent(kEventGpsSecond);
        EXPECT_EQ(core.BlinkPhase(), 1);
    }));
}

TEST_F(Broadcast, WindowListHoldsFortyFiveWindowsOnceEach)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        tMailbox owner;
        std::vector<tSharedRef<tRecordingWindow>> windows;
        for (int i = 0; i <= kWindowListSize; ++i) {
            windows.push_back(tRecordingWindow::Make(core, windowMutex, owner.Handle(), {5}));
            windows.back()->Open();
        }
        windows[0]->Open();  // already listed
        EXPECT_EQ(core.WindowCount(), kWindowListSize);
        core.BroadcastEvent(5);
        for (int i = 0; i < kWindowListSize; ++i) EXPECT_EQ(windows[static_cast<size_t>(i)]->Received().size(), 1u);
        EXPECT_TRUE(windows.back()->Received().empty());  // the 46th

        windows[3]->Deactivate();
        EXPECT_EQ(core.WindowCount(), kWindowListSize - 1);
        windows[3]->ClearReceived();
        core.BroadcastEvent(5);
        EXPECT_TRUE(windows[3]->Received().empty());
        windows.clear();  // each leaves the list as it is destroyed
        EXPECT_EQ(core.WindowCount(), 0);
    }));
}

TEST_F(Broadcast, AWindowDroppedDuringTheBroadcastIsServedThenDestroyed)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        tMailbox owner;
        auto first = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {8});
        auto second = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {8});
        first->Open();
        second->Open();
        tRecordingWindow* secondWindow = second.Get();
        std::vector<int32_t> secondGot;
        bool destroyed = false;
        // The first window's hook drops the last outside reference to the
        // second one; the broadcast's own reference keeps it alive.
        first->onEvent = [&](int32_t) { second = nullptr; };
        secondWindow->onEvent = [&](int32_t event) { secondGot.push_back(event); };
        core.BroadcastEvent(8);
        destroyed = core.WindowCount() == 1;
        EXPECT_EQ(secondGot, (std::vector<int32_t>{8}));
        EXPECT_TRUE(destroyed);
    }));
}

TEST_F(Broadcast, HooksMayCallTheCoreAndBroadcastInTurn)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        tMailbox owner;
        auto relay = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {20});
        auto listener = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {21});
        auto late = tRecordingWindow::Make(core, windowMutex, owner.Handle(), {20, 21});
        relay->Open();
        listener->Open();
        relay->onEvent = [&](int32_t) {
            core.BroadcastEvent(21);
            late->Open();          // opens during the broadcast: not in its copy
            relay->Deactivate();   // leaves the list from its own hook
        };
        core.BroadcastEvent(20);
        EXPECT_EQ(listener->Received(), (std::vector<int32_t>{21}));
        EXPECT_TRUE(late->Received().empty());
        EXPECT_EQ(core.WindowCount(), 2);
    }));
}

TEST_F(Broadcast, RedrawTimerBroadcastsEvent0OnlyForTheLatestArmedTimer)
{
    ASSERT_TRUE(InTask([&] {
        tEventGenerator core;
        tMailbox own;
        core.SetOwnMailbox(own.Handle());
        auto window = tRecordingWindow::Make(core, windowMutex, own.Handle(), {kEventRedrawTimer});
        window->Open();

        // Runs steps until the timer expiries reach the own mailbox and hands
        // them to the core, as the EventGenerator task does.
        auto run = [&](int steps) {
            for (int i = 0; i < steps; ++i) {
                core.PeriodicStep();
                for (const tSharedRef<tMail>& mail : Drain(own)) {
                    ASSERT_EQ(mail->id, kEgTimerExpired);
                    core.OnTimerExpired(static_cast<uint16_t>(static_cast<tEgTimerExpiredMail*>(mail.Get())->timerId));
                }
            }
        };

        core.ArmRedrawTimer(20);
        run(3);
        EXPECT_TRUE(window->Received().empty());
        run(1);
        EXPECT_EQ(window->Received(), (std::vector<int32_t>{0}));

        window->ClearReceived();
        core.DisarmRedrawTimer(core.ArmRedrawTimer(20));
        run(10);
        EXPECT_TRUE(window->Received().empty());

        core.ArmRedrawTimer(10);
        core.ArmRedrawTimer(30);
        run(10);
        EXPECT_EQ(window->Received(), (std::vector<int32_t>{0}));

        // An arming let go of after the timer was armed again (a timed
        // notice's last holder dropped after the next notice opened) leaves
        // the new arming alone.
        window->ClearReceived();
        const uint16_t first = core.ArmRedrawTimer(20);
        core.ArmRedrawTimer(20);
        core.DisarmRedrawTimer(first);
        run(10);
        EXPECT_EQ(window->Received(), (std::vector<int32_t>{0}));
    }));
}

// Two tasks open and close windows (window mutex, then the core's) while a
// third broadcasts; the window hooks call the core under their window mutex.
// The opening tasks outrank the broadcaster and are woken from interrupts at
// arbitrary moments, so they cut into the broadcasts at every switch point.
TEST_F(Broadcast, BroadcastsWhileTwoTasksOpenAndCloseWindowsFinish)
{
    tEventGenerator* core = nullptr;
    ASSERT_TRUE(InTask([&] { core = new tEventGenerator; }));
    tMutex sharedMutex;
    tMutex ownMutexes[4];
    tMailbox owner;
    std::vector<tSharedRef<tRecordingWindow>> windows;
    ASSERT_TRUE(InTask([&] {
        for (int i = 0; i < 8; ++i) {
            tMutex& mutex = i < 4 ? ownMutexes[i] : sharedMutex;
            windows.push_back(tRecordingWindow::Make(*core, mutex, owner.Handle(), {30, 31}));
            windows.back()->onEvent = [core](int32_t) { (void)core->WindowCount(); };
        }
    }));

    std::atomic<tMailboxHandle> wakeA{kMailboxNone};
    std::atomic<tMailboxHandle> wakeB{kMailboxNone};
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    // An opener serves windows [first, first + 4): each wake-up opens the
    // next closed one or closes the next open one.
    auto opener = [&](std::atomic<tMailboxHandle>& wake, int first) {
        return [&, first] {
            tMailbox box;
            wake.store(box.Handle());
            int round = 0;
            for (;;) {
                if (MailboxWait(box, -1) != eMailStatus::kOk) continue;
                tSharedRef<tMail> mail;
                if (MailboxGet(box, mail) != eMailStatus::kOk) continue;
                if (stop.load()) break;
                tRecordingWindow& window = *windows[static_cast<size_t>(first + round % 4)];
                if ((round / 4) % 2 == 0) {
                    window.Open();
                } else {
                    window.Deactivate();
                }
                ++round;
            }
            wake.store(kMailboxNone);
        };
    };
    tTestTask* a = SpawnTask("OpenerA", 60, opener(wakeA, 0));
    tTestTask* b = SpawnTask("OpenerB", 60, opener(wakeB, 4));
    ASSERT_TRUE(WaitUntil([&] { return wakeA.load().slot >= 0 && wakeB.load().slot >= 0; }));
    tTestTask* broadcaster = SpawnTask("Broadcaster", 40, [&] {
        while (!stop.load()) {
            core->BroadcastEvent(30);
            core->BroadcastEvent(31);
            delivered.store(delivered.load() + 1);
            (void)Drain(*gGroupManager);  // the refresh requests
        }
    });

    // Service 0 is the kernel's time-out mail; the wake-ups use another.
    auto wake = [](tMailboxHandle to) {
        RunInInterrupt([&] { (void)MailboxSend(to, tSharedRef<tMail>(tSharedRef<tMail>::New(99, int16_t{0})), -1); });
    };
    for (int i = 0; i < 10000; ++i) {
        const tMailboxHandle to = i % 2 == 0 ? wakeA.load() : wakeB.load();
        // Keep the openers' queues short, so no wake-up is dropped.
        if (!WaitUntil([&] { return MailboxPendingCount(to) < 8; }, 10000)) break;
        wake(to);
        if (i % 7 == 0) HostSleepMs(0);
    }
    stop.store(true);
    wake(wakeA.load());
    wake(wakeB.load());
    EXPECT_TRUE(WaitForExit({a, b, broadcaster}, 10000));
    EXPECT_GT(delivered.load(), 0);

    ASSERT_TRUE(InTask([&] {
        windows.clear();
        EXPECT_EQ(core->WindowCount(), 0);
        delete core;
    }));
    (void)Drain(*gGroupManager);
}

}  // namespace
