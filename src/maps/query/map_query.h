// What lies under a point of the map, and the map searches.
//
// Both run the feature handlers of the drawing in query mode on a draw job
// of their own (nothing is drawn: the job's view has no surface):
//  - QueryMapAtPoint walks the view's blocks (the drawing walk in query
//    mode) and keeps the best hit: the nearest point feature, else the
//    street under the point with its house number, else the containing
//    area; contour lines near the point give an elevation text;
//  - SearchByName searches the block grids ring by ring around a centre,
//    nearest ring first, handing each match to the caller's callback;
//  - FindFeatureAtPoint finds the feature standing at a known position
//    under a known name; FindNearestLine the nearest searchable line.
//
// Callers (the DataSearch workers) run them in their own task, holding the
// library list's read lock, and for QueryMapAtPoint the view slot's mutex.
// The job's abort flag, when set, is polled: a raised flag ends the walk or
// the rings early with what was found so far.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "graphics/graphics_context.h"
#include "maps/query/map_features.h"
#include "foundation/map_coordinates.h"

class tMapDrawJob;
class tFileStream;
class tMV7Library;
struct tFeatureDefinition;

// The world width in nm: the largest radius of a search.
inline constexpr double kWorldWidthNm = 21566.225702010233;
inline constexpr double kFirstRingNm = 1.6198704103721573;  // 3000 m

// Returns the largest radius (nm) still worth searching.
using tSearchCallback = double (*)(void* context, tSharedRef<tMapFeature> result);

// The query fields of a draw job.
struct tMapQueryState {
    // Query mode and the name-search flags are the walk's (job.walk).
    bool exactLength = false;
    bool exactPoint = false;
    bool found = false;
    // Raised by the DataSearch task to cut the query short (may be null).
    const std::atomic<uint8_t>* abortFlag = nullptr;

    tMercatorPoint target;
    tScreenPoint targetScreen;  // offset target in the (perspective) view
    tScreenPoint targetFlat;    // offset target before the perspective
    bool targetOnScreen = false;
    tScreenPoint offset;
    int32_t pointRadius2 = 0;
    int32_t lineRadius2 = 0;
    tSharedRef<tMapFeature> best;
    int16_t bestAreaLayer = 0;
    int32_t contourDistance2[4] = {};
    int32_t contourValue[4] = {};
    tString contourText;
    bool unitsLoaded = false;
    tUnitSettings units{};

    // Search fields.
    tString searchText;
    tString category;
    tString subcategory;
    tMercatorPoint boxLow;
    tMercatorPoint boxHigh;
    int32_t previousBox[4] = {1073741823, 19970325, 1073741823, 19970325};  // low y, low x, high y, high x
    tSearchCallback callback = nullptr;
    void* callbackContext = nullptr;
    double largestRadius = kWorldWidthNm;
    int32_t currentLibrary = 0;  // library index of the handler's record

    // Nearest line.
    int32_t queryBox[4] = {};  // low y, low x, high y, high x
    int32_t bestDistance = 0;
    int16_t lineLibrary = -1;
    int32_t attributeCount = 0;
    tSharedRef<int32_t> attributes;

    [[nodiscard]] bool Aborted() const { return abortFlag != nullptr && abortFlag->load() != 0; }
};

// The answer of a query at a point.
struct tMapPointAnswer {
    bool found = false;
    tCountedHandle feature;
    tString name;
    tString secondText;
    tString contourText;
    int32_t kind = kFeatureNotFound;
    int32_t extra = 1;
};

// ----- query at a point --------------------------------------------------------

// The job carries the view (viewport, slot) of the window the point lies in;
// its highlights were selected (SelectVisibleHighlights) by the caller.
void QueryMapAtPoint(tMapDrawJob& job, int32_t targetY, int32_t targetX, tScreenPoint offset, int32_t pointRadius,
                     int32_t lineRadius, tMapPointAnswer& answer);
bool HitTestHighlights(tMapDrawJob& job, tMapPointAnswer& answer);

// Query-mode handlers of point, line and area records (the walk's kind-2 and
// kind-3 handlers call them when job.query.mode is set); the stream stands
// at the record.
void QueryPointFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                       int16_t definitionNumber, tFileStream& stream, int64_t recordEnd);
void QueryLineFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                      int16_t definitionNumber, tFileStream& stream, int64_t recordEnd);
void QueryAreaFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                      int16_t definitionNumber, tFileStream& stream, int64_t recordEnd);

// Squared distance from the target to a screen segment drawn with width;
// side tells on which side of it the target lies on each axis.
[[nodiscard]] int32_t ScreenSegmentHitDistance(tScreenPoint a, tScreenPoint b, tScreenPoint target, int32_t width,
                                               int32_t& side);

// "Exit " + the exit name, or "Mile " + the mile number.
void FormatExitLabel(const tPointStyle& record, tString& out);
// The telephone text of a point record's telephone block (its 40-bit value
// and its signed title number): three groups of 3, 3 and 4 digits joined by
// "-" ("555-012-3456"); empty for the value 0 and for title numbers below -1
// (those name texts of the map's string table).
[[nodiscard]] tString FormatTelephoneText(double value, int32_t titleNumber);
// The title and telephone texts of a point of interest from its record's
// telephone block (value, title text number, title number, second text
// number), the texts taken from the string table of library libraryIndex:
// the title is the title text (title number -1 or more), then the title
// number (0 or more), then the second text, joined by spaces; it goes to the
// feature's description. The telephone text goes to a place feature's
// second text and to a point feature's extra text: with title number -2 the
// string-table text numbered by the value, below -2 it is left as it was,
// else FormatTelephoneText.
void FillPoiTexts(tPointFeature& poi, double value, int16_t libraryIndex, int32_t titleText, int32_t titleNumber,
                  int32_t secondText);
// The street and four place texts of an address index.
void ReadPlaceAddress(const tMV7Library& library, tFileStream& stream, uint32_t addressIndex, tString& street,
                      tString places[4]);
// Street-name table entry index with its prefix, type and suffix.
void FormatStreetName(const tMapDrawJob& job, const tMV7Library& library, tFileStream& stream, int32_t index,
                      tString& out);

// House-number ranges of a street (both sides).
struct tAddressRanges {
    int32_t start[2] = {};
    int32_t step[2] = {};
    int32_t lastType = 0;
    bool parity = false;
};
// Applies one range record (a tShape: kind = range type).
void StepAddressRange(const tShape& range, tAddressRanges& running, bool& changed);
// The house number text ("111 ") of the target along a street record whose
// geometry carries address ranges; hitSegment is the index of the line
// query's hit segment end point.
void InterpolateHouseNumber(tString& out, const tGeometry& geometry, int32_t unit, int32_t hitSegmentEnd,
                            const tMercatorPoint& target);
void LoadJobUnitSettings(tMapDrawJob& job);

// ----- searches ------------------------------------------------------------------------

// The feature of the point record at a file position of the library (a
// record a search index or the highway index points to), read with the
// style of definition `definition`: its first point, names and place
// texts, as a name search hands it out. Null when the definition is no
// point definition or the record holds no point. libraryIndex is the
// library's place in the library list.
tSharedRef<tMapFeature> ReadPointFeatureAt(const tMV7Library& library, int32_t libraryIndex, tFileStream& stream,
                                           int16_t definition, int64_t position);
// Only the first point of that record (map metres); false as above.
bool ReadPointPositionAt(const tMV7Library& library, tFileStream& stream, int16_t definition, int64_t position,
                         tMercatorPoint& at, tString* name = nullptr);

// The line record at a file position (a record a search index points to),
// read with the style of definition `definition`: its name and first point
// (map metres); false when the definition is no line definition or the
// record holds no point.
bool ReadLinePositionAt(const tMV7Library& library, tFileStream& stream, int16_t definition, int64_t position,
                        tMercatorPoint& at, tString* name = nullptr);
// The feature of that line record (kind 2) with its name and the
// definition's names; null as above.
tSharedRef<tMapFeature> ReadLineFeatureAt(const tMV7Library& library, int32_t libraryIndex, tFileStream& stream,
                                          int16_t definition, int64_t position);
struct tNumberedReference;
// The name of a search-index item: its own text (version 8 on, 1 to 31
// characters), else the name of the record it points to.
[[nodiscard]] tString IndexItemName(const tMV7Library& library, tFileStream& stream, const tNumberedReference& item);

void SearchByName(tMapDrawJob& job, const tLatLon& centre, const tMercatorPoint& centreMercator,
                  const tString& category, const tString& subcategory, const tString& text, bool nameCompare,
                  bool exactLength, tSearchCallback callback, void* context, double largestRadiusNm);
bool FindFeatureAtPoint(tMapDrawJob& job, const tMercatorPoint& position, const tString& name,
                        tCountedHandle& feature);
bool FindNearestLine(tMapDrawJob& job, const tMercatorPoint& position, int32_t radius, int16_t& library,
                     int32_t& attributeCount, tSharedRef<int32_t>& attributes);
// The road names near a position: the nearest searchable road line within
// the square of half-width `radius` (map metres) around it, in the
// libraries that pass the highway rule; gives its library and the line's
// name numbers (slots of that library's street-name index). The same walk
// as FindNearestLine, under the name its callers know it by.
inline bool FindRoadNamesNear(tMapDrawJob& job, const tMercatorPoint& position, int32_t radius, int16_t& library,
                              int32_t& nameCount, tSharedRef<int32_t>& nameNumbers)
{
    return FindNearestLine(job, position, radius, library, nameCount, nameNumbers);
}

void SearchLibraries(tMapDrawJob& job);
// Reads a block grid at the stream's position and searches its cells;
// depth counts sub-block grids (at most 8).
void SearchBlockGrid(tMapDrawJob& job, const tMV7Library& library, tFileStream& stream, uint8_t flags,
                     int32_t depth = 0);
void NearestLineInLibraries(tMapDrawJob& job);
void NearestLineInGrid(tMapDrawJob& job, const tMV7Library& library, tFileStream& stream, int32_t depth = 0);
void NearestSegmentOfLine(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                          tFileStream& stream, int64_t recordEnd);
