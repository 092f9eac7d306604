// Map drawing:
//   BM_DemoMapRedraw/<zoom>  a full redraw of a 640 x 480 map window over
//                            the regional demo map: block arrays and blocks
//                            chosen, background filled, every layer the
//                            library lists drawn in its passes (points,
//                            lines, areas), at five scales (metres per pixel
//                            1500, 600, 180, 60, 15; target 50 ms each);
//                            reports the time as a multiple of
//   BM_FrameCopy             a 640 x 480 memcpy of the same run.
// The library is read from memory (the file stream's memory mode), so the
// figures leave out the card's reading; the counters give the block arrays
// and blocks walked per redraw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_fixture.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/mv7/mv7_library.h"
#include "foundation/map_coordinates.h"
#include "storage/file_stream.h"

namespace {

namespace fs = std::filesystem;

constexpr double kZooms[] = {1500.0, 600.0, 180.0, 60.0, 15.0};
constexpr double kDegree = 3.14159265358979323846 / 180.0;

tSharedRef<uint8_t> gBytes;
int32_t gLength = 0;
double gFrameCopyNs = 0.0;

bool OpenDemoBytes(const tMV7Library& /*library*/, tFileStream& s)
{
    s.OpenMemory(gBytes, gLength);
    return true;
}

// Loads the regional demo map into the database, all features shown.
bool LoadDemo()
{
    if (gBytes != nullptr) return true;
    std::ifstream in(BenchFixture("tools/maps/demo/DEMO.MV7"), std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (file.empty()) return false;
    gLength = static_cast<int32_t>(file.size());
    gBytes = tSharedRef<uint8_t>::NewArray(gLength);
    std::memcpy(gBytes.Get(), file.data(), file.size());
    SetLibraryStreamOpener(&OpenDemoBytes);
    tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
    tFileStream s;
    s.OpenMemory(gBytes, gLength);
    lib->OpenStream(s, tString("DEMO.MV7"), 0, 0);
    if (!lib->Usable()) return false;
    tDatabase& db = TheDatabase();
    (void)db.libraries.Append(lib);
    tFeatureEnableTable table;
    table.count = lib->DefinitionCount();
    table.bytes = tSharedRef<uint8_t>::NewArray(table.count);
    std::memset(table.bytes.Get(), kFeatureShown | kFeaturePresent, size_t(table.count));
    (void)db.enableTables.Append(table);
    for (uint32_t a = 0; a < lib->mBlockArrayCount; ++a) {
        const tBlockArray& array = lib->mBlockArrays[static_cast<int32_t>(a)];
        for (uint32_t k = 0; k < array.layerCount; ++k) {
            const tBlockArray::tLayer& l = array.layers[static_cast<int32_t>(k)];
            bool known = false;
            for (int32_t i = 0; i < db.layers.count; ++i) known = known || db.layers[i].layer == l.layer;
            if (!known) (void)db.layers.Append({l.layer, l.passCount});
        }
    }
    db.slotOptions[0].mapDetail = 2;
    return true;
}

// One redraw as the drawing task runs it for a redraw start and each layer.
void Redraw(tMapDrawJob& job, int64_t& blocks)
{
    tDatabase& db = TheDatabase();
    SelectBlockArrays(job);
    tBlockArrayRef* refs = db.blockArrayRefs[0].Get();
    for (int32_t i = 0; refs != nullptr && i < db.blockArrayRefCount[0]; ++i) {
        const tMV7Library& lib = *db.libraries[refs[i].libraryIndex];
        tFileStream s;
        (void)OpenLibraryStream(lib, s);
        s.Seek(static_cast<int32_t>(lib.mBlockArrays[refs[i].blockArrayIndex].blockGrid));
        ReadBlockGrid(job, lib, refs[i], s, true);
        blocks += refs[i].blockCount;
    }
    ResetBlockWalk(job);
    FillMapBackground(job);
    for (int32_t k = 0; k < db.layers.count; ++k) {
        job.layerKey = static_cast<int16_t>(db.layers[k].layer);
        DrawLayer(job);
    }
}

void BM_FrameCopy(benchmark::State& state)
{
    std::vector<uint8_t> a(640 * 480, 1);
    std::vector<uint8_t> b(640 * 480, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    const auto start = std::chrono::steady_clock::now();
    constexpr int32_t kCopies = 2000;
    for (int32_t i = 0; i < kCopies; ++i) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    gFrameCopyNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCopies;
}
BENCHMARK(BM_FrameCopy);

void BM_DemoMapRedraw(benchmark::State& state)
{
    if (!LoadDemo()) {
        state.SkipWithError("DEMO.MV7 could not be loaded");
        return;
    }
    tCountedHandle surface;
    (void)CreateSurface(PackSize(640, 480), false, 2, surface);
    const double mpp = kZooms[state.range(0)];
    const tMercatorPoint c = LatLonToMercator({55.7 * kDegree, 12.2 * kDegree});
    const double stretch = 1.0 / std::cos(55.7 * kDegree);
    const auto w = static_cast<int32_t>(std::lround(mpp * 640 * stretch));
    const auto h = static_cast<int32_t>(std::lround(mpp * 480 * stretch));
    int64_t blocks = 0;
    int64_t redraws = 0;
    for (auto _ : state) {
        tMapDrawJob job;
        job.viewSlot = 0;
        job.drawView = tSharedRef<tView>::New();
        job.drawView->SetSurface(surface);
        job.view.Setup(c.y - h / 2, c.x - w / 2, c.y - h / 2 + h, c.x - w / 2 + w, 641, 481, 0, c.y, c.x, 1.0f, false, 0,
                       0);
        Redraw(job, blocks);
        ++redraws;
    }
    state.counters["mpp"] = mpp;
    state.counters["blocks"] = redraws > 0 ? double(blocks) / double(redraws) : 0.0;
    state.counters["arrays"] = TheDatabase().blockArrayRefCount[0];
    // The redraw's time in 640 x 480 frame copies: elapsed seconds over
    // (redraws x one copy's seconds).
    if (gFrameCopyNs > 0.0 && redraws > 0) {
        state.counters["frame_copies"] = benchmark::Counter(double(redraws) * gFrameCopyNs * 1e-9,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}
BENCHMARK(BM_DemoMapRedraw)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
