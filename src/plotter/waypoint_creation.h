// What windows use of the plotter to make waypoints: the waypoint made at a
// position. (The map cursor the map page publishes is the event generator's:
// tEventGenerator::cursorShown and cursor, under its mutex.)
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "kernel/sync.h"
#include "position/geodesy/map_coordinates.h"
#include "userdata/user_records.h"

// Waypoint creation results.
enum eCreateWaypoint : int32_t {
    kCreateWaypointOk = 0,
    kCreateWaypointStoreFull = 2,
    kCreateWaypointNoSlot = 3,
};

// Makes a user waypoint (kind 0) at position with the next automatic name
// and stores it in the first free waypoint slot; value is kept as its
// altitude. number and record are valid on kCreateWaypointOk.
int32_t CreateWaypointAt(tMailboxHandle owner, int32_t language, const tMercatorPoint& position, int32_t value,
                         uint16_t& number, tWaypointRecord& record);
