// The string table of a map library and its look-up cache.
//
// A library's string table is its table B: 32-bit offsets, one per text
// number, at the table's offset-table position, each relative to the
// position just after the offset table, where the counted texts lie.
// Feature names are built from these texts by number ("name words").
//
// Other names of these operations:
//   | name                  | here                |
//   | LookupNameWord        | ReadMapString       |
//   | ClearNameWordCache    | ClearMapStringCache |
#pragma once

#include <cstdint>

#include "foundation/string.h"

class tFileStream;
class tMV7Library;

// Text number `number` of the library's string table read through s (open on
// the library's file). Empty for a library without a string table, a number
// outside the table, or a text that is not in the file.
tString ReadLibraryString(tFileStream& s, const tMV7Library& library, int32_t number);

// The text `number` of library `libraryIndex` of the database's library list,
// through a 32-slot cache (slot = number modulo 32) under its own mutex.
// Library index -1 (or any library or number not there) gives an empty
// text, and nothing is cached for it. A stored "I- " at the start of a text
// of more than two characters loses its space.
tString ReadMapString(int16_t libraryIndex, int32_t number);
inline tString LookupNameWord(int16_t libraryIndex, int32_t number) { return ReadMapString(libraryIndex, number); }

// How many look-ups the cache has answered from a slot and how many read
// the library file, since the program started.
struct tMapStringCacheCounts {
    uint64_t hits = 0;
    uint64_t misses = 0;
};
[[nodiscard]] tMapStringCacheCounts MapStringCacheCounts();

// Empties every cache slot (the map categories were scanned again).
void ClearMapStringCache();
inline void ClearNameWordCache() { ClearMapStringCache(); }
