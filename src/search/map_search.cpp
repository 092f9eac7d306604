/*
 * Counts entries of the loaded maps and finds features by position and name, with hooks that can
 * replace the entry count and the map walk. A look-up asks the cache first, then the hook or the
 * maps, and stores what it finds. The cache array is kept in order of last use, so the entry to
 * drop is the last one. The cache helpers take the kernel lock only for their own short work,
 * while the library list stays read-locked until the look-up returns.
 */
#include "search/map_search.h"

#include "foundation/group_manager_requests.h"
#include "kernel/kernel_lock.h"
#include "maps/database/map_drawing_task.h"
#include "maps/query/map_query.h"
#include "maps/database/library_list_lock.h"
#include "search/map_indexes.h"

tMapSearchState& MapSearchState()
{
    static tMapSearchState state;
    return state;
}

void CountSearchableEntries(int32_t& count)
{
    const tEntryCounter counter = MapSearchState().countEntries;
    if (counter != nullptr) {
        count = counter();
        return;
    }
    (void)NameIndexCount(count);
}

void CountHighways(int32_t& count)
{
    (void)HighwayIndexCount(count);
}

namespace {

struct tCachedFeature {
    tCountedHandle feature;
    tMercatorPoint position;
    tString name;
};

// Guarded by the kernel lock: every task that resolves references uses it.
struct tFeatureCache {
    tCachedFeature entries[kFeatureCacheSize];
    int32_t count = 0;
};

tFeatureCache& FeatureCache()
{
    static tFeatureCache cache;
    return cache;
}

// Moves entries [0, end) down by one and puts entry at the front.
void PutFirst(tFeatureCache& cache, int32_t end, tCachedFeature entry)
{
    // Runs from the back so that each entry moves on before it is overwritten: with end 2, entry 1
    // goes to 2, then 0 to 1, and the old entry 2 is lost.
    for (int32_t i = end; i > 0; --i) cache.entries[i] = std::move(cache.entries[i - 1]);
    cache.entries[0] = std::move(entry);
}

bool CacheHit(const tMercatorPoint& position, const tString& name, tCountedHandle& object)
{
    const tKernelLockGuard lock;
    tFeatureCache& cache = FeatureCache();
    for (int32_t i = 0; i < cache.count; ++i) {
        const tCachedFeature& e = cache.entries[i];
        if (e.position.y != position.y || e.position.x != position.x || !e.name.Equals(name)) continue;
        object = e.feature;
        // Taken out before the shift, which overwrites slot i; entries behind i keep their places.
        tCachedFeature hit = std::move(cache.entries[i]);
        PutFirst(cache, i, std::move(hit));
        return true;
    }
    return false;
}

void Insert(const tMercatorPoint& position, const tString& name, const tCountedHandle& object)
{
    const tKernelLockGuard lock;
    tFeatureCache& cache = FeatureCache();
    // A full cache drops its last entry: the move overwrites it.
    const int32_t end = cache.count < kFeatureCacheSize ? cache.count : kFeatureCacheSize - 1;
    // With 5 entries end is 5 and the count becomes 6; with 120 it is 119 and the count stays.
    PutFirst(cache, end, tCachedFeature{object, position, name});
    if (cache.count < kFeatureCacheSize) ++cache.count;
}

bool LookUpInMaps(const tMercatorPoint& position, const tString& name, tCountedHandle& object)
{
    tMapDrawJob job;
    job.language = LoadLanguage();
    return FindFeatureAtPoint(job, position, name, object);
}

}  // namespace

int32_t FindFeatureCached(const tMercatorPoint& position, const tString& name, tCountedHandle& object)
{
    object = tCountedHandle();
    // Held across search and insert, so the library list cannot change between finding a feature
    // and caching it.
    const tLibraryListReadGuard read;
    if (CacheHit(position, name, object)) return 0;
    const tFeatureLookup lookUp = MapSearchState().lookUp;
    if (!(lookUp != nullptr ? lookUp(position, name, object) : LookUpInMaps(position, name, object))) {
        object = tCountedHandle();
        return 1;
    }
    Insert(position, name, object);
    return 0;
}

void ClearFeatureCache()
{
    const tKernelLockGuard lock;
    tFeatureCache& cache = FeatureCache();
    // Resetting the entry lets go of its feature handle, which lowering the count alone would not
    // do.
    for (int32_t i = cache.count - 1; i >= 0; --i) cache.entries[i] = tCachedFeature();
    cache.count = 0;
}
