// The block cache and the locked block reads and writes of the device model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/block_cache.h"
#include "storage/drive_devices.h"
#include "storage/storage_device.h"
#include "support/fat_test_support.h"

namespace {

// A fill function over a made-up file whose byte at offset i is Byte(i); it
// counts its calls and can fail.
uint8_t Byte(int64_t offset) { return uint8_t((offset * 31) ^ (offset >> 9)); }

bool LineMatches(const uint8_t* data, int32_t line)
{
    for (int32_t i = 0; i < 512; ++i)
        if (data[i] != Byte(int64_t(line) * 512 + i)) return false;
    return true;
}

// What FakeFill works on. The call count is how the tests tell a hit from a miss, and unitBytes is
// overwritten by the next fill, so a pointer into it holds good only until then.
struct tFakeFile {
    uint8_t unitBytes[4096];
    int32_t unit = 512;
    int calls = 0;
    int32_t failFrom = -1;  // offsets at or past this fail
};
// FakeFill is passed as a plain function and the tests hand it a null device, so it reaches the
// current test's file through this pointer, which SetUp aims at the fixture's member.
tFakeFile* gFile = nullptr;

// Counts the call before it checks the offset, so a failed fill shows in calls as well. Null is
// the failure answer.
const uint8_t* FakeFill(int16_t, int32_t offset, tStorageDevice*)
{
    ++gFile->calls;
    if (gFile->failFrom >= 0 && offset >= gFile->failFrom) return nullptr;
    if (offset < 0) return nullptr;
    for (int32_t i = 0; i < gFile->unit; ++i) gFile->unitBytes[i] = Byte(int64_t(offset) + i);
    return gFile->unitBytes;
}

class BlockCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        gFile = &file;
    }
    tSharedRef<uint8_t> Read(int32_t line, bool& ok, int16_t item = 0)
    {
        return cache.ReadCachedLine(1, line * 512, int16_t(file.unit), &FakeFill, item, nullptr, ok);
    }

    tFakeFile file;
    tBlockCache cache;
};

TEST_F(BlockCache, HitsShareTheLine)
{
    bool ok = false;
    const tSharedRef<uint8_t> first = Read(5, ok);
    EXPECT_TRUE(ok);
    const tSharedRef<uint8_t> second = Read(5, ok);
    EXPECT_EQ(file.calls, 1);
    // Equal pointers show that the hit hands out the same bytes and not a copy of them.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(LineMatches(first.Get(), 5));
    Read(5, ok, 7);  // same line of another file
    EXPECT_EQ(file.calls, 2);
}

TEST_F(BlockCache, NinthLineOfABucketDropsTheOldest)
{
    bool ok;
    for (int32_t way = 0; way < 9; ++way) Read(3 + way * 8192, ok);
    EXPECT_EQ(file.calls, 9);
    Read(3 + 8 * 8192, ok);  // newest: still there
    Read(3 + 1 * 8192, ok);  // second oldest: still there
    EXPECT_EQ(file.calls, 9);
    Read(3, ok);  // the oldest fell off
    EXPECT_EQ(file.calls, 10);
}

TEST_F(BlockCache, DiscardEmptiesTheWholeBucket)
{
    bool ok;
    Read(9, ok, 1);
    Read(9, ok, 2);
    Read(9 + 8192, ok, 3);
    cache.DiscardLine(0, 9 * 512 + 100, 4);
    const int before = file.calls;
    Read(9, ok, 1);
    Read(9, ok, 2);
    Read(9 + 8192, ok, 3);
    EXPECT_EQ(file.calls, before + 3);
}

// A failed fill still returns a line the caller can read, 512 zero bytes, and reports the failure
// through ok alone. As nothing is kept, the second read calls the fill again.
TEST_F(BlockCache, FailedReadsAreNotCached)
{
    file.failFrom = 20 * 512;
    bool ok = true;
    const tSharedRef<uint8_t> line = Read(20, ok);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(line);
    EXPECT_EQ(std::vector<uint8_t>(line.Get(), line.Get() + 512), std::vector<uint8_t>(512, 0));
    Read(20, ok);
    EXPECT_EQ(file.calls, 2);
    EXPECT_EQ(cache.LineCount(), 0);
}

TEST_F(BlockCache, LargeTransferUnitsFillNeighbours)
{
    file.unit = 2048;
    bool ok;
    Read(6, ok);  // unit 4..7
    EXPECT_EQ(file.calls, 1);
    for (int32_t line : {4, 5, 7}) {
        const tSharedRef<uint8_t> data = Read(line, ok);
        EXPECT_TRUE(LineMatches(data.Get(), line)) << line;
    }
    EXPECT_EQ(file.calls, 1);
    file.unit = 256;
    Read(100, ok);
    EXPECT_EQ(file.calls, 3);  // two half-line units
}

// Each call gives back one step: first a cached line, then, with no lines left, one bit of the
// table size, which halves the buckets. At kMinimumBits there is nothing more to give and the
// answer is false.
TEST_F(BlockCache, FreeSomeMemoryShrinksToEightBuckets)
{
    bool ok;
    for (int32_t line = 0; line < 5; ++line) Read(line, ok);
    EXPECT_EQ(cache.LineCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(cache.FreeSomeMemory());
        EXPECT_EQ(cache.LineCount(), 4 - i);
    }
    for (int32_t bits = tBlockCache::kStartBits - 1; bits >= tBlockCache::kMinimumBits; --bits) {
        EXPECT_TRUE(cache.FreeSomeMemory());
        EXPECT_EQ(cache.TableBits(), bits);
    }
    EXPECT_FALSE(cache.FreeSomeMemory());
    Read(17, ok);  // 8 buckets still serve
    Read(17, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cache.LineCount(), 1);
}

class LockedBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = tSharedRef<tMemoryFatDevice>::New(Pattern(64 * 512, 3), int16_t(2));
        // The drive cache is shared by the whole program, and each test makes another device under
        // drive number 2, so lines left by an earlier test could answer for it.
        DriveBlockCache().ClearCache();
    }
    tSharedRef<tMemoryFatDevice> device;
};

// A read runs from its offset to the end of the unit: offset 1000 gives the 24 bytes up to 1024,
// while 1536 is on a boundary and gives all 512. A prefix goes in front and counts in the length,
// 3 + 512 = 515.
TEST_F(LockedBlocks, ReadsRestOfUnitWithPrefix)
{
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached);
        tSharedRef<uint8_t> out;
        int16_t length = 0;
        ASSERT_TRUE(LockedReadBlock(device.Get(), 0, 1000, nullptr, 0, out, length, cached));
        EXPECT_EQ(length, 1024 - 1000);
        EXPECT_EQ(std::memcmp(out.Get(), device->image.data() + 1000, 24), 0);
        const uint8_t prefix[3] = {9, 8, 7};
        ASSERT_TRUE(LockedReadBlock(device.Get(), 0, 1536, prefix, 3, out, length, cached));
        EXPECT_EQ(length, 3 + 512);
        EXPECT_EQ(std::memcmp(out.Get(), prefix, 3), 0);
        EXPECT_EQ(std::memcmp(out.Get() + 3, device->image.data() + 1536, 512), 0);
    }
    tSharedRef<uint8_t> a;
    tSharedRef<uint8_t> b;
    int16_t length = 0;
    // Sector 8 was not read in the loop above, so the first of these reads goes to the device and
    // the second shares its line.
    const int64_t reads = device->blockReads;
    ASSERT_TRUE(LockedReadBlock(device.Get(), 0, 4096, nullptr, 0, a, length, true));
    ASSERT_TRUE(LockedReadBlock(device.Get(), 0, 4096, nullptr, 0, b, length, true));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(device->blockReads, reads + 1);
    EXPECT_FALSE(LockedReadBlock(device.Get(), 0, -512, nullptr, 0, a, length, false));
    device->failReadsFrom = 10;
    EXPECT_FALSE(LockedReadBlock(device.Get(), 0, 10 * 512, nullptr, 0, a, length, true));
    EXPECT_EQ(a.Get(), b.Get());  // outputs untouched on failure
}

TEST_F(LockedBlocks, WritesDiscardThenWriteEachUnit)
{
    tSharedRef<uint8_t> line;
    int16_t length = 0;
    // Puts the old contents of offset 2048 in the cache; without the discard in the write, the
    // later cached read would return them.
    ASSERT_TRUE(LockedReadBlock(device.Get(), 0, 2048, nullptr, 0, line, length, true));
    const std::vector<uint8_t> data = Pattern(3 * 512, 4);
    LockedWriteBlocks(device.Get(), 0, 1536, data.data(), int32_t(data.size()));
    EXPECT_EQ(device->blockWriteOffsets, (std::vector<int32_t>{1536, 2048, 2560}));
    tSharedRef<uint8_t> fresh;
    ASSERT_TRUE(LockedReadBlock(device.Get(), 0, 2048, nullptr, 0, fresh, length, true));
    // The write began at 1536, so offset 2048 is 512 bytes into the data.
    EXPECT_EQ(std::memcmp(fresh.Get(), data.data() + 512, 512), 0);
}

// Both devices use drive 2 and the same offset, so only the change made by SetDriveDevice keeps
// the second read from the first device's line.
TEST_F(LockedBlocks, NewDeviceInASlotIsNotAnsweredFromTheOldOnesLines)
{
    const tSharedRef<tStorageDevice> before = DriveDevice(2);
    tSharedRef<tMemoryFatDevice> other = tSharedRef<tMemoryFatDevice>::New(Pattern(64 * 512, 5), int16_t(2));
    ASSERT_NE(std::memcmp(device->image.data(), other->image.data(), 512), 0);
    tSharedRef<uint8_t> line;
    int16_t length = 0;
    ASSERT_TRUE(SetDriveDevice(2, device));
    ASSERT_TRUE(LockedReadBlock(device.Get(), 0, 0, nullptr, 0, line, length, true));
    ASSERT_TRUE(SetDriveDevice(2, other));
    ASSERT_TRUE(LockedReadBlock(other.Get(), 0, 0, nullptr, 0, line, length, true));
    EXPECT_EQ(std::memcmp(line.Get(), other->image.data(), 512), 0);
    SetDriveDevice(2, before);
}

// Keeps the instance number it is given, so the test can see how CreateStorageDevice counted.
tSharedRef<tStorageDevice> MakeTestDevice(int16_t instance, int16_t drive)
{
    tSharedRef<tMemoryFatDevice> device = tSharedRef<tMemoryFatDevice>::New(std::vector<uint8_t>(512), drive);
    device->instance = instance;
    return device;
}

TEST(StorageDevices, CreateByRowCountsInstancesPerKind)
{
    ResetStorageDeviceInstances();
    for (int32_t kind : {kDeviceRawDrive, kDeviceMapDirectory, kDeviceBackgroundMap})
        SetStorageDeviceMaker(kind, &MakeTestDevice);
    // Row 1 is the second device of the kind row 0 has, hence instance 1; rows 2 and 3 each start
    // a kind at 0.
    const int16_t expected[] = {0, 1, 0, 0};
    for (int16_t row = 0; row < 4; ++row) {
        const tSharedRef<tStorageDevice> device = CreateStorageDevice(row, row);
        ASSERT_TRUE(device) << row;
        EXPECT_EQ(device->instance, expected[row]);
        EXPECT_EQ(device->driveNumber, row);
    }
    EXPECT_FALSE(CreateStorageDevice(4, 4));
    EXPECT_FALSE(CreateStorageDevice(-1, 0));
    tCardIdentification card;
    // Set beforehand so that the zero afterwards must come from GetCardInfo.
    card.cardInfoValid = 1;
    CreateStorageDevice(0, 0)->GetCardInfo(card);
    EXPECT_EQ(card.cardInfoValid, 0);
    // Makers and instance counts outlive the test, so both are cleared for those that follow.
    for (int32_t kind : {kDeviceRawDrive, kDeviceMapDirectory, kDeviceBackgroundMap})
        SetStorageDeviceMaker(kind, nullptr);
    ResetStorageDeviceInstances();
}

}  // namespace
