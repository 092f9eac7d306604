#include "plotter/route_numbering.h"

#include "userdata/data_storage_client.h"

namespace {

// Empty, or "(" ... ")" of at most five characters.
bool NumberedName(const tString& name)
{
    if (name.IsEmpty()) return true;
    const int32_t n = name.Length();
    if (n > 5) return false;
    const tWideChar first = *name.CharAt(0);
    const tWideChar last = *name.CharAt(n - 1);
    return first.page == 0 && first.code == '(' && last.page == 0 && last.code == ')';
}

}  // namespace

void NumberRouteWaypoints(int16_t route)
{
    tDataStorageClient store;
    int16_t points = 0;
    (void)store.GetRoutePointCount(route, points);
    for (int16_t k = 0; k < points; ++k) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        if (waypoint.kind != 1 || !NumberedName(waypoint.name)) continue;
        tString name("(");
        name.AppendInt(k + 1);
        name.AppendChar(')');
        if (name == waypoint.name) continue;
        waypoint.name = name;
        (void)store.ReplaceWaypoint(slot, waypoint);
    }
}
