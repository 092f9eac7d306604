#include "userdata/data_storage_client.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"

namespace {

class DataStorageClient : public ::testing::Test {
protected:
    void SetUp() override { mStore.DeleteAllRecordGroups(); }
    void TearDown() override { mStore.DeleteAllRecordGroups(); }

    tDataStorageClient mStore;
};

tMemoryStream* Record(tMemoryStream& s, std::vector<uint8_t> bytes)
{
    for (uint8_t b : bytes) s.WriteU8(b);
    return &s;
}

}  // namespace

TEST_F(DataStorageClient, RecordsAreAddressedByGroupAndEntry)
{
    tMemoryStream a, b;
    EXPECT_EQ(mStore.WriteRecord(7, 0, *Record(a, {1, 2, 3})), kStoreOk);
    EXPECT_EQ(mStore.WriteRecord(7, 39, *Record(b, {9})), kStoreOk);

    tMemoryStream read;
    ASSERT_EQ(mStore.ReadRecord(7, 0, read), kStoreOk);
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
        read.WriteU8(1);
        EXPECT_EQ(mStore.ReadRecord(c.group, c.entry, read), c.status);
        EXPECT_EQ(read.Capacity(), 0);
    }

    tMemoryStream w;
    Record(w, {1});
    EXPECT_EQ(mStore.WriteRecord(12, 40, w), kStoreBadEntry);
    EXPECT_EQ(mStore.WriteRecord(200, 0, w), kStoreBadGroup);
    tMemoryStream read;
    EXPECT_EQ(mStore.ReadRecord(200, 0, read), kStoreMissingGroup);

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
    EXPECT_EQ(read.Capacity(), 2);
}

TEST_F(DataStorageClient, DeletingGroups)
{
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
    EXPECT_EQ(mStore.DeleteRecordGroup(85), kStoreOk);
    EXPECT_EQ(mStore.DeleteRecordGroup(86), kStoreOk);
}
