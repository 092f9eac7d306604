// Pieces of loading the map sets: the background map's serial and date from
// its third identification text, the display order of the libraries, and
// the map data notices carried in the libraries.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "maps/mv7/mv7_library.h"

// Returns the leading decimal number of text and removes everything up to
// and including the first '~'; without a '~' after the first character the
// text becomes empty.
int32_t TakeLeadingNumber(tString& text);

// Serial and date of a background map from a "serial~month~day~year" text.
// A month outside 1..12 becomes 1, a day outside 1..31 becomes 1 and a year
// outside 2000..2065 becomes 2000; the date is that day at 00:00:00 in
// seconds since 1 January 2000.
void ReadBackgroundMark(tString text, int32_t& serial, int32_t& date);

// Sorts the list by descending sort rank, libraries of equal rank keeping
// their order, and stores each library's new position in it.
void OrderLibraries(tGrowList<tSharedRef<tMV7Library>>& libraries);

inline constexpr int32_t kMaxMapNotices = 40;

struct tMapNotice {
    uint16_t key = 0;
    tString text;
};

// Reads a notice list (packed count, then {u16 order key, counted text}
// entries) appending to notices[count..room-1]; stops when room is reached
// or the data ends.
void ReadMapNotices(tBufferedStream& s, tMapNotice* notices, int32_t& count, int32_t room);

// Sorts the notices by ascending order key (equal keys keep their order)
// and joins their texts with line breaks, leaving out a text equal to the
// one before it.
tString JoinMapNotices(tMapNotice* notices, int32_t count);
