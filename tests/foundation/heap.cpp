#include <gtest/gtest.h>

#include "foundation/heap.h"
#include "foundation/shared_ref.h"

TEST(SharedRef, TwoHoldersThenRelease)
{
    auto a = tSharedRef<int>::NewArray(4);
    ASSERT_TRUE(a);
    EXPECT_EQ(RefCountWord(a.Get()), -2);
    {
        tSharedRef<int> b = a;
        EXPECT_EQ(RefCountWord(a.Get()), -3);
    }
    EXPECT_EQ(RefCountWord(a.Get()), -2);
    EXPECT_EQ(a.Count(), 4);
}
