// The street searches of the DataSearch task over the name indexes of the
// loaded MV7 maps:
//  - request 37 (FindFeaturesByName): the street parts of a chosen name
//    with their place and postal code, at most 50, without duplicates;
//  - request 45 (FindAddresses): where a house number lies on the street
//    parts of a name in a place, at most 1000 and an overflow flag;
//  - request 35 (FindIntersections): where two named streets cross, at most
//    10, a crossing within 2 m of an earlier one dropped.
// Each posts one reply (38, 46, 36) to the request's reply mailbox; none of
// them looks at a cancel stamp.
//
// A street part is a line record at the library's record base plus the
// reference's offset, read with its definition's layout: start point and
// steps times the record's coordinate factor (its geometry header word, 1
// when 0), a (0, 0) step a gap that forms no segment; flag 0x80 gives a
// left and a right address block, 0x40 one for both sides; the house-number
// ranges ride on the points (a range is read with the point where it
// starts and covers its count of steps).
//
// Decisions: a street part without points has no box and is skipped by the
// intersection search; the left and right numbers of a range count from a
// base of 0; the crossing search reads each name's entries once per
// library. The address and crossing searches refuse a library whose name
// index is damaged (two entries sharing a record, more street points than a
// map's name holds; for crossings also more than 1000 entries of one exact
// name or more comparisons than a map's two names need): it adds nothing.
//
// Other names of these operations, and where they live here:
//   | name                       | here                                  |
//   | ReadStreetPartBounds       | tStreetPart::Bounds                    |
//   | InterpolateAddressRanges   | tAddressWork::Interpolate              |
//   | AddAddressResult           | tAddressWork::Add                      |
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/mail.h"
#include "search/data_search_mails.h"

class tFileStream;
class tMV7Library;

inline constexpr int32_t kStreetHitsMax = 50;
inline constexpr int32_t kAddressResultsMax = 1000;
inline constexpr int32_t kIntersectionsMax = 10;

// The house-number range of a run of steps.
struct tAddressRange {
    int32_t type = 0;     // 1 to 8; anything else: no numbers
    int32_t covered = 0;  // steps the range covers
    int32_t first = 0;    // F (types 4 to 7)
    int32_t span = 0;     // W (types 4 to 7)
    int32_t leftFirst = 0;
    int32_t leftSpan = 0;
    int32_t rightFirst = 0;
    int32_t rightSpan = 0;
    int32_t startPoint = 0;  // the point the range's first step starts at
};

// The four numbers and whether each side holds the house number (only its
// parity counts).
struct tDecodedRange {
    int32_t leftFrom = 0;
    int32_t leftTo = 0;
    int32_t rightFrom = 0;
    int32_t rightTo = 0;
    bool leftHolds = false;
    bool rightHolds = false;
};
[[nodiscard]] tDecodedRange DecodeAddressRanges(const tAddressRange& range, int32_t houseNumber, int32_t leftBase,
                                                int32_t rightBase);

// Where number lies along the polyline `points` (map metres, gaps already
// taken out) at fraction (number - from) / (to - from), 0.5 when from equals
// to; near is 2 m and far 20 m off the line on the given side (left when
// true). False when the fraction is never reached.
bool PlaceHouseNumber(const std::vector<tMercatorPoint>& points, const std::vector<bool>& gapBefore,
                      int32_t number, int32_t from, int32_t to, bool left, tMercatorPoint& near, tMercatorPoint& far);

// One street part as the searches read it.
struct tStreetPart {
    bool read = false;
    uint16_t flags = 0;
    uint32_t leftBlock = 0;
    uint32_t rightBlock = 0;
    tString fullName;
    std::vector<tMercatorPoint> points;  // absolute, map metres
    std::vector<bool> gapBefore;          // no segment leads to this point
    std::vector<tAddressRange> ranges;    // in step order

    // Minimum y, minimum x, maximum y, maximum x; false without points.
    bool Bounds(int32_t box[4]) const;
};
// Reads the part at record base + offset with definition `definition` of
// the library (index `libraryIndex` in the list, for its name texts).
bool ReadStreetPart(const tMV7Library& library, int16_t libraryIndex, tFileStream& s, int32_t definition,
                    uint32_t offset, tStreetPart& part);

// The place and postal code of one of the part's blocks (empty texts for
// none), the code padded on the left with "0" to five characters when wanted.
void ReadPartAddress(const tMV7Library& library, tFileStream& s, const tStreetPart& part, bool first,
                     tPlaceTexts& place, tString& postalCode);
// "0"s in front of a postal code shorter than five characters.
[[nodiscard]] tString PadPostalCode(const tString& code);

void FindFeaturesByName(const tStreetSearchRequest& request, tMailboxHandle reply);
void FindAddresses(const tAddressSearchRequest& request, tMailboxHandle reply);
void FindIntersections(const tIntersectionSearchRequest& request, tMailboxHandle reply);
