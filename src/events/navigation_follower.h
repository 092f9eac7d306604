// The navigation follower: the boat's fix and position as the event
// generator follows them, and the item a go-to steers to.
//
// Until the event generator's navigation is built this keeps the state and
// the chosen target only: a go-to resets the navigation flags and records
// what to steer to.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "kernel/sync.h"
#include "position/lat_lon.h"

enum eGoToKind : int32_t { kGoToNone = 0, kGoToWaypoint = 1, kGoToPosition = 2, kGoToMapObject = 3 };

class tNavigationFollower {
public:
    static tNavigationFollower& The();

    // Each resets the navigation flags and starts a go-to to the item.
    void GoToWaypoint(uint16_t waypoint);
    void GoToPosition(const tLatLon& position, const tString& name);
    void GoToMapObject(const tCountedHandle& object);
    // As GoToWaypoint with the man-overboard flag set.
    void GoToManOverboard(uint16_t waypoint);

    // Guards the fields below (taken after the event generator's mutex).
    tMutex mutex{0, "NavigationFollower"};
    uint8_t fix = 0;
    tLatLon position;
    double value = 0.0;  // kept beside the position

    eGoToKind target = kGoToNone;
    uint16_t targetWaypoint = 0xFFFF;
    tLatLon targetPosition;
    tString targetName;
    tCountedHandle targetObject;
    uint8_t manOverboard = 0;
};
