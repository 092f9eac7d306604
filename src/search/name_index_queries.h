// The synchronous look-ups the Find By Name page makes in its own task: the
// three merged name indexes of the loaded map libraries (street names,
// cities, highway names) and the scroll of a category's name-list window.
//
// Each index is one family of six look-ups over index positions (library,
// entry). The families are tables of routines filled by the map search code
// that reads the indexes; a routine left empty answers "nothing there" (count
// 0, status 1, nothing moved), so a page over an index that no loaded map
// offers shows its "no data" message. Tests fill the tables with their own
// indexes.
//
// Other names of these look-ups, as the find pages know them:
//   | name                                    | here                            |
//   | CountSearchableEntries, CityIndexCount,  | count                           |
//   |   HighwayIndexCount                      |                                 |
//   | StreetIndexFirstKey, CityIndexFirstKey,  | first                           |
//   |   FindFirstHighway                       |                                 |
//   | StreetIndexPosition, CityIndexPosition,  | rank                            |
//   |   HighwayIndexPosition                   |                                 |
//   | StreetIndexStep, CityIndexStep,          | step                            |
//   |   HighwayIndexStep                       |                                 |
//   | StreetIndexFetch, CityIndexFetch,        | window (NameListWindow,         |
//   |   ListHighways                           |   CityListWindow, ...)          |
//   | StreetIndexFindKey, CityIndexFindKey,    | find                            |
//   |   HighwayIndexFindKey                    |                                 |
//   | IndexKeyDiffers                          | IndexPositionsDiffer            |
//   | NameSearchShift, ScrollNameList          | NameListShift                   |
#pragma once

#include <cstdint>

#include "search/data_search_mails.h"
#include "search/search_records.h"

// One index family. Key is the record a row shows and a find looks up (a
// tNameEntry or tPlaceTexts), Row the row of a window.
template <class Key, class Row>
struct tNameIndexFamily {
    // Number of index entries in the loaded maps; status 0.
    int32_t (*count)(int32_t& n) = nullptr;
    // The first entry; status 0, or 1 when the index is empty.
    int32_t (*first)(tIndexPosition& key) = nullptr;
    // Merged position (0-based) of an entry; status 0.
    int32_t (*rank)(const tIndexPosition& key, int32_t& position) = nullptr;
    // The entry reached by stepping the character at position `cursor` of
    // the entry's name up (or down); out unchanged when none offers one.
    int32_t (*step)(bool up, const tIndexPosition& key, int32_t cursor, tIndexPosition& out) = nullptr;
    // Up to `rows` rows around the entry with up to `before` rows before it;
    // count the rows made, referenceRow the entry's row.
    int32_t (*window)(const tIndexPosition& key, int16_t rows, int16_t before, tCountedArray<Row>& page,
                      int16_t& count, int16_t& referenceRow) = nullptr;
    // The entry with that key; status 0, or 1 when none.
    int32_t (*find)(const Key& key, tIndexPosition& out) = nullptr;
};

using tStreetIndexFamily = tNameIndexFamily<tNameEntry, tNameListRow>;
using tCityIndexFamily = tNameIndexFamily<tPlaceTexts, tCityListRow>;

// Moves a name-list window of a category by n names (negative: earlier);
// moved gets the signed number of names it moved. Status 0.
using tNameListShifter = int32_t (*)(const tNameListQuery& query, tCountedArray<tNameListEntry>& page, int32_t n,
                                     int32_t& moved);

struct tNameIndexQueries {
    tStreetIndexFamily streets;
    tCityIndexFamily cities;
    tStreetIndexFamily highways;
    tNameListShifter shiftNameList = nullptr;
};

// The tables the find pages use (the street count is the map search's
// CountSearchableEntries until the rest of the street family is there).
[[nodiscard]] tNameIndexQueries& NameIndexQueries();

// True when two index positions name different entries.
[[nodiscard]] inline bool IndexPositionsDiffer(const tIndexPosition& a, const tIndexPosition& b)
{
    return a.library != b.library || a.entry != b.entry;
}

// Calls of one family with the empty-routine answers.
template <class Key, class Row>
int32_t IndexCount(const tNameIndexFamily<Key, Row>& f, int32_t& n)
{
    n = 0;
    return f.count != nullptr ? f.count(n) : 1;
}
template <class Key, class Row>
int32_t IndexFirst(const tNameIndexFamily<Key, Row>& f, tIndexPosition& key)
{
    key = {};
    return f.first != nullptr ? f.first(key) : 1;
}
template <class Key, class Row>
int32_t IndexRank(const tNameIndexFamily<Key, Row>& f, const tIndexPosition& key, int32_t& position)
{
    position = 0;
    return f.rank != nullptr ? f.rank(key, position) : 1;
}
template <class Key, class Row>
int32_t IndexStep(const tNameIndexFamily<Key, Row>& f, bool up, const tIndexPosition& key, int32_t cursor,
                  tIndexPosition& out)
{
    out = key;
    return f.step != nullptr ? f.step(up, key, cursor, out) : 1;
}
template <class Key, class Row>
int32_t IndexWindow(const tNameIndexFamily<Key, Row>& f, const tIndexPosition& key, int16_t rows, int16_t before,
                    tCountedArray<Row>& page, int16_t& count, int16_t& referenceRow)
{
    page.Clear();
    count = 0;
    referenceRow = 0;
    return f.window != nullptr ? f.window(key, rows, before, page, count, referenceRow) : 1;
}
template <class Key, class Row>
int32_t IndexFind(const tNameIndexFamily<Key, Row>& f, const Key& key, tIndexPosition& out)
{
    out = {};
    return f.find != nullptr ? f.find(key, out) : 1;
}

// NameListShift with the empty-routine answer (nothing moved).
int32_t NameListShift(const tNameListQuery& query, tCountedArray<tNameListEntry>& page, int32_t n, int32_t& moved);
