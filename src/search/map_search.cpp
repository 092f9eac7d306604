#include "search/map_search.h"

tMapSearchState& MapSearchState()
{
    static tMapSearchState state;
    return state;
}

void CountSearchableEntries(int32_t& count)
{
    count = MapSearchState().searchableEntries;
}

int32_t FindFeatureCached(const tMercatorPoint& /*position*/, const tString& /*name*/, tCountedHandle& object)
{
    object = tCountedHandle();
    return 1;
}
