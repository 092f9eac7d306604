/*
 * Answers questions about stored routes by following indexes through the user-data store: a route
 * and point number give a waypoint slot, and the slot gives the waypoint record. The mail worker
 * wraps the leg length in a reply, while the counting functions walk the points of each route they
 * can look up.
 */
#include "search/route_legs.h"

#include "foundation/map_coordinates.h"
#include "position/navigation/nav_geometry.h"
#include "userdata/data_storage_client.h"

bool RouteLegLength(int16_t route, int16_t point, double& nm)
{
    // A leg ends at point, so point 0 has no leg before it. On every false return nm keeps the
    // caller's value.
    if (point <= 0) return false;
    tDataStorageClient store;
    int16_t from = 0;
    int16_t to = 0;
    if (store.GetRoutePoint(route, static_cast<int16_t>(point - 1), from) != kStoreOk ||
        store.GetRoutePoint(route, point, to) != kStoreOk) {
        return false;
    }
    tWaypointRecord a;
    tWaypointRecord b;
    if (store.GetWaypoint(from, a) != kStoreOk || store.GetWaypoint(to, b) != kStoreOk) return false;
    // Waypoints are stored as Mercator points, but the distance needs latitude and longitude.
    const tLatLon position = MercatorToLatLon(a.position);
    const tLatLon target = MercatorToLatLon(b.position);
    nm = GreatCircleDistance(position.latitude, position.longitude, target.latitude, target.longitude);
    return true;
}

void ComputeRouteLegLength(const tRouteLegQuery& request, tMailboxHandle reply)
{
    double nm = 0.0;
    if (!RouteLegLength(request.route, request.point, nm)) return;
    // The request number goes into the reply so that the requester can match the two.
    tSharedRef<tRouteLengthReply> answer = tSharedRef<tRouteLengthReply>::New(kReplyRouteLeg, request.requestNumber);
    if (!answer) return;
    answer->length = nm;
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}

int32_t CountRoutesUsingWaypoint(int16_t slot, int16_t& count)
{
    count = 0;
    tDataStorageClient store;
    int16_t routes = 0;
    if (store.GetRouteCount(routes) != kStoreOk) return 0;
    // n is a place in the route list, which GetRouteIndexAt turns into the route's own index. With
    // no routes n starts at -1 and the loop is skipped.
    for (int16_t n = static_cast<int16_t>(routes - 1); n >= 0; --n) {
        int16_t route = 0;
        int16_t points = 0;
        if (store.GetRouteIndexAt(n, route) != kStoreOk || store.GetRoutePointCount(route, points) != kStoreOk) continue;
        for (int16_t k = static_cast<int16_t>(points - 1); k >= 0; --k) {
            int16_t waypoint = 0;
            if (store.GetRoutePoint(route, k, waypoint) == kStoreOk && waypoint == slot) {
                ++count;
                // One hit settles the route: points 5, 7, 5 with slot 5 add 1, not 2.
                break;
            }
        }
    }
    return 0;
}

int32_t CountStoredItemsWithKey(int16_t slot, int16_t& count)
{
    if (CountRoutesUsingWaypoint(slot, count) != 0) count = 0;
    return 0;
}

int16_t IndexRecordSize(uint32_t kindWord, const tMV7Library* library)
{
    // Only the low six bits count: 0x40 passes, 0x41 gives 0.
    if ((kindWord & 0x3F) != 0 || library == nullptr) return 0;
    return library->mSearchRecordSize;
}
