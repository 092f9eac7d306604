/*
 * Builds one shared, changeable set of look-up tables on first use and routes the name-list scroll
 * through it, so a replaced routine takes effect at the next call.
 */
#include "search/name_index_queries.h"

#include <algorithm>

#include "search/map_indexes.h"
#include "search/name_list.h"

namespace {

// The page's scroll: ScrollNameList in place, by at most a 16-bit count.
int32_t ShiftNameList(const tNameListQuery& query, tCountedArray<tNameListEntry>& page, int32_t n, int32_t& moved)
{
    // The bounds are -32767 and 32767, so the count can change sign within 16 bits; n = 40000
    // becomes 32767.
    const auto steps = static_cast<int16_t>(std::clamp<int32_t>(n, INT16_MIN + 1, INT16_MAX));
    int16_t taken = 0;
    // The page can be both source and target because ScrollNameList copies the old rows first and
    // assigns the new page last.
    const int32_t status = ScrollNameList(query, page, steps, page, taken);
    moved = taken;
    return status;
}

}  // namespace

tNameIndexQueries& NameIndexQueries()
{
    static tNameIndexQueries queries = [] {
        tNameIndexQueries q;
        q.streets = {&NameIndexCount, &NameIndexFirst, &NameIndexRank, &NameIndexStep, &NameListWindow,
                     &NameIndexFind};
        q.cities = {&CityIndexCount, &CityIndexFirst, &CityIndexRank, &CityIndexStep, &CityListWindow,
                    &CityIndexFind};
        q.highways = {&HighwayIndexCount, &HighwayIndexFirst, &HighwayIndexRank, &HighwayIndexStep,
                      &HighwayListWindow, &HighwayIndexFind};
        q.shiftNameList = &ShiftNameList;
        return q;
    }();
    return queries;
}

int32_t NameListShift(const tNameListQuery& query, tCountedArray<tNameListEntry>& page, int32_t n, int32_t& moved)
{
    moved = 0;
    const tNameListShifter shift = NameIndexQueries().shiftNameList;
    return shift != nullptr ? shift(query, page, n, moved) : 1;
}
