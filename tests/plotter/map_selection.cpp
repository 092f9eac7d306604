// The map page keeps what its cursor search finds as its window's selected
// item (the record the "Selected Item" command reads): a stored waypoint, a
// trail or a map feature; a new search starts from nothing, and the other
// window's selection is left alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "events/event_generator.h"
#include "events/map_view_registry.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "events/selected_map_item.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/pages/map_page.h"
#include "support/page_test_screen.h"
#include "support/task_harness.h"
#include "support/page_driver.h"
#include "ui/framework/window_calculation_task.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

class MapSelection : public StoreScreenTest {
public:
    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        ASSERT_TRUE(InTask([this] {
            if (page) {
                page->OnDeactivate();
                page->eventCount = 0;
            }
            page.Reset();
            tSearchFrontEnd& front = tSearchFrontEnd::The();
            tMutexGuard guard(tEventGenerator::The().Mutex());
            for (int32_t w = 0; w < kSelectableMapWindows; ++w) {
                front.waypointPicks[w] = tPickSlot{};
                front.trackPicks[w] = tPickSlot{};
                front.mapPoints[w] = tMapPointSlot{};
                front.selectedItems[w] = tSelectedMapItem{};
            }
        }));
        tWindowCalculation::The().SetMapCalculation(0, {});
        tWindowCalculation::The().SetMapCalculation(1, {});
        tMapViewRegistry::The().Reset();
        tNavigationFollower::The().ResetForTest();
        StoreScreenTest::TearDown();
    }

    // The full-screen map page (window 0) with a picture on show.
    void Open()
    {
        tPageArgs args;
        args.pageId = {0, 3002};
        args.size = {640, 480};
        args.windowMutex = &mutex;
        args.view = view;
        page = tSharedRef<tMapPage>::New(args);
        ASSERT_TRUE(page);
        page->Fill();
        page->Update();
        page->pictureShownDesc.viewport = tSharedRef<tMapViewport>::New();
    }

    // A search result of event's kind is filed for window 0 and the page
    // takes it.
    void Deliver(int32_t event, const std::function<void(tSearchFrontEnd&)>& file)
    {
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            file(tSearchFrontEnd::The());
        }
        page->searchIdle = false;
        page->OnSearchResult(event);
    }

    tSharedRef<tMapPage> page;
};

TEST_F(MapSelection, CursorFindsBecomeTheWindowsSelectedItem)
{
    ASSERT_TRUE(InTask([&] {
        Open();
        ASSERT_EQ(page->windowIndex, 0);
        tWaypointRecord w;
        w.name = tString("Quay");
        int16_t slot = -1;
        ASSERT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        tSelectedMapItem other;
        other.trail = 1;
        other.trailIndex = 7;
        SetSelectedMapItem(1, other);

        Deliver(18, [&](tSearchFrontEnd& f) {
            f.waypointPicks[0].state.ready = true;
            f.waypointPicks[0].found = 1;
            f.waypointPicks[0].index = static_cast<uint16_t>(slot);
        });
        tSelectedMapItem s = SelectedMapItem(0);
        EXPECT_EQ(s.userWaypoint, 1);
        EXPECT_EQ(s.waypointIndex, slot);
        EXPECT_EQ(s.trail, 0);
        EXPECT_EQ(s.hasData, 0);

        // A new search forgets it; then a trail is found.
        page->ResetCursorSearch();
        EXPECT_EQ(SelectedMapItem(0).userWaypoint, 0);
        Deliver(19, [](tSearchFrontEnd& f) {
            f.trackPicks[0].state.ready = true;
            f.trackPicks[0].found = 1;
            f.trackPicks[0].index = 2;
        });
        s = SelectedMapItem(0);
        EXPECT_EQ(s.userWaypoint, 0);
        EXPECT_EQ(s.trail, 1);
        EXPECT_EQ(s.trailIndex, 2);

        // A map feature: its kind and name.
        page->ResetCursorSearch();
        Deliver(17, [](tSearchFrontEnd& f) {
            f.mapPoints[0].state.ready = true;
            f.mapPoints[0].result = 1;
            f.mapPoints[0].featureKind = 11;
            f.mapPoints[0].texts[0] = tString("Narrows");
        });
        s = SelectedMapItem(0);
        EXPECT_EQ(s.trail, 0);
        EXPECT_EQ(s.hasData, 1);
        EXPECT_EQ(s.featureType, 11);
        EXPECT_EQ(std::string(s.name.ToText().Get()), "Narrows");

        // A search that finds nothing leaves nothing selected.
        page->ResetCursorSearch();
        Deliver(17, [](tSearchFrontEnd& f) {
            f.mapPoints[0].state.ready = true;
            f.mapPoints[0].result = 0;
        });
        s = SelectedMapItem(0);
        EXPECT_EQ(s.hasData + s.trail + s.userWaypoint, 0);

        // Window 1's selection was never touched.
        s = SelectedMapItem(1);
        EXPECT_EQ(s.trail, 1);
        EXPECT_EQ(s.trailIndex, 7);
    }));
}

}  // namespace
