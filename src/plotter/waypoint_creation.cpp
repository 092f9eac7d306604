/*
 * Fills in and stores new waypoints, converts altitudes between feet and a display unit, and
 * passes waypoint and route changes on to the navigation follower.
 */
#include "plotter/waypoint_creation.h"

#include <cmath>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/follower_shared.h"
#include "position/navigation/navigation_follower.h"
#include "userdata/data_storage_client.h"

int32_t WaypointTimeNow()
{
    return static_cast<int32_t>(FollowerDateTime().ToSeconds());
}

int32_t StoreNewWaypoint(tMailboxHandle /*mailbox*/, const tMercatorPoint& position, int32_t altitude, uint16_t& slot,
                         tWaypointRecord& record)
{
    tDataStorageClient store;
    // Whatever the caller had in record is lost here, even when storing fails afterwards.
    record = tWaypointRecord{};
    (void)store.NextWaypointName(record.name);
    record.position = position;
    record.symbol = tEventGenerator::The().NewWaypointValue();
    record.altitude = altitude;
    record.created = WaypointTimeNow();
    // A user waypoint: routes that go leave it stored.
    record.kind = kWaypointKindUser;
    int16_t added = -1;
    const int32_t status = store.AddWaypoint(record, added);
    // On a failure slot keeps the caller's value, so the status must be checked before slot is
    // used. Statuses other than success and no free slot are folded into the one code for a full
    // store.
    if (status == kStoreOk) slot = static_cast<uint16_t>(added);
    return status == kStoreOk || status == kCreateWaypointNoSlot ? status : kCreateWaypointStoreFull;
}

int32_t AltitudeToUnit(int32_t feet, int32_t unit)
{
    return static_cast<int32_t>(std::lround(feet * AltitudeFactor(unit)));
}

int32_t AltitudeFromUnit(int32_t shown, int32_t unit)
{
    // Both conversions round to whole numbers, so a round trip can drift: with a factor of 0.3048,
    // 100 feet shows as 30 and comes back as 98.
    return static_cast<int32_t>(std::lround(shown / AltitudeFactor(unit)));
}

void FollowerWaypointRenamed(int16_t slot, const tString& name)
{
    tNavigationFollower::The().WaypointRenamed(slot, name);
}

void FollowerWaypointMoved(int16_t slot)
{
    tNavigationFollower::The().WaypointMoved(slot);
}

void FollowerWaypointDeleted(int16_t slot)
{
    tNavigationFollower::The().WaypointDeleted(slot);
}

void FollowerRoutePointRemoved(int16_t route, int16_t index)
{
    tNavigationFollower::The().RoutePointRemoved(route, index);
}
