/*
 * Checks when a handle shared by several copies calls Release on its object and when the object
 * itself is destroyed, which are two separate events. A tPage counts its releases in the object
 * and its destructions in a static that the fixture resets. Bound drops its own reference on
 * return, so a page lives as long as its handles do, unless a test takes a further reference with
 * Object or CountedHandleGetObject to keep the counters readable.
 */
#include <gtest/gtest.h>

#include <optional>

#include "foundation/counted_handle.h"
#include "foundation/heap.h"
#include "kernel/kernel_lock.h"

namespace {

// Counts its Release calls and its destruction; may hold a handle of its own.
class tPage : public tCountedObject {
public:
    explicit tPage(int id) : id(id) {}
    ~tPage() override { ++destroyed; }
    void Release() override
    {
        ++released;
        if (KernelLockHeld()) ++releasedUnderLock;
        // If child is the last handle on another page, that page's Release runs nested inside this
        // one.
        tCountedHandle none;
        child = none;  // letting go of a handle from inside Release
    }
    int id;
    int released = 0;
    int releasedUnderLock = 0;
    tCountedHandle child;
    static inline int destroyed = 0;
};

class CountedHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tPage::destroyed = 0;
        mInUse = MemBytesInUse();
    }
    void TearDown() override { EXPECT_EQ(MemBytesInUse(), mInUse); }

    // A handle bound to a new page; page is set to point at it.
    static tCountedHandle Bound(int id, tPage** page)
    {
        // This reference ends with the function, so the returned handle is the page's only holder
        // and the pointer given out is valid only while some holder remains.
        tSharedRef<tPage> object = tSharedRef<tPage>::New(id);
        *page = object.Get();
        tCountedHandle h;
        EXPECT_EQ(h.Bind(object), 0);
        return h;
    }
    int32_t mInUse = 0;
};

TEST_F(CountedHandleTest, LastOfThreeCopiesReleasesOnce)
{
    tPage* page = nullptr;
    // The optionals let the test end each copy at a chosen point instead of at the end of the
    // scope.
    std::optional<tCountedHandle> a(Bound(1, &page));
    std::optional<tCountedHandle> b(*a);
    std::optional<tCountedHandle> c(*b);
    EXPECT_EQ(a->UseCount(), 3);
    a.reset();
    b.reset();
    EXPECT_EQ(page->released, 0);
    EXPECT_EQ(c->UseCount(), 1);
    c.reset();
    EXPECT_EQ(tPage::destroyed, 1);  // the only reference went with the handle
}

TEST_F(CountedHandleTest, ReleaseRunsOutsideTheLockAndObjectOutlivesIt)
{
    tPage* page = nullptr;
    tSharedRef<tCountedObject> keep;
    {
        tCountedHandle h = Bound(2, &page);
        // keep refers to the object itself and is not a use of the handle, so Release still runs
        // when h ends although the object lives on.
        EXPECT_EQ(CountedHandleGetObject(h, keep), 0);
        EXPECT_EQ(keep.Get(), page);
    }
    EXPECT_EQ(page->released, 1);
    EXPECT_EQ(page->releasedUnderLock, 0);
    EXPECT_EQ(tPage::destroyed, 0);
    EXPECT_EQ(static_cast<tPage*>(keep.Get())->id, 2);  // still readable
    keep.Reset();
    EXPECT_EQ(tPage::destroyed, 1);
}

TEST_F(CountedHandleTest, AssignToHandleOfSameCountChangesNothing)
{
    tPage* page = nullptr;
    tCountedHandle a = Bound(3, &page);
    tCountedHandle b = a;
    // Both handles already share one count, so the assignment must neither raise it above 2 nor
    // let it touch zero on the way.
    a = b;
    const tCountedHandle& same = a;
    a = same;  // self-assignment
    EXPECT_EQ(a.UseCount(), 2);
    EXPECT_EQ(page->released, 0);
}

TEST_F(CountedHandleTest, AssignLetsGoOfTheOldObject)
{
    tPage* first = nullptr;
    tPage* second = nullptr;
    tCountedHandle a = Bound(4, &first);
    tCountedHandle b = Bound(5, &second);
    // Without this reference page 4 would be destroyed when a lets go of it, and its counter could
    // not be read.
    tSharedRef<tCountedObject> keepFirst = a.Object();
    a = b;
    EXPECT_EQ(first->released, 1);
    EXPECT_EQ(second->released, 0);
    EXPECT_EQ(b.UseCount(), 2);
    EXPECT_TRUE(a.SameObject(b));
}

TEST_F(CountedHandleTest, BindLeavesFormerSharersAlone)
{
    tPage* first = nullptr;
    tPage* second = nullptr;
    tCountedHandle a = Bound(6, &first);
    tCountedHandle b = a;
    tCountedHandle c = a;
    EXPECT_EQ(b.Bind(tSharedRef<tPage>::New(7)), 0);
    EXPECT_EQ(a.UseCount(), 3);  // unchanged by the bind
    EXPECT_EQ(b.UseCount(), 1);
    EXPECT_EQ(first->released, 0);
    second = static_cast<tPage*>(b.Object().Get());
    EXPECT_EQ(second->id, 7);
    EXPECT_TRUE(a.DifferentObject(b));
}

TEST_F(CountedHandleTest, EmptyHandleNeverReleases)
{
    {
        tCountedHandle empty;
        tCountedHandle copy = empty;
        // Empty handles share a count like bound ones, but without an object two copies do not
        // compare as the same.
        EXPECT_EQ(copy.UseCount(), 2);
        EXPECT_FALSE(empty.SameObject(copy));
        EXPECT_TRUE(empty.DifferentObject(copy));
    }
    EXPECT_EQ(tPage::destroyed, 0);
}

TEST_F(CountedHandleTest, ReleaseMayLetGoOfFurtherHandles)
{
    tPage* parent = nullptr;
    tPage* child = nullptr;
    tCountedHandle p = Bound(8, &parent);
    parent->child = Bound(9, &child);
    // Held so that the child's counter outlives the parent's Release, which drops the last handle
    // on the child.
    tSharedRef<tCountedObject> keepChild = parent->child.Object();
    p = tCountedHandle();
    EXPECT_EQ(parent->released, 1);
    EXPECT_EQ(child->released, 1);
    EXPECT_EQ(tPage::destroyed, 1);  // the parent; the child is still held
}

TEST_F(CountedHandleTest, ArraysOfHandlesReleaseEachOne)
{
    tPage* page = nullptr;
    tCountedHandle h = Bound(10, &page);
    {
        auto array = tSharedRef<tCountedHandle>::NewArray(3);
        ASSERT_TRUE(array);
        for (int i = 0; i < 3; ++i) array[i] = h;
        // One use for h and one for each element; destroying the array gives the three back
        // without reaching zero.
        EXPECT_EQ(h.UseCount(), 4);
    }
    EXPECT_EQ(h.UseCount(), 1);
    EXPECT_EQ(page->released, 0);
}

}  // namespace
