// The DataStorage task (service 6) loads the store before it registers and
// drops every mail it is sent; the Compaction task compacts when woken.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

#include "kernel/kernel_lock.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/store_support.h"
#include "support/task_harness.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "userdata/data_storage_client.h"

namespace {

TEST(StoreTasks, DataStorageLoadsTheFileRegistersAndIgnoresItsMail)
{
    tScratchDir dir;
    const std::string path = dir.File("tasks.dat");
    {
        auto store = OpenStore(path);
        ASSERT_EQ(store->SetWaypoint(3, MakeWaypoint(3, "Pier"), true), 0);
    }
    tDataStore store;
    tDataStore* previous = DataStoreInstall(&store);
    SetDataFileName(path.c_str());
    EXPECT_EQ(std::string(DataFileName()), path);

    tTestTask* storage = SpawnTask("DataStorage", 160, [] { DataStorageTask(0); });
    ASSERT_NE(storage, nullptr);
    ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceDataStorage).slot >= 0; }));

    ASSERT_TRUE(InTask([&] {
        tDataStorageClient client;
        int16_t count = 0;
        ASSERT_EQ(client.GetWaypointCount(count), 0);
        EXPECT_EQ(count, 1);  // loaded before the service was there

        const uint8_t block[kDataStorageBlockSize] = {1, 2, 3};
        EXPECT_EQ(client.PostBlock(block), 0);
        // Mails of other ids and services are taken and released unread.
        const std::pair<int32_t, int16_t> others[] = {{kServiceDataStorage, 5}, {kServiceAudio, 146}};
        for (const auto& [service, id] : others) {
            tSharedRef<tMail> mail = tSharedRef<tMail>(tSharedRef<tDataStorageBlockMail>::New());
            mail->service = service;
            mail->id = id;
            EXPECT_EQ(MailboxSend(client.GetServerHandle(), mail, -1), eMailStatus::kOk);
            // The task outranks this one: it has taken and dropped the mail.
            EXPECT_EQ(RefCountWord(mail.Get()), -2);
        }
        EXPECT_EQ(MailboxPendingCount(client.GetServerHandle()), 0);
    }, 100));
    EXPECT_EQ(StateOf(storage), eTaskState::kWaiting);
    DataStoreInstall(previous);
}

TEST(StoreTasks, TheCompactionTaskReclaimsWhenWoken)
{
    tScratchDir dir;
    auto store = OpenStore(dir.File("compaction.dat"));
    store->Objects().SetSyncWrites(false);
    tDataStore* previous = DataStoreInstall(store.get());
    // The task's turns, ended when the test is done: tasks cannot be
    // deleted, and a task left behind would compact later tests' stores.
    static std::atomic<bool> stop;
    stop = false;
    tTestTask* compaction = SpawnTask("Compaction", 30, [] {
        while (!stop) CompactWhenWoken();
    });
    ASSERT_NE(compaction, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(compaction) == eTaskState::kWaiting; }));

    // A task of higher priority makes dead space; the Compaction task runs
    // when it is done.
    ASSERT_TRUE(InTask([] {
        tDataStorageClient client;
        for (int32_t i = 0; i < 120; ++i) {
            tMemoryStream s;
            for (int32_t k = 0; k < 3000; ++k) s.WriteU8(static_cast<uint8_t>(i + k));
            ASSERT_EQ(client.WriteRecord(8, 0, s), 0);
            ASSERT_EQ(client.CommitRecord(8, 0), 0);
        }
    }, 100));
    ASSERT_TRUE(WaitUntil([&] {
        tKernelLockGuard lock;
        return StateOf(compaction) == eTaskState::kWaiting && store->Objects().Reclaimable() < kCompactionThreshold;
    }));
    EXPECT_GT(store->Objects().Tail(), 0);
    stop = true;
    RunInInterrupt([] { EventFlagsSet(CompactionWakeFlags(), 1); });
    EXPECT_TRUE(WaitForExit({compaction}));
    DataStoreInstall(previous);
}

TEST(StoreTasks, ADataFileThatCannotBeUsedIsReportedAtStart)
{
    struct tCase {
        const char* legend;
        const char* name;
        bool folder;  // a folder stands at the path
        bool usable;
    };
    const tCase cases[] = {
        {"a usable file", "unit.dat", false, true},
        {"a folder in its place", "unit.dat", true, false},
        {"in a folder that does not exist", "missing/unit.dat", false, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tScratchDir dir;
        const std::string path = dir.File(c.name);
        if (c.folder) std::filesystem::create_directory(path);
        tAlarmState::The().ClearAll();
        MarkLog();
        tDataStore store;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(StartDataStorage(store, path.c_str()), c.usable);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("changes will not be saved") != std::string::npos, !c.usable);
        EXPECT_EQ(said.find(path) != std::string::npos, !c.usable);
        EXPECT_EQ(CountLogLines("DS: Changes will not be saved"), c.usable ? 0 : 1);
        EXPECT_EQ(CountLogLines("DS: Cannot open the data file"), c.usable ? 0 : 1);
        // The notice waits in the alarm list until the unit has powered up.
        ASSERT_EQ(tAlarmState::The().Count(), c.usable ? 0 : 1);
        if (!c.usable) {
            tSharedRef<tActiveAlarm> notice;
            tAlarmState::The().First(notice);
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->alarmId, static_cast<uint32_t>(kAlarmDataFileNotice));
            EXPECT_EQ(Text(notice->text), "The data file cannot be written. Changes will not be saved.");
        }
        tAlarmState::The().ClearAll();
    }
}

}  // namespace
