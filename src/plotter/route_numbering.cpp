/*
 * Walks a route's points in order, rewrites the generated names that no longer show the point's
 * number, and tells the navigation follower of each rename the store accepted.
 */
#include "plotter/route_numbering.h"

#include "plotter/waypoint_creation.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int32_t kGeneratedNameLength = 5;

// Empty, or "(" ... ")" of at most five characters.
bool GeneratedName(const tString& name)
{
    if (name.IsEmpty()) return true;
    const int32_t n = name.Length();
    if (n > kGeneratedNameLength) return false;
    // A lone bracket fails, since one character cannot be both.
    const tWideChar first = *name.CharAt(0);
    const tWideChar last = *name.CharAt(n - 1);
    return first.page == 0 && first.code == '(' && last.page == 0 && last.code == ')';
}

}  // namespace

void RenumberRoutePoints(int16_t route, tMailboxHandle /*mailbox*/)
{
    tDataStorageClient store;
    int16_t points = 0;
    uint8_t reversed = 0;
    (void)store.GetRoutePointCount(route, points);
    (void)store.GetRouteDirection(route, reversed);
    for (int16_t k = 0; k < points; ++k) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        if (waypoint.kind != kWaypointKindRoutePoint || !GeneratedName(waypoint.name)) continue;
        tString name("(");
        // In a route of 5 points the first is named (1), or (5) when the route is reversed.
        name.AppendInt(reversed != 0 ? points - k : k + 1);
        name.AppendChar(')');
        // A name that is already right costs no write and no message to the follower.
        if (name == waypoint.name) continue;
        waypoint.name = name;
        if (store.ReplaceWaypoint(slot, waypoint) == kStoreOk) FollowerWaypointRenamed(slot, name);
    }
}
