// The whole task table started as the program starts it: the order in which
// the services register, the Alarms server's mail through the shared
// mailbox, an alarm cleared by the event generator's timer, and the
// shutdown request.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "dataitems/data_item_store.h"
#include "events/event_generator.h"
#include "faces/event_generator_messages.h"
#include "host/emulator_control.h"
#include "support/servers_off.h"
#include "host/program_paths.h"
#include "support/program_run.h"
#include "kernel/interrupts.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "sonar/sonar_message_handler.h"
#include "support/task_harness.h"
#include "ui/services/alarm_state.h"
#include "ui/services/sounds.h"
#include "ui/services/group_manager.h"

namespace {

// Services of the task table: 1 first, then the init-only servers in table
// order, then the tasks of their own as they first run.
constexpr int32_t kInitOnlyOrder[] = {12, 22, 10, 14, 13, 2, 19, 9, 16, 21};
constexpr int32_t kOwnTaskServices[] = {3, 20, 6, 8, 25, 17, 11, 4, 5};

tMailbox* gWatcher = nullptr;
std::string gFolder;

// The started system's tasks run to the end of the process. It then ends
// as the program itself does, without running static destructors under
// them (a page painting while the fonts are freed). Registered after the
// tests, it runs before the destructors of everything made until then.
void EndWithTasksRunning()
{
    std::fflush(nullptr);
    std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

class RunningSystem : public ::testing::Test {
protected:
    static void TearDownTestSuite() { std::atexit(EndWithTasksRunning); }

    static void SetUpTestSuite()
    {
        gFolder = MakeScratchFolder("start");
        ASSERT_FALSE(gFolder.empty());
        std::string error;
        ASSERT_TRUE(HostSetProgramPath("unitsim", gFolder.c_str(), error)) << error;
        // Hear of every registration from the very first one on.
        ASSERT_TRUE(InTask([] {
            gWatcher = new tMailbox;
            for (int32_t number = 0; number < kServiceNumbers; ++number) {
                WatchServiceRegistrations(number, gWatcher->Handle());
            }
        }));
        ServersOff();
        EmulatorBeginRun();
        ASSERT_TRUE(StartOperatingSystem());
        // Every service of the table is there once the lowest task runs.
        ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceDatabase).slot >= 0; }));
        ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceDataSearch).slot >= 0; }));
    }

    // A fresh unit raises the navigation notice once the map database is
    // up; it is cleared before a test counts its own alarms.
    static void ClearStartupNotice()
    {
        static bool cleared = false;
        if (cleared) return;
        tAlarmState& alarms = tAlarmState::The();
        int16_t count = 0;
        EXPECT_TRUE(WaitUntil([&] {
            EXPECT_TRUE(InTask([&] { count = alarms.Count(); }));
            return count >= 1;
        }));
        EXPECT_TRUE(InTask([&] { alarms.ClearAll(); }));
        cleared = true;
    }

    static std::vector<int32_t> Registrations()
    {
        static std::vector<int32_t> numbers;
        for (tSharedRef<tMail>& mail : Drain(*gWatcher)) {
            if (mail->service == kServiceComponentServer && mail->id == kServiceRegisteredId) {
                numbers.push_back(static_cast<tServiceNoticeMail*>(mail.Get())->number);
            }
        }
        return numbers;
    }
};

TEST_F(RunningSystem, ComponentServerFirstThenInitOnlyServersInTableOrder)
{
    ASSERT_TRUE(WaitUntil([] { return Registrations().size() >= 20; }));
    const std::vector<int32_t> seen = Registrations();
    ASSERT_EQ(seen.size(), 20u);
    EXPECT_EQ(seen[0], kServiceComponentServer);
    EXPECT_EQ(std::vector<int32_t>(seen.begin() + 1, seen.begin() + 11),
              std::vector<int32_t>(std::begin(kInitOnlyOrder), std::end(kInitOnlyOrder)));
    std::vector<int32_t> rest(seen.begin() + 11, seen.end());
    std::sort(rest.begin(), rest.end());
    std::vector<int32_t> expected(std::begin(kOwnTaskServices), std::end(kOwnTaskServices));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
}

// Start-up gives the data items and the menu what they read of the NMEA 2000
// bus monitor and the sonar.
TEST_F(RunningSystem, DataItemsReadTheBusMonitorAndTheSonar)
{
    const tDataItemFeeds& feeds = DataItemFeeds();
    EXPECT_EQ(&BusDeviceList(), &tN2kBusMonitor::The().DeviceList());
    const struct {
        const char* name;
        bool installed;
    } members[] = {
        {"fuelItem", feeds.fuelItem != nullptr},
        {"waterDistance", feeds.waterDistance != nullptr},
        {"waterSpeedSource", feeds.waterSpeedSource != nullptr},
        {"resizeTemperatureLog", feeds.resizeTemperatureLog != nullptr},
        {"copyTemperatureLog", feeds.copyTemperatureLog != nullptr},
        {"temperatureLogInterval", feeds.temperatureLogInterval != nullptr},
    };
    for (const auto& member : members) EXPECT_TRUE(member.installed) << member.name;
    EXPECT_EQ(feeds.temperatureLogInterval(), tSonarDataHandler::The().TemperatureLog().GetInterval());
}

TEST_F(RunningSystem, AlarmsMailIsHandledThroughTheSharedMailbox)
{
    tAlarmState& alarms = tAlarmState::The();
    ClearStartupNotice();
    ASSERT_TRUE(InTask([&] { alarms.Raise(501, 4, {}, 0, tString("Test alarm"), -1); }));
    tSharedRef<tActiveAlarm> first;
    ASSERT_TRUE(InTask([&] { alarms.First(first); }));
    ASSERT_TRUE(first);
    const int16_t sequence = first->sequence;
    first = nullptr;

    // The expired-timer mail, as the event generator sends it.
    const tMailboxHandle server = ServiceFirstHandle(kServiceAlarms);
    tSharedRef<tMail> mail(tSharedRef<tEgTimerExpiredMail>::New(sequence));
    InterruptEnter();
    const eMailStatus sent = MailboxSend(server, mail, kMailCallTimeoutMs);
    InterruptExit();
    ASSERT_EQ(sent, eMailStatus::kOk);
    int16_t count = -1;
    EXPECT_TRUE(WaitUntil([&] {
        EXPECT_TRUE(InTask([&] { count = alarms.Count(); }));
        return count == 0;
    }));
    EXPECT_EQ(MailboxPendingCount(server), 0);
}

TEST_F(RunningSystem, AlarmWithADurationIsClearedByTheEventGeneratorTimer)
{
    tAlarmState& alarms = tAlarmState::The();
    ClearStartupNotice();
    ASSERT_TRUE(InTask([&] { alarms.Raise(502, 4, {}, 0, tString("One second"), 1); }));
    int16_t count = -1;
    ASSERT_TRUE(InTask([&] { count = alarms.Count(); }));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            EXPECT_TRUE(InTask([&] { count = alarms.Count(); }));
            return count == 0;
        },
        4000));
}

TEST_F(RunningSystem, EventGeneratorKeepsTheStoredAudioSettingsOnceTheStoreIsUp)
{
    tAudioSettings defaults;
    int32_t expected[3];
    AudioSettingsToWords(defaults, expected);
    EXPECT_TRUE(WaitUntil([&] {
        tAudioSettingsCopy copy;
        EXPECT_TRUE(InTask([&] { copy = tEventGenerator::The().AudioSettings(); }));
        return std::equal(std::begin(copy.words), std::end(copy.words), expected);
    }));
}

TEST_F(RunningSystem, ShutdownRequestEndsTheEmulatorThroughTheGroupManager)
{
    ASSERT_FALSE(EmulatorExitRequested());
    PostShutdownRequest();
    EXPECT_TRUE(EmulatorWaitForExit(5000));
}

}  // namespace
