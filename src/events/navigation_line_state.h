// What the map's route layer needs of the navigation state: whether
// something is followed, the leg being steered (start and destination), the
// followed route and its leg, and the go-to's stored waypoint.
//
// The stored navigation state (record group 27, nav_route_legs.h) under the
// names the route layer uses:
//   active active, flag1 keepPosition, goToStored toWaypoint, routeFollowed
//   onRoute, destination target, destinationSymbol targetSymbol, firstLeg
//   firstLegFromPosition, z targetKind, y manOverboard, waypointSlot
//   targetWaypoint.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

struct tNavigationLineState {
    uint8_t active = 0;          // flag 0: navigation active
    uint8_t flag1 = 0;           // flag 1: no line and no start mark
    uint8_t goToStored = 0;      // flag 2: go-to to a stored waypoint
    uint8_t routeFollowed = 0;   // flag 3
    tLatLon legStart;
    tLatLon destination;
    int32_t destinationSymbol = 0;  // icon drawn at the destination of a go-to to a position
    int16_t route = -1;
    int16_t leg = -1;
    uint8_t firstLeg = 0;        // the first leg runs from where navigation started
    int32_t z = 0;               // with goToStored: non-zero hides the stored waypoint's marks
    uint8_t y = 0;               // with goToStored and z == 0: no line
    int16_t waypointSlot = -1;   // the go-to's stored waypoint
};

// Reads the stored state.
void LoadNavigationLineState(tNavigationLineState& out);
