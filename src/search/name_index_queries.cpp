#include "search/name_index_queries.h"

#include "search/map_search.h"

namespace {

int32_t CountStreetEntries(int32_t& n)
{
    CountSearchableEntries(n);
    return 0;
}

}  // namespace

tNameIndexQueries& NameIndexQueries()
{
    static tNameIndexQueries queries = [] {
        tNameIndexQueries q;
        q.streets.count = &CountStreetEntries;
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
