// The map searches other subsystems use until the map search runs: the
// count of street-searchable entries and the feature lookup by position and
// name. The loaded maps' answers live in tMapSearchState, which tests set.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "position/geodesy/map_coordinates.h"

struct tMapSearchState {
    int32_t searchableEntries = 0;  // entries of the street-searchable libraries
};
[[nodiscard]] tMapSearchState& MapSearchState();

// The summed entry counts of the loaded street-searchable map libraries.
void CountSearchableEntries(int32_t& count);
// 0 when a map feature with that position and name is found (object names
// it); non-zero otherwise, with object emptied. No map is searchable yet, so
// nothing is found.
int32_t FindFeatureCached(const tMercatorPoint& position, const tString& name, tCountedHandle& object);
