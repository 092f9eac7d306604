// Compaction: the threshold, moving live objects out of the tail block,
// dropping copies nobody owns (so a stale copy can never become the newest),
// objects across the block's end, and running out of room.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/store_support.h"
#include "userdata/data_store.h"

namespace {

// A file that can be told to lose erases (as a stop between writing a new
// copy and erasing the old one would).
struct tLosingFile : tHostFile {
    // Reports success for a write it drops, so the store carries on as if the erase had reached
    // the file. The first byte alone decides, hence n must be at least 1. A write starting with
    // kObjectSignal goes through even while erases are being lost.
    bool WriteAt(int64_t offset, const void* buffer, int32_t n) override
    {
        const auto* b = static_cast<const uint8_t*>(buffer);
        // An erase's writes are all those that do not write an object.
        if (dropErases && b[0] != kObjectSignal) return true;
        return tHostFile::WriteAt(offset, buffer, n);
    }
    bool dropErases = false;
};

// Builds a record's payload: group, entry and length as 16-bit values, low byte first, then length
// fill bytes. Length 994 (0x03E2) becomes E2 03. The high bytes of group and entry are fixed at 0,
// so both must stay within 0..255.
std::vector<uint8_t> RecordPayload(int16_t group, int16_t entry, int32_t length, uint8_t fill)
{
    std::vector<uint8_t> p = {static_cast<uint8_t>(group), 0, static_cast<uint8_t>(entry), 0,
                              static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    p.insert(p.end(), static_cast<size_t>(length), fill);
    return p;
}

class Compaction : public ::testing::Test {
protected:
    // Overwrites the file before the old store is replaced, so a test that loads twice must reset
    // mStore first.
    void Load(const std::vector<uint8_t>& image)
    {
        WriteFileBytes(mPath, image);
        mStore = OpenStore(mPath);
    }

    // An empty result stands for a failed read as well as for a record of no bytes.
    std::vector<uint8_t> Record(int32_t group, int16_t entry)
    {
        tMemoryStream s;
        if (mStore->ReadRecord(group, entry, s) != 0) return {};
        return std::vector<uint8_t>(s.Data(), s.Data() + s.Capacity());
    }

    // The order of these members matters: mPath is initialised from mDir, and mStore is destroyed
    // first, while the directory still exists.
    tScratchDir mDir;
    std::string mPath = mDir.File("compact.dat");
    std::unique_ptr<tDataStore> mStore;
};

TEST_F(Compaction, WorksOnlyFromTheThresholdOn)
{
    for (int32_t dead : {kCompactionThreshold - 1, kCompactionThreshold}) {
        SCOPED_TRACE(dead);
        // The image holds no live object: zeros count as dead space and 0xFF as free. Free and
        // reclaimable bytes therefore add up to the whole file, and a due step has nothing to
        // move.
        std::vector<uint8_t> image(kDataFileSize, 0xFF);
        std::memset(image.data(), 0, static_cast<size_t>(dead));
        Load(image);
        tObjectStore& objects = mStore->Objects();
        ASSERT_EQ(objects.Reclaimable(), dead);
        ASSERT_EQ(objects.Tail(), 0);
        // One byte below the threshold the step returns 1 and changes nothing. At the threshold it
        // returns 0, moves the tail on by one block and turns that block back to 0xFF.
        const bool due = dead >= kCompactionThreshold;
        EXPECT_EQ(mStore->CompactStep(), due ? 0 : 1);
        EXPECT_EQ(objects.Tail(), due ? kDataBlockSize : 0);
        EXPECT_EQ(objects.Reclaimable(), due ? dead - kDataBlockSize : dead);
        EXPECT_EQ(objects.Free(), kDataFileSize - objects.Reclaimable());
        const std::vector<uint8_t> after = ReadFileBytes(mPath);
        EXPECT_EQ(after[0], due ? 0xFF : 0x00);
        mStore.reset();
    }
}

TEST_F(Compaction, LiveObjectsMoveAndAnObjectAcrossTheBlockEndMovesWhole)
{
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    std::memset(image.data(), 0, 16000);
    // Starts at 16000, inside the tail block, and its 1000 payload bytes carry it past the block's
    // end. The object after it lies wholly in the next block.
    const std::vector<uint8_t> across = MakeObject(kObjectRecordEntry, RecordPayload(5, 0, 994, 0xA5));
    const std::vector<uint8_t> next = MakeObject(kObjectRecordEntry, RecordPayload(6, 0, 194, 0xB6));
    std::memcpy(image.data() + 16000, across.data(), across.size());
    const size_t nextAt = 16000 + across.size();
    std::memcpy(image.data() + nextAt, next.data(), next.size());
    // Dead bytes from 100000 to 400000 supply the reclaimable space and put the write pointer at
    // 400000, although the bytes between the live objects and 100000 are still 0xFF.
    std::memset(image.data() + 100000, 0, 300000);
    Load(image);
    tObjectStore& objects = mStore->Objects();
    ASSERT_EQ(objects.Tail(), 0);
    ASSERT_EQ(objects.WritePointer(), 400000);

    ASSERT_EQ(mStore->CompactStep(), 0);
    EXPECT_EQ(objects.Tail(), kDataBlockSize);
    std::vector<uint8_t> after = ReadFileBytes(mPath);
    // The object that began in the tail block is now at the write pointer, 400000, and its old
    // copy is gone. Its neighbour has kept its offset.
    EXPECT_EQ(FindObjects(after, kObjectRecordEntry), (std::vector<int32_t>{static_cast<int32_t>(nextAt), 400000}));
    EXPECT_EQ(Record(5, 0), std::vector<uint8_t>(994, 0xA5));

    // Reopening shows that the file alone, without the state held in memory, leads to the moved
    // copy.
    mStore.reset();
    mStore = OpenStore(mPath);
    EXPECT_EQ(Record(5, 0), std::vector<uint8_t>(994, 0xA5));
    EXPECT_EQ(Record(6, 0), std::vector<uint8_t>(194, 0xB6));
    EXPECT_TRUE(mStore->CheckInvariants());
}

TEST_F(Compaction, AStaleCopyIsDroppedNotMadeNewest)
{
    // Declared before the store, which writes through it, so that it outlives the store.
    tLosingFile file;
    ASSERT_TRUE(file.Open(mPath.c_str(), true));
    auto store = std::make_unique<tDataStore>();
    store->StartStoreOn(file);
    int16_t slot = -1;
    ASSERT_EQ(store->AddWaypoint(MakeWaypoint(1, "old"), slot), 0);
    file.dropErases = true;
    // The new copy is written but the erase of the old one is lost, which leaves two copies of one
    // waypoint in the file.
    ASSERT_EQ(store->SetWaypoint(slot, MakeWaypoint(2, "new"), true), 0);
    file.dropErases = false;
    ASSERT_EQ(FindObjects(ReadFileBytes(mPath), kObjectWaypoint).size(), 2u);

    // Enough dead space to compact the whole ring twice over.
    std::vector<uint8_t> bytes(3000, 0);
    for (int32_t i = 0; i < 1400; ++i) {
        // The round number goes into the first two bytes, so each record differs from the one
        // before: round 1399 (0x0577) gives 77 05.
        bytes[0] = static_cast<uint8_t>(i);
        bytes[1] = static_cast<uint8_t>(i >> 8);
        ASSERT_EQ(store->WriteRecord(9, 0, bytes.data(), 3000), 0);
        ASSERT_EQ(store->CommitRecord(9, 0), 0) << i;
        if (store->Objects().Reclaimable() >= kCompactionThreshold) store->CompactNow();
    }
    tWaypointRecord w;
    ASSERT_EQ(store->GetWaypoint(slot, w), 0);
    EXPECT_TRUE(w.Equals(MakeWaypoint(2, "new")));
    // Had compaction moved the old copy to the write pointer, it would lie behind the new one and
    // win at the next start. One remaining copy shows it was dropped, and the reopening below
    // confirms which one survived.
    EXPECT_EQ(FindObjects(ReadFileBytes(mPath), kObjectWaypoint).size(), 1u);
    store.reset();

    mStore = OpenStore(mPath);
    ASSERT_EQ(mStore->GetWaypoint(slot, w), 0);
    EXPECT_TRUE(w.Equals(MakeWaypoint(2, "new")));
    EXPECT_EQ(Record(9, 0).size(), 3000u);
}

TEST_F(Compaction, ObjectsNobodyOwnsAreDropped)
{
    tLosingFile file;
    ASSERT_TRUE(file.Open(mPath.c_str(), true));
    auto store = std::make_unique<tDataStore>();
    store->StartStoreOn(file);
    int16_t track = -1;
    ASSERT_EQ(store->NewTrack(track), 0);
    // The limit is above the 400 points appended, so none are trimmed.
    ASSERT_EQ(store->SetTrackPointLimit(track, 1000), 0);
    tPointList points;
    points.SetCount(400);
    for (int16_t i = 0; i < 400; ++i) points.points[i] = {i, i};
    ASSERT_EQ(store->AppendTrackPoints(track, points), 0);
    file.dropErases = true;
    // With the erases lost, the track is gone for the store while its two point objects remain in
    // the file with no owner.
    store->DeleteTrack(track);
    file.dropErases = false;
    ASSERT_EQ(FindObjects(ReadFileBytes(mPath), kObjectTrackPoints).size(), 2u);
    std::vector<uint8_t> bytes(4000, 1);
    // Each commit replaces the previous copy of the same record: 79 replaced copies of 4000 bytes
    // make 316000 dead payload bytes for the compaction below.
    for (int32_t i = 0; i < 80; ++i) {
        bytes[0] = static_cast<uint8_t>(i);
        ASSERT_EQ(store->WriteRecord(9, 0, bytes.data(), 4000), 0);
        ASSERT_EQ(store->CommitRecord(9, 0), 0);
    }
    store->CompactNow();
    EXPECT_TRUE(FindObjects(ReadFileBytes(mPath), kObjectTrackPoints).empty());
}

TEST_F(Compaction, WithoutRoomToMoveIntoThePassStops)
{
    // Two live objects in the tail block, dead data everywhere else, and a
    // free region that takes the first of them but not the second.
    std::vector<uint8_t> image(kDataFileSize, 0x00);
    const std::vector<uint8_t> first = MakeObject(kObjectRecordEntry, RecordPayload(5, 0, 3000, 0x77));
    const std::vector<uint8_t> second = MakeObject(kObjectRecordEntry, RecordPayload(6, 0, 3000, 0x66));
    std::memcpy(image.data() + 10, first.data(), first.size());
    std::memcpy(image.data() + 5000, second.data(), second.size());
    // Each object has a payload of 3006 bytes. Beyond the margin there are 4232 free bytes, so
    // after the first move at most 1226 are left, too few for the second.
    const int32_t freeBytes = kCompactionMargin + 4232;
    std::memset(image.data() + kDataFileSize - freeBytes, 0xFF, static_cast<size_t>(freeBytes));
    Load(image);
    tObjectStore& objects = mStore->Objects();
    ASSERT_EQ(objects.Tail(), 0);
    ASSERT_EQ(objects.Free(), freeBytes);
    EXPECT_EQ(mStore->CompactStep(), 1);
    // The tail must not pass a block that still holds a live object, so a pass that stops half-way
    // leaves it where it was.
    EXPECT_EQ(objects.Tail(), 0);
    const std::vector<uint8_t> after = ReadFileBytes(mPath);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), after.begin() + 5000));
    // The first object may have moved already, so its content is checked through the store and not
    // at a fixed offset.
    EXPECT_EQ(Record(5, 0), std::vector<uint8_t>(3000, 0x77));
    EXPECT_EQ(Record(6, 0), std::vector<uint8_t>(3000, 0x66));
}

}  // namespace
