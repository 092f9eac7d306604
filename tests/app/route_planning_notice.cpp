// A route planned on the map by keys as a script gives them: short presses
// (press and release in one interrupt, as fast as the unit takes them) move
// the cursor, and ENTER adds each of four route points. Each "Waypoint
// Added" notice comes up and closes by itself after its time, so the next
// ENTER reaches the map again and the route gets all four points.
//
// Starts the firmware in its own process (OWN_PROCESS), so that the test can
// wait on the unit's pop-up stack itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/program_paths.h"
#include "support/program_run.h"
#include "support/task_harness.h"
#include "support/test_time.h"
#include "support/unit_here.h"
#include "ui/framework/message_window.h"
#include "ui/services/group_manager.h"
#include "userdata/data_storage_client.h"

namespace {

// The start-up notices closed, the main menu's Route Planning (fifth row),
// New Route, the add row and Add From Map: the map in route planning.
const char* const kToRoutePlanning =
    "idle; press EXIT; press EXIT; press MENU; press MENU; idle; "
    "press DOWN; press DOWN; press DOWN; press DOWN; press ENTER; idle; "
    "press ENTER; idle; press DOWN; press DOWN; press DOWN; press ENTER; idle; "
    "press ENTER; idle";

// The cursor moves by short presses of one arrow.
constexpr int kPressesPerPoint = 30;
const char* const kArrows[] = {"RIGHT", "UP", "LEFT", "DOWN"};

bool NoticeShown()
{
    bool shown = true;
    EXPECT_TRUE(InTask([&] { shown = tGroupManager::The().FindPopup(kMessageWindowId) >= 0; }));
    return shown;
}

// The points of the one route, -1 when there is not exactly one.
int16_t RoutePoints()
{
    int16_t points = -1;
    EXPECT_TRUE(InTask([&] {
        tDataStorageClient store;
        int16_t routes = 0;
        int16_t slot = -1;
        if (store.GetRouteCount(routes) != kStoreOk || routes != 1) return;
        if (store.GetRouteIndexAt(0, slot) != kStoreOk) return;
        (void)store.GetRoutePointCount(slot, points);
    }));
    return points;
}

}  // namespace

TEST(RoutePlanningNotice, EachWaypointAddedNoticeClosesByItselfAndTheRouteGetsAllFourPoints)
{
    const std::string folder = MakeScratchFolder("routenotice");
    ASSERT_FALSE(folder.empty());
    std::string error;
    ASSERT_TRUE(HostSetProgramPath("unitsim", folder.c_str(), error)) << error;
    ASSERT_TRUE(StartUnitHere());

    ASSERT_TRUE(RunKeyScript(kToRoutePlanning));
    for (int point = 1; point <= 4; ++point) {
        SCOPED_TRACE("route point " + std::to_string(point));
        std::string keys;
        for (int i = 0; i < kPressesPerPoint; ++i) keys += std::string("press ") + kArrows[point - 1] + "; ";
        ASSERT_TRUE(RunKeyScript(keys + "idle; press ENTER"));
        ASSERT_TRUE(WaitUntil(NoticeShown, ScaledDeadlineMs(20000))) << "no notice came up";
        // The notice's three seconds, however busy the machine.
        if (!WaitUntil([] { return !NoticeShown(); }, ScaledDeadlineMs(30000))) {
            const std::string shot = folder + "/notice" + std::to_string(point) + ".png";
            (void)RunKeyScript("shot " + shot);
            FAIL() << "the notice did not close by itself: " << shot;
        }
        EXPECT_EQ(RoutePoints(), point);
    }
    const std::string shot = folder + "/route.png";
    ASSERT_TRUE(RunKeyScript("idle; shot " + shot));
    EXPECT_EQ(RoutePoints(), 4);

    PostShutdownRequest();
    EXPECT_TRUE(EmulatorWaitForExit(10000));
    if (!HasFailure()) RemoveScratchFolder(folder);
}
