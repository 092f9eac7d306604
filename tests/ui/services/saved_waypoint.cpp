// A waypoint made at a position (what saving the position and man overboard
// store) is a user waypoint: when the route holding it is deleted with the
// points generated for that route, it stays stored.
#include <gtest/gtest.h>

#include "plotter/waypoint_creation.h"
#include "support/menu_support.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_items.h"
#include "userdata/data_storage_client.h"

using namespace menutest;

namespace {

int16_t StoredWaypointCount()
{
    int16_t n = 0;
    (void)tDataStorageClient().GetWaypointCount(n);
    return n;
}

TEST(SavedWaypoint, StaysWhenTheRouteHoldingItIsDeleted)
{
    ResetMenuNeighbours();
    tMenuBench bench;
    ASSERT_TRUE(InTask([&bench] {
        tDataStorageClient store;
        uint16_t saved = 0;
        tWaypointRecord made;
        ASSERT_EQ(StoreNewWaypoint(tMailboxHandle{}, tMercatorPoint{4000, -9000}, 12, saved, made),
                  kCreateWaypointOk);
        tWaypointRecord stored;
        ASSERT_EQ(store.GetWaypoint(static_cast<int16_t>(saved), stored), kStoreOk);
        EXPECT_EQ(stored.kind, 0);
        EXPECT_EQ(stored.position, (tMercatorPoint{4000, -9000}));
        EXPECT_EQ(stored.altitude, 12);

        // A generated point beside it in a home route; building a new home
        // route deletes the old one with its generated points.
        tWaypointRecord generated;
        generated.kind = 1;
        generated.position = tMercatorPoint{1, 1};
        int16_t point = -1;
        ASSERT_EQ(store.AddWaypoint(generated, point), kStoreOk);
        int16_t route = -1;
        ASSERT_EQ(store.NewRoute(route), kStoreOk);
        ASSERT_EQ(store.SetRouteName(route, tString("(Home)")), kStoreOk);
        ASSERT_EQ(store.InsertRoutePoint(route, 0, static_cast<int16_t>(saved)), kStoreOk);
        ASSERT_EQ(store.InsertRoutePoint(route, 1, point), kStoreOk);
        ASSERT_EQ(StoredWaypointCount(), 2);

        tPageHandle held = bench.MakeItem(kItemNavigateTrail);
        ASSERT_NE(held.window.Object().Get(), nullptr);
        PageHandleEvent(held, kWindowEnterRelease, 0, 0);
        PageHandleEvent(held, kWindowEnterPress, 0, 0);
        bench.Pump();

        int16_t routes = -1;
        (void)store.GetRouteCount(routes);
        EXPECT_EQ(routes, 0);
        EXPECT_EQ(StoredWaypointCount(), 1);
        ASSERT_EQ(store.GetWaypoint(static_cast<int16_t>(saved), stored), kStoreOk);
        EXPECT_EQ(Text(stored.name), Text(made.name));
    }));
}

}  // namespace
