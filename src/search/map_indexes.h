// The street-name, city and highway indexes of the loaded MV7 map libraries
// and the look-ups over them that run in the caller's task.
//
// Each library that carries search data holds a name index (street and road
// names, highways included), a city index and a highway index (each highway
// names its name-index entry and lists its exits), all sorted. Over all
// loaded libraries each index forms one merged list: entries in key order,
// equal keys in library order. The look-ups count, give the first entry,
// the merged position (rank) of an entry, find an entry by key, step the
// spelling of a name one character up or down, and fill a window of rows
// around an entry in which equal keys of several libraries make one row.
//
// Which libraries take part: the name and city indexes of libraries of
// version 3 and later that are not the background map; the highway index of
// those, and of the background map only while no loaded detailed map
// declares a highway index.
//
// Every look-up takes the library list's shared read access for its whole
// length and opens each library's file once. Reads past a section or the
// file's end give empty texts and zero numbers.
//
// Other names of these operations, and where they live here:
//   | name                                   | here                            |
//   | tCityEntry                             | tPlaceTexts (+ its 24-bit number)|
//   | NameIndexFirst/Rank/Step/Find          | NameIndex* below                |
//   | NameListWindow, CityListWindow,        | the *ListWindow below           |
//   |   HighwayListWindow                    |                                 |
//   | StreetIndexFirstKey ... (page names)   | name_index_queries.h            |
#pragma once

#include <cstdint>

#include "foundation/number_text.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "search/search_records.h"

class tFileStream;
class tMV7Library;

// ----- readers of single entries (library, its open file, entry) ------------

// Name entry e (slot e + 1): name (carriage returns and line feeds become
// spaces), and before version 8 the detail text and the kind byte's nibbles.
void ReadNameEntry(const tMV7Library& library, tFileStream& s, int32_t e, tNameEntry& out);
[[nodiscard]] tString ReadNameEntryName(const tMV7Library& library, tFileStream& s, int32_t e);

// One feature reference of a name entry: the street part's definition and
// record offset (from the record base), and the city records (offsets from
// the city record base) of its left and right side, -1 when not given.
struct tFeatureReference {
    int32_t definition = 0;
    uint32_t offset = 0;
    int32_t leftPlace = -1;
    int32_t rightPlace = -1;
};

// A whole name-entry record with its feature references. At most as many
// references are kept as the file can still hold.
struct tNameEntryRecord {
    tNameEntry entry;
    int32_t count = 0;
    tSharedRef<tFeatureReference> references;
};
void ReadNameEntryRecord(const tMV7Library& library, tFileStream& s, int32_t e, tNameEntryRecord& out);
// Where name entry e's record is read from: its file position, the file's
// length for one outside the file (which reads as nothing); -1 when e is not
// in the index. Two entries of one index never share a record.
[[nodiscard]] int64_t NameEntryRecordPosition(const tMV7Library& library, tFileStream& s, int32_t e);

// The same readers for a walk over neighbouring entries of one library on
// the caller's open stream (the functions above are these with a window of
// one). Each entry's record is found through its slot of the name table; the
// reader keeps a window of those slots, read in one go when an entry outside
// it is asked for, so a walk does not move the stream to the table and back
// for every entry (the records of neighbouring entries follow one another,
// and are then read from the stream's buffer). The window belongs to the
// library under the caller's read access; the stream may be used for other
// reads between the calls.
class tNameIndexWalker {
public:
    static constexpr int32_t kWalkWindow = 128;

    tNameIndexWalker(const tMV7Library& library, tFileStream& s, int32_t window = kWalkWindow);

    [[nodiscard]] int64_t RecordPosition(int32_t e);
    void ReadRecord(int32_t e, tNameEntryRecord& out);
    [[nodiscard]] tString ReadName(int32_t e);
    void ReadEntry(int32_t e, tNameEntry& out);

private:
    bool SeekRecord(int32_t e);

    const tMV7Library& mLibrary;
    tFileStream& mStream;
    int32_t mWindow;
    int32_t mFirst = 0;
    int32_t mCount = 0;
    uint32_t mOffsets[kWalkWindow];
};

// City entry e: the four texts and, when wanted, the 24-bit number.
void ReadCityEntry(const tMV7Library& library, tFileStream& s, int32_t e, tPlaceTexts& out,
                   uint32_t* number = nullptr);
// City record at an offset from the city record base (a place offset).
void ReadCityRecordAt(const tMV7Library& library, tFileStream& s, uint32_t offset, tPlaceTexts& out);

// Highway h: the 1-based name entry number k, its exit count and the file
// position of its first 8-byte exit reference. False when h is not in the
// index.
struct tHighwayRecord {
    int32_t nameNumber = 0;
    int32_t exitCount = 0;
    int32_t references = 0;
};
bool ReadHighwayRecord(const tMV7Library& library, tFileStream& s, int32_t h, tHighwayRecord& out);
// The name entry the highway refers to.
void ReadHighwayEntry(const tMV7Library& library, tFileStream& s, int32_t h, tNameEntry& out);

// Where a key lies in a library's name index (the key-bounds search): the
// lower and upper neighbour; true when an entry equals the key (both are
// then that entry).
bool LocateNameEntry(const tMV7Library& library, tFileStream& s, const tNameEntry& key, int32_t& lower,
                     int32_t& upper);
// The same by name alone, in collation order.
[[nodiscard]] tSortedListBracket LocateName(const tMV7Library& library, tFileStream& s, const tString& name);

// The highway of a library's highway index whose name entry equals the key.
bool LocateHighway(const tMV7Library& library, tFileStream& s, const tNameEntry& key, int32_t& highway);

// ----- library choice ----------------------------------------------------------

[[nodiscard]] bool NameIndexEligible(const tMV7Library& library);
[[nodiscard]] bool HighwayIndexEligible(const tMV7Library& library);

// ----- text rule -----------------------------------------------------------

// A typed ordinal gets the map's stored form: when the character third from
// the end is a digit and the text holds "st", "nd", "rd" or "th" (any case),
// the character of code 2 goes in front of the last two characters.
[[nodiscard]] tString MarkOrdinalSuffix(const tString& text);

// ----- look-ups over the merged lists (status 0 done, 1 nothing found) -----------

int32_t NameIndexCount(int32_t& n);  // CountSearchableEntries
int32_t NameIndexFirst(tIndexPosition& out);
int32_t NameIndexRank(const tIndexPosition& at, int32_t& rank);
int32_t NameIndexStep(bool up, const tIndexPosition& at, int32_t cursor, tIndexPosition& out);
int32_t NameIndexFind(const tNameEntry& key, tIndexPosition& out);
// The entry named so (after MarkOrdinalSuffix), else the least non-empty
// name after it; out unchanged when no library takes part.
int32_t NameIndexFindText(const tString& text, tIndexPosition& out);
int32_t NameListWindow(const tIndexPosition& at, int16_t rows, int16_t before, tCountedArray<tNameListRow>& page,
                       int16_t& count, int16_t& referenceRow);

// Counts the city entries of every loaded library, eligible or not.
int32_t CityIndexCount(int32_t& n);
int32_t CityIndexFirst(tIndexPosition& out);
int32_t CityIndexRank(const tIndexPosition& at, int32_t& rank);
int32_t CityIndexStep(bool up, const tIndexPosition& at, int32_t cursor, tIndexPosition& out);
// The entry whose city name equals the key's, else the least non-empty one
// after it.
int32_t CityIndexFind(const tPlaceTexts& key, tIndexPosition& out);
int32_t CityListWindow(const tIndexPosition& at, int16_t rows, int16_t before, tCountedArray<tCityListRow>& page,
                       int16_t& count, int16_t& referenceRow);

int32_t HighwayIndexCount(int32_t& n);
int32_t HighwayIndexFirst(tIndexPosition& out);
int32_t HighwayIndexRank(const tIndexPosition& at, int32_t& rank);
int32_t HighwayIndexStep(bool up, const tIndexPosition& at, int32_t cursor, tIndexPosition& out);
int32_t HighwayIndexFind(const tNameEntry& key, tIndexPosition& out);
int32_t HighwayListWindow(const tIndexPosition& at, int16_t rows, int16_t before, tCountedArray<tNameListRow>& page,
                          int16_t& count, int16_t& referenceRow);

// The entry at a position (empty when the library is not loaded).
void ReadNameEntryAt(const tIndexPosition& at, tNameEntry& out);
void ReadCityEntryAt(const tIndexPosition& at, tPlaceTexts& out);
void ReadHighwayEntryAt(const tIndexPosition& at, tNameEntry& out);
