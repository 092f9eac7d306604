// The store model: waypoints, icons, routes and record groups with their
// index lists, budgets and default names; the start-up load and its rules
// for damaged and duplicated objects; durable ordering of writes.
#include "userdata/data_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "support/store_support.h"

namespace {

// Runs the store directly on one file that outlives each store object, so a test can close the
// store, look at or change the bytes, and open it again.
class DataStore : public ::testing::Test {
protected:
    // The returned reference ends with the next Open or Restart, because mStore then gets another
    // object. Tests that go on after a restart use mStore or the new reference.
    tDataStore& Open()
    {
        mStore = OpenStore(mPath);
        return *mStore;
    }
    // Drops the store and starts a new one on the same file.
    tDataStore& Restart()
    {
        // The old store has to go first. Open alone would start the new one while the old one
        // still had the file, since the assignment frees the old object last.
        mStore.reset();
        return Open();
    }

    // The slot is still -1 when the record is made, so waypoints added this way differ only in
    // their names. A refused add is reported but does not stop the test.
    int16_t AddNamed(const char* name)
    {
        int16_t slot = -1;
        EXPECT_EQ(mStore->AddWaypoint(MakeWaypoint(slot, name), slot), 0);
        return slot;
    }

    // Walks the index list by position and collects the slot found at each, so the result shows
    // the order of the list as well as which slots are in use.
    std::vector<int16_t> WaypointList()
    {
        std::vector<int16_t> slots;
        int16_t count = 0;
        mStore->GetWaypointCount(count);
        for (int16_t n = 0; n < count; ++n) {
            int16_t slot = -1;
            mStore->GetWaypointIndexAt(n, slot);
            slots.push_back(slot);
        }
        return slots;
    }

    int32_t WriteBytes(int32_t group, int16_t entry, std::vector<uint8_t> bytes)
    {
        return mStore->WriteRecord(group, entry, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    // Gives back an empty vector on failure, which by itself looks like an empty record; pass
    // status where the difference matters.
    std::vector<uint8_t> ReadBytes(int32_t group, int16_t entry, int32_t* status = nullptr)
    {
        tMemoryStream s;
        const int32_t st = mStore->ReadRecord(group, entry, s);
        if (status != nullptr) *status = st;
        return std::vector<uint8_t>(s.Data(), s.Data() + (st == 0 ? s.Capacity() : 0));
    }

    // The order of these members matters: mPath is made from mDir, and mStore, being last, is
    // destroyed before the directory object.
    tScratchDir mDir;
    std::string mPath = mDir.File("unit.dat");
    std::unique_ptr<tDataStore> mStore;
};

TEST_F(DataStore, WaypointsSurviveARestartWithTheirComments)
{
    tDataStore& store = Open();
    for (int i = 0; i < 5; ++i) {
        int16_t slot = -1;
        ASSERT_EQ(store.AddWaypoint(MakeWaypoint(i, ("WP" + std::to_string(i)).c_str()), slot), 0);
        EXPECT_EQ(slot, i);
    }
    // Slot 2 is now written a second time and slot 3 is deleted. Of five waypoints four remain,
    // and the count at the end shows that neither the first copy of slot 2 nor slot 3 is left
    // behind.
    ASSERT_EQ(store.SetWaypoint(2, MakeWaypoint(42, "changed"), true), 0);
    store.DeleteWaypoint(3);

    tDataStore& again = Restart();
    EXPECT_EQ(WaypointList(), (std::vector<int16_t>{0, 1, 2, 4}));
    tWaypointRecord w;
    ASSERT_EQ(again.GetWaypoint(2, w), 0);
    EXPECT_TRUE(w.Equals(MakeWaypoint(42, "changed")));
    ASSERT_EQ(again.GetWaypoint(4, w), 0);
    EXPECT_TRUE(w.Equals(MakeWaypoint(4, "WP4")));
    EXPECT_EQ(again.GetWaypoint(3, w), 2);
    EXPECT_TRUE(again.CheckInvariants());
    // Only the current copies are left in the file.
    EXPECT_EQ(FindObjects(ReadFileBytes(mPath), kObjectWaypoint).size(), 4u);
}

TEST_F(DataStore, WaypointSlotsAndIndexList)
{
    tDataStore& store = Open();
    // Set out of order on purpose: the list is sorted by slot, not by time of writing.
    for (int16_t slot : {5, 2, 9}) ASSERT_EQ(store.SetWaypoint(slot, MakeWaypoint(slot, "x"), true), 0);
    EXPECT_EQ(WaypointList(), (std::vector<int16_t>{2, 5, 9}));
    int16_t position = -1;
    // List position and slot are different numbers: slot 9 is third in 2, 5, 9 and so has position
    // 2. Slot 3 holds nothing and has no position.
    ASSERT_EQ(store.GetWaypointListPosition(9, position), 0);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(store.GetWaypointListPosition(3, position), 2);
    EXPECT_EQ(store.SetWaypoint(1000, MakeWaypoint(0, "x"), true), 3);
    EXPECT_EQ(store.SetWaypoint(-1, MakeWaypoint(0, "x"), true), 3);
    int16_t slot = -1;
    // Position 3 is one past a list of three. The slot is set to 0 on failure, which is also a
    // real slot, so callers must look at the status.
    EXPECT_EQ(store.GetWaypointIndexAt(3, slot), 2);
    EXPECT_EQ(slot, 0);

    store.DeleteAllWaypoints();
    // Takes up each slot, so the add that follows has none left, although the budget still has
    // room.
    for (int16_t i = 0; i < kMaxWaypoints; ++i) ASSERT_EQ(store.SetWaypoint(i, MakeWaypoint(i, "w"), false), 0);
    EXPECT_EQ(store.AddWaypoint(MakeWaypoint(0, "x"), slot), 3);
    EXPECT_EQ(slot, 0);
    store.DeleteWaypoint(17);
    ASSERT_EQ(store.AddWaypoint(MakeWaypoint(0, "x"), slot), 0);
    // The slot just freed is the only one open. With the table full again, its position in the
    // list equals its number.
    EXPECT_EQ(slot, 17);
    ASSERT_EQ(store.GetWaypointListPosition(17, position), 0);
    EXPECT_EQ(position, 17);
    EXPECT_TRUE(store.CheckInvariants());
}

TEST_F(DataStore, BudgetsRefuseAtTheirCeilingsWhileSettingsStillFit)
{
    tDataStore& store = Open();
    // Fill with settings close to the user-data ceiling: 100 groups of one
    // 4000-byte entry charge 100 x (56 + 4000).
    std::vector<uint8_t> big(4000, 7);
    int32_t group = 0;
    // Stops while at least 200 bytes remain below the user-data ceiling, so that two or more
    // waypoints of 78 bytes still fit and the refusal is met by a waypoint.
    while (store.Budget() + 56 + 4000 <= kBudgetUserData - 200) {
        ASSERT_EQ(WriteBytes(group++, 0, big), 0);
    }
    // Waypoints with 10-character names (78 bytes each) up to the ceiling.
    int16_t slot = -1;
    while (store.Budget() + 78 <= kBudgetUserData) ASSERT_EQ(store.AddWaypoint(MakeWaypoint(1, "0123456789"), slot), 0);
    const int32_t budget = store.Budget();
    int16_t count = 0;
    store.GetWaypointCount(count);
    EXPECT_EQ(store.AddWaypoint(MakeWaypoint(1, "0123456789"), slot), 2);
    EXPECT_EQ(slot, 0);
    int16_t n = 0;
    // Fewer than 78 bytes are left here, which may or may not hold an icon. The expected status is
    // therefore worked out from the budget and the icon's own charge.
    EXPECT_EQ(store.AddIcon(tIconRecord{{1, 2}, 3}, n, true), budget + kChargeIcon > kBudgetUserData ? 2 : 0);
    int16_t after = 0;
    store.GetWaypointCount(after);
    // The refused waypoint must not have entered the index list.
    EXPECT_EQ(after, count);
    // The same charge in settings still fits below their own ceiling, up to
    // exactly that ceiling.
    EXPECT_EQ(WriteBytes(group++, 0, std::vector<uint8_t>(78 - 56, 1)), 0);
    while (store.Budget() + 56 + 4000 <= kBudgetSettings - 56) ASSERT_EQ(WriteBytes(group++, 0, big), 0);
    // A new group with one entry costs 56 besides its bytes. One byte more than the rest of the
    // budget is refused, and the next line, with one byte less, lands exactly on the ceiling. That
    // only works out if the refused write charged nothing. The loop before it keeps 56 bytes free
    // so that this length cannot go negative.
    EXPECT_EQ(WriteBytes(group, 0, std::vector<uint8_t>(kBudgetSettings - store.Budget() - 56 + 1, 1)), 2);
    EXPECT_EQ(WriteBytes(group, 0, std::vector<uint8_t>(kBudgetSettings - store.Budget() - 56, 1)), 0);
    EXPECT_EQ(store.Budget(), kBudgetSettings);
    // Even an entry without bytes is charged for its place in the group, so a full budget refuses
    // it.
    EXPECT_EQ(WriteBytes(group, 1, {}), 2);
    int16_t route = -1;
    EXPECT_EQ(store.NewRoute(route), 2);
    EXPECT_TRUE(store.CheckInvariants());
}

TEST_F(DataStore, RecordGroups)
{
    tDataStore& store = Open();
    EXPECT_EQ(WriteBytes(12, 5, {1, 2, 3}), 0);
    // Entry 5 makes the group six entries long. It is charged 28 for itself, 28 for each entry and
    // 3 for the bytes: 7 x 28 + 3 = 199.
    EXPECT_EQ(store.Budget(), 7 * 28 + 3);
    int16_t count = 0;
    store.GetRecordGroupEntryCount(12, count);
    EXPECT_EQ(count, 6);
    int32_t status = -1;
    // Entries 0 to 4 came into being with entry 5 but hold nothing, so they read as a missing
    // entry (3), while group 11 below reads as a missing group (2).
    for (int16_t e = 0; e < 5; ++e) {
        ReadBytes(12, e, &status);
        EXPECT_EQ(status, 3) << e;
    }
    EXPECT_EQ(ReadBytes(12, 5), (std::vector<uint8_t>{1, 2, 3}));
    ReadBytes(11, 0, &status);
    EXPECT_EQ(status, 2);
    ReadBytes(12, 45, &status);
    EXPECT_EQ(status, 3);
    // Writes have codes of their own: 4 for a bad entry and 3 for a bad group. The 3 that a read
    // returns means something else.
    EXPECT_EQ(WriteBytes(12, 40, {1}), 4);
    EXPECT_EQ(WriteBytes(200, 0, {1}), 3);
    EXPECT_EQ(WriteBytes(-1, 0, {1}), 3);

    // Committing: equal bytes leave the entry saved, new bytes need a commit.
    EXPECT_EQ(store.CommitRecord(12, 5), 0);
    // Kept to compare the whole file: writing equal bytes and committing them must not put a
    // second copy into it.
    const std::vector<uint8_t> file = ReadFileBytes(mPath);
    EXPECT_EQ(WriteBytes(12, 5, {1, 2, 3}), 0);
    EXPECT_EQ(store.CommitRecord(12, 5), 0);
    EXPECT_EQ(ReadFileBytes(mPath), file);
    EXPECT_EQ(WriteBytes(12, 5, {4, 5}), 0);
    // The charge follows the new length, 196 + 2, and is not added to that of the old bytes.
    EXPECT_EQ(store.Budget(), 7 * 28 + 2);
    EXPECT_EQ(store.CommitRecord(12, 5), 0);
    EXPECT_EQ(FindObjects(ReadFileBytes(mPath), kObjectRecordEntry).size(), 1u);
    EXPECT_EQ(store.CommitRecord(13, 0), 1);
    EXPECT_EQ(store.CommitRecord(12, 0), 2);
    // Entry 6 lies one past the last entry and gives the same status as the empty entry 0.
    EXPECT_EQ(store.CommitRecord(12, 6), 2);

    // Sorted group list.
    for (int32_t g : {40, 3, 85, 86, 199}) ASSERT_EQ(WriteBytes(g, 0, {9}), 0);
    std::vector<int32_t> groups;
    store.GetRecordGroupCount(count);
    for (int16_t n = 0; n < count; ++n) {
        int32_t g = -1;
        store.GetRecordGroupAt(n, g);
        groups.push_back(g);
    }
    EXPECT_EQ(groups, (std::vector<int32_t>{3, 12, 40, 85, 86, 199}));
    // Groups 85 and 86 are the two that stay; 199 goes like the low ones, so it is not a matter of
    // the higher numbers. The budget falls to what the two cost, 2 x 57 = 114.
    store.DeleteAllRecordGroups();
    store.GetRecordGroupCount(count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ReadBytes(85, 0), std::vector<uint8_t>{9});
    EXPECT_EQ(store.Budget(), 2 * (56 + 1));
    EXPECT_TRUE(store.CheckInvariants());
}

TEST_F(DataStore, AnEntryEmptiedAfterItWasStoredStaysEmpty)
{
    tDataStore& store = Open();
    ASSERT_EQ(WriteBytes(20, 0, {1, 2}), 0);
    ASSERT_EQ(store.CommitRecord(20, 0), 0);
    ASSERT_EQ(WriteBytes(20, 0, {}), 0);
    // The commit has to put the emptied state into the file. If it merely skipped an entry without
    // bytes, the old object would bring 1, 2 back at the next start.
    EXPECT_EQ(store.CommitRecord(20, 0), 0);
    Restart();
    int32_t status = -1;
    ReadBytes(20, 0, &status);
    // 3 and not 2: the group itself came back from the file, with its entry empty.
    EXPECT_EQ(status, 3);
}

TEST_F(DataStore, RecordsTooLongForOneObjectAreRefusedAtCommit)
{
    tDataStore& store = Open();
    // The length limit applies to what goes into the file, not to what is held in memory, so the
    // write succeeds and only the commit refuses. The refusal does not keep entry 1 of the same
    // group from being saved.
    ASSERT_EQ(WriteBytes(30, 0, std::vector<uint8_t>(kMaxStoredRecord + 1, 3)), 0);
    EXPECT_EQ(store.CommitRecord(30, 0), 3);
    ASSERT_EQ(WriteBytes(30, 1, std::vector<uint8_t>(kMaxStoredRecord, 4)), 0);
    EXPECT_EQ(store.CommitRecord(30, 1), 0);
    Restart();
    EXPECT_EQ(ReadBytes(30, 1), std::vector<uint8_t>(kMaxStoredRecord, 4));
}

TEST_F(DataStore, PurgeRecordClearsUserDataAtTheNextStartOfTheSameRun)
{
    tDataStore& store = Open();
    AddNamed("kept?");
    ASSERT_EQ(WriteBytes(5, 0, {1}), 0);
    ASSERT_EQ(WriteBytes(86, 0, {2}), 0);
    ASSERT_EQ(store.CommitRecord(5, 0), 0);
    ASSERT_EQ(store.CommitRecord(86, 0), 0);
    mStore.reset();

    auto next = std::make_unique<tDataStore>();
    const uint8_t purge = 1;
    // The order is what counts here: the purge record goes into a store that has not started yet,
    // which sets the mask, and the start-up after it acts on that mask. Nothing of this comes from
    // the file.
    ASSERT_EQ(next->WriteRecord(kPurgeGroup, 0, &purge, 1), 0);
    EXPECT_EQ(next->PurgeMask(), kPurgeAll);
    next->StartStore(mPath.c_str());
    int16_t count = -1;
    next->GetWaypointCount(count);
    EXPECT_EQ(count, 0);
    tMemoryStream s;
    // Group 5 was committed, so without the purge it would be back. Group 86 survives it, as it
    // survives deleting all groups.
    EXPECT_EQ(next->ReadRecord(5, 0, s), 2);
    EXPECT_EQ(next->ReadRecord(86, 0, s), 0);
}

TEST_F(DataStore, IconsAreDenseAndWrittenAtOnce)
{
    tDataStore& store = Open();
    for (int32_t i = 0; i < 3; ++i) {
        int16_t n = -1;
        ASSERT_EQ(store.AddIcon(tIconRecord{{i, i}, i}, n, true), 0);
        EXPECT_EQ(n, i);
    }
    store.DeleteIcon(0);
    tIconRecord icon;
    ASSERT_EQ(store.GetIcon(0, icon), 0);
    // The last icon, symbol 2, has moved into the place of the deleted one. Icon numbers therefore
    // change on deletion and must not be kept across it, unlike waypoint slots.
    EXPECT_EQ(icon.symbol, 2);
    EXPECT_EQ(store.GetIcon(2, icon), 2);
    Restart();
    int16_t count = 0;
    mStore->GetIconCount(count);
    EXPECT_EQ(count, 2);
    // The budget is built up again by the load and covers the two icons left in the file.
    EXPECT_EQ(mStore->Budget(), 2 * kChargeIcon);
}

TEST_F(DataStore, Routes)
{
    tDataStore& store = Open();
    int16_t slot = -1;
    ASSERT_EQ(store.NewRoute(slot), 0);
    EXPECT_EQ(slot, 0);
    for (int16_t k = 0; k < 3; ++k) ASSERT_EQ(store.InsertRoutePoint(slot, k, static_cast<int16_t>(k + 1)), 0);
    ASSERT_EQ(store.SetRouteDirection(slot, 1), 0);
    // Goes through mStore and not through the local reference, because it is called again after a
    // restart, when that reference no longer refers to a living store.
    auto points = [&] {
        std::vector<int16_t> p;
        int16_t count = 0;
        mStore->GetRoutePointCount(slot, count);
        for (int16_t k = 0; k < count; ++k) {
            int16_t w = 0;
            mStore->GetRoutePoint(slot, k, w);
            p.push_back(w);
        }
        return p;
    };
    // The points went in as 1, 2, 3; changing the direction turns the order round. Setting the
    // same direction again, as below, must not turn it back.
    EXPECT_EQ(points(), (std::vector<int16_t>{3, 2, 1}));
    ASSERT_EQ(store.SetRouteDirection(slot, 1), 0);
    EXPECT_EQ(points(), (std::vector<int16_t>{3, 2, 1}));
    // With three points the valid places for an insert are 0 to 3, the last of which appends. 4
    // would leave a gap and is refused.
    EXPECT_EQ(store.InsertRoutePoint(slot, 4, 9), 3);
    ASSERT_EQ(store.InsertRoutePoint(slot, 3, 9), 0);
    store.RemoveRoutePoint(slot, 0);
    // Appending 9 gave 3, 2, 1, 9, and the first of these has been removed.
    EXPECT_EQ(points(), (std::vector<int16_t>{2, 1, 9}));
    int16_t w = 0;
    EXPECT_EQ(store.GetRoutePoint(slot, 3, w), 2);
    EXPECT_EQ(w, -1);
    while (true) {
        int16_t count = 0;
        store.GetRoutePointCount(slot, count);
        if (count == kRoutePointLimit) break;
        ASSERT_EQ(store.InsertRoutePoint(slot, count, 0), 0);
    }
    // A full route refuses with 4, even though place 0 is valid.
    EXPECT_EQ(store.InsertRoutePoint(slot, 0, 0), 4);
    ASSERT_EQ(store.SetRouteName(slot, tString("Harbour")), 0);
    ASSERT_EQ(store.SetRouteFlag(slot, 1), 0);

    // Unsaved changes are lost at a restart; saved ones are kept (the flag
    // word is not taken back).
    Restart();
    int16_t count = -1;
    mStore->GetRouteCount(count);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(mStore->NewRoute(slot), 0);
    ASSERT_EQ(mStore->SetRouteName(slot, tString("Harbour")), 0);
    ASSERT_EQ(mStore->InsertRoutePoint(slot, 0, 7), 0);
    ASSERT_EQ(mStore->SetRouteFlag(slot, 1), 0);
    ASSERT_EQ(mStore->SaveRoute(slot), 0);
    // No route lives in slot 7, so there is nothing to save.
    EXPECT_EQ(mStore->SaveRoute(7), 3);
    Restart();
    tString name;
    ASSERT_EQ(mStore->GetRouteName(slot, name), 0);
    EXPECT_EQ(Text(name), "Harbour");
    EXPECT_EQ(points(), std::vector<int16_t>{7});
    int32_t flag = -1;
    ASSERT_EQ(mStore->GetRouteFlag(slot, flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(mStore->CheckInvariants());
}

TEST_F(DataStore, DefaultNames)
{
    tDataStore& store = Open();
    tString name;
    store.NextWaypointName(name);
    EXPECT_EQ(Text(name), "001");
    // The lowest unused number is offered, not the one after the highest: with 001, 002 and 005
    // taken the next is 003. "Buoy" has no number and plays no part.
    for (const char* n : {"001", "002", "005", "Buoy"}) AddNamed(n);
    store.NextWaypointName(name);
    EXPECT_EQ(Text(name), "003");

    // 1 and 3 are taken, so 2 is free. The last two names do not follow the pattern of word, space
    // and number, and must not upset the search.
    for (const char* n : {"Route 1", "Route 3", "Route1", "Route x"}) {
        int16_t slot = -1;
        ASSERT_EQ(store.NewRoute(slot), 0);
        ASSERT_EQ(store.SetRouteName(slot, tString(n)), 0);
    }
    store.NextRouteName(0, name);
    EXPECT_EQ(Text(name), "Route 2");
    // The first argument picks the word. No stored name begins with "Ruta", so numbering for it
    // starts at 1, whatever the names with "Route" have used.
    store.NextRouteName(3, name);
    EXPECT_EQ(Text(name), "Ruta 1");
    int16_t track = -1;
    ASSERT_EQ(store.NewTrack(track), 0);
    ASSERT_EQ(store.SetTrackName(track, tString("Trail 1")), 0);
    store.NextTrailName(0, name);
    EXPECT_EQ(Text(name), "Trail 2");
}

TEST_F(DataStore, AFlippedPayloadByteDropsOnlyThatEntity)
{
    tDataStore& store = Open();
    for (const char* n : {"one", "two", "three"}) AddNamed(n);
    ASSERT_EQ(WriteBytes(7, 0, {1, 2, 3}), 0);
    ASSERT_EQ(store.CommitRecord(7, 0), 0);
    // The store is closed before the image is read and changed, so that it cannot write to the
    // file in between.
    mStore.reset();

    std::vector<uint8_t> image = ReadFileBytes(mPath);
    const std::vector<int32_t> waypoints = FindObjects(image, kObjectWaypoint);
    ASSERT_EQ(waypoints.size(), 3u);
    // Changes one letter and leaves the length of the object as it is, so the load can still step
    // over it to the third waypoint and the record behind.
    image[static_cast<size_t>(waypoints[1]) + 8] ^= 0x20;  // a letter of "two"
    WriteFileBytes(mPath, image);

    Open();
    // Slot 1 is lost and the others keep their numbers. That frees it for the add below, which is
    // why "four" gets slot 1.
    EXPECT_EQ(WaypointList(), (std::vector<int16_t>{0, 2}));
    EXPECT_EQ(ReadBytes(7, 0), (std::vector<uint8_t>{1, 2, 3}));
    // The damaged object is dead space now: a new waypoint goes elsewhere.
    EXPECT_EQ(AddNamed("four"), 1);
    EXPECT_TRUE(mStore->CheckInvariants());
}

TEST_F(DataStore, TheNewerOfTwoCopiesWinsAcrossTheRingsEnd)
{
    // A stop between writing a new copy and erasing the old one leaves both.
    // Here the new copy lies near the start of the file, after the ring
    // wrapped, and the old one near its end: file order would pick the old.
    auto waypointObject = [](const char* name) {
        // Both copies carry slot 4 and differ only in the name, so they stand for the same
        // waypoint.
        tMemoryStream s;
        s.WriteI16(4);
        WriteShortText(s, tString(name));
        s.WriteI32(10).WriteI32(20).WriteI32(0).WriteI32(0).WriteU16(1).WriteU8(1).WriteU32(0);
        return MakeObject(kObjectWaypoint, std::vector<uint8_t>(s.Data(), s.Data() + s.WritePosition()));
    };
    // 0xFF is free space and zero is erased space. The only free stretch runs from 4000 to
    // 1900000, which tells the load where the ring begins: the oldest data follows the free
    // stretch. From there it meets offset 1950000 first, passes the end of the file and reaches
    // 2000 later, so "new" is the newer copy.
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    std::memset(image.data(), 0, 4000);
    std::memset(image.data() + 1900000, 0, kDataFileSize - 1900000);
    const std::vector<uint8_t> older = waypointObject("old");
    const std::vector<uint8_t> newer = waypointObject("new");
    std::memcpy(image.data() + 1950000, older.data(), older.size());
    std::memcpy(image.data() + 2000, newer.data(), newer.size());
    WriteFileBytes(mPath, image);

    tDataStore& store = Open();
    tWaypointRecord w;
    ASSERT_EQ(store.GetWaypoint(4, w), 0);
    EXPECT_EQ(Text(w.name), "new");
    // The older copy is gone from the file, so it cannot win later either.
    EXPECT_EQ(FindObjects(ReadFileBytes(mPath), kObjectWaypoint), std::vector<int32_t>{2000});
}

TEST_F(DataStore, LoadRulesForDuplicatesAndOutOfRangeObjects)
{
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    size_t at = 0;
    // Lays the objects end to end from offset 0 with free space behind, so an object put later
    // counts as newer.
    auto put = [&](int32_t type, const std::vector<uint8_t>& payload) {
        const std::vector<uint8_t> o = MakeObject(type, payload);
        std::memcpy(image.data() + at, o.data(), o.size());
        at += o.size();
    };
    auto route = [](int16_t slot, char letter) {
        return std::vector<uint8_t>{static_cast<uint8_t>(slot), 0, 1, 0, 0, 0, static_cast<uint8_t>(letter), 0, 0, 0,
                                    0, 0, 0, 0};
    };
    put(kObjectRoute, route(3, 'a'));
    // Same slot as the one before: the later "b" must win and the object with "a" must be erased.
    put(kObjectRoute, route(3, 'b'));
    // Slot 100 is out of range. The route is not loaded, but its object stays in the file, unlike
    // that of a replaced duplicate.
    put(kObjectRoute, route(100, 'c'));
    put(kObjectIcon, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    // Icons carry no slot to tell copies by. Two with the same content are taken as one, and the
    // second object is removed from the file.
    put(kObjectIcon, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    // One past the highest entry, 39. It is skipped before its group is made, so the group count
    // below stays 0.
    put(kObjectRecordEntry, {4, 0, 40, 0, 1, 0, 9});  // entry 40
    // These two types load without effect; they are here to show that they disturb nothing around
    // them.
    put(kObjectInert9, {1, 2, 3});
    put(kObjectInert11, {});
    WriteFileBytes(mPath, image);

    tDataStore& store = Open();
    int16_t count = 0;
    store.GetRouteCount(count);
    EXPECT_EQ(count, 1);
    tString name;
    store.GetRouteName(3, name);
    EXPECT_EQ(Text(name), "b");
    store.GetIconCount(count);
    EXPECT_EQ(count, 1);
    store.GetRecordGroupCount(count);
    EXPECT_EQ(count, 0);
    const std::vector<uint8_t> after = ReadFileBytes(mPath);
    EXPECT_EQ(FindObjects(after, kObjectRoute).size(), 2u);  // "b" and the unused slot-100 one
    EXPECT_EQ(FindObjects(after, kObjectIcon).size(), 1u);
    EXPECT_TRUE(store.CheckInvariants());
}

TEST_F(DataStore, EraseAllEmptiesTheStoreAndTheFile)
{
    tDataStore& store = Open();
    AddNamed("one");
    ASSERT_EQ(WriteBytes(3, 0, {1}), 0);
    ASSERT_EQ(store.CommitRecord(3, 0), 0);
    int16_t route = -1;
    ASSERT_EQ(store.NewRoute(route), 0);
    ASSERT_EQ(store.SaveRoute(route), 0);
    store.EraseAll();
    EXPECT_EQ(store.Budget(), 0);
    // Free space is the whole file again, with no dead space waiting for compaction: erasing sets
    // each byte to 0xFF and does not just zero the objects.
    EXPECT_EQ(store.Objects().Free(), kDataFileSize);
    const std::vector<uint8_t> image = ReadFileBytes(mPath);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), kDataFileSize);
    // Nothing the store remembers points into the erased file any more.
    EXPECT_EQ(AddNamed("two"), 0);
    Restart();
    // Only "two" comes back. A leftover position from before the erase could have spoiled its
    // object or revived the saved route.
    EXPECT_EQ(WaypointList(), std::vector<int16_t>{0});
    int16_t count = -1;
    mStore->GetRouteCount(count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(mStore->CheckInvariants());
}

// A file that records the order of what is written and forced out.
struct tJournalFile : tHostFile {
    // The store erases an object by writing zeros over it, so a buffer of nothing but zeros is
    // noted as an erase. The entry is made before the call is passed on and so stands even if the
    // write fails.
    bool WriteAt(int64_t offset, const void* buffer, int32_t n) override
    {
        const bool zeros = std::all_of(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + n,
                                       [](uint8_t b) { return b == 0; });
        journal.push_back((zeros ? "erase@" : "write@") + std::to_string(offset));
        return tHostFile::WriteAt(offset, buffer, n);
    }
    bool Sync() override
    {
        journal.push_back("sync");
        return tHostFile::Sync();
    }
    // In the order of the calls. A test clears it to leave out what went before the step it looks
    // at.
    std::vector<std::string> journal;
};

TEST_F(DataStore, ANewCopyIsOnTheDeviceBeforeTheOldOneIsErased)
{
    tJournalFile file;
    ASSERT_TRUE(file.Open(mPath.c_str(), true));
    // Declared after the file it works on, so it is destroyed first and does not outlive that
    // file.
    tDataStore store;
    store.StartStoreOn(file);
    int16_t slot = -1;
    ASSERT_EQ(store.AddWaypoint(MakeWaypoint(1, "a"), slot), 0);
    // Drops the start-up and the first add; only the replacement is to be judged.
    file.journal.clear();
    ASSERT_EQ(store.SetWaypoint(slot, MakeWaypoint(2, "b"), true), 0);
    const std::vector<int32_t> objects = FindObjects(ReadFileBytes(mPath), kObjectWaypoint);
    ASSERT_EQ(objects.size(), 1u);
    // The first copy was the first object in a fresh file and so lies at 0. The sync has to stand
    // between the two writes: if the erase reached the device first and the run stopped there,
    // neither copy would be left. A stop after the sync leaves both, which the load settles.
    EXPECT_EQ(file.journal, (std::vector<std::string>{"write@" + std::to_string(objects[0]), "sync", "erase@0"}));
}

TEST_F(DataStore, DamageOutsideTheDataCostsNoSpace)
{
    // Damage anywhere outside the stored objects is dead space: the store
    // keeps every intact object and gets all its free space back, at once
    // when the damage lies in the free region, after compaction otherwise,
    // and on every later run.
    struct tCase {
        const char* legend;
        int32_t kind;           // 0 bit flips, 1 random values, 2 zeros, 3 a random file
        int32_t count;          // bytes damaged (kinds 0 and 1)
        bool keepsData;
        bool freeAtOnce;        // nothing left to reclaim right after start-up
    };
    const tCase cases[] = {
        {"one flipped bit", 0, 1, true, true},
        {"3000 flipped bits", 0, 3000, true, true},
        {"3000 random bytes", 1, 3000, true, false},
        {"zeros everywhere else", 2, 0, true, true},
        {"a random 2 MB file", 3, 0, false, true},
    };
    Open();
    for (int32_t n = 0; n < 50; ++n) AddNamed(("WP" + std::to_string(n)).c_str());
    mStore.reset();
    const std::vector<uint8_t> clean = ReadFileBytes(mPath);
    // In a file written once without deletions the objects lie end to end from 0, so their total
    // length is also the offset where free space begins. The check below confirms it.
    const int32_t dataEnd = static_cast<int32_t>(LiveObjectBytes(clean));
    ASSERT_EQ(std::count(clean.begin() + dataEnd, clean.end(), 0xFF), kDataFileSize - dataEnd);

    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        // Seeded anew with a fixed number for each case, so the damage is the same on every run
        // and does not depend on the cases before.
        std::mt19937 rng(7);
        std::vector<uint8_t> image = clean;
        // Picks an offset from dataEnd up to the last byte of the file and so cannot hit a stored
        // waypoint.
        auto anywhereFree = [&] { return dataEnd + static_cast<int32_t>(rng() % (kDataFileSize - dataEnd)); };
        if (c.kind == 0) {
            for (int32_t i = 0; i < c.count; ++i) image[anywhereFree()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else if (c.kind == 1) {
            for (int32_t i = 0; i < c.count; ++i) image[anywhereFree()] = static_cast<uint8_t>(rng());
        } else if (c.kind == 2) {
            std::fill(image.begin() + dataEnd, image.end(), 0x00);
        } else {
            for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
        }
        WriteFileBytes(mPath, image);

        tDataStore& store = Open();
        tObjectStore& objects = store.Objects();
        // Counted again after the start-up, because the random file has overwritten the waypoints
        // and the earlier total no longer holds for it.
        const int64_t live = LiveObjectBytes(ReadFileBytes(mPath));
        EXPECT_EQ(WaypointList().size(), c.keepsData ? 50u : 0u);
        if (c.freeAtOnce) {
            EXPECT_EQ(objects.Reclaimable(), 0);
        }
        store.CompactNow();
        // Compaction may leave some dead space behind, so the free space is allowed to fall short
        // of file size minus live data, but by less than the threshold.
        EXPECT_GT(objects.Free(), kDataFileSize - live - kCompactionThreshold);
        const int16_t added = AddNamed("NEW");
        EXPECT_GE(added, 0);

        const int32_t freeBefore = objects.Free();
        tDataStore& again = Restart();
        EXPECT_EQ(WaypointList().size(), c.keepsData ? 51u : 1u);
        // A restart may cost up to one block of free space but no more; otherwise the same damage
        // would eat up a little more of the file with every run.
        EXPECT_GE(again.Objects().Free(), freeBefore - kDataBlockSize);
        // Closes the store before the next case writes its image over the file.
        mStore.reset();
    }
}

TEST_F(DataStore, FindWaypointFollowsEveryChange)
{
    // The look-up by name and position must see each change of the stored
    // waypoints, and of two equal ones answer the first in the index list.
    tDataStore& store = Open();
    tWaypointRecord a = MakeWaypoint(1, "Alpha");
    tWaypointRecord moved = a;
    moved.position.x += 1;
    tWaypointRecord renamed = a;
    renamed.name = tString("Beta");
    tWaypointRecord later = a;
    later.created += 60;
    // Slot 7 is written before slot 3 with an equal record, so answering 3 shows that the order of
    // the list decides and not the order of writing.
    ASSERT_EQ(store.SetWaypoint(7, a, true), 0);
    ASSERT_EQ(store.SetWaypoint(3, a, true), 0);

    struct tLook {
        const char* legend;
        // Run just before the look-up. Rows that only look leave it empty.
        std::function<void()> change;
        const tWaypointRecord* record;
        bool anyCreated;
        int16_t slot;  // -1: not found
    };
    // The rows build on each other, as each change stays in force for those after it. Once slot 3
    // has moved, the old record is found in slot 7, and once 7 is renamed it is found nowhere. The
    // restart must come last, because the changes above it use the reference to the store that it
    // replaces.
    const tLook looks[] = {
        {"two equal: the first in the list", [] {}, &a, false, 3},
        {"another creation time, compared", [] {}, &later, false, -1},
        {"another creation time, ignored", [] {}, &later, true, 3},
        {"the first moved away", [&] { store.SetWaypoint(3, moved, true); }, &a, false, 7},
        {"found where it moved to", [] {}, &moved, false, 3},
        {"the second renamed", [&] { store.SetWaypoint(7, renamed, false); }, &a, false, -1},
        {"found by its new name", [] {}, &renamed, false, 7},
        {"deleted", [&] { store.DeleteWaypoint(7); }, &renamed, false, -1},
        {"after a restart", [&] { Restart(); }, &moved, false, 3},
    };
    for (const tLook& l : looks) {
        SCOPED_TRACE(l.legend);
        l.change();
        int16_t slot = -1;
        // Asks mStore, which is still right after the restart row.
        EXPECT_EQ(mStore->FindWaypoint(*l.record, l.anyCreated, slot), l.slot >= 0);
        if (l.slot >= 0) {
            EXPECT_EQ(slot, l.slot);
        }
        // Checked after each row, so a look-up that has fallen out of step with the waypoints
        // shows at the change that caused it.
        EXPECT_TRUE(mStore->CheckInvariants());
    }
}

}  // namespace
