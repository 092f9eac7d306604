// The tide (69) and current (72) day workers of the DataSearch task: they
// find a station's records in its map library's tide section, fill the
// prediction inputs and start the day prediction, which posts the reply
// (tTideReply, id 70, or tCurrentReply, id 73) to the request's mailbox.
//
// The tide section (little-endian) is five parts, each a packed count and
// that many fixed-size records:
//   tide stations 15 bytes, tide constants 1001, current stations 19,
//   current constants 609, yearly node factors 1029 (the first record's
//   year is the base year).
// Only the station's own records are read: the section is walked by counts
// and record sizes.
//
// A request's station is a tide-station or current-station feature object
// (maps/query/map_features.h): its flag (1: the station belongs to an MV7
// library), library index, station number and name. The section is reached
// through an opener the map database installs (until it does, an MV7
// station answers an empty day). Chart stations (flag 0) are answered by
// the chart adapter (charts/adapter/chart_stations.h): the feature's library
// index holds its chart handle and its station number its port number.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "search/data_search_mails.h"
#include "tides/harmonics.h"

class tFileStream;
class tMV7Library;
struct tTideValue;
struct tCurrentValue;

// Opens the file of library `library` on s and gives the byte offset of its
// tide section; false when the library has none.
using tTideSectionOpener = bool (*)(int32_t library, tFileStream& s, int32_t& sectionPosition);
void SetTideSectionOpener(tTideSectionOpener opener);

// The start of each part of a tide section and its record count.
struct tTideSectionLayout {
    enum : int32_t { kTideStations, kTideConstants, kCurrentStations, kCurrentConstants, kYears, kParts };
    static constexpr int32_t kRecordSize[kParts] = {15, 1001, 19, 609, 1029};
    int32_t start[kParts] = {};
    int32_t count[kParts] = {};

    // Walks the section from `position`; false when a count cannot be read.
    bool Walk(tFileStream& s, int32_t position);
    // File offset of a record (the stream gives zeros past the file's end).
    [[nodiscard]] int32_t RecordAt(int32_t part, int32_t index) const;
};

// Reads station `station` of the section at `position` on s: fills the
// context's speed table and the node factors of `year`, the station
// information and the harmonics. False (factors left unloaded, so the day
// is empty) for a station or constant number outside its part, a rejected
// record or a year without a record.
bool ReadTideStation(tFileStream& s, int32_t position, int32_t station, int32_t year, tHarmonicPredictor& context,
                     tTideStationInfo& info, tTideHarmonics& harmonics);
bool ReadCurrentStation(tFileStream& s, int32_t position, int32_t station, int32_t year, tHarmonicPredictor& context,
                        tCurrentStationInfo& info, tCurrentHarmonics& harmonics);

// The tide (height now, the high and low water around it) and the current
// of an MV7 library's station at the GPS clock, in standard time (the
// clock less its daylight-saving offset); false when the library or station
// cannot be predicted. The map database's station-now hooks.
bool TideNowAtStation(const tMV7Library& library, uint32_t station, tTideValue& now, tTideValue& high,
                      tTideValue& low);
bool CurrentNowAtStation(const tMV7Library& library, uint32_t station, tCurrentValue& now);

// The station of a kind (kFeatureTideStation or kFeatureCurrentStation)
// nearest a position within limitNm, searched ring by ring outwards over
// every map library (the expanding area search of the place searches),
// in the caller's task; false when there is none. Runs under the library
// list's read lock.
inline constexpr double kNearestStationLimitNm = 26.0;
bool FindNearestStation(int32_t kind, const tMercatorPoint& position, double limitNm, tCountedHandle& station);

// The workers (request 69 and 72).
void PredictTideDay(const tStationDayRequest& request, tMailboxHandle reply);
void PredictCurrentDay(const tStationDayRequest& request, tMailboxHandle reply);
