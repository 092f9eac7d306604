/*
 * Copies the stored navigation state, field by field, into the record the map's route layer reads,
 * under that layer's own names.
 */
#include "events/navigation_line_state.h"

#include "position/navigation/nav_route_legs.h"

void LoadNavigationLineState(tNavigationLineState& out)
{
    // Resets the caller's record first, so nothing from an earlier load survives.
    out = tNavigationLineState{};
    tNavigationState state;
    LoadNavigationState(state);
    out.active = state.active;
    out.flag1 = state.keepPosition;
    out.goToStored = state.toWaypoint;
    out.routeFollowed = state.onRoute;
    out.legStart = state.legStart;
    out.destination = state.target;
    out.destinationSymbol = state.targetSymbol;
    out.route = state.route;
    out.leg = state.leg;
    out.firstLeg = state.firstLegFromPosition;
    out.z = state.targetKind;
    out.y = state.manOverboard;
    out.waypointSlot = state.targetWaypoint;
}
