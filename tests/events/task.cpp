// The EventGenerator task end to end: the 5 ms tick in virtual time posts
// the periodic steps, the client's requests start and stop timers and post
// events, late steps are skipped, and mails without a handler are released.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_generator_client.h"
#include "faces/event_generator_messages.h"
#include "events/event_generator_task.h"
#include "position/navigation/navigation_follower.h"
#include "kernel/kernel_lock.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "position/gps/gps_mails.h"
#include "position/navigation/navigation_server.h"
#include "position/serial/serial_server.h"
#include "support/event_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// One EventGenerator task serves all tests of the suite and is not ended between them. Timers,
// windows and modes that a test sets up therefore have to be undone by that test.
tTestTask* gEventGeneratorTask = nullptr;

// State and reason are read under one kernel lock so that they belong together. A task that is not
// waiting gives kNone, whatever reason is still stored in it.
eWaitReason WaitReasonOf(const tTask* task)
{
    tKernelLockGuard lock;
    return task->state == eTaskState::kWaiting ? task->waitReason : eWaitReason::kNone;
}

class EventGeneratorTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Keeps a second suite set-up, as with repeated runs, from starting another EventGenerator
        // task.
        if (gEventGeneratorTask != nullptr) return;
        gEventGeneratorTask = SpawnTask("EventGenerator", 140, [] { EventGeneratorTask(0); });
        // The task registers its service itself, so its mailbox can be used only once the handle
        // has a valid slot.
        ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceEventGenerator).slot >= 0; }));
    }

    // True once the EventGenerator waits on an empty mailbox: everything
    // posted to it so far has been handled.
    static bool Idle()
    {
        // Waiting alone is not enough, since the task may be waiting for a mutex with mails still
        // queued, so the mailbox must be empty as well.
        return StateOf(gEventGeneratorTask) == eTaskState::kWaiting &&
               MailboxPendingCount(tEventGenerator::The().OwnMailbox()) == 0;
    }

    // One 5 ms pass of the tick in virtual time, then waits for the
    // EventGenerator to handle what it posted.
    void Pass(int passes = 1)
    {
        // The passes go one at a time, each handled before the next, so that steps do not pile up
        // in the mailbox and get skipped.
        for (int i = 0; i < passes; ++i) {
            tick.Step();
            ASSERT_TRUE(WaitUntil(Idle));
        }
    }

    // Runs body in a task, then waits until the EventGenerator has handled
    // what the body posted.
    static void Request(const std::function<void()>& body)
    {
        ASSERT_TRUE(InTask(body));
        ASSERT_TRUE(WaitUntil(Idle));
    }

    static uint32_t Steps()
    {
        uint32_t steps = 0;
        EXPECT_TRUE(InTask([&] { steps = tEventGenerator::The().StepCount(); }));
        return steps;
    }

    // The tick timer keeps using the clock, so the clock is declared first and destroyed last.
    // Both are new for each test while the task and its counters live on, which is why tests
    // compare differences and not absolute counts.
    tManualClock clock{0};
    tTickTimer tick{clock};
};

TEST_F(EventGeneratorTaskTest, OneShotTimerFiresAtItsStepAndAStoppedOneNever)
{
    tMailbox box;
    Request([&] {
        tEventGeneratorClient client;
        client.EventGeneratorStartTimer(20, 7, box.Handle());
        client.EventGeneratorStartTimer(20, 8, box.Handle());
        client.EventGeneratorStopTimer(8, box.Handle());
    });
    // 20 ms is four passes of 5 ms: after three (15 ms) nothing may have come, and the fourth
    // brings the mail. Timer 8 has the same time and mailbox, but it was stopped before the first
    // pass, so only timer 7 arrives.
    Pass(3);
    EXPECT_EQ(box.Count(), 0);
    Pass();
    std::vector<tSharedRef<tMail>> mails = Drain(box);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]->service, kServiceEventGenerator);
    ASSERT_EQ(mails[0]->id, kEgTimerExpired);
    // The cast relies on the id checked just before, which is why that check is an ASSERT.
    EXPECT_EQ(static_cast<tEgTimerExpiredMail*>(mails[0].Get())->timerId, 7);
    // Another 100 ms shows that the timer does not start again by itself.
    Pass(20);
    EXPECT_EQ(box.Count(), 0);
}

TEST_F(EventGeneratorTaskTest, PeriodicTimerRepeatsUntilStoppedWithItsRequestedPeriod)
{
    tMailbox box;
    Request([&] { tEventGeneratorClient().EventGeneratorStartPeriodicTimer(10, box.Handle()); });
    // Ten passes are 50 ms, so a 10 ms timer gives five mails.
    Pass(10);
    std::vector<tSharedRef<tMail>> mails = Drain(box);
    ASSERT_EQ(mails.size(), 5u);
    for (const tSharedRef<tMail>& mail : mails) {
        ASSERT_EQ(mail->id, kEgPeriodicTick);
        EXPECT_EQ(static_cast<tEgPeriodicTickMail*>(mail.Get())->periodMs, 10);
    }
    // The timer is named by its period and its mailbox. It has to be stopped before the test ends,
    // since the task lives on and the mailbox does not.
    Request([&] { tEventGeneratorClient().EventGeneratorStopPeriodicTimer(10, box.Handle()); });
    Pass(10);
    EXPECT_EQ(box.Count(), 0);
}

TEST_F(EventGeneratorTaskTest, ClockAndStepsFollowTheTick)
{
    const uint32_t clockBefore = tEventGenerator::The().MillisecondClock();
    const uint32_t stepsBefore = Steps();
    // 40 passes of 5 ms advance the clock by 200 ms and the step count by 40.
    Pass(40);
    EXPECT_EQ(tEventGenerator::The().MillisecondClock() - clockBefore, 200u);
    EXPECT_EQ(Steps() - stepsBefore, 40u);
}

TEST_F(EventGeneratorTaskTest, StepsAreSkippedNotQueuedWhileTheTaskIsHeldUp)
{
    // A 5 ms timer gives every step work for the task. A task holds the
    // core mutex until it is told to let go, so the EventGenerator stops at
    // its first step while the tick goes on.
    tMailbox ticks;
    Request([&] { tEventGeneratorClient().EventGeneratorStartPeriodicTimer(5, ticks.Handle()); });
    const uint32_t stepsBefore = Steps();
    // Serves two purposes: a valid slot tells the test that the holder now has the mutex, since it
    // is stored after the guard, and the handle is where the mail that ends the hold is sent.
    std::atomic<tMailboxHandle> release{kMailboxNone};
    tTestTask* holder = SpawnTask("Holder", 50, [&] {
        tMailbox box;
        tMutexGuard guard(tEventGenerator::The().Mutex());
        release.store(box.Handle());
        // The task waits with the mutex still held, and any result other than a received mail
        // sends it back to waiting.
        while (MailboxWait(box, -1) != eMailStatus::kOk) {
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return release.load().slot >= 0; }));
    // This single step is taken from the mailbox and leaves the task stuck on the mutex. The wait
    // below makes sure of that, so the steps that follow can only queue.
    tick.Step();
    ASSERT_TRUE(WaitUntil([] { return WaitReasonOf(gEventGeneratorTask) == eWaitReason::kMutex; }));
    // Far more steps than the backlog limit. The mailbox fills up to the limit, and the rest of
    // the 250 are dropped and not made up later.
    for (int i = 0; i < 250; ++i) tick.Step();
    EXPECT_EQ(MailboxPendingCount(tEventGenerator::The().OwnMailbox()), kStepBacklogLimit);
    RunInInterrupt([&] { (void)MailboxSend(release.load(), tSharedRef<tMail>::New(99, int16_t{0}), -1); });
    ASSERT_TRUE(WaitForExit({holder}));
    ASSERT_TRUE(WaitUntil(Idle));
    // The step it was held in, then the hundred that waited.
    EXPECT_EQ(Steps() - stepsBefore, 1u + kStepBacklogLimit);
    ASSERT_TRUE(WaitUntil(Idle));
    // The timer would go on posting to a mailbox that ends with this test.
    Request([&] { tEventGeneratorClient().EventGeneratorStopPeriodicTimer(5, ticks.Handle()); });
}

TEST_F(EventGeneratorTaskTest, PostedEventReachesTheWindowsOfTheCore)
{
    tMutex windowMutex;
    tMailbox owner;
    tSharedRef<tRecordingWindow> window;
    Request([&] {
        // The window asks for 37 and the redraw event but not for 38, so the second post below
        // must leave no trace.
        window = tRecordingWindow::Make(tEventGenerator::The(), windowMutex, owner.Handle(), {37, kEventRedrawTimer});
        window->Open();
        tEventGeneratorClient().EventGeneratorPostEvent(37);
        tEventGeneratorClient().EventGeneratorPostEvent(38);
    });
    EXPECT_EQ(window->Received(), (std::vector<int32_t>{37}));

    // The redraw timer runs through the EventGenerator's own mailbox.
    window->ClearReceived();
    Request([&] { tEventGenerator::The().ArmRedrawTimer(40); });
    // 40 ms is eight passes: seven reach only 35 ms, and the eighth fires the redraw event.
    Pass(7);
    EXPECT_TRUE(window->Received().empty());
    Pass();
    EXPECT_EQ(window->Received(), (std::vector<int32_t>{kEventRedrawTimer}));
    // Dropping the reference destroys the window, and its destructor takes it off the core's list
    // while the mutex and the mailbox still exist.
    Request([&] { window = nullptr; });
}

TEST_F(EventGeneratorTaskTest, MailsWithoutAHandlerAreReleasedAndTheLoopGoesOn)
{
    struct tCase {
        int32_t service;
        int16_t id;
    };
    const std::vector<tCase> cases = {
        {kServiceEventGenerator, 3},                // an id without a handler
        {kServiceEventGenerator, kEgPeriodicTick},  // the EventGenerator runs no periodic timer
        {kServiceEventGenerator, kEgStartNavigation},
        {kServiceEventGenerator, 57},
        {kServiceEventGenerator, 200},              // past the table
        {kServiceEventGenerator, kEgStartTimer},    // right id, wrong mail class
        {kServiceSonar, 0},
        {kServiceDataSearch, 2},
        {kServiceComponentServer, kServiceAvailableId},
    };
    std::vector<tSharedRef<tMail>> mails;
    // These are plain mails with only a service and an id. The test keeps a reference to each, so
    // that it can read the count after the task has dealt with them.
    for (const tCase& c : cases) mails.push_back(tSharedRef<tMail>::New(c.service, c.id));
    RunInInterrupt([&] {
        for (const tSharedRef<tMail>& mail : mails) {
            EXPECT_EQ(MailboxSend(tEventGenerator::The().OwnMailbox(), mail, -1), eMailStatus::kOk);
        }
    });
    ASSERT_TRUE(WaitUntil(Idle));
    // A count word of -2 stands for a single remaining reference, so the task has given up its
    // own.
    for (const tSharedRef<tMail>& mail : mails) EXPECT_EQ(RefCountWord(mail.Get()), -2);  // only ours left

    tMailbox box;
    // A timer of 0 ms that fires on the next pass shows that the task still takes requests after
    // all those mails.
    Request([&] { tEventGeneratorClient().EventGeneratorStartTimer(0, 1, box.Handle()); });
    Pass();
    EXPECT_EQ(box.Count(), 1);
}

TEST_F(EventGeneratorTaskTest, DemoModeAndAudioSettingsReachTheCore)
{
    Request([] {
        tEventGeneratorClient client;
        client.NoteAudioSettings({{257, 0, 1024}});
        (void)MailboxSend(client.GetServerHandle(), tSharedRef<tMail>(tSharedRef<tEgDemoModeMail>::New(uint8_t{1})),
                          kMailCallTimeoutMs);
    });
    EXPECT_TRUE(tEventGenerator::The().DemoMode());
    Request([] {
        const tAudioSettingsCopy copy = tEventGenerator::The().AudioSettings();
        EXPECT_EQ(copy.words[0], 257);
        EXPECT_EQ(copy.words[2], 1024);
        // Demo mode is switched off again because the core is shared with the tests that follow.
        tEventGenerator::The().ApplyDemoMode(false);
    });
    EXPECT_FALSE(tEventGenerator::The().DemoMode());
}

TEST_F(EventGeneratorTaskTest, TheStoreComingUpAppliesTheSerialRecordsAndStoresThem)
{
    Request([] {
        // Both groups are removed first, so the beacon record found at the end must have been
        // written by the task, and the port settings must come from the record with baud index 5
        // written here.
        tDataStorageClient store;
        (void)store.DeleteRecordGroup(kBeaconSettingsGroup);
        (void)store.DeleteRecordGroup(kSerialPortSettingsGroup);
        tMemoryStream record;
        tSerialPortSettings settings;
        settings.port1BaudIndex = 5;
        WritePortSettings(record, settings);
        EXPECT_EQ(store.WriteRecord(kSerialPortSettingsGroup, 0, record), kStoreOk);
    });
    tMailbox store;
    // Tells the task that the data storage service has come up, which is what makes it read the
    // records. They therefore have to be in the store before this mail is sent.
    RunInInterrupt([&] {
        (void)MailboxSend(tEventGenerator::The().OwnMailbox(),
                          tSharedRef<tMail>(tSharedRef<tServiceNoticeMail>::New(
                              kServiceAvailableId, kServiceDataStorage, store.Handle(), tServiceData{})),
                          -1);
    });
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(tSerialServer::The().portSettings.port1BaudIndex, 5);
    Request([] {
        tDataStorageClient client;
        tMemoryStream beacon;
        EXPECT_EQ(client.ReadRecord(kBeaconSettingsGroup, 0, beacon), kStoreOk);
        // The beacon group was deleted above, so a readable record of 11 bytes shows that the task
        // stored one itself.
        EXPECT_EQ(beacon.Capacity(), 11);
    });
}

}  // namespace

// Message 20 starts a route; GPS time and Navigation mails reach the
// navigation follower through the task's dispatch.
TEST_F(EventGeneratorTaskTest, StartNavigationAndReceiverMailsReachTheFollower)
{
    const std::string path = std::string(::testing::TempDir()) + "task_navigation.dat";
    // Removes a file left by an earlier run, so the store starts without old routes and waypoints.
    std::remove(path.c_str());
    tDataStore store;
    store.StartStore(path.c_str());
    // The test works on its own store file. The previous store is kept and put back at the end,
    // before this local one is destroyed.
    tDataStore* previous = DataStoreInstall(&store);
    int16_t route = -1;
    Request([&] {
        tDataStorageClient data;
        ASSERT_EQ(data.NewRoute(route), kStoreOk);
        // Three waypoints, 0.001 apart in the second coordinate, give the route enough points to
        // be started at 2, the leg expected below.
        for (int16_t k = 0; k < 3; ++k) {
            tWaypointRecord w;
            w.position = LatLonToMercator(tLatLon{0.0, 0.001 * k});
            int16_t slot = -1;
            ASSERT_EQ(data.AddWaypoint(w, slot), kStoreOk);
            ASSERT_EQ(data.InsertRoutePoint(route, k, slot), kStoreOk);
        }
        // Clears what earlier tests left in the follower, so the leg read afterwards comes from
        // this request.
        tNavigationFollower::The().ResetForTest();
        tEventGeneratorClient().EventGeneratorStartNavigation(static_cast<uint16_t>(route), 2, 0, 0, 0);
    });
    EXPECT_EQ(tNavigationFollower::The().sequencer.GetLeg(), 2);

    tDateTime utc;
    // 9000 whole days plus 3661 seconds, which is 01:01:01 on the last day.
    utc.FromSeconds(86400 * 9000 + 3661);
    tNavigationRecord record;
    record.fresh = 1;
    record.valid = 1;
    record.position = tLatLon{0.0001, 0.0005};
    // Both mails go straight into the task's own mailbox, so it is the task's dispatch that has to
    // carry them to the follower.
    RunInInterrupt([&] {
        const tMailboxHandle own = tEventGenerator::The().OwnMailbox();
        (void)MailboxSend(own, tSharedRef<tMail>(tSharedRef<tGpsTimeMail>::New(int16_t{0}, utc, utc)), -1);
        (void)MailboxSend(own, tSharedRef<tMail>(tSharedRef<tNavigationMail>::New(int16_t{0}, record)), -1);
    });
    ASSERT_TRUE(WaitUntil(Idle));
    Request([&] {
        tNavigationFollower& follower = tNavigationFollower::The();
        // The follower's time and position are read under the core's mutex, as the task may change
        // them.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        EXPECT_EQ(follower.utc.ToSeconds(), utc.ToSeconds());
        EXPECT_TRUE(follower.current.position.Equals(record.position));
        // The follower is reset and its stored state deleted while the test's store is still
        // installed, so the cleanup works on this file and not on the previous store.
        follower.ResetForTest();
        (void)tDataStorageClient().DeleteRecordGroup(kNavigationStateGroup);
    });
    (void)DataStoreInstall(previous);
    std::remove(path.c_str());
}
