#include "events/navigation_follower.h"

tNavigationFollower& tNavigationFollower::The()
{
    static tNavigationFollower follower;
    return follower;
}

void tNavigationFollower::GoToWaypoint(uint16_t waypoint)
{
    tMutexGuard guard(mutex);
    manOverboard = 0;
    targetObject = tCountedHandle();
    target = kGoToWaypoint;
    targetWaypoint = waypoint;
}

void tNavigationFollower::GoToPosition(const tLatLon& where, const tString& name)
{
    tMutexGuard guard(mutex);
    manOverboard = 0;
    targetObject = tCountedHandle();
    target = kGoToPosition;
    targetWaypoint = 0xFFFF;
    targetPosition = where;
    targetName = name;
}

void tNavigationFollower::GoToMapObject(const tCountedHandle& object)
{
    tMutexGuard guard(mutex);
    manOverboard = 0;
    target = kGoToMapObject;
    targetWaypoint = 0xFFFF;
    targetObject = object;
}

void tNavigationFollower::GoToManOverboard(uint16_t waypoint)
{
    GoToWaypoint(waypoint);
    tMutexGuard guard(mutex);
    manOverboard = 1;
}
