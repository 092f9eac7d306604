// Start-up: the factory test words, the task table's order, and the walk of
// a table with tasks of their own and init-only servers on one shared
// mailbox.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/task_table.h"
#include "host/emulator_options.h"
#include "host/product_model.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "support/task_harness.h"
#include "foundation/group_manager_requests.h"
#include "ui/services/alarm_state.h"
#include "ui/services/group_manager.h"

namespace {

TEST(TestWords, LastWordFoundSetsTheRunModeAndSilencesAlarms)
{
    struct tCase {
        std::vector<std::string> words;
        int32_t mode;     // run mode afterwards
        bool alarmsOn;    // alarms afterwards
        std::vector<std::string> unknown;  // the words named to the user as ignored
    };
    const tCase cases[] = {
        {{}, kRunModeNormal, true, {}},
        {{"MENU"}, kRunModeNormal, true, {"MENU"}},
        {{"TEST"}, kRunModeTest, false, {}},
        {{"LCDTEST"}, kRunModeLcdTest, false, {}},
        {{"TUNINGTEST"}, kRunModeTuning, false, {}},
        {{"TUNINGTEST", "LCDTEST"}, kRunModeTuning, false, {}},  // the order of the search, not of the words
        {{"test"}, kRunModeNormal, true, {"test"}},
        {{"TSET", "LCDTEST", "TESTS"}, kRunModeLcdTest, false, {"TSET"}},  // a word holding a test word counts
    };
    for (const tCase& c : cases) {
        std::string legend;
        for (const std::string& w : c.words) legend += w + " ";
        SCOPED_TRACE(legend);
        SetTestMode(kRunModeNormal);
        AlarmsSetEnabled(true);
        EXPECT_EQ(ApplyTestWords(c.words), c.mode == kRunModeNormal ? 0 : c.mode);
        EXPECT_EQ(tGroupManager::The().RunMode(), c.mode);
        EXPECT_EQ(tAlarmState::The().Enabled(), c.alarmsOn);
        std::vector<std::string> notes;
        for (const std::string& w : c.unknown)
            notes.push_back("unknown word '" + w + "' ignored: the words the unit knows are TEST, LCDTEST and TUNINGTEST");
        EXPECT_EQ(UnknownWordNotes(c.words), notes);
    }
    // Without a test word the mode and the alarms are left as they are.
    SetTestMode(kRunModeTest);
    AlarmsSetEnabled(false);
    EXPECT_EQ(ApplyTestWords({"--nothing"}), 0);
    EXPECT_EQ(tGroupManager::The().RunMode(), kRunModeTest);
    EXPECT_FALSE(tAlarmState::The().Enabled());
    SetTestMode(kRunModeNormal);
    AlarmsSetEnabled(true);
}

// Only the ComponentServer outranks the Initialization task, so it runs
// (and registers service 1) the moment it is made ready, before the first
// init-only server registers.
TEST(TaskTable, OnlyTheComponentServerRunsBeforeTheWalkEnds)
{
    int ownTasks = 0, servers = 0, firstServer = -1, componentServer = -1;
    for (int i = 0; i < kTaskTableRowCount; ++i) {
        const tTaskTableRow& row = kTaskTable[static_cast<size_t>(i)];
        ASSERT_NE(row.name, nullptr);
        SCOPED_TRACE(row.name);
        // Exactly one entry; init-only servers name no priority or stack.
        EXPECT_NE(row.taskEntry == nullptr, row.setUp == nullptr);
        if (row.setUp != nullptr) {
            EXPECT_EQ(row.priority, 0u);
            EXPECT_EQ(row.stackSize, 0u);
            ++servers;
            if (firstServer < 0) firstServer = i;
            continue;
        }
        ++ownTasks;
        EXPECT_LE(row.priority, 255u);
        EXPECT_GT(row.stackSize, 0u);
        if (row.priority > 250) {
            EXPECT_EQ(componentServer, -1) << row.name;
            componentServer = i;
        }
    }
    EXPECT_EQ(ownTasks, 18);
    EXPECT_EQ(servers, 10);
    ASSERT_GE(componentServer, 0);
    EXPECT_STREQ(kTaskTable[static_cast<size_t>(componentServer)].name, "ComponentServer");
    EXPECT_LT(componentServer, firstServer);
}

// ---- a table of test rows -------------------------------------------------------

// Service numbers no server of the unit uses.
constexpr int32_t kEarlyService = 37;
constexpr int32_t kServedService = 38;
constexpr int32_t kSilentService = 39;

std::atomic<int> gHandled{0};
std::atomic<bool> gEarlyWasThere{false};
std::atomic<int16_t> gSharedSlot{-1};
std::atomic<int16_t> gSharedGeneration{0};

void EarlyTask(int32_t)
{
    auto* box = new tMailbox;
    (void)RegisterService(kEarlyService, kServicePriority, box->Handle());
    for (;;) (void)MailboxWait(*box, -1);
}

void CountingHandler(tSharedRef<tMail>& mail)
{
    if (mail->service == kServedService) ++gHandled;
}

void ServedSetUp(tInitServerSetup* setup)
{
    gEarlyWasThere.store(ServiceEntryCount(kEarlyService) > 0);
    gSharedSlot.store(setup->sharedMailbox.slot);
    gSharedGeneration.store(setup->sharedMailbox.generation);
    static tMailbox* box = new tMailbox;
    InitServerAttach(setup, *box, kServedService, CountingHandler);
}

// Registers, but leaves its slot unset: it gets no handler.
void SilentSetUp(tInitServerSetup* setup)
{
    static tMailbox* box = new tMailbox;
    MailboxSetForward(*box, setup->sharedMailbox);
    (void)RegisterService(kSilentService, kServicePriority, box->Handle());
}

class tNoticedMail final : public tMail {
public:
    tNoticedMail(int32_t service, std::atomic<int>* destroyed) : tMail(service, 0), mDestroyed(destroyed) {}
    ~tNoticedMail() override { ++*mDestroyed; }

private:
    std::atomic<int>* mDestroyed;
};

bool Send(tMailboxHandle to, int32_t service, std::atomic<int>* destroyed)
{
    tSharedRef<tMail> mail(tSharedRef<tNoticedMail>::New(service, destroyed));
    return MailboxSend(to, mail, kMailCallTimeoutMs) == eMailStatus::kOk;
}

TEST(RunTaskTable, InitOnlyServersAreServedOnTheSharedMailbox)
{
    static const tTaskTableRow rows[] = {
        {255, EarlyTask, nullptr, 600, "Early"},
        {0, nullptr, ServedSetUp, 0, "Served"},
        {0, nullptr, SilentSetUp, 0, "Silent"},
    };
    StartTask("Initialization", 250, [] { RunTaskTable(rows); });
    ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kSilentService).slot >= 0; }));
    EXPECT_TRUE(gEarlyWasThere.load());

    // Mail to the server's own mailbox runs its handler in the walking task;
    // nothing stays queued in the server's own mailbox.
    std::atomic<int> destroyed{0};
    const tMailboxHandle served = ServiceFirstHandle(kServedService);
    ASSERT_TRUE(Send(served, kServedService, &destroyed));
    ASSERT_TRUE(Send(served, kServedService, &destroyed));
    EXPECT_TRUE(WaitUntil([&] { return gHandled.load() == 2 && destroyed.load() == 2; }));
    EXPECT_EQ(MailboxPendingCount(served), 0);

    // Mail for a slot without a handler is released unhandled.
    ASSERT_TRUE(Send(ServiceFirstHandle(kSilentService), kSilentService, &destroyed));
    const tMailboxHandle shared{gSharedSlot.load(), gSharedGeneration.load()};
    ASSERT_TRUE(Send(shared, kServedService, &destroyed));
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load() == 4; }));
    EXPECT_EQ(gHandled.load(), 2);
}

std::atomic<int> gPlainRan{0};

void PlainTask(int32_t)
{
    ++gPlainRan;
}

TEST(RunTaskTable, WithoutInitOnlyServersTheWalkEnds)
{
    static const tTaskTableRow rows[] = {
        {30, PlainTask, nullptr, 1000, "PlainA"},
        {31, PlainTask, nullptr, 1000, "PlainB"},
    };
    EXPECT_TRUE(InTask([] { RunTaskTable(rows); }, 100));
    EXPECT_TRUE(WaitUntil([] { return gPlainRan.load() == 2; }));
}

}  // namespace

namespace {

// Lines given with --serial that the running model never opens are named
// for the user: the receiver line on models that take their GPS from the
// NMEA 2000 bus, and port 4, which nothing uses.
TEST(HostPorts, LinesTheModelNeverOpensAreNamed)
{
    tEmulatorOptions options;
    options.serialDevices[0] = "/dev/gps";
    options.serialDevices[1] = "/dev/nmea";
    options.serialDevices[2] = "/dev/beacon";
    const std::string receiver = "serial port 1: '/dev/gps' is not opened: the model '" +
                                 std::string(GetProgramBaseName()) +
                                 "' takes its GPS from the NMEA 2000 bus and has no receiver line";
    const std::string fourth = "serial port 4: '/dev/four' is not opened: the unit has no use for serial port 4";
    const struct {
        int32_t feature4;
        bool withFourth;
        std::vector<std::string> notes;
    } cases[] = {
        {0, false, {}},
        {1, false, {receiver}},
        {2, true, {receiver, fourth}},
        {0, true, {fourth}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.feature4) + (c.withFourth ? " with port 4" : ""));
        options.serialDevices[3] = c.withFourth ? "/dev/four" : "";
        EXPECT_EQ(SerialLinesLeftClosed(options, c.feature4), c.notes);
    }
    EXPECT_TRUE(SerialLinesLeftClosed(tEmulatorOptions{}, 1).empty());
}

TEST(HostPorts, OptionsNameTheHostDevices)
{
    // Character devices every host has stand in for serial lines.
    const char* argv[] = {"unitsim", "--serial", "2=/dev/null", "--serial=4=/dev/zero", "--can", "vcan0",
                          "--capture", "tap0", "TEST"};
    tEmulatorOptions options;
    std::string error;
    ASSERT_TRUE(ParseEmulatorOptions(9, argv, options, error)) << error;
    EXPECT_EQ(options.serialDevices[0], "");
    EXPECT_EQ(options.serialDevices[1], "/dev/null");
    EXPECT_EQ(options.serialDevices[3], "/dev/zero");
    EXPECT_EQ(options.canInterface, "vcan0");
    EXPECT_EQ(options.captureDevice, "tap0");
    EXPECT_EQ(options.firmwareArgs, std::vector<std::string>{"TEST"});
    EXPECT_TRUE(ApplyHostPorts(options, error)) << error;

    const struct {
        std::vector<const char*> args;
        const char* error;
    } bad[] = {
        {{"unitsim", "--serial", "5=/dev/ttyS0"}, "option --serial needs N=DEVICE with N from 1 to 4"},
        {{"unitsim", "--serial", "1/dev/ttyS0"}, "option --serial needs N=DEVICE with N from 1 to 4"},
        {{"unitsim", "--serial", "1="}, "option --serial needs N=DEVICE with N from 1 to 4"},
        {{"unitsim", "--can="}, "option --can needs a name"},
        {{"unitsim", "--capture"}, "option --capture needs a value"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.error);
        EXPECT_FALSE(ParseEmulatorOptions(static_cast<int>(b.args.size()), b.args.data(), options, error));
        EXPECT_EQ(error, b.error);
    }

    // Names the ports cannot keep are refused before anything starts.
    tEmulatorOptions tooLong;
    tooLong.canInterface = std::string(64, 'c');
    EXPECT_FALSE(ApplyHostPorts(tooLong, error));
    EXPECT_EQ(error, "CAN interface name too long: " + tooLong.canInterface);
}

}  // namespace
