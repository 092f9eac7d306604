#include "search/map_search.h"

#include "maps/database/map_drawing_task.h"
#include "maps/query/map_query.h"
#include "search/library_list_lock.h"

tMapSearchState& MapSearchState()
{
    static tMapSearchState state;
    return state;
}

void CountSearchableEntries(int32_t& count)
{
    count = MapSearchState().searchableEntries;
}

int32_t FindFeatureCached(const tMercatorPoint& position, const tString& name, tCountedHandle& object)
{
    object = tCountedHandle();
    const tLibraryListReadGuard read;
    tMapDrawJob job;
    return FindFeatureAtPoint(job, position, name, object) ? 0 : 1;
}
