// Raising alarms by row: the pop-up and the clearing timers as the mails the
// GroupManager and the event generator would receive, the sound as the
// program's audio player plays it (its refills are not run, so a sound stays
// the current one until it is replaced or stopped).
#include "ui/services/alarms_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_generator_messages.h"
#include "foundation/group_manager_requests.h"
#include "kernel/service_registry.h"
#include "support/audio_support.h"
#include "support/task_harness.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_task.h"
#include "ui/services/audio_task.h"
#include "ui/services/group_manager.h"
#include "userdata/data_storage_client.h"

namespace {

struct tFakeServices {
    tMailbox* groupManager = nullptr;
    tMailbox* eventGenerator = nullptr;
    tMailbox* alarms = nullptr;
};

tFakeServices& Fakes()
{
    static tFakeServices* fakes = [] {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        auto* f = new tFakeServices;
        EXPECT_TRUE(InTask([f] {
            f->groupManager = new tMailbox;
            f->eventGenerator = new tMailbox;
            f->alarms = new tMailbox;
            (void)RegisterService(kServiceGroupManager, kServicePriority, f->groupManager->Handle());
            (void)RegisterService(kServiceEventGenerator, kServicePriority, f->eventGenerator->Handle());
            tAlarmState::The().SetServerMailbox(f->alarms->Handle());
        }));
        return f;
    }();
    return *fakes;
}

std::string Text(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

class AlarmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fakes();
        tAlarmState::The().SetEnabled(true);
        tGroupManager::The().SetPoweredUp(true);
        Settings(true, kStyleBeeps);
        Demo(false);
        ASSERT_TRUE(InTask([] {
            tDataStorageClient store;
            for (int32_t group : {54, 46, 64}) (void)store.DeleteRecordGroup(group);
        }));
        (void)Take();
    }

    void TearDown() override
    {
        // Acknowledge what is left, so that the next test starts with no
        // pop-up and no sound.
        ASSERT_TRUE(InTask([] {
            for (int i = 0; i < 50 && tAlarmState::The().Count() > 0; ++i) tAlarmsClient().Acknowledge();
        }));
        (void)Take();
        tGroupManager::The().SetPoweredUp(false);
    }

    static void Settings(bool alarmSounds, int32_t style)
    {
        tAudioSettings s;
        s.alarmSounds = alarmSounds;
        s.alarmStyle = style;
        tAudioSettingsCopy copy;
        AudioSettingsToWords(s, copy.words);
        ASSERT_TRUE(InTask([copy] { tEventGenerator::The().NoteAudioSettings(copy); }));
    }

    static void Demo(bool on)
    {
        ASSERT_TRUE(InTask([on] { tEventGenerator::The().ApplyDemoMode(on); }));
    }

    static void Raise(int32_t row, const char* extra = "")
    {
        ASSERT_TRUE(InTask([row, extra] { RaiseAlarm(row, tString(extra)); }));
    }

    // The clearing timer of sequence number id has run out.
    static void Expire(int16_t id)
    {
        ASSERT_TRUE(InTask([id] {
            tSharedRef<tMail> mail(tSharedRef<tEgTimerExpiredMail>::New(id));
            AlarmsHandleMail(mail);
        }));
    }

    // What reached the GroupManager ("open", "close") and the event
    // generator ("timer <ms>") since the last call; the timers' ids go to
    // lastTimers.
    std::string Take()
    {
        std::string seen;
        auto add = [&seen](const std::string& s) { seen += seen.empty() ? s : " " + s; };
        for (auto& mail : Drain(*Fakes().groupManager)) {
            // Demo mode going off puts the audio and display settings back
            // as well; only the pop-ups are looked at here.
            if (mail->id != kGmOpenPopup && mail->id != kGmClosePopup) continue;
            tPopupId popup{-1, -1};
            if (mail->id == kGmOpenPopup) popup = static_cast<tGmOpenPopupMail*>(mail.Get())->popup;
            if (mail->id == kGmClosePopup) popup = static_cast<tGmClosePopupMail*>(mail.Get())->popup;
            EXPECT_EQ(popup.type, 2);
            EXPECT_EQ(popup.id, 0);
            add(mail->id == kGmOpenPopup ? "open" : mail->id == kGmClosePopup ? "close" : "other");
        }
        lastTimers.clear();
        for (auto& mail : Drain(*Fakes().eventGenerator)) {
            EXPECT_EQ(mail->id, kEgStartTimer);
            auto* timer = static_cast<tEgStartTimerMail*>(mail.Get());
            EXPECT_TRUE(MailboxHandleEquals(timer->subscriber, Fakes().alarms->Handle()));
            add("timer " + std::to_string(timer->delayMs));
            lastTimers.push_back(timer->timerId);
        }
        return seen;
    }

    static int16_t Count()
    {
        int16_t n = -1;
        EXPECT_TRUE(InTask([&] { n = tAlarmState::The().Count(); }));
        return n;
    }

    // The first alarm's row and message ("-" when the list is empty).
    static std::string Head()
    {
        std::string head = "-";
        EXPECT_TRUE(InTask([&] {
            tSharedRef<tActiveAlarm> first;
            tAlarmState::The().First(first);
            if (first) head = std::to_string(first->alarmId) + " " + Text(first->text);
        }));
        return head;
    }

    // The sound the player plays ("none" when it plays nothing).
    static std::string Sound()
    {
        const tSharedRef<tSound> sound = tAudioPlayer::The().CurrentSound();
        return sound ? DescribeSound(*sound) : "none";
    }

    static std::string Built(int32_t row, int32_t style = kStyleBeeps)
    {
        tSharedRef<tSound> sound;
        BuildAlarmSound(row, style, sound);
        return DescribeSound(*sound);
    }

    std::vector<int16_t> lastTimers;
};

TEST_F(AlarmsTest, PositionLostShowsItsPopupAndSoundUntilItsClearingTime)
{
    Raise(kAlarmPositionLost);
    EXPECT_EQ(Take(), "open timer 5000");
    EXPECT_EQ(Head(), "10 Position Lost");
    EXPECT_EQ(Sound(), "2048/100 1024/100");
    ASSERT_EQ(lastTimers.size(), 1u);

    Expire(lastTimers[0]);
    EXPECT_EQ(Take(), "close");
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Sound(), "none");
}

TEST_F(AlarmsTest, PositionLostAndAcquiredClearEachOther)
{
    Raise(kAlarmPositionAcquired);
    EXPECT_EQ(Take(), "open timer 5000");
    const int16_t acquiredTimer = lastTimers.at(0);

    Raise(kAlarmPositionLost);
    EXPECT_EQ(Take(), "close open timer 5000");
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Head(), "10 Position Lost");
    // The cleared alarm's timer finds nothing of its raise.
    Expire(acquiredTimer);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Count(), 1);

    Raise(kAlarmPositionAcquired);
    EXPECT_EQ(Take(), "close open timer 5000");
    EXPECT_EQ(Head(), "11 Position Acquired");
    EXPECT_EQ(Sound(), "1024/100 2048/100");
}

TEST_F(AlarmsTest, RepeatedRaisesKeepOneEntry)
{
    Raise(kAlarmDeep);
    EXPECT_EQ(Take(), "open");  // kept until acknowledged: no timer
    const int32_t token = tAudioPlayer::The().CurrentToken();
    Raise(kAlarmDeep);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(tAudioPlayer::The().CurrentToken(), token);  // its sound goes on

    // The same row with another message replaces the entry.
    Raise(kAlarmNotice, "First");
    EXPECT_EQ(Take(), "");  // behind the deep alarm, of higher priority
    Raise(kAlarmNotice, "Second");
    EXPECT_EQ(Count(), 2);
    ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));
    EXPECT_EQ(Head(), "32 Second");
}

// What a listed alarm shows can be read back by its row, whether it is the
// first alarm or waits behind another, until it leaves the list.
TEST_F(AlarmsTest, TheTextOfAListedRowIsReadBack)
{
    const auto text = [](int32_t row) {
        std::string out;
        EXPECT_TRUE(InTask([&] { out = Text(RaisedAlarmText(row)); }));
        return out;
    };
    EXPECT_EQ(text(kAlarmMapReport), "");
    Raise(kAlarmMapReport, "Map file A could not be read");
    EXPECT_EQ(text(kAlarmMapReport), "Map file A could not be read");
    Raise(kAlarmDeep);  // in front of it
    EXPECT_EQ(text(kAlarmMapReport), "Map file A could not be read");
    EXPECT_EQ(text(kAlarmDeep), "Deep Alarm");
    EXPECT_EQ(text(-1), "");
    EXPECT_EQ(text(kAlarmNotice), "");
    ASSERT_TRUE(InTask([] { tAlarmsClient().ClearAlarm(kAlarmMapReport); }));
    EXPECT_EQ(text(kAlarmMapReport), "");
}

TEST_F(AlarmsTest, DeeperPriorityWaitsBehindShallowerUntilAcknowledged)
{
    Raise(kAlarmShallow);
    EXPECT_EQ(Take(), "open");
    Raise(kAlarmDeep);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Head(), "1 Shallow Alarm");
    EXPECT_EQ(Sound(), Built(kAlarmShallow));

    ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));
    EXPECT_EQ(Take(), "open");
    EXPECT_EQ(Head(), "0 Deep Alarm");
    EXPECT_EQ(Sound(), Built(kAlarmDeep));

    ASSERT_TRUE(InTask([] { tAlarmsClient().ClearAlarm(kAlarmDeep); }));
    EXPECT_EQ(Take(), "close");
    EXPECT_EQ(Sound(), "none");
}

TEST_F(AlarmsTest, SoundOnlyAlarmsPlayOnceAndLeaveNoEntry)
{
    Raise(kAlarmFish1 + 2);  // fish 3
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Sound(), Built(kAlarmFish1 + 2));

    // Behind an alarm of higher priority a fish alarm makes no sound at all.
    Raise(kAlarmShallow);
    (void)Take();
    Raise(kAlarmFish1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Sound(), Built(kAlarmShallow));

    // A card chime outranks it: its sound replaces the shallow alarm's, it
    // leaves the list, and the pop-up stays.
    Raise(kAlarmCardIn);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Sound(), Built(kAlarmCardIn));
    EXPECT_EQ(Head(), "1 Shallow Alarm");
}

TEST_F(AlarmsTest, SoundsFollowTheSettingsAndStoredReplacements)
{
    Settings(true, kStyleSoundEffects);
    Raise(kAlarmPositionLost);
    EXPECT_EQ(Sound(), "2048>1024/100");
    ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));

    // Alarm sounds off: the pop-up still shows, with a silent sound.
    Settings(false, kStyleBeeps);
    (void)Take();
    Raise(kAlarmArrival);
    EXPECT_EQ(Take(), "open");
    EXPECT_EQ(Sound(), "0/1");
    ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));

    // A sound stored in the row's record group replaces the built-in one,
    // as far as it can be read.
    Settings(true, kStyleBeeps);
    struct tCase {
        std::vector<uint8_t> record;
        const char* sound;
    };
    const std::vector<tCase> cases = {
        {{1, 0, 0, 0, 0x2C, 0x01, 100, 0, 2, 0, 0xFF, 0xFF, 5, 0}, "L 300/100 B-1"},
        {{0, 0, 0x2C, 0x01, 100, 0, 0, 0, 0x90}, "300/100"},  // cut short
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([&] {
            tMemoryStream s;
            for (uint8_t b : c.record) s.WriteU8(b);
            EXPECT_EQ(tDataStorageClient().WriteRecord(54, 0, s), kStoreOk);
        }));
        Raise(kAlarmPositionLost);
        EXPECT_EQ(Sound(), c.sound);
        ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));
    }
}

TEST_F(AlarmsTest, MessageInTheUiLanguageWithTheCallersText)
{
    ASSERT_TRUE(InTask([] {
        tMemoryStream s;
        s.WriteI16(2);  // German
        EXPECT_EQ(tDataStorageClient().WriteRecord(64, 0, s), kStoreOk);
    }));
    Raise(kAlarmPositionLost);
    EXPECT_EQ(Head(), "10 Position verloren");
    ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));

    Raise(kAlarmMapReport, "Maps loaded: 3");  // a row whose whole message is the caller's
    EXPECT_EQ(Head(), "33 Maps loaded: 3");
}

TEST_F(AlarmsTest, DemoModeClearsKeptAlarmsAndItsOwnAlarmIsSilent)
{
    Demo(true);
    Raise(kAlarmAnchor);
    EXPECT_EQ(Take(), "open timer 20000");
    ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));
    (void)Take();
    EXPECT_EQ(Sound(), "none");

    Raise(kAlarmDemoMode, " 2");
    EXPECT_EQ(Take(), "open timer 5000");
    EXPECT_EQ(Head(), "31 Demo Mode 2");
    EXPECT_EQ(Sound(), "none");
}

TEST_F(AlarmsTest, NothingIsRaisedWhileDisabledOrForRowsOutsideTheTable)
{
    tAlarmState::The().SetEnabled(false);
    Raise(kAlarmDeep);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Take(), "");
    tAlarmState::The().SetEnabled(true);

    for (int32_t row : {-1, 39, 1000}) Raise(row);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Take(), "");
}

TEST(AlarmTable, RowsAsTheUnitDefinesThem)
{
    struct tCase {
        int32_t row;
        const char* message;
        uint32_t mode;
        uint16_t clearing;
        uint16_t priority;
        std::vector<int32_t> clears;
        int32_t record;
    };
    const std::vector<tCase> cases = {
        {0, "Deep Alarm", 0, kKeepAlarm, 12, {}, 46},
        {2, nullptr, 1, 0, 1, {}, 48},
        {8, "Less than 5 minutes remaining of sonar chart logging to the MMC card.", 0, kKeepAlarm, 10, {7}, 63},
        {10, "Position Lost", 0, 5, 15, {11, 13, 30}, 54},
        {13, "DGPS Acquired", 0, 5, 10, {18, 10, 9, 12, 29}, 53},
        {18, "Simulator Mode", 0, 3, 10, {}, 58},
        {19, "GPS Module Not Responding", 0, kKeepAlarm, 10, {18, 10, 9, 12, 29}, 58},
        {21, "No Batteries - Temporary loss of external power will result in immediate power off.", 0, kKeepAlarm, 15,
         {20}, 58},
        {28, nullptr, 0, 0, 30, {}, 61},
        {31, "Demo Mode", 0, 5, 10, {}, -1},
        {34, "", 0, kKeepAlarm, 10, {}, 58},
        {36, "Low Fluid Alarm", 0, kKeepAlarm, 10, {}, 111},
    };
    for (const tCase& c : cases) {
        const tAlarmTableRow* row = AlarmTableRow(c.row);
        ASSERT_NE(row, nullptr);
        if (c.message == nullptr) {
            EXPECT_EQ(row->message, nullptr) << c.row;
        } else {
            EXPECT_EQ(Text(AlarmRowText(*row, 0)), c.message) << c.row;
        }
        EXPECT_EQ(row->mode, c.mode) << c.row;
        EXPECT_EQ(row->clearingTime, c.clearing) << c.row;
        EXPECT_EQ(row->priority, c.priority) << c.row;
        EXPECT_EQ(std::vector<int32_t>(row->clears, row->clears + row->clearCount), c.clears) << c.row;
        EXPECT_EQ(row->soundRecord, c.record) << c.row;
    }
    EXPECT_EQ(AlarmTableRow(39), nullptr);
    EXPECT_EQ(AlarmTableRow(-1), nullptr);

    // Every text slot of every row has a text, and slot 7 is written on the
    // Cyrillic page.
    for (int32_t r = 0; r < kAlarmRows; ++r) {
        const tAlarmTableRow* row = AlarmTableRow(r);
        if (row->message == nullptr || AlarmRowText(*row, 0).IsEmpty()) continue;
        for (int32_t language = 0; language < kLanguageSlots; ++language) {
            EXPECT_FALSE(AlarmRowText(*row, language).IsEmpty()) << r << " " << language;
        }
        const tString cyrillic = AlarmRowText(*row, 7);
        int32_t onPageOne = 0;
        for (int32_t i = 0; i < cyrillic.Length(); ++i) onPageOne += cyrillic.CharAt(i)->page == 1 ? 1 : 0;
        EXPECT_GT(onPageOne, cyrillic.Length() / 2) << r;
    }
    EXPECT_EQ(Text(AlarmTitle(0)), "Alarm");
    EXPECT_EQ(Text(AlarmTitle(2)), "Alarm");
    EXPECT_EQ(Text(AlarmTitle(99)), "Alarm");
}

}  // namespace
