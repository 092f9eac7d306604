// The event generator's search front end, as far as trail routes go: it
// asks for the route of a stored trail and keeps the result until the next
// search; event 25 says a result is ready.
//
// Until the trail simplification answers, the result is the trail's own
// points, evenly thinned to kTrailRoutePoints with both ends kept, and the
// event is posted at once.
#pragma once

#include <cstdint>

#include "position/geodesy/map_coordinates.h"

inline constexpr int32_t kTrailRouteMaxPoints = 64;
inline constexpr int32_t kTrailRoutePoints = 29;
inline constexpr int32_t kTrailRouteReadyEvent = 25;

class tSearchFrontEnd {
public:
    static tSearchFrontEnd& The();

    // Asks for the trail route of track slot.
    void StartSearch(uint16_t slot);

    // Plain fields, read by the GroupManager task (and set by tests).
    bool trailRouteReady = false;
    int32_t trailRouteCount = 0;
    tMercatorPoint trailRoute[kTrailRouteMaxPoints];
    int32_t lastSearchedSlot = -1;  // -1: no search yet
};
