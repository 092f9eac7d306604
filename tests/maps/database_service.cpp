// The Database service: reloads build the layer table and register it with
// the Plotter, drawing jobs are queued, cancelled and answered once each,
// the library-list lock keeps readers and the writer apart, and the task
// answers its requests (and releases the ids it has no handler for).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/group_manager_requests.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "maps/database/map_drawing_task.h"
#include "plotter/plotter.h"
#include "plotter/plotter_layers.h"
#include "maps/database/library_list_lock.h"
#include "storage/block_cache.h"
#include "storage/drive_manager.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "storage/support/drive_test_support.h"
#include "storage/support/fat_test_support.h"
#include "support/database_fixture.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

// Filters the Plotter's drawer list by mailbox, so drawers registered by other owners don't count.
// The result is a set, so a layer registered twice for the same mailbox shows up only once here.
std::set<int16_t> RegisteredLayers(tMailboxHandle box)
{
    std::set<int16_t> layers;
    const tLayerDrawerList list = Plotter().Drawers();
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (MailboxHandleEquals(list[i].mailbox, box)) layers.insert(list[i].layer);
    }
    return layers;
}

// A database over drives, with a mailbox standing in for the task's own.
class DatabaseTest : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first. The old mailbox has to be saved before the next line
        // overwrites it, because TearDown puts it back into the global database.
        MapDatabaseTest::SetUp();
        saved = TheDatabase().mailbox;
        TheDatabase().mailbox = inbox.Handle();
    }
    void TearDown() override
    {
        (void)InTask([] {
            // Registrations are removed by layer and mailbox, so this runs while db.mailbox is
            // still the inbox and db.layers still lists the rows of the last load. Restoring the
            // saved mailbox first would leave the inbox's drawers in the Plotter for the next
            // test.
            tDatabase& db = TheDatabase();
            for (int32_t i = 0; i < db.layers.count; ++i) UnregisterMapLayer(int16_t(db.layers[i].layer), db.mailbox);
            for (int16_t key : kFixedMapLayers) UnregisterMapLayer(key, db.mailbox);
        });
        TheDatabase().mailbox = saved;
        MapDatabaseTest::TearDown();
    }
    void Reload()
    {
        // A failed ASSERT here returns from Reload only. The calling test goes on, so it checks
        // the library count itself before using the list.
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
    }

    tMailboxHandle saved;
};

TEST_F(DatabaseTest, ReloadRegistersTheFixedKeysAndEveryLayerOfTheMaps)
{
    UseMapFolder({kDemoMapFile});
    Reload();
    const tDatabase& db = TheDatabase();
    ASSERT_EQ(db.libraries.count, 1);
    // Every layer of every block array, once, with its largest pass count.
    std::set<uint16_t> expected;
    // Only one library is loaded, so the layers of its block arrays are the whole expected table.
    const tMV7Library& lib = *db.libraries[0];
    for (uint32_t a = 0; a < lib.mBlockArrayCount; ++a) {
        const tBlockArray& array = lib.mBlockArrays[int32_t(a)];
        for (uint32_t k = 0; k < array.layerCount; ++k) expected.insert(array.layers[int32_t(k)].layer);
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(db.layers.count, int32_t(expected.size()));
    int32_t i = 0;
    // A std::set runs in ascending order, so comparing row i with the i-th element also checks
    // that the table is sorted by layer number.
    for (uint16_t layer : expected) {
        EXPECT_EQ(db.layers[i].layer, layer);
        uint8_t passes = 0;
        for (uint32_t a = 0; a < lib.mBlockArrayCount; ++a) {
            const tBlockArray& array = lib.mBlockArrays[int32_t(a)];
            for (uint32_t k = 0; k < array.layerCount; ++k) {
                // The same layer may stand in several block arrays with different pass counts.
                // With 1 in one array and 3 in another, the table row must say 3.
                if (array.layers[int32_t(k)].layer == layer) passes = std::max(passes, array.layers[int32_t(k)].passCount);
            }
        }
        EXPECT_EQ(db.layers[i].passes, passes);
        ++i;
    }
    std::set<int16_t> registered(std::begin(kFixedMapLayers), std::end(kFixedMapLayers));
    for (uint16_t layer : expected) registered.insert(int16_t(layer));
    // The sets are compared whole, so a key too many fails just as a missing one does.
    EXPECT_EQ(RegisteredLayers(inbox.Handle()), registered);
    // The enable tables: one per library, one byte per definition.
    ASSERT_EQ(db.enableTables.count, 1);
    EXPECT_EQ(db.enableTables[0].count, lib.DefinitionCount());

    // The maps go: only the ten fixed keys stay registered.
    std::filesystem::remove_all(dir.File("Maps0"));
    TheDriveManager().CheckMediaChange();
    // The folder is removed before this new device takes drive 1, so the reload below has no map
    // left to find there.
    SetDriveDevice(1, tSharedRef<tMapDirectoryDevice>::New(0, 1));
    TheDriveManager().CheckMediaChange();
    Reload();
    EXPECT_EQ(TheDatabase().libraries.count, 0);
    EXPECT_EQ(TheDatabase().layers.count, 0);
    // The rows of the earlier load must have been unregistered by the reload, not just dropped
    // from the table; otherwise their layers would still show up here.
    EXPECT_EQ(RegisteredLayers(inbox.Handle()),
              std::set<int16_t>(std::begin(kFixedMapLayers), std::end(kFixedMapLayers)));
}

TEST_F(DatabaseTest, AFullLayerTableKeepsSixtyRowsAndStillRegisters)
{
    // One library whose block array lists 70 layer numbers.
    tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
    lib->mBlockArrayCount = 1;
    lib->mBlockArrays = tSharedRef<tBlockArray>::NewArray(1);
    tBlockArray& array = lib->mBlockArrays[0];
    array.layerCount = 70;
    array.layers = tSharedRef<tBlockArray::tLayer>::NewArray(70);
    // Gives each number from 2000 to 2069 exactly once but out of order: k = 1 gives 2010, k = 7
    // gives 2001 and k = 69 gives 2069. The scan therefore has to sort them as well as stop at the
    // limit.
    for (int32_t k = 0; k < 70; ++k) array.layers[k] = {uint16_t(2000 + 10 * (k % 7) + k / 7), uint8_t(k % 3)};
    (void)TheDatabase().libraries.Append(lib);
    ASSERT_TRUE(InTask([] { ScanLayers(); }));
    const tDatabase& db = TheDatabase();
    ASSERT_EQ(db.layers.count, kMaxMapLayers);
    // Strictly less, so this rules out duplicate rows as well as wrong order. Which of the 70
    // layers are kept is not checked.
    for (int32_t i = 1; i < db.layers.count; ++i) EXPECT_LT(db.layers[i - 1].layer, db.layers[i].layer);
    // The sum holds because none of the ten fixed keys equals one of the kept layers; a shared
    // number would count once in the set.
    EXPECT_EQ(RegisteredLayers(inbox.Handle()).size(), size_t(kMaxMapLayers + 10));
}

TEST_F(DatabaseTest, AUsersOffSurvivesReloads)
{
    UseMapFolder({kDemoMapFile});
    // The attribute is stored once, before the loop, so the second pass shows that a reload
    // neither resets it nor needs it set again.
    ASSERT_TRUE(InTask([this] { (void)store->SetNamedAttribute(tString("Cities"), 0); }));
    for (int pass = 0; pass < 2; ++pass) {
        Reload();
        const tDatabase& db = TheDatabase();
        ASSERT_EQ(db.libraries.count, 1);
        const tMV7Library& lib = *db.libraries[0];
        int32_t cities = 0;
        for (int16_t j = 0; j < lib.DefinitionCount(); ++j) {
            const tSharedRef<tFeatureDefinition> d = lib.GetFeatureDefinition(j);
            if (d == nullptr || d->name != tString("Cities")) continue;
            ++cities;
            // An exact comparison: any further bit set in the byte fails the test, not just a
            // missing kFeaturePresent.
            EXPECT_EQ(db.enableTables[0].At(j), kFeaturePresent);
        }
        // Without this the loop would pass unnoticed if the map had no definition named "Cities".
        EXPECT_GT(cities, 0);
        // The "Cities" index was linked to its definition.
        bool linked = false;
        for (uint32_t i = 0; i < lib.mSearchIndexCount; ++i) {
            const tSearchIndexEntry& e = lib.mSearchIndexes[int32_t(i)];
            if (e.name == tString("Cities")) linked = e.firstDefinition >= 0;
        }
        EXPECT_TRUE(linked);
    }
}

// ----- the drawing queue -------------------------------------------------------------

tSharedRef<tDrawLayerMail> Request(uint16_t job, int16_t layer, uint16_t slot, const tCountedHandle& surface,
                                   tMailboxHandle reply)
{
    tSharedRef<tDrawLayerMail> m = tSharedRef<tDrawLayerMail>::New();
    m->jobNumber = job;
    // The mail carries the layer unsigned, so the preparing layer -1 travels as 65535.
    // CancelDrawJob must be given the same cast value to match it.
    m->layer = uint16_t(layer);
    m->mapWindow = slot;
    m->surfaceA = surface;
    m->replyMailbox = reply;
    return m;
}

struct tAnswer {
    uint16_t job;
    uint16_t layer;
};

// Takes the mails out of the box, so each call returns only what came since the last one; callers
// that poll must collect the results themselves. Mails of other types are dropped.
std::vector<tAnswer> Answers(tMailbox& box)
{
    std::vector<tAnswer> out;
    for (const tSharedRef<tMail>& m : Drain(box)) {
        const auto* done = dynamic_cast<const tLayerDrawnMail*>(m.Get());
        if (done != nullptr) out.push_back({done->jobNumber, done->layer});
    }
    return out;
}

TEST_F(DatabaseTest, CancelMarksOnlyTheFirstMatchAndEveryJobIsAnswered)
{
    tMailbox replies;
    ASSERT_TRUE(InTask([&] {
        QueueDrawJob(*Request(7, 300, 0, {}, replies.Handle()));
        QueueDrawJob(*Request(7, 300, 0, {}, replies.Handle()));
        QueueDrawJob(*Request(8, 300, 0, {}, replies.Handle()));
        // Two queued jobs match 7 and 300, and only the earlier one may be marked. Cancelling sets
        // a flag and leaves the job in the queue, which is why both counts below are still 3.
        CancelDrawJob(7, 300);
        CancelDrawJob(9, 300);  // matches nothing
        EXPECT_EQ(TheDatabase().queueCount, 3);
        EXPECT_EQ(TheDatabase().jobsPending, 3);
        std::vector<uint8_t> cancelled;
        for (tSharedRef<tMapDrawJob> job = TakeDrawJob(); job != nullptr; job = TakeDrawJob()) {
            cancelled.push_back(job->cancelled);
            EXPECT_EQ(job->chartContext, kMainChartContext);
            // The cancelled job is run like the others, since running it is what sends its answer
            // and counts jobsPending down.
            RunDrawJob(*job);
        }
        EXPECT_EQ(cancelled, (std::vector<uint8_t>{1, 0, 0}));
        EXPECT_EQ(TheDatabase().jobsPending, 0);
        EXPECT_EQ(TheDatabase().queueCount, 0);
    }));
    const std::vector<tAnswer> answers = Answers(replies);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].job, 7);
    EXPECT_EQ(answers[1].job, 7);
    EXPECT_EQ(answers[2].job, 8);
}

TEST_F(DatabaseTest, AnUnpreparedSlotIsOnlyCleared)
{
    tCountedHandle surface;
    ASSERT_EQ(CreateSurface(PackSize(40, 30), false, 2, surface), 0);
    auto* context = dynamic_cast<tGraphicsContext*>(surface.Object().Get());
    ASSERT_NE(context, nullptr);
    uint8_t blank = 0;
    (void)GetSchemeColour(38, blank);
    // Differs from blank for each value of blank, as the cast wraps 255 + 1 to 0.
    const uint8_t marker = uint8_t(blank + 1);
    auto fill = [&] { std::fill(context->Pixels(), context->Pixels() + 40 * 30, marker); };
    auto all = [&](uint8_t v) { return std::all_of(context->Pixels(), context->Pixels() + 40 * 30, [v](uint8_t p) { return p == v; }); };
    tMailbox replies;
    ASSERT_TRUE(InTask([&] {
        fill();
        tSharedRef<tMapDrawJob> job;
        // Slot 2 has not had a job for layer -1 yet, so running this one must overwrite all 1200
        // marker pixels with the blank colour.
        QueueDrawJob(*Request(1, 300, 2, surface, replies.Handle()));
        job = TakeDrawJob();
        RunDrawJob(*job);
        EXPECT_TRUE(all(blank));
        // The preparing job readies the slot; later layers draw (nothing yet)
        // over what is there.
        QueueDrawJob(*Request(2, -1, 2, surface, replies.Handle()));
        job = TakeDrawJob();
        RunDrawJob(*job);
        EXPECT_EQ(TheDatabase().viewReady[2], 1);
        // Marks the surface again so that the check below depends on the third job alone, whatever
        // the preparing job painted.
        fill();
        QueueDrawJob(*Request(3, 300, 2, surface, replies.Handle()));
        job = TakeDrawJob();
        RunDrawJob(*job);
        EXPECT_TRUE(all(marker));
    }));
    EXPECT_EQ(Answers(replies).size(), 3u);
}

// Starts the DatabaseDrawing task once for the program. A job is queued just
// before, while the task has no mailbox to be woken through; its answer goes
// to the mailbox returned.
tMailbox& StartDrawingTask()
{
    // Static because the drawing task outlives the test that starts it and may answer after that
    // test has ended.
    static tMailbox early;
    static std::atomic<bool> started{false};
    // The exchange lets only the first caller queue job 900 and start the task, so either test may
    // run first. The answer stays in the mailbox until a test reads it.
    if (!started.exchange(true)) {
        EXPECT_LT(TheDatabase().drawMailbox.slot, 0);
        EXPECT_TRUE(InTask([] { QueueDrawJob(*Request(900, 300, 0, {}, early.Handle())); }));
        StartTask("DatabaseDrawing", 30, [] { DatabaseDrawingTask(0); });
    }
    return early;
}

TEST_F(DatabaseTest, AJobQueuedBeforeTheDrawingTaskStartsIsAnswered)
{
    tMailbox& early = StartDrawingTask();
    std::vector<tAnswer> answers;
    EXPECT_TRUE(WaitUntil([&] {
        RunInInterrupt([] { KernelTick(); });
        for (const tAnswer& a : Answers(early)) answers.push_back(a);
        return !answers.empty();
    }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].job, 900);
}

TEST_F(DatabaseTest, TheDrawingTaskAnswersEveryJobOnceInOrder)
{
    (void)StartDrawingTask();
    ASSERT_TRUE(WaitUntil([] { return TheDatabase().drawMailbox.slot >= 0; }));
    tMailbox replies;
    constexpr int kJobs = 40;
    ASSERT_TRUE(InTask([&] {
        for (int i = 0; i < kJobs; ++i) {
            QueueDrawJob(*Request(uint16_t(i), int16_t(i % 2 ? 300 : -1), uint16_t(i % kViewSlots), {}, replies.Handle()));
            // Cancels jobs 0, 5, 10 and so on up to 35, of both layers. The test does not check
            // that a cancel took effect, only that these jobs are answered in their place like the
            // rest.
            if (i % 5 == 0) CancelDrawJob(uint16_t(i), uint16_t(i % 2 ? 300 : -1));
        }
    }));
    std::vector<tAnswer> answers;
    ASSERT_TRUE(WaitUntil([&] {
        // The drawing task sleeps a tick after every second emptying.
        RunInInterrupt([] { KernelTick(); });
        for (const tAnswer& a : Answers(replies)) answers.push_back(a);
        return answers.size() >= size_t(kJobs);
    }));
    // The wait ends at 40 or more answers, so this exact count is what catches a job answered
    // twice.
    ASSERT_EQ(answers.size(), size_t(kJobs));
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(answers[size_t(i)].job, i);
    // Polled, because the drawing task runs on its own and may not have finished its count when
    // the last answer is read.
    EXPECT_TRUE(WaitUntil([] { return TheDatabase().jobsPending == 0; }));
}

// ----- the library-list lock -----------------------------------------------------------

TEST(LibraryListLock, AReloadWaitsForTheReaderAndALateReaderSeesTheNewList)
{
    // Orders the three tasks: 1 the reader holds the lock, 2 the writer is seen waiting, 3 the
    // reader is about to leave, 4 the writer's change is done.
    std::atomic<int> step{0};
    std::atomic<int> writerDoneAt{-1};
    std::atomic<int> seen{-1};
    std::atomic<int> lateReaderAt{-1};
    TheDatabase().libraries = {};
    tTestTask* reader = SpawnTask("reader", 40, [&] {
        LibraryListReadBegin();
        step = 1;
        while (step < 2) TaskSleep(0);  // until the writer waits
        // Set before the lock is released, so a writer let in by the release reads 3; a writer let
        // in too early would record 1 or 2.
        step = 3;
        LibraryListReadEnd();
    });
    ASSERT_TRUE(WaitUntil([&] { return step.load() >= 1; }));
    tTestTask* writer = SpawnTask("writer", 50, [&] {
        LibraryListWriteBegin();
        writerDoneAt = step.load();
        // A reader that arrives now (and outranks the writer) waits until
        // the change is complete.
        SpawnTask("late reader", 60, [&] {
            // If the lock let this reader in during the write, it would record step 3 and could
            // see an empty list instead of step 4 and one library.
            LibraryListReadBegin();
            lateReaderAt = step.load();
            seen = TheDatabase().libraries.count;
            LibraryListReadEnd();
        });
        (void)TheDatabase().libraries.Append(tSharedRef<tMV7Library>::New());
        step = 4;
        LibraryListWriteEnd();
    });
    // The reader is released only once the writer is blocked; otherwise it could leave before the
    // writer arrives and the lock would never be contended.
    ASSERT_TRUE(WaitUntil([&] { return StateOf(writer) == eTaskState::kWaiting; }));
    step = 2;
    ASSERT_TRUE(WaitForExit({reader, writer}));
    // The late reader is not among the tasks waited for above. It stores seen after lateReaderAt,
    // so once seen is no longer -1 both values can be read.
    ASSERT_TRUE(WaitUntil([&] { return seen.load() >= 0; }));
    EXPECT_EQ(writerDoneAt.load(), 3);  // only after the reader left
    EXPECT_EQ(lateReaderAt.load(), 4);
    EXPECT_EQ(seen.load(), 1);
    EXPECT_EQ(LibraryListLock().readers, 0);
    // The library list is global, so the empty library added here must not remain for later tests.
    TheDatabase().libraries = {};
}

}  // namespace
