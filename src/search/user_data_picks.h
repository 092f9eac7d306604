// Questions about the user's own data that the DataSearch task answers:
// which waypoint, icon or track lies under the map cursor (requests 2, 4 and
// 75, measured in screen pixels of the sending map view so that what is
// picked is what the user sees), which stored waypoints lie nearest a
// position with their distances and bearings (request 22), and how long a
// route is (request 8). Each worker reads the user-data store directly and
// posts one reply (none for a route whose length cannot be measured).
//
// The picks lower the point-query abort flag when they start and stop a scan
// early when it is raised again; what was found so far is still replied.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "search/data_search_mails.h"

// Request 2: the waypoint nearest the picked pixel within the radius (reply 3).
void FindNearestWaypointAtPoint(const tWaypointPickQuery& request, tMailboxHandle reply);
// Request 4: the icon nearest the picked pixel within the radius (reply 5).
void FindNearestIconAtPoint(const tIconPickQuery& request, tMailboxHandle reply);
// Request 75: the shown track nearest the picked point, with the nearest
// point on it (reply 76).
void FindNearestTrackAtPoint(const tTrackPickQuery& request, tMailboxHandle reply);

// Request 22: the wanted number of ordinary waypoints nearest the position,
// nearest first (reply 23; the array has room for all wanted, its count
// says how many are filled).
void ListNearestWaypoints(const tNearestWaypointsQuery& request, tMailboxHandle reply);
// The list alone: entries filled in out (allocated to wanted entries).
int16_t NearestWaypoints(const tLatLon& position, int16_t wanted, tCountedArray<tNearbyWaypoint>& out);

// Request 8: the sum of the great-circle legs of the route in sea miles
// (reply 9); nothing is posted for a route number beyond 99, an empty route
// or a point whose waypoint is gone.
void ComputeRouteLength(const tRouteLengthQuery& request, tMailboxHandle reply);
[[nodiscard]] bool RouteLength(int16_t route, double& nm);
