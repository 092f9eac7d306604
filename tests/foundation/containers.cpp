/*
 * Checks the growable list and the fixed-capacity subscription list by counting what they hold.
 * The objects put into subscriptions are tFilter instances whose destructor bumps a static
 * counter; the fixture zeroes it before each test and compares the heap bytes in use before and
 * after. An object freed too early or twice therefore shows up as well as a block left behind. The
 * lists are locals of the tests, so their destructors have run by the time TearDown reads the
 * heap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/containers.h"
#include "foundation/heap.h"

namespace {

class tFilter : public tHeapObject {
public:
    explicit tFilter(int id) : id(id) {}
    ~tFilter() override { ++destroyed; }
    int id;
    static inline int destroyed = 0;
};

tSharedRef<tHeapObject> NewFilter(int id)
{
    return tSharedRef<tFilter>::New(id);
}

int FilterId(const tSubscription& s)
{
    // The downcast holds because the objects these tests put into a subscription come from
    // NewFilter. An entry without an object gives -1, which no test uses as an id.
    return s.object ? static_cast<const tFilter*>(s.object.Get())->id : -1;
}

constexpr tMailboxHandle kA{1, 0};
constexpr tMailboxHandle kB{2, 0};
constexpr tMailboxHandle kAOld{1, 5};  // same slot, other generation

class ContainersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tFilter::destroyed = 0;
        // The baseline is whatever is in use now, not zero, so blocks held elsewhere in the
        // program do not disturb the comparison in TearDown.
        mInUse = MemBytesInUse();
    }
    void TearDown() override { EXPECT_EQ(MemBytesInUse(), mInUse); }
    int32_t mInUse = 0;
};

TEST_F(ContainersTest, ListsGrowByHalfPlusOne)
{
    tGrowList<int32_t> list;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 17; ++i) {
        ASSERT_TRUE(list.Append(i * 10));
        if (capacities.empty() || capacities.back() != list.capacity) capacities.push_back(list.capacity);
    }
    // A full list grows to capacity + capacity / 2 + 1: from 0 to 1, 2, 4, then 4+2+1 = 7, 7+3+1 =
    // 11 and 11+5+1 = 17.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 7, 11, 17}));
    EXPECT_EQ(list.count, 17);
    EXPECT_EQ(list.elements.Count(), 17);
    for (int32_t i = 0; i < 17; ++i) EXPECT_EQ(list[i], i * 10);
}

TEST_F(ContainersTest, TextListRecordsKeepTheirReferencesAcrossGrowth)
{
    struct tRecord {
        tSharedRef<tFilter> texts;
        int32_t value = 0;
    };
    tSharedRef<tFilter> shared = tSharedRef<tFilter>::New(1);
    {
        tGrowList<tRecord> list;
        for (int32_t i = 0; i < 12; ++i) ASSERT_TRUE(AppendTextListRecord(list, tRecord{shared, i}));
        // One holder here and one per record: the moved-from arrays held
        // none back.
        EXPECT_EQ(RefCountWord(shared.Get()), -1 - 13);
        EXPECT_EQ(list[11].value, 11);
    }
    // The word is -1 minus the number of holders, so -2 means that only shared is left after the
    // 12 records have gone.
    EXPECT_EQ(RefCountWord(shared.Get()), -2);
    EXPECT_EQ(tFilter::destroyed, 0);
}

TEST_F(ContainersTest, AddingToAFullListReleasesTheObject)
{
    tSubscriptionList list(2);
    EXPECT_EQ(list.Capacity(), 2);
    EXPECT_TRUE(list.Add(10, kA, NewFilter(1)));
    EXPECT_TRUE(list.AddAll(kB));
    tSharedRef<tHeapObject> extra = NewFilter(3);
    EXPECT_EQ(RefCountWord(extra.Get()), -2);
    EXPECT_FALSE(list.Add(11, kA, extra));
    EXPECT_EQ(RefCountWord(extra.Get()), -2);  // the list took no hold
    EXPECT_FALSE(list.AddAll(kA));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(1).eventId, tSubscriptionList::kEveryEvent);
    EXPECT_FALSE(list.At(1).object);

    tSubscriptionList none(0);
    EXPECT_FALSE(none.AddAll(kA));
}

TEST_F(ContainersTest, RemoveAtMovesTheLastEntryIn)
{
    tSubscriptionList list(4);
    list.Add(1, kA, NewFilter(1));
    list.Add(2, kA, NewFilter(2));
    list.Add(3, kA, NewFilter(3));
    int32_t index = 0;
    // RemoveAt takes the index by reference and steps it back after a removal, here from 0 to -1,
    // so that a loop's ++i returns to the slot the last entry was moved into.
    list.RemoveAt(index);
    EXPECT_EQ(index, -1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(FilterId(list.At(0)), 3);
    EXPECT_EQ(FilterId(list.At(1)), 2);
    EXPECT_EQ(tFilter::destroyed, 1);  // entry 1's object, released once

    int32_t last = 1;
    list.RemoveAt(last);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(tFilter::destroyed, 2);
    int32_t outside = 5;
    // An index outside the list removes nothing and is not stepped back either.
    list.RemoveAt(outside);
    EXPECT_EQ(outside, 5);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(ContainersTest, ScanThatRemovesVisitsEveryEntry)
{
    tSubscriptionList list(8);
    for (int i = 0; i < 8; ++i) list.Add(i % 2, i < 4 ? kA : kB, NewFilter(i));
    std::vector<int> seen;
    for (int32_t i = 0; i < list.Count(); ++i) {
        seen.push_back(FilterId(list.At(i)));
        if (MailboxHandleEquals(list.At(i).subscriber, kA)) list.RemoveAt(i);
    }
    // Sorted because removal changes the order of the visit: 0 goes and 7 takes its slot, then 1
    // goes and 6 follows, giving 0, 7, 1, 6, 2, 5, 3, 4.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(list.Count(), 4);
    for (int32_t i = 0; i < list.Count(); ++i) EXPECT_TRUE(MailboxHandleEquals(list.At(i).subscriber, kB));
}

TEST_F(ContainersTest, RemoveMatchesEventAndSubscriber)
{
    tSubscriptionList list(6);
    list.AddAll(kA);
    list.AddAll(kA);
    list.Add(7, kA, nullptr);
    list.Add(7, kB, nullptr);

    EXPECT_FALSE(list.Remove(8, kA));
    EXPECT_FALSE(list.Remove(7, kAOld));  // generation differs
    EXPECT_TRUE(list.Remove(7, kA));
    EXPECT_EQ(list.Count(), 3);
    // The two every-event entries of kA are still there, but they do not match a particular event
    // id.
    EXPECT_FALSE(list.Remove(7, kA));

    // The every-event entries need the every-event id, one at a time.
    EXPECT_TRUE(list.RemoveAllEvents(kA));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Remove(tSubscriptionList::kEveryEvent, kA));
    EXPECT_FALSE(list.RemoveAllEvents(kA));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0).eventId, 7);
}

TEST_F(ContainersTest, RemoveAllAndDestructionReleaseObjects)
{
    {
        tSubscriptionList list(3);
        list.Add(1, kA, NewFilter(1));
        list.Add(2, kB, NewFilter(2));
        list.RemoveAll();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(tFilter::destroyed, 2);
        list.Add(3, kA, NewFilter(3));
        list.Clear();  // the entry keeps its object until the list goes
        EXPECT_EQ(tFilter::destroyed, 2);
    }
    EXPECT_EQ(tFilter::destroyed, 3);
}

}  // namespace
