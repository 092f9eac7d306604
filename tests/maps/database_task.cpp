// The Database task: it loads the maps at every drive change (a card
// replaced at run time gives one reload per change), answers the chart
// queries with "not found", and takes mails of ids without a handler off its
// mailbox without answering them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "foundation/group_manager_requests.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "kernel/tick.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "maps/query/chart_answers.h"
#include "storage/block_cache.h"
#include "storage/storage_paths.h"
#include "storage/support/drive_test_support.h"
#include "support/database_fixture.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

// Stand-ins of the services the Database task talks to, and the task itself,
// started once per program.
tMailbox* gFlash = nullptr;
tMailbox* gGroupManager = nullptr;
tMailbox* gEvents = nullptr;

void StartDatabase()
{
    if (gFlash != nullptr) return;
    gFlash = new tMailbox;
    gGroupManager = new tMailbox;
    gEvents = new tMailbox;
    ASSERT_TRUE(InTask([] {
        (void)RegisterService(kServiceFlash, kServicePriority, gFlash->Handle());
        (void)RegisterService(kServiceGroupManager, kServicePriority, gGroupManager->Handle());
        (void)RegisterService(kServiceEventGenerator, kServicePriority, gEvents->Handle());
    }));
    StartTask("Database", 55, [] { DatabaseTask(0); });
    ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceDatabase).slot >= 0; }));
}

bool DatabaseIdle()
{
    return MailboxPendingCount(ServiceFirstHandle(kServiceDatabase)) == 0;
}

// Reloads seen since the last call: each ends with GroupManager request 24.
int32_t TakeReloads()
{
    int32_t n = 0;
    tSharedRef<tMail> mail;
    while (MailboxGet(*gGroupManager, mail) == eMailStatus::kOk) n += mail->id == kGmDrawingStep ? 1 : 0;
    while (MailboxGet(*gEvents, mail) == eMailStatus::kOk) {
    }
    return n;
}

// Runs body in a task while the test thread drives the kernel tick (the
// synchronous calls' time-outs count ticks).
bool InTaskWithTicks(const std::function<void()>& body)
{
    tTestTask* task = SpawnTask("Caller", 40, body);
    return task != nullptr && WaitUntil([task] {
               RunInInterrupt([] { KernelTimerService(100); });
               return task->done.load();
           }, 20000);
}

class DatabaseTaskTest : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        StartDatabase();
        ASSERT_TRUE(WaitUntil(DatabaseIdle));
        // Drive changes reach the task only while this test runs (the task
        // subscribed once, when the drive service appeared).
        const tMailboxHandle task = ServiceFirstHandle(kServiceDatabase);
        TheDriveManager().UnsubscribeDriveEvents(0, task);
        TheDriveManager().SubscribeDriveEvents(0, task);
        (void)TakeReloads();
    }
    void TearDown() override
    {
        ASSERT_TRUE(WaitUntil(DatabaseIdle));
        TheDriveManager().UnsubscribeDriveEvents(0, ServiceFirstHandle(kServiceDatabase));
        (void)TakeReloads();
        MapDatabaseTest::TearDown();
    }
};

TEST_F(DatabaseTaskTest, EachDriveChangeReloadsOnce)
{
    // A second subscriber counts the drive changes the drive manager sends.
    TheDriveManager().SubscribeDriveEvents(0, inbox.Handle());
    auto changes = [this] {
        int32_t n = 0;
        for (const tSharedRef<tMail>& m : Drain(inbox)) n += m->service == kServiceFlash && m->id == kDriveNotifyChanged;
        return n;
    };
    // The drive manager may send a further change while the database is
    // still reloading: changes and reloads are counted until they agree (a
    // change reloading twice never does).
    auto reloadsMatchChanges = [&] {
        int32_t sent = 0;
        int32_t reloads = 0;
        return WaitUntil([&] {
            sent += changes();
            reloads += TakeReloads();
            return sent >= 1 && reloads == sent && DatabaseIdle();
        });
    };
    tSharedRef<tSwappableCard> card = Insert(0, Volume({{"DEMO.MV7", ReadFileBytes(kDemoMapFile)}}));
    TheDriveManager().CheckMediaChange();
    ASSERT_TRUE(WaitUntil([] { return TheDatabase().libraries.count == 1 && DatabaseIdle(); }));
    EXPECT_TRUE(reloadsMatchChanges());
    // The card is replaced by one without maps while the unit runs.
    card->image = Volume({{"NOTES.TXT", std::vector<uint8_t>(100, 'x')}});
    card->serial = 2;
    TheDriveManager().CheckMediaChange();
    ASSERT_TRUE(WaitUntil([] { return TheDatabase().libraries.count == 0 && DatabaseIdle(); }));
    EXPECT_TRUE(reloadsMatchChanges());
    // Request 12 reloads too.
    ASSERT_TRUE(InTask([] { DatabasePostRequest12(); }));
    ASSERT_TRUE(WaitUntil([] { return MailboxPendingCount(gGroupManager->Handle()) >= 1; }));
    EXPECT_EQ(TakeReloads(), 1);
}

TEST_F(DatabaseTaskTest, ChartQueriesFindNothing)
{
    int32_t status = -1, portStatus = -1;
    uint8_t found = 9;
    double value = 9.0;
    tChartDetailRecord record;
    record.numbers[0] = 5;
    record.title = tString("kept");
    ASSERT_TRUE(InTaskWithTicks([&] {
        tDatabaseClient client;
        status = client.QueryChartValueAt(tMercatorPoint{1, 2}, 1.0, 2.0, 3, found, value);
        portStatus = client.GetPortServices(tCountedHandle(), record);
    }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(portStatus, 1);
    EXPECT_EQ(record.numbers[0], 0);
    EXPECT_EQ(record.title, tString("kept"));
}

// A chart object the cursor found, handed back by the object information
// page (request 10010): its lines come back as the page's entries; asked
// for port services (10009) it has none.
TEST_F(DatabaseTaskTest, ChartObjectFromTheCursorBecomesTheObjectList)
{
    static char lines[kObjectNameSlots][kObjectNameBytes] = {"Buoy, lateral", " [BOYSHP]: Can (cylindrical)",
                                                              " [OBJNAM]: Test buoy", "Light", " [LITCHR]: Flashing"};
    tChartFeatureData data;
    NameCursorObjects(lines, 5, data);
    data.chartHandle = 1 << 16;
    tCountedHandle handle;
    ASSERT_TRUE(BindMapFeature(handle, tSharedRef<tChartFeature>::New(data)));
    int32_t objects = -1, services = -1;
    tChartDetailRecord list, ports;
    ASSERT_TRUE(InTaskWithTicks([&] {
        tDatabaseClient client;
        objects = client.GetChartObjects(handle, list);
        services = client.GetPortServices(handle, ports);
    }));
    EXPECT_EQ(objects, 0);
    EXPECT_EQ(list.title, tString("Point Objects"));
    ASSERT_EQ(list.entries.Count(), 2);
    EXPECT_EQ(list.entries.Get()[0].title, tString("Buoy, Lateral"));
    ASSERT_EQ(list.entries.Get()[0].lineCount, 2);
    EXPECT_EQ(list.entries.Get()[0].lines.Get()[1], tString("[OBJNAM]: Test Buoy"));
    EXPECT_EQ(list.entries.Get()[1].lines.Get()[0], tString("[LITCHR]: Flashing"));
    EXPECT_EQ(services, 1);
}

TEST_F(DatabaseTaskTest, IdsWithoutAHandlerAreReleasedUnanswered)
{
    int32_t status = -1;
    ASSERT_TRUE(InTaskWithTicks([&] {
        tDatabaseClient client;
        (void)MailboxSend(client.GetServerHandle(), tSharedRef<tMail>::New(kServiceDatabase, int16_t(3)), -1);
        tSharedRef<tMail> reply;
        status = int32_t(client.Call(tSharedRef<tMail>::New(kServiceDatabase, int16_t(10001)), 1, reply, 300));
    }));
    EXPECT_EQ(status, int32_t(eMailStatus::kTimeout));
    EXPECT_TRUE(DatabaseIdle());
    EXPECT_EQ(TakeReloads(), 0);
}

// In a process of its own: the Database service is a mailbox nobody serves.
TEST(DatabaseClientAlone, AChartValueWithoutAnAnswerTimesOut)
{
    static tMailbox silent;
    ASSERT_TRUE(InTask([] { (void)RegisterService(kServiceDatabase, kServicePriority, silent.Handle()); }));
    int32_t status = -1;
    uint8_t found = 9;
    double value = 9.0;
    ASSERT_TRUE(InTaskWithTicks([&] {
        status = tDatabaseClient().QueryChartValueAt(tMercatorPoint{1, 2}, 1.0, 2.0, 3, found, value);
    }));
    EXPECT_EQ(status, int32_t(eMailStatus::kTimeout));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 0.0);
}

}  // namespace
