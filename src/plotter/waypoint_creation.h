// Making and changing waypoints as the windows do it: the new user waypoint
// at a position (next free name, the default symbol, the time now), the
// altitude conversions of the waypoint pages, and what the navigation
// follower is told when waypoints change. (The map cursor the map page
// publishes is the event generator's: tEventGenerator::cursorShown and
// cursor, under its mutex.)
//
// | name used by                      | operation         |
// |-----------------------------------|-------------------|
// | marking, man overboard, pop-ups   | StoreNewWaypoint  |
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/mail.h"
#include "foundation/map_coordinates.h"
#include "userdata/user_records.h"

// Waypoint kind words.
inline constexpr int32_t kWaypointKindUser = 0;
inline constexpr int32_t kWaypointKindRoutePoint = 1;  // removed with its route
inline constexpr int32_t kWaypointKindMapItem = 2;     // made from a map item
// The altitude of a waypoint without one (whole feet otherwise).
inline constexpr int32_t kNoWaypointAltitude = -10000;
// The largest number of stored waypoints.
inline constexpr int32_t kWaypointSlots = 1000;

// Store statuses of adding a waypoint.
enum eCreateWaypoint : int32_t {
    kCreateWaypointOk = 0,
    kCreateWaypointStoreFull = 2,
    kCreateWaypointNoSlot = 3,
};

// The navigation follower's current date and time in seconds since 1
// January 2000: the creation time of waypoints made now.
[[nodiscard]] int32_t WaypointTimeNow();

// Fills record as a new user waypoint (kind 0) at position: the next free
// default name, the default waypoint symbol, altitude (whole feet, or
// kNoWaypointAltitude), the time now; adds it to the store. Returns the
// store's status (kCreateWaypointOk, kCreateWaypointStoreFull,
// kCreateWaypointNoSlot); slot is the new slot on success.
int32_t StoreNewWaypoint(tMailboxHandle mailbox, const tMercatorPoint& position, int32_t altitude, uint16_t& slot,
                         tWaypointRecord& record);

// A stored altitude (whole feet) as the pages show it in the altitude unit
// of the unit settings (eAltitudeUnit), rounded to the nearest whole
// number, and back; both round so that a value typed in metres reads back
// the same (30 m stays 30 m). kNoWaypointAltitude is converted like any
// other value.
[[nodiscard]] int32_t AltitudeToUnit(int32_t feet, int32_t unit);
[[nodiscard]] int32_t AltitudeFromUnit(int32_t shown, int32_t unit);

// What the navigation follower is told when a waypoint or a route changes
// under it (it follows the new name or position, or stops steering to a
// waypoint that goes).
void FollowerWaypointRenamed(int16_t slot, const tString& name);
void FollowerWaypointMoved(int16_t slot);
void FollowerWaypointDeleted(int16_t slot);
void FollowerRoutePointRemoved(int16_t route, int16_t index);
