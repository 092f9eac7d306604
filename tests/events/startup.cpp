// The core's start-up sequencing, its own periodic work (storage alarm,
// supply reading, load check and event 42), NMEA output pacing, the sonar
// log time alarms and the card status notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "events/card_status.h"
#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "events/event_startup.h"
#include "position/navigation/navigation_follower.h"
#include "sonar/sonar_message_handler.h"
#include "kernel/service_registry.h"
#include "position/serial/serial_client.h"
#include "support/event_harness.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/fat_volume_device.h"
#include "storage/flash_client.h"
#include "faces/tests_state.h"
#include "foundation/group_manager_requests.h"
#include "foundation/streams.h"
#include "foundation/ui_texts.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_service.h"
#include "userdata/data_storage_client.h"

namespace {

// The answer IdleRan gives the core's load check. Reset does not touch it, so a test whose result
// depends on the load sets it before its first step.
bool gIdle = false;
bool IdleRan()
{
    return gIdle;
}

// Alarm rows in the order RecordAlarm received them. They are kept only where a test has handed
// RecordAlarm to SetAlarmRaiser, and Reset empties the list.
std::vector<int32_t> gAlarms;
void RecordAlarm(int32_t row)
{
    gAlarms.push_back(row);
}

// A memory card the unit can only read: blank sectors, no writes.
class tReadOnlyCard final : public tFatVolumeDevice {
public:
    // The image is 64 KiB of zeros, which GetSectorCount reports as 128 sectors of 512 bytes.
    explicit tReadOnlyCard(int16_t drive) : tFatVolumeDevice(0, drive), mImage(64 * 1024) { kind = kDeviceMemoryCard; }
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 9; }
    // Besides reporting the size, the first call allocates the block buffer. ReadSectors copies
    // into that buffer without checking it, so this call has to come before any read. The buffer
    // holds 64 sectors, the same figure as the read limit below and the bound in ReadSectors.
    void GetSectorCount(uint32_t& count) override
    {
        transferUnit = 512;
        count = static_cast<uint32_t>(mImage.size() / 512);
        if (!blockBuffer) blockBuffer = tSharedRef<uint8_t>::NewArray(64 * 512);
    }
    int32_t GetMaxReadSectors() override { return 64; }
    int32_t GetMaxWriteSectors() override { return 64; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t) override
    {
        // The end of the range is worked out in 64 bits, so a large first sector cannot wrap round
        // and pass the test. With 128 sectors, first 100 and count 28 end exactly at 65536 and are
        // read; count 29 is refused with null.
        if (count <= 0 || count > 64 || (uint64_t(first) + count) * 512 > mImage.size()) return nullptr;
        std::memcpy(blockBuffer.Get(), mImage.data() + size_t(first) * 512, size_t(count) * 512);
        // The caller gets the shared block buffer, not a copy, so the next read overwrites what
        // this one returned.
        return blockBuffer.Get();
    }
    int32_t WriteSectors(uint32_t, const uint8_t*, int32_t, int32_t) override { return 0; }
    [[nodiscard]] bool IsWritable() const override { return false; }

private:
    std::vector<uint8_t> mImage;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Runs both before and after each test, because the event generator, the card status and the
    // stored serial port settings outlive a test and would otherwise carry over into the next one.
    static void Reset()
    {
        ASSERT_TRUE(InTask([] {
            tEventGenerator::The().ResetStartupForTest();
            tCardStatus::The().ResetForTest();
            (void)tDataStorageClient().DeleteRecordGroup(kSerialPortSettingsGroup);
        }));
        tCoreStartup::idleRan = nullptr;
        gAlarms.clear();
    }
    // Runs the core's step work for steps first..last; the steps where
    // event 42 was due.
    static std::vector<uint32_t> Run(uint32_t first, uint32_t last, std::vector<int32_t>* scores = nullptr)
    {
        std::vector<uint32_t> idle;
        EXPECT_TRUE(InTask([&] {
            tEventGenerator& core = tEventGenerator::The();
            for (uint32_t step = first; step <= last; ++step) {
                bool due = false;
                {
                    // StepWork is called with the core's mutex held. The inner block ends that
                    // hold before the load score is read below.
                    tMutexGuard guard(core.Mutex());
                    due = tCoreStartup::StepWork(core, step);
                }
                if (due) idle.push_back(step);
                // Load checks that begin at step 1 and come ten steps apart fall on steps 1, 11,
                // 21 and so on, so this takes one score straight after each check. Steps 1 to 50
                // give five scores.
                if (scores != nullptr && step % 10 == 1) scores->push_back(core.LoadScore());
            }
        }));
        return idle;
    }
};

}  // namespace

TEST_F(StartupTest, PowerUpSoundPlaysOnceWhateverTheOrder)
{
    const std::vector<int32_t> services = {kServiceAudio,        kServiceDataStorage, kServiceEventGenerator,
                                           kServiceGraphics,     kServiceSonar,       kServiceSerialServer,
                                           kServiceNavigation,   kServiceGps};
    // The fixed seed makes the six shuffled orders the same on every run, so a failing round can
    // be repeated.
    std::mt19937 random(35);
    for (int round = 0; round < 6; ++round) {
        std::vector<int32_t> order = services;
        std::shuffle(order.begin(), order.end(), random);
        SCOPED_TRACE(round);
        ASSERT_TRUE(InTask([&] {
            // Every round has to start with no service registered and no sound played, since a
            // count of 0 is expected again until the second of the two services arrives.
            tEventGenerator::The().ResetStartupForTest();
            const auto audio = std::find(order.begin(), order.end(), kServiceAudio);
            const auto store = std::find(order.begin(), order.end(), kServiceDataStorage);
            // The later of the two positions in this order. With DataStorage at index 2 and Audio
            // at index 5, the count must be 0 after indexes 0 to 4 and 1 from index 5 on.
            const auto both = std::max(audio, store);
            for (auto it = order.begin(); it != order.end(); ++it) {
                tEventGenerator::The().OnServiceAvailable(*it, tMailboxHandle{});
                // Not before both Audio and DataStorage have registered.
                EXPECT_EQ(PowerUpSoundCount(), it >= both ? 1 : 0);
            }
            // Registering again plays nothing more.
            for (int32_t s : order) tEventGenerator::The().OnServiceAvailable(s, tMailboxHandle{});
            EXPECT_EQ(PowerUpSoundCount(), 1);
        }));
    }
}

// The notice that the unit is no primary means of navigation, raised when the
// map database comes up, is in the unit's language: in German, Russian and
// Dutch the catalogue's text of the English one.
TEST_F(StartupTest, TheNavigationNoticeIsInTheUnitsLanguage)
{
    // Stores the language, lets the database service come up and returns the text of the notice
    // that this raised. The language record is written first because the notice is expected in the
    // language stored at that moment. The alarm is cleared before, so that an older notice cannot
    // be read by mistake, and again after. If no text was raised the result is empty.
    auto notice = [](int16_t language) {
        std::string text;
        EXPECT_TRUE(InTask([&] {
            tMemoryStream out;
            out.WriteI16(language);
            (void)tDataStorageClient().WriteRecord(kLanguageGroup, 0, out);
            tAlarmsClient().ClearAlarm(kAlarmNotice);
            tEventGenerator::The().OnServiceAvailable(kServiceDatabase, tMailboxHandle{});
            int32_t n = 0;
            const tSharedRef<char> raised = RaisedAlarmText(kAlarmNotice).ToText(&n);
            if (raised.Get() != nullptr) text.assign(raised.Get(), static_cast<size_t>(n));
            tAlarmsClient().ClearAlarm(kAlarmNotice);
        }));
        return text;
    };
    const std::string english = notice(0);
    // The English text is the key for the catalogue lookups below, so an empty one would make the
    // comparisons meaningless.
    ASSERT_FALSE(english.empty());
    for (const int16_t language : {2, 7, 9}) {
        const char* translated = CatalogueText(english.c_str(), nullptr, language);
        ASSERT_NE(translated, nullptr) << language;
        EXPECT_EQ(notice(language), translated) << language;
    }
    (void)notice(0);
}

TEST_F(StartupTest, IdleUnitRaisesEvent42EveryTenSteps)
{
    gIdle = true;
    tCoreStartup::idleRan = IdleRan;
    std::vector<int32_t> scores;
    // The first check takes 20 from the starting score of 10 and leaves -10. Later idle checks
    // find it below 0 and take nothing more, so all five scores are -10 and event 42 stays due at
    // every check.
    const std::vector<uint32_t> idle = Run(1, 50, &scores);
    // The score goes 10, -10, -10 ... (nothing taken at or below 0).
    EXPECT_EQ(scores, (std::vector<int32_t>{-10, -10, -10, -10, -10}));
    EXPECT_EQ(idle, (std::vector<uint32_t>{1, 11, 21, 31, 41}));
}

TEST_F(StartupTest, BusyUnitStopsEvent42AtScore40)
{
    gIdle = false;
    tCoreStartup::idleRan = IdleRan;
    // Each busy check adds 1, so check n leaves 10 + n. The 29th check, at step 281, leaves 39 and
    // is the last with an event. The 40th, at step 391, leaves the 50 expected below.
    const std::vector<uint32_t> idle = Run(1, 400);
    // From 10 the score reaches 40 at the 30th check (step 291): 29 events.
    ASSERT_EQ(idle.size(), 29u);
    EXPECT_EQ(idle.back(), 281u);
    EXPECT_TRUE(InTask([] { EXPECT_EQ(tEventGenerator::The().LoadScore(), 50); }));
    // It stops rising at 80.
    (void)Run(401, 1000);
    // Steps 401 to 1000 hold 60 more checks, which would take 50 to 110 without the limit.
    EXPECT_TRUE(InTask([] { EXPECT_EQ(tEventGenerator::The().LoadScore(), 80); }));
}

TEST_F(StartupTest, SkippedStepsCatchUpTheLoadCheck)
{
    gIdle = true;
    tCoreStartup::idleRan = IdleRan;
    std::vector<uint32_t> idle;
    ASSERT_TRUE(InTask([&] {
        tEventGenerator& core = tEventGenerator::The();
        tMutexGuard guard(core.Mutex());
        // The tick counted steps 2..14 itself; the next run is at step 15.
        EXPECT_TRUE(tCoreStartup::StepWork(core, 1));
        EXPECT_EQ(tCoreStartup::NextWorkStep(core, 1), 11u);
        // The check planned for step 11 is made once, four steps late. The next one is counted
        // from the step it really ran at, so it falls on 25 and not on 21.
        EXPECT_TRUE(tCoreStartup::StepWork(core, 15));
        EXPECT_EQ(tCoreStartup::NextWorkStep(core, 15), 25u);
    }));
}

TEST_F(StartupTest, TheLoadCheckMovesOntoTheSonarPingSteps)
{
    gIdle = true;
    tCoreStartup::idleRan = IdleRan;
    struct tCase {
        uint32_t beat;  // a step whose pass pinged the sonar
        std::vector<uint32_t> checks;
    };
    // The check takes over the beat's last digit. After the check at step 1 the next would be due
    // at 11; a beat at 7 brings it forward to 7, and from there it runs every ten steps. A beat at
    // 2000000000 has phase 0, so the checks go from 1 to 10, 20, 30 and 40.
    const tCase cases[] = {
        {7, {1, 7, 17, 27, 37}},    // ahead of the first check
        {31, {1, 11, 21, 31, 41}},  // already in phase: ten steps apart
        {1, {1, 11, 21, 31, 41}},   // on the first check itself
        {2000000000u, {1, 10, 20, 30, 40}},  // far ahead: only its phase counts
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.beat);
        // SetUp runs once for the whole test, so each case needs its own reset to lose the beat
        // and the load score of the case before. The beat is then noted before step 1 is run.
        Reset();
        gIdle = true;
        tCoreStartup::idleRan = IdleRan;
        ASSERT_TRUE(InTask([&] { tEventGenerator::The().NoteBeatStepForTest(c.beat); }));
        EXPECT_EQ(Run(1, 45), c.checks);
    }
}

TEST_F(StartupTest, SupplyReadingBecomesItem33EveryTwoHundredOneSteps)
{
    tCoreStartup::idleRan = IdleRan;
    tTestsService::The().supplyVoltage = 1250;
    (void)Run(1, 1);
    // The supply changes right after the reading at step 1. Steps 2 to 201 must still show 1250,
    // and the new value appears at step 202, which is 1 + 201.
    tTestsService::The().supplyVoltage = 1190;
    (void)Run(2, 201);
    ASSERT_TRUE(InTask([] { EXPECT_EQ(tEventGenerator::The().BatteryReading(), 1250); }));
    (void)Run(202, 202);
    ASSERT_TRUE(InTask([] {
        EXPECT_EQ(tEventGenerator::The().BatteryReading(), 1190);
        EXPECT_EQ(tEventGenerator::The().TripRecord().operatingCount, 2);
        tMutexGuard lock(DataItemMutex());
        tDataItemStore& store = DataItemCore().sensors.values;
        int32_t i = 0;
        ASSERT_TRUE(store.FindIndex(kItemVoltage, 0, i));
    }));
    // The tests service is shared and Reset does not cover it, so the initial supply is put back
    // here for later tests.
    tTestsService::The().supplyVoltage = kTestsInitialSupply;
}

TEST_F(StartupTest, RateIndexZeroSendsEveryEightGpsSeconds)
{
    ASSERT_TRUE(InTask([] {
        tSerialClient serial;
        tSerialPortSettings ports;
        ports.port1NmeaOutput = true;
        ports.port1BaudIndex = 0;
        serial.SavePortSettings(ports);
        std::vector<int32_t> sent;
        for (int32_t second = 1; second <= 24; ++second) {
            // Each call counts as one GPS second.
            tEventGenerator::The().PaceNmeaOutput();
            // The counter runs ahead of the list only in a second that sent something, and that
            // second is then noted. This relies on the counter being 0 when the loop starts.
            if (tEventGenerator::The().nmeaOutputsSent > static_cast<int32_t>(sent.size())) sent.push_back(second);
        }
        EXPECT_EQ(sent, (std::vector<int32_t>{8, 16, 24}));
        // Puts default port settings back, so that the output enabled above does not stay on.
        serial.SavePortSettings(tSerialPortSettings{});
    }));
}

TEST_F(StartupTest, SonarLogTimeAlarmsLatch)
{
    struct tCase {
        std::vector<int32_t> seconds;
        std::vector<std::pair<bool, bool>> raised;  // {ten, five} per check
    };
    // A raised alarm stays quiet until the time left has risen far enough again. After 250 has
    // raised both, 700 makes only the five alarm ready to sound again, while 1300 makes both
    // ready. A first check at 250 raises both at once, and after 500 has raised the ten alarm, 250
    // adds only the five.
    const tCase cases[] = {
        {{700, 250}, {{false, false}, {true, true}}},
        {{500, 250}, {{true, false}, {false, true}}},
        {{2147483647, 2147483647}, {{false, false}, {false, false}}},
        {{250, 1300, 250}, {{true, true}, {false, false}, {true, true}}},
        {{250, 700, 250}, {{true, true}, {false, false}, {false, true}}},
    };
    for (const tCase& c : cases) {
        // The latches live in this object, so each case starts with a new one.
        tSonarLogTimeAlarms alarms;
        for (size_t i = 0; i < c.seconds.size(); ++i) {
            SCOPED_TRACE(c.seconds[i]);
            // Both flags are set to false before every check, so a flag left over from the
            // previous check cannot be taken for a new alarm.
            bool ten = false;
            bool five = false;
            alarms.Check(c.seconds[i], ten, five);
            EXPECT_EQ(ten, c.raised[i].first);
            EXPECT_EQ(five, c.raised[i].second);
        }
    }
}

TEST_F(StartupTest, CardRemovalSoundsAndCopyProgressIsBroadcast)
{
    tCardStatus::The().SetAlarmRaiser(RecordAlarm);
    static tMutex windowMutex;
    std::vector<int32_t> received;
    ASSERT_TRUE(InTask([&] {
        tMailbox owner;
        auto window = tRecordingWindow::Make(tEventGenerator::The(), windowMutex, owner.Handle(), {kEventCopyProgress});
        window->Open();
        // The list is compared again after the failed insertion below: it must still hold this
        // single row, which shows that the unreadable drive raised no alarm of its own.
        tCardStatus::The().OnDriveRemoved(0, 2);
        EXPECT_EQ(gAlarms, std::vector<int32_t>{kAlarmCardOut});
        // A drive whose information cannot be read is taken as absent.
        tCardStatus::The().OnDriveInserted(0, 99);
        EXPECT_EQ(gAlarms, std::vector<int32_t>{kAlarmCardOut});
        // A copy of 100000 bytes: reports at 32768, 65536, 98304 and 100000.
        for (int32_t done : {32768, 65536, 98304, 100000}) {
            tCardStatus::The().OnCopyProgress(17, done, 100000);
            const tCopyProgress p = tCardStatus::The().CopyProgress();
            EXPECT_EQ(p.tag, 17);
            EXPECT_EQ(p.done, done);
            EXPECT_EQ(p.total, 100000);
        }
        // The window leaves the core's list while its mutex and its owner mailbox still exist. Its
        // record stays readable after that.
        window->Deactivate();
        received = window->Received();
        Drain(owner);
    }));
    // Each of the four progress reports must reach the window as one event, including the short
    // last step from 98304 to 100000.
    EXPECT_EQ(received, std::vector<int32_t>(4, kEventCopyProgress));
}

TEST_F(StartupTest, ReadOnlyCardSoundsTheCardAlarm)
{
    tCardStatus::The().SetAlarmRaiser(RecordAlarm);
    // Being static, the constant can be used in the lambda below without a capture.
    static constexpr int16_t kDrive = 3;
    ASSERT_TRUE(InTask([] {
        tSharedRef<tReadOnlyCard> card = tSharedRef<tReadOnlyCard>::New(kDrive);
        // A failed ASSERT inside the lambda leaves only the lambda, not the test. The steps after
        // it, including the one that empties the drive again, are then not run.
        ASSERT_TRUE(SetDriveDevice(kDrive, card));
        card->Mount();
        tDriveInfo info;
        ASSERT_EQ(tDriveManagerClient().GetDriveInfo(kDrive, info), kDriveOk);
        EXPECT_EQ(info.kind, kDeviceMemoryCard);
        // This comes from the card's IsWritable, which returns false. The card-in alarm below is
        // expected all the same.
        EXPECT_EQ(info.writable, 0);
        tCardStatus::The().OnDriveInserted(0, kDrive);
        EXPECT_EQ(gAlarms, std::vector<int32_t>{kAlarmCardIn});
        (void)SetDriveDevice(kDrive, nullptr);
    }));
}

// A copy that stops short keeps its end status for the file pages, so that
// they do not take the last report for a finished copy.
TEST_F(StartupTest, CopyEndStatusReachesTheFilePages)
{
    struct tCase {
        int32_t done;
        int32_t status;
    };
    // 40000 with status 5 is a copy that ended partway, and 0 with status 3 one that ended before
    // its first byte. The last case goes back to status 0, which shows that an earlier end status
    // does not stick.
    const tCase cases[] = {{32768, 0}, {40000, 5}, {0, 3}, {100000, 0}};
    ASSERT_TRUE(InTask([&] {
        for (const tCase& c : cases) {
            SCOPED_TRACE(c.status);
            tCardStatus::The().OnCopyProgress(21, c.done, 100000, c.status);
            const tCopyProgress p = tCardStatus::The().CopyProgress();
            EXPECT_EQ(p.done, c.done);
            EXPECT_EQ(p.status, c.status);
        }
    }));
}

// A medium that is only ever read refuses formatting as
// write-protected (3), before anything is written to it.
TEST_F(StartupTest, ReadOnlyMediumRefusesFormat)
{
    static constexpr int16_t kDrive = 3;
    ASSERT_TRUE(InTask([] {
        tSharedRef<tReadOnlyCard> card = tSharedRef<tReadOnlyCard>::New(kDrive);
        ASSERT_TRUE(SetDriveDevice(kDrive, card));
        card->Mount();
        // The card is mounted and readable, so the refusal comes from its being read-only and not
        // from a missing medium.
        EXPECT_EQ(TheDriveManager().FormatDrive(kDrive, tString("CARD 1")), kDriveReadOnly);
        (void)SetDriveDevice(kDrive, nullptr);
    }));
}

// The settings reload re-applies the GPS settings, which also lets the
// first-fix pop-up be asked for again.
TEST_F(StartupTest, SettingsReloadReappliesGpsSettings)
{
    ASSERT_TRUE(InTask([] {
        tNavigationFollower& follower = tNavigationFollower::The();
        {
            // The follower's flag is set and later read under the core's mutex. The block ends the
            // first hold before ReloadSettings is called.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            follower.firstFixPopupShown = 1;
        }
        tEventGenerator::The().ReloadSettings();
        tMutexGuard guard(tEventGenerator::The().Mutex());
        EXPECT_EQ(follower.firstFixPopupShown, 0);
    }));
}
