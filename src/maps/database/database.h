// The map database object: the ordered list of opened map libraries and
// what loading the map sets learns about them. The Database task owns it;
// readers hold the library list's read lock (added with the task).
// LoadMapSets (map_sets.h) fills it.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "maps/mv7/mv7_library.h"

struct tDatabase {
    // Opened libraries in load order; a library's number is its position.
    tGrowList<tSharedRef<tMV7Library>> libraries;
    // Serial number of the newest background map, and its date in seconds
    // since 1 January 2000 (-1 when none).
    int32_t backgroundSerial = 0;
    int32_t backgroundDate = -1;
    // A loaded library offers the detailed search.
    uint8_t detailedSearch = 0;
};

[[nodiscard]] tDatabase& TheDatabase();
