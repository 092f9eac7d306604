#include "userdata/data_store.h"

#include <gtest/gtest.h>

#include "support/store_support.h"

namespace {

class DataStore : public ::testing::Test {
protected:
    tScratchDir mDir;
    std::string mPath = mDir.File("unit.dat");
};

TEST_F(DataStore, WaypointsSurviveARestart)
{
    {
        auto store = OpenStore(mPath);
        for (int i = 0; i < 5; ++i) {
            int16_t slot = -1;
            ASSERT_EQ(store->AddWaypoint(MakeWaypoint(i, ("WP" + std::to_string(i)).c_str()), slot), 0);
            EXPECT_EQ(slot, i);
        }
        ASSERT_EQ(store->SetWaypoint(2, MakeWaypoint(42, "changed"), true), 0);
        store->DeleteWaypoint(3);
        EXPECT_TRUE(store->CheckInvariants());
    }
    auto store = OpenStore(mPath);
    int16_t count = 0;
    store->GetWaypointCount(count);
    EXPECT_EQ(count, 4);
    tWaypointRecord w;
    ASSERT_EQ(store->GetWaypoint(2, w), 0);
    EXPECT_TRUE(w.Equals(MakeWaypoint(42, "changed")));
    EXPECT_EQ(store->GetWaypoint(3, w), 2);
    EXPECT_TRUE(store->CheckInvariants());
}

}  // namespace
