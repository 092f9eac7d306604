#include "events/navigation_line_state.h"

#include "events/event_generator.h"
#include "events/navigation_follower.h"
#include "kernel/sync.h"
#include "userdata/data_storage_client.h"

namespace {

// The icon of a go-to to a position (the flag symbol of the icon set).
constexpr int32_t kGoToPositionSymbol = 120;

bool RoutePointPosition(tDataStorageClient& store, int16_t route, int16_t k, tLatLon& out)
{
    int16_t slot = -1;
    tWaypointRecord waypoint;
    if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) {
        return false;
    }
    out = MercatorToLatLon(waypoint.position);
    return true;
}

}  // namespace

void LoadNavigationLineState(tNavigationLineState& out)
{
    out = tNavigationLineState{};
    tNavigationState state;
    LoadNavigationState(state);
    tLatLon boat;
    {
        tMutexGuard generator(tEventGenerator::The().Mutex());
        tNavigationFollower& follower = tNavigationFollower::The();
        tMutexGuard guard(follower.mutex);
        boat = follower.position;
    }
    out.legStart = boat;
    tDataStorageClient store;
    if (state.route != 0) {
        out.active = 1;
        out.routeFollowed = 1;
        out.route = state.routeIndex;
        out.leg = state.legIndex;
        out.firstLeg = state.legIndex == 0 ? 1 : 0;
        if (!RoutePointPosition(store, out.route, out.leg, out.destination)) out.active = 0;
        if (out.firstLeg == 0) (void)RoutePointPosition(store, out.route, static_cast<int16_t>(out.leg - 1), out.legStart);
        return;
    }
    if (state.goToWaypoint != 0 || state.goToType != 0) {
        out.active = 1;
        out.goToStored = state.goToWaypoint;
        out.waypointSlot = state.goToWaypointIndex;
        out.destination = {state.latitude, state.longitude};
        out.destinationSymbol = kGoToPositionSymbol;
        tWaypointRecord waypoint;
        if (out.goToStored != 0 && store.GetWaypoint(out.waypointSlot, waypoint) == kStoreOk) {
            out.destination = MercatorToLatLon(waypoint.position);
        }
    }
}
