// Fuzz target: the map searches over arbitrary library content. The bytes
// open as the one loaded library (every definition enabled for searching);
// then the ring search by name and category, the exact lookup by position
// and name and the nearest-line search read its block grids, sub-block grids
// and feature records. A search is cut short after a bounded number of
// results, as a worker's abort would.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/shared_ref.h"
#include "maps/database/database.h"
#include "maps/drawing/map_draw_walk.h"
#include "map_library_input.h"
#include "maps/query/map_query.h"
#include "storage/file_stream.h"

namespace {

std::atomic<uint8_t> gAbort{0};
int32_t gResults = 0;

double Count(void* /*context*/, tSharedRef<tMapFeature> /*result*/)
{
    if (++gResults >= 200) gAbort.store(1);
    return kWorldWidthNm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tSharedRef<tMV7Library> lib = fuzz_map::LoadInputLibrary(data, size);
    if (lib == nullptr) return 0;

    const tMercatorPoint centre = lib->Usable() ? tMercatorPoint{(lib->mSouthWest.y / 2) + (lib->mNorthEast.y / 2),
                                                                 (lib->mSouthWest.x / 2) + (lib->mNorthEast.x / 2)}
                                                : tMercatorPoint{0, 0};
    {
        tMapDrawJob job;
        gAbort.store(0);
        gResults = 0;
        job.query.abortFlag = &gAbort;
        SearchByName(job, MercatorToLatLon(centre), centre, tString("Search All"), tString(), tString("A"), true,
                     false, Count, nullptr, 40.0);
    }
    {
        tMapDrawJob job;
        tCountedHandle feature;
        (void)FindFeatureAtPoint(job, centre, tString("I-95 Exit 4"), feature);
    }
    {
        tMapDrawJob job;
        int16_t library = -1;
        int32_t count = 0;
        tSharedRef<int32_t> attributes;
        (void)FindNearestLine(job, centre, 240000, library, count, attributes);
    }
    fuzz_map::UnloadInputLibrary();
    return 0;
}
