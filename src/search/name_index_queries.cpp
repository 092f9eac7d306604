#include "search/name_index_queries.h"

#include "search/map_indexes.h"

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
