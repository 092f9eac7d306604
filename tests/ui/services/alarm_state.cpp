// The active alarm list and the alarm state's outputs: the tone as the audio
// player plays it, and the pop-up and duration timers as the mails the
// GroupManager and the event generator would receive.
#include "ui/services/alarm_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faces/event_generator_messages.h"
#include "foundation/group_manager_requests.h"
#include "kernel/service_registry.h"
#include "support/task_harness.h"
#include "ui/services/audio_task.h"
#include "ui/services/group_manager.h"

namespace {

// A tone long enough to play through any test.
tSharedRef<tSound> NewTone()
{
    tSharedRef<tSound> sound = tSharedRef<tSound>::New();
    EXPECT_TRUE(sound && sound->AppendTone(440, 60000));
    return sound;
}

// ---- the list alone -----------------------------------------------------------

std::string Ids(tActiveAlarmList& list, std::vector<tSharedRef<tActiveAlarm>>& taken)
{
    // Takes the list apart from the front; returns the ids in order.
    std::string ids;
    for (;;) {
        tSharedRef<tActiveAlarm> first;
        list.First(first);
        if (!first) break;
        if (!ids.empty()) ids += ' ';
        ids += std::to_string(first->alarmId);
        taken.push_back(first);
        (void)list.RemoveById(first->alarmId);
    }
    return ids;
}

TEST(ActiveAlarmList, KeepsDescendingPriorityEarlierRaiseFirst)
{
    struct tRaise {
        uint32_t id;
        int16_t priority;
        bool firstChanges;
    };
    const tRaise raises[] = {
        {1, 5, true},   // empty list
        {2, 5, false},  // equal priority goes behind
        {3, 9, true},   // higher goes in front
        {4, 1, false},  // lowest at the end
        {5, 9, false},  // behind the other 9
    };
    tActiveAlarmList list;
    int16_t sequence = 0;
    for (const tRaise& r : raises) {
        EXPECT_EQ(list.Add(r.id, r.priority, {}, 0, tString("a"), sequence++, false), r.firstChanges) << r.id;
    }
    std::vector<tSharedRef<tActiveAlarm>> taken;
    EXPECT_EQ(Ids(list, taken), "3 5 1 2 4");
}

TEST(ActiveAlarmList, SameIdIsReplacedUnlessEqual)
{
    tActiveAlarmList list;
    EXPECT_TRUE(list.Add(7, 3, {}, 1, tString("Shallow"), 0, false));
    // Equal in priority, parameter and text: nothing happens.
    EXPECT_FALSE(list.Add(7, 3, {}, 1, tString("Shallow"), 1, false));
    EXPECT_EQ(list.Count(), 1);
    tSharedRef<tActiveAlarm> first;
    list.First(first);
    EXPECT_EQ(first->sequence, 0);
    // Another parameter replaces the entry (a new node comes first).
    EXPECT_TRUE(list.Add(7, 3, {}, 2, tString("Shallow"), 2, false));
    EXPECT_EQ(list.Count(), 1);
    list.First(first);
    EXPECT_EQ(first->sequence, 2);
    EXPECT_EQ(first->parameter, 2u);
}

TEST(ActiveAlarmList, SameTextFlagStopsAtTheFirstNodeOfTheId)
{
    tActiveAlarmList list;
    (void)list.Add(7, 3, {}, 0, tString("one"), 0, false);
    (void)list.Add(8, 1, {}, 0, tString("other"), 1, false);
    // Another text: the node stays and the new one is added beside it.
    (void)list.Add(7, 2, {}, 0, tString("two"), 2, true);
    EXPECT_EQ(list.Count(), 3);
    // The same text as the first node of the id: that node goes.
    (void)list.Add(7, 1, {}, 0, tString("one"), 3, true);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_FALSE(list.RemoveBySequence(0));
}

TEST(ActiveAlarmList, RemovalsReportWhetherTheFirstChanged)
{
    tActiveAlarmList list;
    (void)list.Add(1, 9, {}, 0, tString("a"), 10, false);
    (void)list.Add(2, 5, {}, 0, tString("b"), 11, false);
    (void)list.Add(3, 1, {}, 0, tString("c"), 12, false);
    EXPECT_FALSE(list.RemoveById(42));        // nothing matched
    EXPECT_FALSE(list.RemoveBySequence(99));  // nothing matched
    EXPECT_FALSE(list.RemoveById(2));         // a later node
    EXPECT_TRUE(list.RemoveBySequence(10));   // the first
    EXPECT_TRUE(list.RemoveById(3));          // the last, now first
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.RemoveById(3));
}

// ---- the state and its outputs ------------------------------------------------

// Stand-ins of the services the alarm state asks, registered once per
// program; each test takes what reached them.
struct tFakeServices {
    tMailbox* groupManager = nullptr;
    tMailbox* eventGenerator = nullptr;
    tMailbox* alarms = nullptr;
};

tFakeServices& Fakes()
{
    static tFakeServices* fakes = [] {
        auto* f = new tFakeServices;
        EXPECT_TRUE(InTask([f] {
            f->groupManager = new tMailbox;
            f->eventGenerator = new tMailbox;
            f->alarms = new tMailbox;
            (void)RegisterService(kServiceGroupManager, kServicePriority, f->groupManager->Handle());
            (void)RegisterService(kServiceEventGenerator, kServicePriority, f->eventGenerator->Handle());
        }));
        return f;
    }();
    return *fakes;
}

class AlarmStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fakes();
        ASSERT_TRUE(InTask([] { tAudioClient().StopSound(static_cast<uint32_t>(tAudioPlayer::The().CurrentToken() + 1)); }));
        Take();
        tGroupManager::The().SetPoweredUp(true);
        ASSERT_TRUE(InTask([this] { state.SetServerMailbox(Fakes().alarms->Handle()); }));
    }
    void TearDown() override { tGroupManager::The().SetPoweredUp(false); }

    // What happened since the last call: "play" when another sound plays,
    // "stop" when the playing sound stopped, then the GroupManager's "open"
    // and "close", then the event generator's "timer <ms> <id>".
    std::string Take()
    {
        std::string seen;
        auto add = [&seen](const std::string& s) { seen += seen.empty() ? s : " " + s; };
        uint32_t handle = 0;
        EXPECT_TRUE(InTask([&] { handle = state.PlayingSound(); }));
        const bool playing = tAudioPlayer::The().Playing();
        if (handle != mHandle && playing) add("play");
        if (mPlaying && !playing) add("stop");
        mHandle = handle;
        mPlaying = playing;
        for (auto& mail : Drain(*Fakes().groupManager)) {
            tPopupId popup{-1, -1};
            if (mail->id == kGmOpenPopup) popup = static_cast<tGmOpenPopupMail*>(mail.Get())->popup;
            if (mail->id == kGmClosePopup) popup = static_cast<tGmClosePopupMail*>(mail.Get())->popup;
            EXPECT_EQ(popup.type, 2);
            EXPECT_EQ(popup.id, 0);
            add(mail->id == kGmOpenPopup ? "open" : mail->id == kGmClosePopup ? "close" : "other");
        }
        for (auto& mail : Drain(*Fakes().eventGenerator)) {
            auto* timer = static_cast<tEgStartTimerMail*>(mail.Get());
            EXPECT_EQ(mail->id, kEgStartTimer);
            EXPECT_TRUE(MailboxHandleEquals(timer->subscriber, Fakes().alarms->Handle()));
            add("timer " + std::to_string(timer->delayMs) + " " + std::to_string(timer->timerId));
        }
        return seen;
    }

    void Run(const std::function<void()>& body) { ASSERT_TRUE(InTask(body)); }

    int16_t Count()
    {
        int16_t n = -1;
        EXPECT_TRUE(InTask([&] { n = state.Count(); }));
        return n;
    }

    tAlarmState state;
    uint32_t mHandle = 0;
    bool mPlaying = false;
};

TEST_F(AlarmStateTest, RaisingTheSameAlarmAgainKeepsOneEntryAndItsSound)
{
    const tSharedRef<tSound> tone = NewTone();
    Run([&] { state.Raise(7, 3, tone, 1, tString("Shallow water"), 30); });
    EXPECT_EQ(Take(), "play open timer 30000 0");
    Run([&] { state.Raise(7, 3, tone, 1, tString("Shallow water"), 30); });
    EXPECT_EQ(Take(), "timer 30000 1");
    EXPECT_EQ(Count(), 1);

    // The second raise's timer finds no alarm of its sequence number.
    Run([&] { state.ClearBySequence(1); });
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Take(), "");
    // The first raise's timer clears it.
    Run([&] { state.ClearBySequence(0); });
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Take(), "stop close");
}

TEST_F(AlarmStateTest, AnotherTextReplacesTheEntry)
{
    const tSharedRef<tSound> tone = NewTone();
    Run([&] { state.Raise(7, 3, tone, 1, tString("first"), -1); });
    EXPECT_EQ(Take(), "play open");
    Run([&] { state.Raise(7, 3, tone, 1, tString("second"), -1); });
    EXPECT_EQ(Take(), "play open");
    tSharedRef<tActiveAlarm> first;
    Run([&] { state.First(first); });
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->text == tString("second"));
    EXPECT_EQ(Count(), 1);
}

TEST_F(AlarmStateTest, ClearingEarlyLeavesTheTimerNothingToDo)
{
    Run([&] { state.Raise(4, 2, NewTone(), 0, tString("Anchor"), 30); });
    EXPECT_EQ(Take(), "play open timer 30000 0");
    Run([&] { state.Clear(4); });
    EXPECT_EQ(Take(), "stop close");
    Run([&] { state.ClearBySequence(0); });
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Count(), 0);
}

TEST_F(AlarmStateTest, DisabledRaisingChangesNothingButClearingWorks)
{
    Run([&] { state.Raise(1, 1, NewTone(), 0, tString("kept"), -1); });
    state.SetEnabled(false);
    Run([&] { state.Raise(2, 5, NewTone(), 0, tString("ignored"), 30); });
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Take(), "play open");
    Run([&] { state.Clear(1); });
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Take(), "stop close");
}

TEST_F(AlarmStateTest, HigherPriorityTakesOverAndGivesBack)
{
    const tSharedRef<tSound> low = NewTone();
    const tSharedRef<tSound> high = NewTone();
    Run([&] { state.Raise(1, 1, low, 0, tString("low"), -1); });
    EXPECT_EQ(Take(), "play open");
    Run([&] { state.Raise(2, 8, high, 0, tString("high"), -1); });
    EXPECT_EQ(Take(), "play open");
    tSharedRef<tActiveAlarm> first;
    Run([&] { state.First(first); });
    EXPECT_EQ(first->tone.Get(), high.Get());
    // A lower one behind the first changes no output.
    Run([&] { state.Raise(3, 0, NewTone(), 0, tString("lowest"), -1); });
    EXPECT_EQ(Take(), "");
    Run([&] { state.Clear(2); });
    EXPECT_EQ(Take(), "play open");
    Run([&] { state.First(first); });
    EXPECT_EQ(first->tone.Get(), low.Get());
}

TEST_F(AlarmStateTest, NothingSoundsOrShowsBeforePowerUp)
{
    tGroupManager::The().SetPoweredUp(false);
    Run([&] { state.Raise(1, 1, NewTone(), 0, tString("early"), -1); });
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Take(), "");
    bool shown = true;
    Run([&] { shown = state.PopupShown(); });
    EXPECT_FALSE(shown);
}

TEST_F(AlarmStateTest, ToneOnlyAlarmPlaysOnceAndLeaves)
{
    Run([&] { state.Raise(9, 1, NewTone(), 0, tString(), 0); });
    EXPECT_EQ(Take(), "play");
    EXPECT_EQ(Count(), 0);
    bool shown = true;
    Run([&] { shown = state.PopupShown(); });
    EXPECT_FALSE(shown);
}

TEST_F(AlarmStateTest, AcknowledgeRemovesTheFirst)
{
    Run([&] { state.Raise(1, 1, NewTone(), 0, tString("a"), -1); });
    Run([&] { state.Raise(2, 5, NewTone(), 0, tString("b"), -1); });
    (void)Take();
    Run([&] { state.AcknowledgeFirst(); });
    EXPECT_EQ(Take(), "play open");
    Run([&] { state.AcknowledgeFirst(); });
    EXPECT_EQ(Take(), "stop close");
    Run([&] { state.AcknowledgeFirst(); });  // empty: nothing
    EXPECT_EQ(Take(), "");
}

}  // namespace
