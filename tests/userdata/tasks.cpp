// The DataStorage task (service 6) loads the store before it registers and
// drops every mail it is sent; the Compaction task compacts when woken.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "kernel/kernel_lock.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/store_support.h"
#include "userdata/data_storage_client.h"

namespace {

struct tBodyTask : tTask {
    std::function<void()> body;
};

void Trampoline(int32_t /*arg*/)
{
    static_cast<tBodyTask*>(TaskSelf())->body();
}

// Tasks cannot be deleted: they stay reachable for the process's life.
tBodyTask* Spawn(const char* name, uint8_t priority, std::function<void()> body)
{
    static std::vector<tBodyTask*>* all = new std::vector<tBodyTask*>;
    auto* task = new tBodyTask;
    task->body = std::move(body);
    all->push_back(task);
    if (!TaskCreate(task, priority, Trampoline, nullptr, 8192, name)) return nullptr;
    TaskMakeReady(task);
    return task;
}

bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs = 5000)
{
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    while (!pred()) {
        if (HostMonotonicMs() > deadline) return false;
        HostSleepMs(1);
    }
    return true;
}

eTaskState StateOf(const tTask* task)
{
    tKernelLockGuard lock;
    return task->state;
}

// Runs body in a task of its own and waits for it to end.
void InTask(std::function<void()> body, uint8_t priority = 100)
{
    tBodyTask* task = Spawn("Body", priority, std::move(body));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(task) == eTaskState::kTerminated; }));
}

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

    tBodyTask* storage = Spawn("DataStorage", 160, [] { DataStorageTask(0); });
    ASSERT_NE(storage, nullptr);
    ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceDataStorage).slot >= 0; }));

    InTask([&] {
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
    });
    EXPECT_EQ(StateOf(storage), eTaskState::kWaiting);
    DataStoreInstall(previous);
}

TEST(StoreTasks, TheCompactionTaskReclaimsWhenWoken)
{
    tScratchDir dir;
    auto store = OpenStore(dir.File("compaction.dat"));
    store->Objects().SetSyncWrites(false);
    tDataStore* previous = DataStoreInstall(store.get());
    tBodyTask* compaction = Spawn("Compaction", 30, [] { CompactionTask(0); });
    ASSERT_NE(compaction, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(compaction) == eTaskState::kWaiting; }));

    // A task of higher priority makes dead space; the Compaction task runs
    // when it is done.
    InTask([] {
        tDataStorageClient client;
        for (int32_t i = 0; i < 120; ++i) {
            tMemoryStream s;
            for (int32_t k = 0; k < 3000; ++k) s.WriteU8(static_cast<uint8_t>(i + k));
            ASSERT_EQ(client.WriteRecord(8, 0, s), 0);
            ASSERT_EQ(client.CommitRecord(8, 0), 0);
        }
    });
    ASSERT_TRUE(WaitUntil([&] {
        tKernelLockGuard lock;
        return StateOf(compaction) == eTaskState::kWaiting && store->Objects().Reclaimable() < kCompactionThreshold;
    }));
    EXPECT_GT(store->Objects().Tail(), 0);
    DataStoreInstall(previous);
}

}  // namespace
