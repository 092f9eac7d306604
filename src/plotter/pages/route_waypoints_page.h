// "Edit Route Waypoints": the pop-up of one row of the route editor's list:
// navigate from the point, add points from the map or the waypoint list at
// that place, remove the point, or view it.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "ui/framework/page_controls.h"
#include "ui/services/page_open_args.h"
#include "ui/framework/window.h"

inline constexpr tPageId kRouteWaypointsPageId{1, 2009};

// Opens the pop-up over the route editor for one row (point and slot 0xFFFF
// for the closing rows); mapItem with the row's map feature.
void OpenRouteWaypoints(const tSharedRef<tWindow>& editor, uint16_t route, uint16_t point, uint16_t waypointSlot,
                        bool mapItem, const tCountedHandle& item);

// Removes point of route; its waypoint goes too when it is not a user
// waypoint and no other route uses it. Then the route's points are numbered.
void RemoveRoutePointAndWaypoint(int16_t route, int16_t point);
// Inserts waypoint before point (-1: at the end); the store's status. Only
// an insertion made renumbers the points and tells the follower.
int32_t InsertRouteWaypoint(int16_t route, int16_t point, int16_t waypoint);
// The status of a route that holds its maximum of points.
inline constexpr int32_t kRouteFullStatus = 4;

class tRouteWaypointsPage : public tWindow {
public:
    enum : int16_t {
        kDirectTo = 0,
        kAddFromMap = 1,
        kAddWaypoint = 2,
        kRemove = 3,
        kView = 4,
        kTitle = 5,
        kControlCount = 6,
    };

    tRouteWaypointsPage(const tSharedRef<tWindow>& opener, uint16_t route, int16_t point, int16_t waypointSlot,
                        bool mapItem, const tCountedHandle& item);

    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    [[nodiscard]] bool RouteFull() const { return mFull; }
    // "Add From Map": the map view record for adding points at the row.
    void StartAddFromMap();
    // What "Add Waypoint" hands the waypoint chooser: the "Add To Route"
    // action, whose answer goes to InsertChosenWaypoint of this page (the
    // record keeps the page alive until the chooser is gone).
    [[nodiscard]] tPageOpenArgs ChooserArgs();
    // The waypoint chooser's answer (under this page's window mutex): the
    // waypoint goes in at the row; a full route is reported over the route
    // editor and changes nothing.
    void InsertChosenWaypoint(uint16_t slot);

private:
    tPageControls<kControlCount> mControls;
    uint16_t mRoute;
    int16_t mPoint;
    int16_t mWaypoint;
    bool mMapItem;
    tCountedHandle mItem;
    bool mFull = false;
};
