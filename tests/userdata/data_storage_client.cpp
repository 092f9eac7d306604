// The store's client: record statuses and streams, the defaults it fills in
// on failure, and the store before and after its start-up load.
#include "userdata/data_storage_client.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"
#include "support/store_support.h"
#include "userdata/settings_records.h"

namespace {

// Appends the bytes to the caller's stream and hands back its address, so a record can be built
// inside the call that stores it. The bytes go after whatever the stream already holds, which is
// why each record here gets a stream of its own.
tMemoryStream* Record(tMemoryStream& s, std::vector<uint8_t> bytes)
{
    for (uint8_t b : bytes) s.WriteU8(b);
    return &s;
}

// The client works on a store of the test's own, started on a fresh file.
class DataStorageClient : public ::testing::Test {
protected:
    // The store is opened before it is installed. The client member already exists by then, so the
    // tests rely on it reaching whichever store is installed at the time of a call.
    void SetUp() override
    {
        mOwnStore = OpenStore(mDir.File("client.dat"));
        mPrevious = DataStoreInstall(mOwnStore.get());
    }
    // GoogleTest runs this before the members are destroyed, so the installed pointer is put back
    // while mOwnStore still lives and is not left dangling.
    void TearDown() override { DataStoreInstall(mPrevious); }

    // Declared before the store and therefore destroyed after it: the directory object outlives
    // the store whose file lies in it.
    tScratchDir mDir;
    std::unique_ptr<tDataStore> mOwnStore;
    tDataStore* mPrevious = nullptr;
    tDataStorageClient mStore;
};

TEST_F(DataStorageClient, RecordsAreAddressedByGroupAndEntry)
{
    tMemoryStream a, b;
    EXPECT_EQ(mStore.WriteRecord(7, 0, *Record(a, {1, 2, 3})), kStoreOk);
    // 39 is the highest entry a group takes; the next test has entry 40 refused.
    EXPECT_EQ(mStore.WriteRecord(7, 39, *Record(b, {9})), kStoreOk);

    tMemoryStream read;
    ASSERT_EQ(mStore.ReadRecord(7, 0, read), kStoreOk);
    // After a read the capacity is the length of the record, here 3, and reading starts at its
    // first byte.
    EXPECT_EQ(read.Capacity(), 3);
    EXPECT_EQ(read.ReadPosition(), 0);
    uint8_t v[3] = {};
    EXPECT_TRUE(read.ReadBytes(v, 3));
    EXPECT_EQ(v[2], 3);
    // The record ends where it ends: the next read finds no data.
    uint8_t more = 0xAA;
    EXPECT_FALSE(ReadChecked(read, more));

    // Reading into a stream that held something replaces its content.
    ASSERT_EQ(mStore.ReadRecord(7, 39, read), kStoreOk);
    EXPECT_EQ(read.Capacity(), 1);
    EXPECT_EQ(read.ReadPosition(), 0);
    EXPECT_TRUE(ReadChecked(read, more));
    EXPECT_EQ(more, 9);
}

TEST_F(DataStorageClient, StatusesOfMissingAndOutOfRangeRecords)
{
    tMemoryStream s;
    // Writing entry 1 first also brings entry 0 into being, as an empty one. Group 12 thus has an
    // empty entry 0, a filled entry 1 and nothing at 5, which the cases below tell apart from a
    // group that does not exist.
    ASSERT_EQ(mStore.WriteRecord(12, 1, *Record(s, {5})), kStoreOk);

    struct tCase {
        const char* legend;
        int32_t group, entry, status;
    };
    const tCase reads[] = {
        {"group never written", 11, 0, kStoreMissingGroup},
        {"group out of range", 200, 0, kStoreMissingGroup},
        {"negative group", -1, 0, kStoreMissingGroup},
        {"entry out of range", 12, 45, kStoreMissingEntry},
        {"empty entry of an existing group", 12, 0, kStoreMissingEntry},
        {"entry beyond the group", 12, 5, kStoreMissingEntry},
    };
    for (const tCase& c : reads) {
        SCOPED_TRACE(c.legend);
        tMemoryStream read;
        // The stream starts with a byte in it, so the capacity of 0 afterwards shows that a failed
        // read empties it and leaves no earlier content to be taken for the record.
        read.WriteU8(1);
        EXPECT_EQ(mStore.ReadRecord(c.group, c.entry, read), c.status);
        EXPECT_EQ(read.Capacity(), 0);
    }

    tMemoryStream w;
    Record(w, {1});
    // Writing names the bad index itself, while reading the same group 200 just calls it missing.
    // Code that compares statuses must know which call they came from.
    EXPECT_EQ(mStore.WriteRecord(12, 40, w), kStoreBadEntry);
    EXPECT_EQ(mStore.WriteRecord(200, 0, w), kStoreBadGroup);
    tMemoryStream read;
    EXPECT_EQ(mStore.ReadRecord(200, 0, read), kStoreMissingGroup);

    // The second commit finds nothing unsaved and still succeeds. Missing groups and entries have
    // status names of their own for commits, apart from those for reads.
    EXPECT_EQ(mStore.CommitRecord(12, 1), kStoreOk);
    EXPECT_EQ(mStore.CommitRecord(12, 1), kStoreOk);
    EXPECT_EQ(mStore.CommitRecord(13, 0), kCommitMissingGroup);
    EXPECT_EQ(mStore.CommitRecord(12, 0), kCommitMissingEntry);
}

// A stream that overflowed holds an incomplete record; it is refused and the
// stored record stays as it was.
TEST_F(DataStorageClient, OverflowedStreamIsNotStored)
{
    tMemoryStream good;
    ASSERT_EQ(mStore.WriteRecord(20, 0, *Record(good, {4, 4})), kStoreOk);

    tMemoryStream big;
    for (int i = 0; i < 5000; ++i) big.WriteU8(static_cast<uint8_t>(i));
    ASSERT_TRUE(big.Overflowed());
    EXPECT_EQ(mStore.WriteRecord(20, 0, big), kStoreIncomplete);

    tMemoryStream read;
    ASSERT_EQ(mStore.ReadRecord(20, 0, read), kStoreOk);
    // Still the two bytes of the first write: the refusal comes before the stored record is
    // touched.
    EXPECT_EQ(read.Capacity(), 2);
}

TEST_F(DataStorageClient, DeletingGroups)
{
    // Group 3 is deleted by itself further down; 85 and 86 are here because deleting all record
    // groups must pass over them, while group 4 goes.
    for (int32_t group : {3, 85, 86}) {
        tMemoryStream s;
        ASSERT_EQ(mStore.WriteRecord(group, 0, *Record(s, {1})), kStoreOk);
    }
    EXPECT_EQ(mStore.DeleteRecordGroup(3), kStoreOk);
    EXPECT_EQ(mStore.DeleteRecordGroup(3), kStoreMissingGroup);

    tMemoryStream s;
    ASSERT_EQ(mStore.WriteRecord(4, 0, *Record(s, {1})), kStoreOk);
    EXPECT_EQ(mStore.DeleteAllRecordGroups(), kStoreOk);
    tMemoryStream read;
    EXPECT_EQ(mStore.ReadRecord(4, 0, read), kStoreMissingGroup);
    EXPECT_EQ(mStore.ReadRecord(85, 0, read), kStoreOk);
    EXPECT_EQ(mStore.ReadRecord(86, 0, read), kStoreOk);
}

TEST_F(DataStorageClient, FailuresFillInDefaults)
{
    // Each output checked in this test starts with a value other than its default, so a call that
    // failed without filling it in would be noticed.
    tWaypointRecord w = MakeWaypoint(3, "stale");
    EXPECT_EQ(mStore.GetWaypoint(1000, w), 2);
    EXPECT_TRUE(w.Equals(tWaypointRecord{}));
    w = MakeWaypoint(3, "stale");
    int16_t slot = 5;
    EXPECT_EQ(mStore.GetWaypointByKey(77, w, slot), 1);
    EXPECT_TRUE(w.Equals(tWaypointRecord{}));
    // Slot 0 is also a real slot, so only the status tells a failed look-up from a find in slot 0.
    // A missing route point gives -1 instead.
    EXPECT_EQ(slot, 0);

    int16_t route = -1;
    // The new route exists but has no points, so the failure below comes from position 0 and not
    // from the route.
    ASSERT_EQ(mStore.NewRoute(route), 0);
    int16_t point = 0;
    EXPECT_EQ(mStore.GetRoutePoint(route, 0, point), 2);
    EXPECT_EQ(point, -1);

    uint16_t colour = 0;
    uint8_t display = 0;
    EXPECT_NE(mStore.GetTrackDisplay(3, colour, display), 0);
    EXPECT_EQ(colour, 0xFFFF);
    EXPECT_EQ(display, 13);

    int32_t page[2] = {5, 5};
    int16_t position[2] = {5, 5};
    int16_t size[2] = {5, 5};
    tDataItemRef ref;
    ref.dataId = 5;
    EXPECT_NE(mStore.GetWindowItem(0, 0, 0, page, position, size, ref), 0);
    EXPECT_EQ(page[0] + page[1] + position[0] + position[1] + size[0] + size[1], 0);
    EXPECT_EQ(ref.dataId, kNoDataItem);
    EXPECT_EQ(ref.source.sourceId, 0);
    EXPECT_EQ(ref.instance, 0);

    uint8_t f1 = 0;
    uint8_t f2 = 7;
    EXPECT_NE(mStore.GetPageLayoutFlags(4, f1, f2), 0);
    EXPECT_EQ(f2, 0);
    bool flag = true;
    mStore.GetFlagStub(0, flag);
    EXPECT_FALSE(flag);
    bool low = true;
    ASSERT_EQ(mStore.IsStoreLow(low), 0);
    EXPECT_FALSE(low);
    EXPECT_EQ(tDataStorageClient::GetMaxTrackPoints(), 10000);
}

// The small settings records: a record too short for what is asked, or
// missing, is replaced by the defaults, which are stored; a full one is read
// as it stands.
TEST_F(DataStorageClient, SettingsRecordsFallBackToStoredDefaults)
{
    const uint8_t fallback[3] = {7, 8, 9};
    struct tCase {
        const char* what;
        std::vector<uint8_t> stored;  // empty: no record
        std::vector<uint8_t> read;
    };
    // With three bytes asked for, the two stored bytes of "short" are dropped as a whole: the
    // result is 7, 8, 9 and not 1, 2, 9. Of "longer" the first three bytes are taken and the
    // fourth is ignored.
    const tCase cases[] = {
        {"missing", {}, {7, 8, 9}},
        {"short", {1, 2}, {7, 8, 9}},
        {"full", {1, 2, 3}, {1, 2, 3}},
        {"longer", {1, 2, 3, 4}, {1, 2, 3}},
    };
    // Each case has its own entry, so defaults stored by one case cannot be read by the next. The
    // first finds not even the group.
    int16_t entry = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.stored.empty()) {
            tMemoryStream s;
            ASSERT_EQ(mStore.WriteRecord(40, entry, *Record(s, c.stored)), kStoreOk);
        }
        uint8_t bytes[3] = {};
        LoadRecordBytes(40, entry, bytes, 3, fallback);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), c.read);
        // What was read is what is stored now.
        uint8_t again[3] = {};
        // The second load offers zeros as defaults. Had the first one returned its defaults
        // without storing them, "missing" and "short" would now read 0, 0, 0.
        const uint8_t zeros[3] = {};
        LoadRecordBytes(40, entry, again, 3, zeros);
        EXPECT_EQ(std::vector<uint8_t>(again, again + 3), c.read);
        ++entry;
    }

    // A flag record: its default is stored on first read, then kept.
    EXPECT_TRUE(LoadBoolRecord(41, true));
    // The other default is passed on purpose: the answer stays true because the first call stored
    // it.
    EXPECT_TRUE(LoadBoolRecord(41, false));
    StoreBoolRecord(41, false);
    EXPECT_FALSE(LoadBoolRecord(41, true));

    // A streamed record that runs out is written back from the defaults.
    tMemoryStream s;
    // One byte is too little for the four that ReadI32 takes, so the load turns to the function
    // that writes the defaults.
    ASSERT_EQ(mStore.WriteRecord(42, 0, *Record(s, {5})), kStoreOk);
    int32_t value = 0;
    const auto read = [&](tMemoryStream& in) { in.ReadI32(value); };
    LoadStreamedRecord(42, 0, read, [&](tMemoryStream& out) {
        value = 1234;
        out.WriteI32(value);
    });
    EXPECT_EQ(value, 1234);
    // Value is cleared and the defaults now write -1, so 1234 can only have come from the record
    // stored by the first load.
    value = 0;
    LoadStreamedRecord(42, 0, read, [&](tMemoryStream& out) { out.WriteI32(-1); });
    EXPECT_EQ(value, 1234);
}

TEST_F(DataStorageClient, WaypointsAndWindowItemsThroughTheClient)
{
    int16_t slot = -1;
    ASSERT_EQ(mStore.AddWaypoint(MakeWaypoint(1, "Reef"), slot), 0);
    // Replacing keeps the slot, so the same number reads back the new record.
    ASSERT_EQ(mStore.ReplaceWaypoint(slot, MakeWaypoint(2, "Reef 2")), 0);
    tWaypointRecord w;
    ASSERT_EQ(mStore.GetWaypoint(slot, w), 0);
    EXPECT_TRUE(w.Equals(MakeWaypoint(2, "Reef 2")));

    const int32_t page[2] = {0, 12};
    const int16_t position[2] = {10, 20};
    const int16_t size[2] = {300, 200};
    tDataItemRef ref;
    ref.source = {0, 0};
    ref.dataId = 42;
    int16_t index = -1;
    ASSERT_EQ(mStore.AddWindowItem(2, 1, page, position, size, ref, index), 0);
    int32_t pageOut[2] = {};
    int16_t positionOut[2] = {};
    int16_t sizeOut[2] = {};
    tDataItemRef refOut;
    ASSERT_EQ(mStore.GetWindowItem(2, 1, index, pageOut, positionOut, sizeOut, refOut), 0);
    EXPECT_EQ(pageOut[1], 12);
    EXPECT_EQ(positionOut[1], 20);
    EXPECT_EQ(sizeOut[0], 300);
    EXPECT_EQ(refOut, ref);
}

TEST_F(DataStorageClient, TheHostsShutdownSavesWhatWasUnsaved)
{
    int16_t route = -1;
    ASSERT_EQ(mStore.NewRoute(route), 0);
    ASSERT_EQ(mStore.SetRouteName(route, tString("Home")), 0);
    tMemoryStream s;
    // Neither the route nor this record is saved by the test; both reach the file only through the
    // host's commit below.
    ASSERT_EQ(mStore.WriteRecord(44, 0, *Record(s, {1})), kStoreOk);
    ASSERT_TRUE(DataStoreCommitFromHost(1000));
    // A second store on the same file, while the first is still installed, sees only what has been
    // written out and nothing the first holds in memory.
    auto reopened = OpenStore(mDir.File("client.dat"));
    tString name;
    ASSERT_EQ(reopened->GetRouteName(route, name), 0);
    EXPECT_EQ(Text(name), "Home");
    tMemoryStream read;
    EXPECT_EQ(reopened->ReadRecord(44, 0, read), 0);
}

TEST(DataStorageClientBeforeLoad, SeesAnEmptyStoreAndTheLoadReplacesItsRecords)
{
    tScratchDir dir;
    const std::string path = dir.File("early.dat");
    {
        // This store lives only in the inner block, so it is gone before the next one starts on
        // its file.
        auto store = OpenStore(path);
        const uint8_t stored = 1;
        ASSERT_EQ(store->WriteRecord(3, 0, &stored, 1), 0);
        ASSERT_EQ(store->CommitRecord(3, 0), 0);
        ASSERT_EQ(store->SetWaypoint(0, MakeWaypoint(1, "A"), true), 0);
    }
    // Installed but not started: calls work on an empty store in memory although the file already
    // holds a waypoint and a record.
    tDataStore store;
    tDataStore* previous = DataStoreInstall(&store);
    {
        tDataStorageClient client;
        int16_t count = -1;
        ASSERT_EQ(client.GetWaypointCount(count), 0);
        EXPECT_EQ(count, 0);
        tMemoryStream read;
        EXPECT_EQ(client.ReadRecord(3, 0, read), kStoreMissingGroup);
        tMemoryStream early, other;
        // Group 3 is also in the file, with the value 1, and group 4 is not. The load therefore
        // replaces the 2 written here but leaves the 5 of group 4 alone.
        ASSERT_EQ(client.WriteRecord(3, 0, *Record(early, {2})), kStoreOk);
        ASSERT_EQ(client.WriteRecord(4, 0, *Record(other, {5})), kStoreOk);
    }
    store.StartStore(path.c_str());
    {
        tDataStorageClient client;
        tMemoryStream read;
        ASSERT_EQ(client.ReadRecord(3, 0, read), kStoreOk);
        EXPECT_EQ(read.Data()[0], 1);
        ASSERT_EQ(client.ReadRecord(4, 0, read), kStoreOk);
        EXPECT_EQ(read.Data()[0], 5);
        int16_t count = -1;
        client.GetWaypointCount(count);
        EXPECT_EQ(count, 1);
    }
    // The local store must be uninstalled before it goes out of scope at the end of the test.
    DataStoreInstall(previous);
    EXPECT_TRUE(store.CheckInvariants());
}

}  // namespace
