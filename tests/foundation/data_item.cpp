/*
 * Checks what the data item records contain when built, and that destroying them gives back the
 * blocks they own. Fill builds a store whose values carry texts and whose index caches each own a
 * byte array, so a lost or doubled release has something to show up on. The ownership tests note
 * the heap bytes in use first and compare them at the end; where a count must be read after its
 * owner has gone, they add a hold of their own with RefAddRef.
 */
#include "foundation/data_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/device_info.h"
#include "foundation/heap.h"

namespace {

std::string Text(const tString& s)
{
    tSharedRef<char> text = s.ToText();
    // The characters are copied out before text drops its reference; a string that yields no text
    // block becomes an empty std::string.
    return text ? std::string(text.Get()) : std::string();
}

// A store holding n values with texts, and one entry in each index cache.
void Fill(tDataItemStore& store, int32_t n)
{
    store.values = tSharedRef<tDataItemValue>::NewArray(n);
    // A failed ASSERT leaves only Fill, and the calling test runs on.
    ASSERT_TRUE(store.values);
    for (int32_t i = 0; i < n; ++i) {
        store.values[i] = tDataItemValue(i, 0, true, i * 1.5);
        store.values[i].text = tString("value text");
    }
    // The array was put in place directly, not appended to, so count and capacity have to be set
    // by hand to match it.
    store.count = n;
    store.capacity = n;
    for (tGrowList<uint8_t>& cache : store.indexCache) ASSERT_TRUE(cache.Append(1));
}

}  // namespace

TEST(DataItemRecords, ValueDefaultsAndConstruction)
{
    const tDataItemValue none;
    EXPECT_EQ(none.value, 0.0);
    EXPECT_EQ(none.valid, 0);
    EXPECT_TRUE(none.text.IsEmpty());
    EXPECT_EQ(none.flag, 0);
    EXPECT_EQ(none.instance, 0);
    EXPECT_EQ(none.dataId, kNoDataItem);

    const tDataItemValue depth(12, 2, true, 4.25);
    EXPECT_EQ(depth.dataId, 12);
    EXPECT_EQ(depth.instance, 2);
    EXPECT_EQ(depth.valid, 1);
    EXPECT_EQ(depth.value, 4.25);
    EXPECT_TRUE(depth.text.IsEmpty());
    EXPECT_EQ(depth.flag, 0);
}

TEST(DataItemRecords, ConstructionKeepsEveryArgumentAsGiven)
{
    struct tCase {
        int32_t id;
        uint8_t instance;
        bool valid;
        double value;
    };
    // Not valid still keeps the value; instances and ids are not checked.
    const tCase cases[] = {{33, 0, false, 11.7}, {90, 3, true, -2.5}, {92, 255, false, 0.0}, {-1, 7, true, 1e9}};
    // The last cases, instance 255 and id -1, would show any clamping or range check in the
    // constructor.
    for (const tCase& c : cases) {
        const tDataItemValue v(c.id, c.instance, c.valid, c.value);
        EXPECT_EQ(v.dataId, c.id);
        EXPECT_EQ(v.instance, c.instance);
        EXPECT_EQ(v.valid, c.valid ? 1 : 0);
        EXPECT_EQ(v.value, c.value);
        EXPECT_TRUE(v.text.IsEmpty());
        EXPECT_EQ(v.flag, 0);
    }
}

TEST(DataItemRecords, DefaultDevice)
{
    const tDeviceInfo device;
    EXPECT_EQ(device.source, (tDataSourceId{-1, 255}));
    EXPECT_EQ(Text(device.name), "Unknown Device");
    EXPECT_EQ(device.values.count, 0);
    EXPECT_EQ(device.values.capacity, 0);
    EXPECT_FALSE(device.values.values);
    EXPECT_EQ(device.values.flag, 0);
    for (const tGrowList<uint8_t>& cache : device.values.indexCache) {
        EXPECT_EQ(cache.count, 0);
        EXPECT_FALSE(cache.elements);
    }
    EXPECT_EQ(device.productCode, 0);
    EXPECT_EQ(device.deviceInstance, 255);
    EXPECT_GT(device.deviceInstance, kMaxDeviceInstance);
    EXPECT_EQ(device.listValue, 7);
    EXPECT_EQ(device.flags[0], 0);
    EXPECT_EQ(device.flags[1], 0);
}

// Destroying a store releases every value's text once and the caches' byte
// arrays once: a block someone else still holds keeps exactly that holder.
TEST(DataItemRecords, DestroyingAStoreReleasesEachBlockOnce)
{
    const int32_t before = MemBytesInUse();
    std::vector<const void*> held;
    {
        tDataItemStore store;
        Fill(store, 3);
        for (int32_t i = 0; i < 3; ++i) held.push_back(store.values[i].text.Chars());
        for (const tGrowList<uint8_t>& cache : store.indexCache) held.push_back(cache.elements.Get());
        for (const void* block : held) {
            ASSERT_EQ(RefCountWord(block), -2);
            // The extra hold takes the word from -2 to -3 and keeps the block readable after the
            // store has gone. One release by the store brings it back to -2; a missed one would
            // leave -3.
            RefAddRef(block);
        }
    }
    for (const void* block : held) {
        EXPECT_EQ(RefCountWord(block), -2);
        // RefRelease is entered with the kernel lock held and gives it up itself, so no
        // KernelUnlock follows.
        KernelLock();
        RefRelease(block, &tSharedRef<char>::Free);
    }
    EXPECT_EQ(MemBytesInUse(), before);
}

TEST(DataItemRecords, DestroyingADeviceReleasesStoreAndName)
{
    const int32_t before = MemBytesInUse();
    {
        tDeviceInfo device;
        Fill(device.values, 5);
        device.name = tString("Depth sounder");
    }
    EXPECT_EQ(MemBytesInUse(), before);
}

TEST(DataItemRecords, SharedValueArrayIsDestroyedByItsLastHolder)
{
    const int32_t before = MemBytesInUse();
    tSharedRef<tDataItemValue> first = tSharedRef<tDataItemValue>::NewArray(2);
    ASSERT_TRUE(first);
    first[0].text = tString("a");
    tSharedRef<tDataItemValue> second = first;
    const void* text = first[0].text.Chars();
    RefAddRef(text);

    // Dropping the first holder empties that reference but leaves the array alive for second, so
    // the text keeps two holds: the value's and the test's.
    DataItemValueArrayRefRelease(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(RefCountWord(text), -3);  // the values still live
    DataItemValuesRefRelease(second);
    EXPECT_EQ(RefCountWord(text), -2);  // destroyed once: only our hold is left
    KernelLock();
    RefRelease(text, &tSharedRef<char>::Free);
    EXPECT_EQ(MemBytesInUse(), before);
}
