// The item a map window's cursor has selected, kept per map window (0 and 1)
// by the search front end: the map page sets it whenever its cursor search
// finds something or starts again, and the "Selected Item" menu command
// reads it. Both copy it under the core mutex.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "search/search_records.h"

inline constexpr int32_t kSelectableMapWindows = 2;

struct tSelectedMapItem {
    int32_t featureType = 0;   // the map feature's kind (with hasData)
    uint8_t userWaypoint = 0;  // a stored waypoint: waypointIndex
    uint8_t trail = 0;         // a stored trail: trailIndex
    uint8_t hasData = 0;       // a map feature: mapObject, name, featureType
    int16_t waypointIndex = -1;
    int16_t trailIndex = -1;
    tCountedHandle mapObject;
    tString name;
    // Highway exits (kind 8): the exit's search result with its position.
    tSearchResult exit;
    tNameEntry highway;  // the highway of the exit
};

// Replaces the selection of window (0 or 1; other windows keep none).
void SetSelectedMapItem(int32_t window, const tSelectedMapItem& item);
// A copy of the selection of window (an empty one for other windows).
[[nodiscard]] tSelectedMapItem SelectedMapItem(int32_t window);
