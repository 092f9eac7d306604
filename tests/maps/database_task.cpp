// The Database task: it loads the maps at every drive change (a card
// replaced at run time gives one reload per change), answers the chart
// queries with "not found" without a chart set and the chart scale query
// from a first-format set, and takes mails of ids without a handler off its
// mailbox without answering them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_scale.h"
#include "charts/adapter/chart_sets.h"
#include "foundation/group_manager_requests.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "kernel/tick.h"
#include "maps/database/database.h"
#include "maps/database/chart_host_hooks.h"
#include "maps/database/database_client.h"
#include "maps/database/map_options.h"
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

// Request 10008 on the first-format demo set: the Database task chooses the
// chart of chart context 0 for the scale (the first format's chart choice)
// and answers its metres per pixel at the position; a finer chart has fewer
// metres per pixel and a coarser one more, one finer than the limit falls
// back to this scale, and a position no chart covers is not found.
TEST_F(DatabaseTaskTest, ChartScaleFromAFirstFormatSet)
{
    InstallMapsChartHost();
    UseMapFolder({UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NAV"});
    int32_t set = -1, format = -1;
    ASSERT_TRUE(InTask([&] {
        tMapDataOptions options;
        (void)LoadMapOptions(0, options);
        options.datasetChoice = kMapSourceCharts;
        StoreMapOptions(0, options);
        (void)InitChartSupport();
        set = ScannedChartSetFile();
        const tChartContext* c = ChartContextAt(0);
        format = c != nullptr ? c->formatFlag : -1;
    }));
    ASSERT_GE(set, 0) << "the first-format demo set was not entered";
    ASSERT_EQ(format, 0);
    const double toRadians = 3.14159265358979 / 180;
    const tMercatorPoint harbour = LatLonToMercator({50.85 * toRadians, -1.36 * toRadians});
    const tMercatorPoint farAway = LatLonToMercator({10.0 * toRadians, 60.0 * toRadians});
    struct tAnswer {
        int32_t status = -1;
        uint8_t found = 9;
        double value = -1.0;
    };
    const auto ask = [&](const tMercatorPoint& at, double scale, double limit, int32_t direction) {
        tAnswer a;
        EXPECT_TRUE(InTaskWithTicks([&] {
            a.status = tDatabaseClient().QueryChartValueAt(at, scale, limit, direction, a.found, a.value);
        }));
        EXPECT_EQ(a.status, 0);
        if (a.found == 0) {
            EXPECT_EQ(a.value, 0.0);
        }
        return a;
    };
    const tAnswer here = ask(harbour, 20.0, 0.0, kChartScaleThis);
    ASSERT_EQ(here.found, 1);
    ASSERT_GT(here.value, 0.0);
    const tAnswer finer = ask(harbour, 20.0, 0.0, kChartScaleFiner);
    ASSERT_EQ(finer.found, 1);
    EXPECT_GT(finer.value, 0.0);
    EXPECT_LT(finer.value, here.value);
    const tAnswer coarser = ask(harbour, 20.0, 0.0, kChartScaleCoarser);
    ASSERT_EQ(coarser.found, 1);
    EXPECT_GT(coarser.value, here.value);
    // Finer than the limit: the chart for this scale answers.
    EXPECT_DOUBLE_EQ(ask(harbour, 20.0, here.value * 0.75, kChartScaleFiner).value, here.value);
    // No chart there, in any direction.
    for (const int32_t direction : {kChartScaleThis, kChartScaleFiner, kChartScaleCoarser}) {
        EXPECT_EQ(ask(farAway, 20.0, 0.0, direction).found, 0) << direction;
    }
    EXPECT_TRUE(InTask([] { ReleaseChartContexts(); }));
    SetChartFileTable({});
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
