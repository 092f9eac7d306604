// The place searches of the DataSearch task: places of a map category by
// name (request 24) and near a position (request 89), nearest first.
//
// Both fill one distance-sorted result list (tNearbyList, one instance kept
// by the task): at most the requested number of places, ordered by
// great-circle distance from the reference, a place found later standing in
// front of one at the same distance, and a place dropped when an entry
// within 2 map metres on both axes carries exactly the same name. While a
// search runs the whole list goes to the requester as reply 25 every
// 500 ms (the first may leave 250 ms after the start), and once more,
// marked final, when the search ends without being cancelled.
//
// Cancelling: a request whose serial is newer than the place-search cancel
// stamp clears the stamp's flag; a raised flag (RaisePlaceSearchAbort, a
// map reload) ends the search at its next check without a final reply.
//
// Other names of these operations, and where they live here:
//   | name                 | here                                      |
//   | tNearbySearchState   | tNearbyList (NearbySearchState())         |
//   | OnNearbyFeature      | OnNearbyFeature -> tNearbyList::Add       |
//   | PostNearbyResults    | tNearbyList::Post                         |
//   | ExpandingAreaSearch  | SearchByName (maps/query/map_query.h)     |
//   | AddIndexCandidate    | tNearbyList::AddCandidate                 |
//
// Request 24 reads the sorted search indexes: for every index of the
// category the records from the text on (a prefix search: every name that
// begins with the text before its "*") form a range, and the ranges are
// taken one record each in turn, so that the nearest places of every range
// enter the list early. Only very large ranges (more than 200 names when
// the exact flag is clear, more than 1000 in any case) are searched by area
// first. A record of a search index is addressed by a tIndexLocation: the
// library's place in the list, the slot's kind word, the position of the
// index's first record and the record number within it.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "position/navigation/nav_geometry.h"
#include "search/data_search_mails.h"
#include "search/search_records.h"

class tMapFeature;
class tFileStream;
class tMV7Library;

// The millisecond tick the reply interval is measured with (tests set it).
using tPlaceSearchClock = uint32_t (*)();
[[nodiscard]] tPlaceSearchClock& PlaceSearchClock();

// Reply interval and the head start of the first reply.
inline constexpr uint32_t kPlaceReplyIntervalMs = 500;
inline constexpr uint32_t kPlaceFirstReplyMs = 250;
// Entries this close on both map axes, with the same name, are one place.
inline constexpr int32_t kPlaceDuplicateMetres = 2;
// The feature kind a listed map place carries in the reply.
inline constexpr int32_t kNearbyPointFeatureKind = 7;

class tNearbyList {
public:
    // Empties the list and sizes it for the request's maximum (at least 1);
    // takes the reference, the request number and the reply mailbox; the
    // last reply counts as sent 250 ms ago. False when memory ran out.
    bool Begin(const tPlaceSearchFields& fields, tMailboxHandle reply);
    // Releases the entries and switches the name filter off.
    void End();

    // Only names that hold the text (case ignored) pass; an empty text lets
    // every name pass.
    void SetNameFilter(const tString& text);
    void ClearNameFilter() { mFilterOn = false; }

    // Inserts one found feature; returns the distance (nm) still worth
    // searching: the whole world while the list has room, else the distance
    // of the farthest kept place. Posts a partial reply when one is due.
    double Add(tSharedRef<tMapFeature> feature);
    // Posts the whole list as reply 25 (entries the index scan added are
    // named and given their features first).
    void Post(uint8_t final);

    // The index scan's candidates: allocates the locations (false when
    // memory ran out), then inserts one candidate at its map position. A
    // full list drops a candidate outside its quick-reject box before its
    // distance is computed; a candidate within 2 m of its neighbour whose
    // place name equals that neighbour's is dropped.
    bool BeginLocations();
    void AddCandidate(const tIndexLocation& location, const tMercatorPoint& at);

    [[nodiscard]] int16_t Count() const { return mCount; }
    [[nodiscard]] bool Full() const { return mCount >= mMax; }
    [[nodiscard]] const tNearbyResult& At(int16_t i) const { return mEntries[i]; }

private:
    int16_t mRequestNumber = 0;
    tMailboxHandle mReply;
    int16_t mMax = 0;
    int16_t mCount = 0;
    uint32_t mLastReply = 0;
    tSharedRef<tNearbyResult> mEntries;
    tSharedRef<tMercatorPoint> mPositions;
    tNavSolution mReference;
    bool mFilterOn = false;
    tString mFilter;
    tSharedRef<tIndexLocation> mLocations;
    int32_t mBox[4] = {};  // quick-reject box: low y, low x, high y, high x; x from the reference's x

    void Name(int16_t i);
    void SetBox();
};

[[nodiscard]] tNearbyList& NearbySearchState();

// The area search's callback: context is the tNearbyList.
double OnNearbyFeature(void* context, tSharedRef<tMapFeature> feature);

// ----- records of a search index (the caller holds the library list's read
// access) --------------------------------------------------------------------

// The name of record n of the index at base: the record's own name when
// it has one of 1 to 31 characters, else its feature's; line breaks become
// spaces. Empty for other slot kinds and unreadable records.
[[nodiscard]] tString ReadIndexRecordName(int32_t n, tFileStream& file, uint32_t kindWord, uint32_t base,
                                          const tMV7Library& library);
// The same through the location, opening the library's file.
[[nodiscard]] tString ReadLocationName(const tIndexLocation& location);
// The map feature the record points to (null for other slot kinds, a
// library no longer in the list, a record that cannot be read).
[[nodiscard]] tSharedRef<tMapFeature> ReadLocationFeature(const tIndexLocation& location);
// A new handle bound to ReadLocationFeature(location); empty when none.
[[nodiscard]] tCountedHandle FeatureFromLocation(const tIndexLocation& location);
// True when the record points to a readable point (at gets its position)
// and, with checkName, its name equals text over its full length.
bool CheckIndexCandidate(const tIndexLocation& location, tFileStream& file, bool checkName, const tString& text,
                         tMercatorPoint& at);

// The workers of requests 24 and 89.
void SearchPlacesByName(const tPlaceSearchRequest& request, tMailboxHandle reply);
void SearchPlacesNearby(const tPlaceSearchRequest& request, tMailboxHandle reply);
