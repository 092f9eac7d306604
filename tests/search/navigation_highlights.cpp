// The search front end's navigation highlights and map-view reset, on a
// store of their own: which route (map view 0's in modes 4 and 5, else the
// followed one) gives its found-place points to the Plotter when their map
// feature is not in the maps, mode 6 changing nothing, and the map views
// 0 to 4 leaving their navigation display (and their cursor when the page
// settings say so).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "maps/database/database.h"
#include "userdata/map_settings.h"
#include "plotter/plotter.h"
#include "support/search_tasks.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Copies the slots out of the Plotter's shared array into a plain vector, so a test can compare
// them with ==. A null array gives an empty vector even if the count is not 0, because the loop
// tests both.
std::vector<uint16_t> Highlighted()
{
    uint16_t count = 0;
    tSharedRef<uint16_t> slots;
    (void)Plotter().GetHighlightedWaypoints(count, slots);
    std::vector<uint16_t> out;
    for (uint16_t i = 0; i < count && slots; ++i) out.push_back(slots[i]);
    return out;
}

// Each test runs on its own store, in a folder named after the process id so that parallel runs do
// not share files. The Plotter, the feature list and the follower outlive a test, so what a test
// leaves in them has to be cleared by hand.
class NavigationHighlights : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartEventGeneratorTask(); }
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("highlights-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        (void)DataStoreInstall(nullptr);
        store = std::make_unique<tDataStore>();
        store->StartStore((folder / "a.dat").c_str());
        (void)DataStoreInstall(store.get());
    }
    // The order matters: the installed store is a raw pointer to the one this fixture owns, so it
    // is uninstalled before the store is destroyed, and the folder goes last, once the store is
    // gone.
    void TearDown() override
    {
        Plotter().SetHighlightedWaypoints(0, {});
        SetCurrentFeatureList(0, {});
        tNavigationFollower::The().ResetForTest();
        (void)DataStoreInstall(nullptr);
        store.reset();
        std::filesystem::remove_all(folder);
    }
    // Adds a waypoint at (x, x) and returns its slot, or -1 along with a test failure if the store
    // gives none. The tests use kind 0 for a user waypoint and kind 2 for a found place; the name
    // is the same for both.
    int16_t Waypoint(int32_t kind, int32_t x)
    {
        tWaypointRecord w;
        w.position = {x, x};
        w.name = tString("Dock");
        w.kind = kind;
        int16_t slot = -1;
        EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        return slot;
    }
    // Point k is inserted at index k, so the route keeps the order of the vector.
    int16_t Route(const std::vector<int16_t>& points)
    {
        tDataStorageClient client;
        int16_t slot = -1;
        EXPECT_EQ(client.NewRoute(slot), kStoreOk);
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(client.InsertRoutePoint(slot, static_cast<int16_t>(k), points[k]), kStoreOk);
        }
        return slot;
    }
    // Loads the view before saving it, so that only the mode and the route change.
    static void ShowInView0(int32_t mode, int16_t route)
    {
        tMapView view;
        LoadMapView(0, view);
        view.mode = mode;
        view.routeIndex = static_cast<uint16_t>(route);
        SaveMapView(0, view, false);
    }

    std::filesystem::path folder;
    std::unique_ptr<tDataStore> store;
};

TEST_F(NavigationHighlights, FoundPlacesWithoutAFeatureGoToThePlotter)
{
    // Route a: a user waypoint and two found places; route b: one found place.
    const int16_t user = Waypoint(0, 100);
    const int16_t placeA = Waypoint(2, 200);
    const int16_t placeB = Waypoint(2, 300);
    const int16_t a = Route({user, placeA, placeB});
    const int16_t b = Route({placeB});
    const uint16_t pa = static_cast<uint16_t>(placeA);
    const uint16_t pb = static_cast<uint16_t>(placeB);
    // A slot number that none of the three waypoints is expected to have. Reading {999} back means
    // the refresh left the Plotter alone, while {} means it cleared the highlights.
    const std::vector<uint16_t> untouched = {999};

    struct tCase {
        const char* name;
        int32_t viewMode;
        int16_t viewRoute;
        bool followA;    // navigation follows route a
        bool goToPlace;  // a go-to to a found place (its feature is not in the maps)
        std::vector<uint16_t> highlighted;
    };
    // Route a gives {pa, pb} and route b gives {pb}, so the result tells which route was read. In
    // the planning row a is followed but view 0 holds b, hence {pb}. Route 40 is not created here:
    // the last row expects an empty list, not a fallback to the followed route a.
    const tCase cases[] = {
        {"view hides navigation", kMapModeWaypointFind, b, true, false, untouched},
        {"planning shows its own route", kMapModeRoutePlanning, b, true, false, {pb}},
        {"route view shows its own route", kMapModeRouteView, a, false, false, {pa, pb}},
        {"followed route", 0, b, true, false, {pa, pb}},
        {"nothing followed", 0, b, false, false, {}},
        {"go-to a found place", 0, b, false, true, {}},
        {"a view route with no points", kMapModeRouteView, 40, true, false, {}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Planted again for each case, since the case before may have replaced it.
        tSharedRef<uint16_t> sentinel = tSharedRef<uint16_t>::NewArray(1);
        sentinel[0] = untouched[0];
        Plotter().SetHighlightedWaypoints(1, sentinel);
        ShowInView0(c.viewMode, c.viewRoute);
        // Built anew and stored even when neither flag is set, so the route followed in one case
        // does not leak into the next.
        tNavigationState state;
        if (c.followA) {
            state.active = 1;
            state.onRoute = 1;
            state.route = a;
        }
        if (c.goToPlace) {
            state.active = 1;
            state.toWaypoint = 1;
            state.targetKind = kTargetPlace;
            // The same name as the stored waypoints, yet the case expects no highlighted slot.
            state.targetName = tString("Dock");
        }
        StoreNavigationState(state);

        tSearchFrontEnd::The().RefreshNavigation();
        EXPECT_EQ(Highlighted(), c.highlighted);
        // No map is searchable here, so no feature is highlighted.
        EXPECT_EQ(TheDatabase().featureCount, 0);
    }
}

TEST_F(NavigationHighlights, NavigationChangedRefreshesThenAnnounces)
{
    const int16_t place = Waypoint(2, 200);
    const int16_t route = Route({place});
    // Mode 0 leaves the choice to the followed route; the view's own route index is not used.
    ShowInView0(0, 0);
    tNavigationState state;
    state.active = 1;
    state.onRoute = 1;
    state.route = route;
    // Stored directly, not through the follower, so the one event counted below comes from the
    // NavigationChanged call.
    StoreNavigationState(state);

    tCountingWindow window;
    tSearchFrontEnd::The().NavigationChanged();
    EXPECT_EQ(Highlighted(), (std::vector<uint16_t>{static_cast<uint16_t>(place)}));
    EXPECT_EQ(window.Count(kEventNavigationChanged), 1);
}

// The follower tells the front end after it starts and stops following.
TEST_F(NavigationHighlights, StartingAndStoppingARouteMoveTheHighlights)
{
    const int16_t place = Waypoint(2, 200);
    const int16_t route = Route({Waypoint(0, 100), place});
    ShowInView0(0, 0);
    tCountingWindow window;

    tNavigationFollower::The().StartNavigation(static_cast<uint16_t>(route), 0, 1, 1, 0);
    EXPECT_EQ(Highlighted(), (std::vector<uint16_t>{static_cast<uint16_t>(place)}));
    EXPECT_EQ(window.Count(kEventNavigationChanged), 1);

    tNavigationFollower::The().CancelNavigation();
    EXPECT_TRUE(Highlighted().empty());
    // The count runs on from the start: one event for starting, one for cancelling.
    EXPECT_EQ(window.Count(kEventNavigationChanged), 2);
    EXPECT_FALSE(tNavigationFollower::The().IsNavigating());
}

TEST_F(NavigationHighlights, ResetMapViewsLeavesTheNavigationDisplay)
{
    constexpr int32_t kPageSettings = 26;
    for (uint8_t firstByte : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(firstByte));
        tMemoryStream page;
        // Four single bytes, then two 32-bit values; only the first byte differs between the two
        // passes.
        page.WriteU8(firstByte).WriteU8(0).WriteU8(0).WriteU8(0).WriteI32(0).WriteI32(0);
        ASSERT_EQ(tDataStorageClient().WriteRecord(kPageSettings, 0, page), kStoreOk);
        // Views 0 to 5 show a route with the cursor up.
        for (int32_t entry = 0; entry <= 5; ++entry) {
            tMapView view;
            LoadMapView(entry, view);
            view.mode = kMapModeRouteView;
            view.cursorShown = true;
            // A different range for each view, 1000 to 1005, shows that the reset keeps the range
            // and does not mix the views up.
            view.range = 1000.0 + entry;
            SaveMapView(entry, view, false);
        }

        tSearchFrontEnd::The().ResetMapViews();
        for (int32_t entry = 0; entry <= 5; ++entry) {
            SCOPED_TRACE(entry);
            tMapView view;
            LoadMapView(entry, view);
            // View 5 is the control: it is set up like the others but must come through the reset
            // unchanged.
            const bool reset = entry < 5;
            EXPECT_EQ(view.mode, reset ? 0 : kMapModeRouteView);
            // For view 3, a first byte of 1 gives !(true && true), so the cursor is hidden; with 0
            // it stays shown. View 5 keeps its cursor either way.
            EXPECT_EQ(view.cursorShown, !(reset && firstByte != 0));
            EXPECT_EQ(view.range, 1000.0 + entry);
        }
    }
}

}  // namespace
