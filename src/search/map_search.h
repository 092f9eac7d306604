// The map searches other subsystems use: the count of street-searchable
// entries of the loaded maps and the feature lookup by position and name in
// the loaded maps.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

// The map lookup of a feature by exact position and name (true when found).
using tFeatureLookup = bool (*)(const tMercatorPoint& position, const tString& name, tCountedHandle& feature);

// A count of name-index entries (tests without maps stand one in).
using tEntryCounter = int32_t (*)();

struct tMapSearchState {
    // The count CountSearchableEntries gives; null: the loaded maps'.
    tEntryCounter countEntries = nullptr;
    // The lookup FindFeatureCached makes on a miss; null: the loaded maps'.
    tFeatureLookup lookUp = nullptr;
};
[[nodiscard]] tMapSearchState& MapSearchState();

// The summed name-index entry counts of the loaded street-searchable map
// libraries (version 3 and later, not the background map).
void CountSearchableEntries(int32_t& count);
// The highways of the loaded maps' highway indexes (the background map's
// only while no detailed map declares a highway index).
void CountHighways(int32_t& count);
// 0 when a map feature stands exactly at that position under that name
// (object holds it); 1 otherwise, with object emptied. Runs in the caller's
// task. Features found are kept in a cache of the last kFeatureCacheSize
// finds, most recently used first, so that stored references resolved again
// and again cost no walk of the map: a hit (same name character by
// character, same position) moves to the front; a miss searches the maps
// under the library list's read lock (without the cache's lock, so two
// tasks may both insert one feature) and a feature found goes to the front,
// pushing the least recently used one out of a full cache. Misses are not
// kept.
inline constexpr int32_t kFeatureCacheSize = 120;
int32_t FindFeatureCached(const tMercatorPoint& position, const tString& name, tCountedHandle& object);
// Empties the feature cache, last entry first (the maps are about to change).
void ClearFeatureCache();
