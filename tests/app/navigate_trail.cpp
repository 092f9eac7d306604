// Navigate Trail end to end on the program: a data folder holds a recorded
// trail (the active trail) and a main menu that offers Navigate Trail; the
// keys open the main menu and choose it; the request goes through the search
// front end to the DataSearch task and back. Afterwards the data file holds
// a "(Home)" route of at most 29 points, leading back to the trail's start,
// and the stored navigation follows it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "faces/event_settings.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/string_text.h"
#include "ui/framework/default_layouts.h"
#include "userdata/data_store.h"

namespace {

constexpr int32_t kNavigationStateGroup = 27;

TEST(NavigateTrail, BuildsTheHomeRouteThroughTheSearchFrontEnd)
{
    const std::string folder = MakeScratchFolder("trail");
    ASSERT_FALSE(folder.empty());
    const std::string data = folder + "/unitsim.dat";
    // A first run makes the data file with its default menus.
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", "idle"}, folder + "/run1.txt"),
              0);

    // A recorded trail of 300 points along a bend, made the active trail, and
    // Navigate Trail as the main menu's last item.
    int16_t trail = -1;
    tMercatorPoint first;
    int16_t menuItems = 0;
    {
        tDataStore store;
        store.StartStore(data.c_str());
        ASSERT_EQ(store.NewTrack(trail), 0);
        ASSERT_EQ(store.SetTrackPointLimit(trail, 1000), 0);
        tPointList points;
        ASSERT_TRUE(points.Allocate(300));
        points.count = 300;
        for (int16_t k = 0; k < 300; ++k) {
            points.points[k] = k < 150 ? tMercatorPoint{4000000 + k * 200, -9000000}
                                       : tMercatorPoint{4000000 + 150 * 200, -9000000 + (k - 150) * 200};
        }
        first = points.points[0];
        ASSERT_EQ(store.AppendTrackPoints(trail, points), 0);
        ASSERT_EQ(store.SaveTrack(trail), 0);
        const auto slot = static_cast<uint16_t>(trail);
        uint8_t bytes[2];
        std::memcpy(bytes, &slot, 2);
        ASSERT_EQ(store.WriteRecord(kActiveTrailGroup, 0, bytes, 2), 0);
        tWindowItem item;
        item.pageGroup = kMenuPageGroup;
        item.pageNumber = 2055;
        int16_t index = 0;
        ASSERT_EQ(store.AddWindowItem(kMenuLayout, 1, item, index), 0);
        ASSERT_EQ(store.SaveWindow(kMenuLayout, 1), 0);
        ASSERT_EQ(store.GetWindowItemCount(kMenuLayout, 1, menuItems), 0);
        ASSERT_EQ(store.CommitAll(), 0);
    }
    ASSERT_EQ(menuItems, 15);

    // The start page is the map: MENU shows its own menu, MENU again the
    // main menu; UP from the first item selects the last one.
    const std::string shot = folder + "/after.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys",
                          // EXIT first: the map data notices are shown once the maps have loaded.
                          "idle; press EXIT; press EXIT; press MENU; press MENU; idle; press UP; press ENTER; idle; "
                          "shot " + shot},
                         folder + "/run2.txt"),
              0);
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(shot, width, height, pixels));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    tDataStore store;
    store.StartStore(data.c_str());
    int16_t routes = 0;
    ASSERT_EQ(store.GetRouteCount(routes), 0);
    int16_t home = -1;
    for (int16_t n = 0; n < routes; ++n) {
        int16_t route = -1;
        tString name;
        if (store.GetRouteIndexAt(n, route) == 0 && store.GetRouteName(route, name) == 0 && Text(name) == "(Home)")
            home = route;
    }
    ASSERT_GE(home, 0) << "no (Home) route";
    int16_t count = 0;
    ASSERT_EQ(store.GetRoutePointCount(home, count), 0);
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 29);
    // The route leads back: its last point is the trail's first.
    int16_t last = -1;
    ASSERT_EQ(store.GetRoutePoint(home, static_cast<int16_t>(count - 1), last), 0);
    tWaypointRecord end;
    ASSERT_EQ(store.GetWaypoint(last, end), 0);
    EXPECT_EQ(end.position, first);

    // Navigation follows the route.
    tMemoryStream state;
    ASSERT_EQ(store.ReadRecord(kNavigationStateGroup, 0, state), 0);
    uint8_t active = 0, keepPosition = 0, toWaypoint = 0, onRoute = 0;
    double legStartAndTarget[4] = {};
    tString targetName;
    int32_t symbol = 0;
    int16_t routeIndex = -1;
    state.ReadU8(active).ReadU8(keepPosition).ReadU8(toWaypoint).ReadU8(onRoute);
    for (double& v : legStartAndTarget) state.ReadDouble(v);
    state.ReadString(targetName).ReadI32(symbol).ReadI16(routeIndex);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(onRoute, 1);
    EXPECT_EQ(routeIndex, home);

    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
