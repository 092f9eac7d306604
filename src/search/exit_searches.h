// Highway exits of the loaded MV7 maps: the details and services of one
// exit (request 54, in the DataSearch task) and the synchronous exit lists
// of a highway the exit pages read in their own task.
//
// A highway record of a library's highway index lists its exits as 8-byte
// references {i32 record offset from the record base, u16, u16 definition
// number}; each exit is a point record with an exit block: exit name text,
// second text, mile marker, order value (the exits of a highway are stored
// in ascending order value) and its service groups. A service group is
// stored as {list of name text numbers, a byte value, a description text
// number, list of item text numbers, category number}; texts come from the
// library's string table.
//
// Decisions: exits of equal order value in several libraries are one exit
// (the first library's); a highway with a single exit gives that exit, with
// direction 0, whatever the course.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "search/data_search_mails.h"

class tFileStream;
class tMV7Library;

// What an exit list row is made from.
struct tExitEntry {
    tExitReference reference;
    tString name;
    tString second;
    tString mile;  // mile marker in decimal, no separators
    uint32_t order = 0;
};

// Reads exit `exit` of highway `highway` of the library; false when either
// is not there or its definition is missing.
bool ReadHighwayExit(const tMV7Library& library, int16_t libraryIndex, tFileStream& s, int32_t highway,
                     int32_t exit, tExitEntry& out);

void GetExitDetails(const tExitDetailsRequest& request, tMailboxHandle reply);

// Request 57: where an exit feature (kind 8, as the map cursor finds it)
// stands in its library's highway index: the highway whose exit list holds
// a reference to the feature's record, the exit's place in that list, and
// the highway's name entry (reply 59). The exit record does not name its
// highway, so the highways are read in index order and the first that
// lists the record gives the answer. Another feature, or an exit no
// highway lists, gives the reply with empty texts.
void LocateExitFeature(const tStreetLocationRequest& request, tMailboxHandle reply);
// The same look-up in the caller's task; false when not found.
bool LocateExit(const tCountedHandle& feature, tExitReference& location, tNameEntry& highway);

// Every exit of the highway named so, merged over the libraries in order
// value (equal values once). Status 0.
int32_t GetHighwayExits(const tNameEntry& highway, tCountedArray<tExitListRow>& rows);
// Up to `before` exits before and `after` exits after a known exit, merged
// as above; referenceRow the row of the exit, total the highway's exit count
// over the libraries. Status 0, 1 when the exit is not there.
int32_t GetExitsAround(const tExitReference& exit, int32_t before, int32_t after, tCountedArray<tExitListRow>& rows,
                       int32_t& referenceRow, int32_t& total);
// The exit of the highway next ahead of a position (map metres) on a
// course (radians): 0 found (exit, its texts, direction 0 with the exit
// order, 1 against it), 1 no highway index, 2 the highway has no exit near.
int32_t FindNextExit(const tNameEntry& highway, const tMercatorPoint& position, double course, bool useCourse,
                     tExitReference& exit, tString texts[3], int32_t& direction);
// Half-width (map metres) of the square around a position in which
// FindNearbyHighwayName looks for road lines.
inline constexpr int32_t kNearbyRoadRadius = 240000;
// The highway near a position (map metres), in the caller's task: the
// nearest road line within kNearbyRoadRadius names it. Its library's
// highway index is read entry by entry for each of the line's name numbers
// in order; the first entry whose name number equals one gives the
// highway's name entry. 0 when a name was found, 1 when not (no road line
// near, its library has no usable highway index, or the line is no
// highway's).
int32_t FindNearbyHighwayName(const tMercatorPoint& position, tNameEntry& out);
