// The user's routes as the search side measures and counts them: the length
// of one leg of a stored route (request 10) and how many routes use a
// waypoint. Both read the user-data store directly, one access at a time;
// neither changes it.
//
// Other names: the waypoint information pop-up and the start-up's removal
// of left-over route points ask CountStoredItemsWithKey.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "maps/mv7/mv7_library.h"
#include "search/data_search_mails.h"

// Request 10's worker: the great-circle distance in sea miles from point
// point - 1 to point point of the route (flat form below 0.1 nm), posted as
// reply 11 to reply. Nothing is posted for point 0 or below, a point or
// route the store does not have, or an empty waypoint slot.
void ComputeRouteLegLength(const tRouteLegQuery& request, tMailboxHandle reply);
// The leg length alone: false where the worker posts nothing.
[[nodiscard]] bool RouteLegLength(int16_t route, int16_t point, double& nm);

// The number of stored routes that use waypoint slot (a route passing it
// several times counts once). Status 0 always; a failed look-up leaves that
// route or point uncounted.
int32_t CountRoutesUsingWaypoint(int16_t slot, int16_t& count);
// As CountRoutesUsingWaypoint; count 0 if it ever reports a failure.
int32_t CountStoredItemsWithKey(int16_t slot, int16_t& count);

// The size of one record of a name-index slot of library: the library's
// search record size for a slot kind (kindWord & 0x3F) of 0, else 0 (and 0
// without a library). The place searches address index records with it.
[[nodiscard]] int16_t IndexRecordSize(uint32_t kindWord, const tMV7Library* library);
