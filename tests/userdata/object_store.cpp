// The data-file object store: the file's layout, the start-up scan over
// damaged and foreign images, reserves, wrapping, read-back failures,
// erasing and purging.
#include "userdata/object_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/store_support.h"
#include "userdata/data_store.h"

namespace {

// Records what the scan hands over.
struct tRecordingOwner : tObjectOwner {
    void LoadObject(int32_t offset, int32_t type) override { loaded.push_back({offset, type}); }
    // Claims every object and accepts every move, so the tests see the store's own decisions and
    // none made by an owner.
    bool IsObjectOwned(int32_t, int32_t) override { return true; }
    bool RelocateObject(int32_t, int32_t, int32_t) override { return true; }
    std::vector<std::pair<int32_t, int32_t>> loaded;
};

// The fill is neither 0x00 nor 0xFF by default, so payload bytes cannot be mistaken for zeroed or
// erased space.
std::vector<uint8_t> Payload(size_t n, uint8_t fill = 0x11)
{
    return std::vector<uint8_t>(n, fill);
}

// Overwrites bytes in place and does not grow the image, so the caller must make sure that at plus
// the object's size still fits.
void Place(std::vector<uint8_t>& image, size_t at, const std::vector<uint8_t>& bytes)
{
    std::memcpy(image.data() + at, bytes.data(), bytes.size());
}

// Writes one object of type with an n-byte payload.
int32_t WriteObject(tObjectStore& store, int32_t type, int32_t n, int32_t& offset)
{
    // The object has to be begun before its payload is streamed. The payload counts up from 0 and
    // starts again after 255; the result is 0 when the object was stored and 1 when it was
    // refused.
    store.BeginObject(type);
    for (int32_t i = 0; i < n; ++i) store.Stream().WriteU8(static_cast<uint8_t>(i));
    return store.StoreWriteObject(offset);
}

class ObjectStore : public ::testing::Test {
protected:
    // Opens the store on image and scans it.
    void OpenImage(const std::vector<uint8_t>& image)
    {
        // The image must be in place before Open, which already looks at the file: it corrects the
        // size and gathers the damage report.
        WriteFileBytes(mPath, image);
        ASSERT_TRUE(mStore.Open(mPath.c_str()));
        mStore.Scan(mOwner);
    }

    tScratchDir mDir;
    std::string mPath = mDir.File("objects.dat");
    tObjectStore mStore;
    tRecordingOwner mOwner;
};

TEST_F(ObjectStore, AMissingFileIsCreatedErased)
{
    ASSERT_TRUE(mStore.Open(mPath.c_str()));
    mStore.Scan(mOwner);
    const std::vector<uint8_t> image = ReadFileBytes(mPath);
    ASSERT_EQ(image.size(), static_cast<size_t>(kDataFileSize));
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), kDataFileSize);
    EXPECT_EQ(mStore.Free(), kDataFileSize);
    EXPECT_EQ(mStore.WritePointer(), 0);
    EXPECT_EQ(mStore.Tail(), 0);
    EXPECT_FALSE(mStore.IsLowOnSpace());
    EXPECT_FLOAT_EQ(mStore.FillFraction(), 0.0f);
    int32_t offset = -1;
    ASSERT_EQ(WriteObject(mStore, kObjectRecordEntry, 10, offset), 0);
    EXPECT_EQ(offset, 0);
    // An object costs its payload plus 6 bytes, so 10 bytes of payload take 16 bytes of the free
    // space.
    EXPECT_EQ(mStore.Free(), kDataFileSize - 16);
}

TEST_F(ObjectStore, ScanAcceptsOnlyWholeValidObjects)
{
    struct tCase {
        const char* legend;
        std::vector<uint8_t> bytes;
        bool delivered;
        const char* log;
    };
    std::vector<uint8_t> badChecksum = MakeObject(kObjectWaypoint, Payload(12));
    // One flipped bit in the last byte leaves signal, type and length intact, so only the checksum
    // can give the object away.
    badChecksum.back() ^= 0x40;
    // One byte more than the largest payload: 4090 plus the 6 bytes of overhead makes 4096, which
    // is still accepted.
    std::vector<uint8_t> tooLong = MakeObject(kObjectRecordEntry, Payload(4091));
    std::vector<uint8_t> badType = MakeObject(kObjectRecordEntry, Payload(8));
    // Byte 0 of an object is the signal and byte 1 the type. Type 11 is still delivered, so 12 is
    // the first one refused.
    badType[1] = 12;
    std::vector<uint8_t> badSignal = MakeObject(kObjectRecordEntry, Payload(8));
    badSignal[0] = 0x5B;
    const tCase cases[] = {
        {"valid", MakeObject(kObjectIcon, Payload(12)), true, nullptr},
        {"largest payload", MakeObject(kObjectRecordEntry, Payload(4090)), true, nullptr},
        {"inert type 9", MakeObject(kObjectInert9, Payload(3)), true, nullptr},
        {"inert type 11", MakeObject(kObjectInert11, {}), true, nullptr},
        {"bad checksum", badChecksum, false, "DS: Invalid object checksum"},
        {"length 4091", tooLong, false, "DS: Invalid object size"},
        {"type 12", badType, false, "DS: Invalid Object"},
        {"bad signal", badSignal, false, "DS: Invalid Signal"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        // Between two valid objects, so that it lies inside the data.
        std::vector<uint8_t> image(kDataFileSize, 0xFF);
        const std::vector<uint8_t> frame = MakeObject(kObjectIcon, Payload(12, 0x22));
        Place(image, 4000, frame);
        Place(image, 5000, c.bytes);
        Place(image, 5000 + c.bytes.size() + 100, frame);
        tRecordingOwner owner;
        tObjectStore store;
        WriteFileBytes(mPath, image);
        ASSERT_TRUE(store.Open(mPath.c_str()));
        // This read has to come before the scan, which zeroes a damaged object and with it the
        // evidence that the log line names.
        if (!c.delivered) {
            // Reading the damaged object names what is wrong with it.
            MarkLog();
            // Both start at -1, so the zeros below show that a failed read clears them and does
            // not leave them as they were.
            int32_t type = -1;
            int32_t length = -1;
            EXPECT_EQ(store.ReadObject(5000, type, length), 1);
            EXPECT_EQ(type, 0);
            EXPECT_EQ(length, 0);
            EXPECT_EQ(CountLogLines(c.log), 1);
        }
        store.Scan(owner);
        // The two surrounding objects must arrive in every case: a damaged object may not stop the
        // scan or swallow the one after it. They also fix the order, so a valid case is always the
        // second entry.
        ASSERT_EQ(owner.loaded.size(), c.delivered ? 3u : 2u);
        if (c.delivered) {
            EXPECT_EQ(owner.loaded[1].first, 5000);
            EXPECT_EQ(owner.loaded[1].second, c.bytes[1]);
        } else {
            // The scan zeroes it like an erased object: the next start finds
            // nothing unreadable.
            const std::vector<uint8_t> after = ReadFileBytes(mPath);
            EXPECT_EQ(std::count_if(after.begin() + 5000, after.begin() + 5000 + c.bytes.size(),
                                    [](uint8_t b) { return b != 0x00 && b != 0xFF; }), 0);
            // Damage is already known after Open, without a scan, so this shows that the first
            // scan left nothing to report.
            tObjectStore again;
            ASSERT_TRUE(again.Open(mPath.c_str()));
            EXPECT_FALSE(again.Damage().Any());
        }
        // Whatever is not erased or a valid object is dead space.
        const int32_t live = 2 * static_cast<int32_t>(frame.size()) + (c.delivered ? static_cast<int32_t>(c.bytes.size()) : 0);
        // Every byte belongs to exactly one of the three. The frames take 18 bytes each, so live
        // is 54 for the valid icon and 36 for a damaged case, whose own bytes must turn up as free
        // or reclaimable.
        EXPECT_EQ(store.Free() + store.Reclaimable() + live, kDataFileSize);
    }
}

TEST_F(ObjectStore, AnObjectAcrossABlockBoundaryIsFoundOnce)
{
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    const std::vector<uint8_t> across = MakeObject(kObjectTrackPoints, Payload(100, 0x5A));
    // The object is 106 bytes long, so 40 lie before the boundary and 66 after it. A second object
    // follows directly, and would be missed if the scan resumed at the wrong place.
    Place(image, kDataBlockSize - 40, across);
    Place(image, kDataBlockSize - 40 + across.size(), MakeObject(kObjectIcon, Payload(12)));
    OpenImage(image);
    ASSERT_EQ(mOwner.loaded.size(), 2u);
    EXPECT_EQ(mOwner.loaded[0].first, kDataBlockSize - 40);
    EXPECT_EQ(mOwner.loaded[1].first, kDataBlockSize - 40 + static_cast<int32_t>(across.size()));
    // The free region starts right after the data.
    EXPECT_EQ(mStore.WritePointer(), kDataBlockSize - 40 + static_cast<int32_t>(across.size()) + 18);
}

TEST_F(ObjectStore, ObjectsComeOldestFirstAroundTheRing)
{
    // Data from 1,900,000 round the end of the file to 3,000; the free region
    // lies between, so the objects at the start of the file are the newest.
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    // The zeros mark used but dead space. Without them the 0xFF bytes around the objects would
    // look erased, and the free region would not be the one between 3,000 and 1,900,000.
    std::memset(image.data(), 0, 3000);
    std::memset(image.data() + 1900000, 0, kDataFileSize - 1900000);
    Place(image, 1000, MakeObject(kObjectRecordEntry, Payload(20, 2)));
    Place(image, 1950000, MakeObject(kObjectRecordEntry, Payload(20, 1)));
    Place(image, 100, MakeObject(kObjectRecordEntry, Payload(20, 3)));
    OpenImage(image);
    ASSERT_EQ(mOwner.loaded.size(), 3u);
    // The scan starts at the tail, behind the free region, and wraps at the end of the file, so
    // the object with the highest offset comes first.
    EXPECT_EQ(mOwner.loaded[0].first, 1950000);
    EXPECT_EQ(mOwner.loaded[1].first, 100);
    EXPECT_EQ(mOwner.loaded[2].first, 1000);
    EXPECT_EQ(mStore.WritePointer(), 3000);
    // The division rounds down to the start of a block: the tail stands on block boundaries, and
    // erased bytes between it and 1,900,000 do not count as free.
    EXPECT_EQ(mStore.Tail(), 1900000 / kDataBlockSize * kDataBlockSize);
    EXPECT_EQ(mStore.Free(), mStore.Tail() - 3000);
}

TEST_F(ObjectStore, AFileWithoutErasedSpaceGetsItsDeadSpaceBack)
{
    // Too little erased space for compaction to work: the longest stretch
    // of dead bytes becomes the free region and is erased; the data stays.
    std::vector<uint8_t> image(kDataFileSize, 0x00);
    const std::vector<uint8_t> object = MakeObject(kObjectRecordEntry, Payload(20));
    const auto size = static_cast<int32_t>(object.size());
    Place(image, 0, object);
    OpenImage(image);
    ASSERT_EQ(mOwner.loaded.size(), 1u);
    EXPECT_EQ(mStore.WritePointer(), size);
    // The object takes 26 bytes and all the rest is one dead stretch, so everything behind it
    // becomes free and nothing is left to reclaim.
    EXPECT_EQ(mStore.Free(), kDataFileSize - size);
    EXPECT_EQ(mStore.Reclaimable(), 0);
    const std::vector<uint8_t> after = ReadFileBytes(mPath);
    EXPECT_TRUE(std::equal(object.begin(), object.end(), after.begin()));
    EXPECT_EQ(std::count(after.begin() + size, after.end(), 0xFF), kDataFileSize - size);
    int32_t offset = -1;
    EXPECT_EQ(WriteObject(mStore, kObjectRecordEntry, 4, offset), 0);
    EXPECT_EQ(offset, size);
}

TEST_F(ObjectStore, AShortFileIsCompletedAndALongOneCut)
{
    const std::vector<uint8_t> object = MakeObject(kObjectRecordEntry, Payload(30));
    std::vector<uint8_t> image(1000, 0xFF);
    Place(image, 0, object);
    OpenImage(image);
    EXPECT_EQ(ReadFileBytes(mPath).size(), static_cast<size_t>(kDataFileSize));
    ASSERT_EQ(mOwner.loaded.size(), 1u);
    EXPECT_EQ(mStore.WritePointer(), static_cast<int32_t>(object.size()));
    // The missing part is added as erased space, so only the 36 bytes of the object are taken from
    // the free total.
    EXPECT_EQ(mStore.Free(), kDataFileSize - static_cast<int32_t>(object.size()));

    std::vector<uint8_t> longer(kDataFileSize + 5000, 0xFF);
    Place(longer, 0, object);
    tObjectStore other;
    WriteFileBytes(mPath, longer);
    // The surplus 5000 bytes are cut off by Open itself; no scan is needed for that.
    ASSERT_TRUE(other.Open(mPath.c_str()));
    EXPECT_EQ(ReadFileBytes(mPath).size(), static_cast<size_t>(kDataFileSize));
}

TEST_F(ObjectStore, ReservesKeepRoomForOtherKinds)
{
    // Dead data everywhere but a free region of the largest reserve plus 10.
    const int32_t freeBytes = 0x48000 + 10;
    std::vector<uint8_t> image(kDataFileSize, 0x00);
    std::memset(image.data() + kDataFileSize - freeBytes, 0xFF, freeBytes);
    OpenImage(image);
    ASSERT_EQ(mStore.Free(), freeBytes);
    MarkLog();
    int32_t offset = -1;
    // Each object would take 14 + 6 = 20 bytes, leaving 10 fewer than the largest reserve. Both
    // track types are therefore refused although the free region could easily hold them.
    for (int32_t type : {kObjectTrackHeader, kObjectTrackPoints}) {
        EXPECT_EQ(WriteObject(mStore, type, 14, offset), 1) << type;
    }
    EXPECT_EQ(CountLogLines("DS: Out of storage writing type 4"), 1);
    // A refused write must not use up any space, not even for a part of the object.
    EXPECT_EQ(mStore.Free(), freeBytes);
    // The same size is accepted for a record entry, which may go into space kept back from tracks.
    // It lands at the start of the free region, which runs to the end of the file.
    EXPECT_EQ(WriteObject(mStore, kObjectRecordEntry, 14, offset), 0);
    EXPECT_EQ(offset, kDataFileSize - freeBytes);
}

TEST_F(ObjectStore, AnObjectReachingTheEndGoesToOffsetZero)
{
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    // Dead data up to 30 bytes before the end makes the free region begin there and go on at
    // offset 0.
    std::memset(image.data() + 1900000, 0, kDataFileSize - 30 - 1900000);
    OpenImage(image);
    ASSERT_EQ(mStore.WritePointer(), kDataFileSize - 30);
    const int32_t reclaimable = mStore.Reclaimable();
    int32_t offset = -1;
    // With 24 + 6 = 30 bytes the object would fit the rest of the file exactly, yet one that
    // reaches the very end is not put there. The skipped 30 bytes are zeroed and count as
    // reclaimable.
    ASSERT_EQ(WriteObject(mStore, kObjectRecordEntry, 24, offset), 0);
    EXPECT_EQ(offset, 0);
    const std::vector<uint8_t> after = ReadFileBytes(mPath);
    EXPECT_EQ(std::count(after.end() - 30, after.end(), 0x00), 30);
    EXPECT_EQ(mStore.Reclaimable(), reclaimable + 30);
    EXPECT_EQ(mStore.WritePointer(), 30);
}

// A file whose next write of a given size comes back changed.
struct tFlakyFile : tHostFile {
    bool WriteAt(int64_t offset, const void* buffer, int32_t n) override
    {
        // Object writes are known by their first byte; n is tested first so that an empty buffer
        // is not read. Together with the exact size this leaves other writes, such as the zeroing
        // of a failed copy, unspoiled.
        const bool object = n > 0 && static_cast<const uint8_t*>(buffer)[0] == kObjectSignal;
        if (!object || n != corruptSize || failures == 0) return tHostFile::WriteAt(offset, buffer, n);
        --failures;
        std::vector<uint8_t> bad(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + n);
        // The bit is flipped in a copy because the caller's buffer is const. The write itself
        // still reports success, so only reading it back reveals the change.
        bad[n / 2] ^= 0x01;
        return tHostFile::WriteAt(offset, bad.data(), n);
    }
    int32_t corruptSize = 0;
    // Each spoiled write uses up one of these; at 0 the file behaves normally again.
    int32_t failures = 0;
};

TEST_F(ObjectStore, AWriteThatReadsBackWrongIsRetriedFurtherOn)
{
    tFlakyFile file;
    ASSERT_TRUE(file.Open(mPath.c_str(), true));
    ASSERT_TRUE(mStore.OpenWith(&file));
    mStore.Scan(mOwner);
    // A payload of 20 bytes makes an object of 26, written in one piece. The attempts at 0 and 26
    // are spoiled and the third, at 52, holds; the two failed copies are zeroed and make up the 52
    // reclaimable bytes.
    file.corruptSize = 26;
    file.failures = 2;
    MarkLog();
    int32_t offset = -1;
    ASSERT_EQ(WriteObject(mStore, kObjectRecordEntry, 20, offset), 0);
    EXPECT_EQ(offset, 52);
    EXPECT_EQ(CountLogLines("DS: Write failed - retrying"), 2);
    EXPECT_EQ(mStore.Reclaimable(), 52);
    const std::vector<uint8_t> image = ReadFileBytes(mPath);
    EXPECT_EQ(std::count(image.begin(), image.begin() + 52, 0x00), 52);
    EXPECT_EQ(FindObjects(image, kObjectRecordEntry), std::vector<int32_t>{52});

    // A file that never reads back right gives up without eating the ring.
    file.failures = 1000;
    EXPECT_EQ(WriteObject(mStore, kObjectRecordEntry, 20, offset), 1);
    // The first part already used 52 + 26 = 78 bytes of the 520 allowed here, so the store must
    // give up after at most 16 further attempts.
    EXPECT_LT(kDataFileSize - mStore.Free(), 20 * 26);
}

TEST_F(ObjectStore, OversizedPayloadsAreRefusedWhole)
{
    ASSERT_TRUE(mStore.Open(mPath.c_str()));
    mStore.Scan(mOwner);
    int32_t offset = -1;
    MarkLog();
    // 4091 is one byte over the limit and 5000 is well over it; both are refused before any byte
    // reaches the file, so the free space stays whole.
    EXPECT_EQ(WriteObject(mStore, kObjectNamedAttributes, 4091, offset), 1);
    EXPECT_EQ(WriteObject(mStore, kObjectNamedAttributes, 5000, offset), 1);
    EXPECT_EQ(CountLogLines("DS: Object too large writing type 10"), 2);
    EXPECT_EQ(mStore.Free(), kDataFileSize);
    // The stream starts clean for the next object.
    ASSERT_EQ(WriteObject(mStore, kObjectNamedAttributes, 4090, offset), 0);
    EXPECT_EQ(offset, 0);
}

TEST_F(ObjectStore, EraseZeroesOnlyValidObjects)
{
    ASSERT_TRUE(mStore.Open(mPath.c_str()));
    mStore.Scan(mOwner);
    int32_t a = -1;
    int32_t b = -1;
    ASSERT_EQ(WriteObject(mStore, kObjectIcon, 12, a), 0);
    ASSERT_EQ(WriteObject(mStore, kObjectIcon, 12, b), 0);
    const std::vector<uint8_t> before = ReadFileBytes(mPath);
    mStore.EraseObject(-1);
    // One byte into an object no valid object begins, and -1 lies outside the file; both calls
    // must leave every byte as it was.
    mStore.EraseObject(b + 1);
    EXPECT_EQ(ReadFileBytes(mPath), before);
    EXPECT_EQ(mStore.Reclaimable(), 0);
    mStore.EraseObject(a);
    const std::vector<uint8_t> after = ReadFileBytes(mPath);
    // The whole object is zeroed, its 12 payload bytes and the 6 of overhead, while its neighbour
    // directly behind stays readable.
    EXPECT_EQ(std::count(after.begin(), after.begin() + 18, 0x00), 18);
    EXPECT_EQ(FindObjects(after, kObjectIcon), std::vector<int32_t>{b});
    EXPECT_EQ(mStore.Reclaimable(), 18);
}

// A file whose writes, from the stopAfter-th after it is armed, never reach
// it, as when the unit stops there.
struct tStoppingFile : tHostFile {
    bool WriteAt(int64_t offset, const void* buffer, int32_t n) override
    {
        // While stopAfter is negative the count does not run, so it starts with the first write
        // after arming. With stopAfter 1 that write goes through and all later ones are lost. They
        // still report success, so the store carries on without noticing.
        if (stopAfter >= 0 && writes++ >= stopAfter) {
            stopped = true;
            return true;
        }
        return tHostFile::WriteAt(offset, buffer, n);
    }
    int32_t stopAfter = -1;
    int32_t writes = 0;
    bool stopped = false;
};

// An object across a page boundary takes several writes to erase. A stop
// after any of them is no damage: the next start loads nothing of the
// object and finishes its erase. A zeroed range of damage from the page
// boundary to the object's end leaves its header with the signal: that is
// damage, and the whole object is told as unreadable.
TEST_F(ObjectStore, AnEraseStoppedPartWayIsToldFromAZeroedRange)
{
    struct tLayout {
        const char* legend;
        int32_t before;  // payload of the object before it
    };
    // The object before takes its payload plus 6 bytes, so the second one starts at 4006 or at
    // 4094. Its four header bytes end at 4010 in the first case and at 4098, beyond the page
    // boundary, in the second.
    const tLayout layouts[] = {{"header within a page", 4000}, {"header across the page boundary", 4088}};
    constexpr int32_t kAcrossPayload = 1000;
    constexpr int32_t kAcrossTotal = kAcrossPayload + kObjectOverhead;
    for (const tLayout& l : layouts) {
        SCOPED_TRACE(l.legend);
        int32_t first = -1;
        int32_t across = -1;
        // Writes both objects; then erases the second with writes from
        // stopAfter on lost (-1: no erase). The file's bytes.
        auto make = [&](int32_t stopAfter, bool& stopped) {
            // Each run starts again from an erased file, so the objects land at the same offsets
            // and only the number of erase writes differs.
            WriteFileBytes(mPath, std::vector<uint8_t>(kDataFileSize, 0xFF));
            tStoppingFile file;
            EXPECT_TRUE(file.Open(mPath.c_str(), true));
            tObjectStore store;
            tRecordingOwner owner;
            EXPECT_TRUE(store.OpenWith(&file));
            store.Scan(owner);
            EXPECT_EQ(WriteObject(store, kObjectRecordEntry, l.before, first), 0);
            EXPECT_EQ(WriteObject(store, kObjectWaypoint, kAcrossPayload, across), 0);
            if (stopAfter >= 0) {
                // Armed only after both objects are written, so that the writes counted are those
                // of the erase.
                file.stopAfter = stopAfter;
                store.EraseObject(across);
            }
            stopped = file.stopped;
            file.Close();
            return ReadFileBytes(mPath);
        };
        bool stopped = false;
        const std::vector<uint8_t> whole = make(-1, stopped);
        // These three checks hold the layout to what the test relies on: the object crosses the
        // boundary, and its header crosses it only in the second case.
        ASSERT_LT(across, kWholeWriteSize);
        ASSERT_GT(across + kAcrossTotal, kWholeWriteSize);
        ASSERT_EQ(across + 4 > kWholeWriteSize, l.before == 4088);

        int32_t stops = 0;
        // There is no fixed limit: the loop ends once stopAfter reaches the number of writes an
        // erase takes and none is lost. It starts at 1, since with 0 nothing of the erase would
        // reach the file and the object would still be valid.
        for (int32_t stopAfter = 1;; ++stopAfter) {
            SCOPED_TRACE(stopAfter);
            (void)make(stopAfter, stopped);
            if (!stopped) break;
            ++stops;
            tObjectStore store;
            ASSERT_TRUE(store.Open(mPath.c_str()));
            // Checked before the scan, because the scan finishes the erase and would remove what
            // is being judged here.
            EXPECT_FALSE(store.Damage().Any()) << store.Damage().unreadable << " bytes unreadable";
            tRecordingOwner owner;
            store.Scan(owner);
            EXPECT_EQ(owner.loaded, (std::vector<std::pair<int32_t, int32_t>>{{first, kObjectRecordEntry}}));
            store.Close();
            const std::vector<uint8_t> after = ReadFileBytes(mPath);
            EXPECT_TRUE(std::all_of(after.begin() + across, after.begin() + across + kAcrossTotal,
                                    [](uint8_t b) { return b == 0x00; }));
        }
        // Being stopped after one write and also after two means that the erase takes at least
        // three, so the states in between really were tried.
        EXPECT_GE(stops, 2);

        std::vector<uint8_t> zeroed = whole;
        // Everything before the boundary is kept, signal included. That is what tells damage from
        // an erase that was cut short.
        std::fill(zeroed.begin() + kWholeWriteSize, zeroed.begin() + across + kAcrossTotal, 0x00);
        WriteFileBytes(mPath, zeroed);
        tObjectStore store;
        ASSERT_TRUE(store.Open(mPath.c_str()));
        // The full 1006 bytes are reported, not just the zeroed ones, since the part before the
        // boundary is of no use without the rest.
        EXPECT_EQ(store.Damage().unreadable, kAcrossTotal);
        tRecordingOwner owner;
        store.Scan(owner);
        EXPECT_EQ(owner.loaded, (std::vector<std::pair<int32_t, int32_t>>{{first, kObjectRecordEntry}}));
    }
}

TEST_F(ObjectStore, PurgeErasesTheSelectedKinds)
{
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    struct tObj {
        int32_t type;
        std::vector<uint8_t> payload;
    };
    const tObj objects[] = {
        {kObjectWaypoint, Payload(20)},
        {kObjectIcon, Payload(12)},
        {kObjectRoute, Payload(10)},
        {kObjectTrackHeader, Payload(10)},
        {kObjectTrackPoints, Payload(10)},
        {kObjectPageLayout, Payload(10)},
        {kObjectLayoutWindow, Payload(10)},
        {kObjectLayoutOrder, Payload(10)},
        {kObjectNamedAttributes, Payload(10)},
        {kObjectInert9, Payload(10)},
        {kObjectRecordEntry, {0x55, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},  // group 85
        {kObjectRecordEntry, {0x56, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},  // group 86
        {kObjectRecordEntry, {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},  // group 3
    };
    size_t at = 0;
    for (const tObj& o : objects) {
        const std::vector<uint8_t> bytes = MakeObject(o.type, o.payload);
        Place(image, at, bytes);
        at += bytes.size();
    }
    WriteFileBytes(mPath, image);
    ASSERT_TRUE(mStore.Open(mPath.c_str()));
    // The purge runs between Open and Scan, so the owner is only handed what survived it.
    mStore.PurgeTypes(kPurgeAll);
    mStore.Scan(mOwner);
    std::vector<int32_t> kept;
    for (const auto& [offset, type] : mOwner.loaded) kept.push_back(type);
    // The objects lie back to back from offset 0, so they arrive in the order of the table. Track
    // points stay although their header type is purged, and of the three record entries one goes,
    // so that type is not kept or erased as a whole.
    EXPECT_EQ(kept, (std::vector<int32_t>{kObjectTrackPoints, kObjectInert9, kObjectRecordEntry, kObjectRecordEntry}));
}

}  // namespace
