// "Edit Route Waypoints": the pop-up of one row of the route editor's list:
// navigate from the point, add points from the map or the waypoint list at
// that place, remove the point, or view it.
#pragma once

#include <cstdint>

#include "ui/framework/window.h"

inline constexpr tPageId kRouteWaypointsPageId{1, 2009};

// Opens the pop-up over the route editor for one row (point and slot 0xFFFF
// for the closing rows).
void OpenRouteWaypoints(const tSharedRef<tWindow>& editor, uint16_t route, uint16_t point, uint16_t waypointSlot);

// Removes point of route; its waypoint goes too when it is not a user
// waypoint and no other route uses it. Then the route's points are numbered.
void RemoveRoutePointAndWaypoint(int16_t route, int16_t point);
// Inserts waypoint before point (-1: at the end); the store's status.
int32_t InsertRouteWaypoint(int16_t route, int16_t point, int16_t waypoint);

class tRouteWaypointsPage : public tWindow {
public:
    enum : int16_t {
        kDirectTo = 0,
        kAddFromMap = 1,
        kAddWaypoint = 2,
        kRemove = 3,
        kView = 4,
        kControlCount = 5,
    };

    tRouteWaypointsPage(const tSharedRef<tWindow>& opener, uint16_t route, int16_t point, int16_t waypointSlot);
    ~tRouteWaypointsPage() override;

    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    [[nodiscard]] bool RouteFull() const { return mFull; }
    // "Add From Map": the map view record for adding points at the row.
    void StartAddFromMap();

private:
    tSharedRef<tControl> mControls[kControlCount];
    int16_t mNeighbours[kControlCount][4] = {};
    uint16_t mRoute;
    int16_t mPoint;
    int16_t mWaypoint;
    bool mFull = false;
};
