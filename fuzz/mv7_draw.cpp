// Fuzz target: the map drawing walk over an MV7 library made of arbitrary
// bytes: block arrays chosen for views at several scales and rotations,
// their block grids and sub-block grids read (loops and deep nesting in the
// offsets), the background filled and every layer the library lists drawn
// pass by pass into a 640 x 480 surface, then the walk once more in query
// mode. No crash, no hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/shared_ref.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/mv7/mv7_library.h"
#include "map_library_input.h"
#include "storage/file_stream.h"

namespace {

int32_t gFeatures = 0;

void CountFeature(tMapDrawJob& /*job*/, const tFeatureVisit& /*visit*/)
{
    ++gFeatures;
}

// The walk stops once it has met this many features.
bool Enough(tMapDrawJob& /*job*/)
{
    return gFeatures > 100000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tSharedRef<tMV7Library> lib = fuzz_map::LoadInputLibrary(data, size);
    if (lib == nullptr) return 0;
    tDatabase& db = TheDatabase();
    if (lib->Usable()) {
        // Every layer the block arrays list, with its passes (at most 8
        // walked per layer here).
        for (uint32_t a = 0; a < lib->mBlockArrayCount && db.layers.count < 16; ++a) {
            const tBlockArray& array = lib->mBlockArrays[static_cast<int32_t>(a)];
            for (uint32_t k = 0; k < array.layerCount && k < 8; ++k) {
                const tBlockArray::tLayer& l = array.layers[static_cast<int32_t>(k)];
                (void)db.layers.Append({l.layer, static_cast<uint8_t>(l.passCount > 8 ? 8 : l.passCount)});
            }
        }
    }

    tCountedHandle surface;
    (void)CreateSurface(PackSize(640, 480), false, 2, surface);
    const tMercatorPoint sw = lib->mSouthWest;
    const tMercatorPoint ne = lib->mNorthEast;
    const int64_t cy = (int64_t{sw.y} + ne.y) / 2;
    const int64_t cx = (int64_t{sw.x} + ne.x) / 2;
    for (int32_t view = 0; view < 3 && lib->Usable(); ++view) {
        const int32_t half = view == 0 ? 4000 : view == 1 ? 400000 : 6000000;
        tMapDrawJob job;
        job.viewSlot = 0;
        job.drawView = tSharedRef<tView>::New();
        if (job.drawView != nullptr) job.drawView->SetSurface(surface);
        job.view.Setup(static_cast<int32_t>(cy - half * 3 / 4), static_cast<int32_t>(cx - half),
                       static_cast<int32_t>(cy + half * 3 / 4), static_cast<int32_t>(cx + half), 641, 481,
                       static_cast<int16_t>(view * 30), static_cast<int32_t>(cy), static_cast<int32_t>(cx), 1.0f, false,
                       0, 0);
        db.slotOptions[0].mapDetail = 2;
        SelectBlockArrays(job);
        tBlockArrayRef* refs = db.blockArrayRefs[0].Get();
        for (int32_t i = 0; refs != nullptr && i < db.blockArrayRefCount[0]; ++i) {
            const tBlockArray& array = lib->mBlockArrays[refs[i].blockArrayIndex];
            tFileStream s;
            fuzz_map::OpenInputBytes(*lib, s);
            s.Seek(static_cast<int32_t>(array.blockGrid & 0x7FFFFFFF));
            ReadBlockGrid(job, *lib, refs[i], s, true);
        }
        RemoveCoveredBlocks(job);
        ResetBlockWalk(job);
        FillMapBackground(job);
        for (int32_t k = 0; k < db.layers.count; ++k) {
            job.layerKey = static_cast<int16_t>(db.layers[k].layer);
            DrawLayer(job);
        }
        DrawMapBorders(job);
        // The same blocks in query mode.
        job.walk.queryMode = 1;
        job.walk.nameSearch = 1;
        gFeatures = 0;
        job.walk.query.feature = &CountFeature;
        job.walk.query.aborted = &Enough;
        job.walk.pass = 255;
        ResetBlockWalk(job);
        DrawLayerBlockArrays(job);
    }
    fuzz_map::UnloadInputLibrary();
    return 0;
}
