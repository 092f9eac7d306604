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
#include "maps/query/map_query.h"
#include "storage/file_stream.h"

namespace {

tSharedRef<uint8_t> gBytes;
int32_t gSize = 0;
std::atomic<uint8_t> gAbort{0};
int32_t gResults = 0;

bool OpenFuzzBytes(const tMV7Library& /*library*/, tFileStream& s)
{
    s.OpenMemory(gBytes, gSize);
    return true;
}

double Count(void* /*context*/, tSharedRef<tMapFeature> /*result*/)
{
    if (++gResults >= 200) gAbort.store(1);
    return kWorldWidthNm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    gBytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size));
    if (gBytes == nullptr) return 0;
    if (size > 0) std::memcpy(gBytes.Get(), data, size);
    gSize = static_cast<int32_t>(size);
    MV7ResetBitmapRegistry();
    MV7ClearDefinitionCache();

    tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
    {
        tFileStream s;
        s.OpenMemory(gBytes, gSize);
        lib->OpenStream(s, tString("fuzz.mv7"), 0, 0);
    }
    tDatabase& db = TheDatabase();
    db = tDatabase();
    if (lib->Usable()) {
        (void)db.libraries.Append(lib);
        tFeatureEnableTable table;
        table.count = lib->DefinitionCount();
        table.bytes = tSharedRef<uint8_t>::NewArray(table.count);
        if (table.bytes != nullptr) std::memset(table.bytes.Get(), kFeatureShown | kFeaturePresent, table.count);
        (void)db.enableTables.Append(table);
    }
    SetLibraryStreamOpener(OpenFuzzBytes);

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
    SetLibraryStreamOpener(nullptr);
    db = tDatabase();
    gBytes = nullptr;
    return 0;
}
