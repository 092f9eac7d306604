// The map searches other subsystems use: the count of street-searchable
// entries (kept in tMapSearchState, which tests set) and the feature lookup
// by position and name in the loaded maps.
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
// 0 when a map feature stands exactly at that position under that name
// (object holds it); 1 otherwise, with object emptied. Reads the library
// list under its read lock, in the caller's task.
int32_t FindFeatureCached(const tMercatorPoint& position, const tString& name, tCountedHandle& object);
