// The map database object: the ordered list of opened map libraries and
// what loading the map sets learns about them. The Database task owns it;
// readers hold the library list's read lock (added with the task).
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "maps/mv7/mv7_library.h"

struct tDatabase {
    // Opened libraries in load order; a library's number is its position.
    tGrowList<tSharedRef<tMV7Library>> libraries;
    // Serial number and date of the background map in use.
    int32_t backgroundSerial = 0;
    int16_t backgroundMonth = 0;
    int16_t backgroundDay = 0;
    int16_t backgroundYear = 0;
    // A loaded library offers the detailed search.
    uint8_t detailedSearch = 0;
};

[[nodiscard]] tDatabase& TheDatabase();
