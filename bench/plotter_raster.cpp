// The raster image layer: ms to draw a 640 x 480 view of the generated
// raster scene (tests/plotter/data/scene_rle.lrm, run-length tiles, on a
// card image filled by mcopy) at 1:1 with the finest tiles, zoomed in four
// times, and zoomed out four times (the one coarsest tile, a quarter of the
// view across). "warm" draws with the decoded tiles cached, as on redraws
// of the same view; "cold" empties the cache first, so every tile is read
// from the card and decoded (the first picture after a zoom or pan to new
// tiles). Target: 10 ms each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "graphics/graphics_context.h"
#include "plotter/raster_files.h"
#include "plotter/raster_layer.h"
#include "position/viewport/map_viewport.h"
#include "../tests/plotter/support/raster_card.h"

namespace {

std::vector<uint8_t> SceneFile()
{
    std::ifstream in(BenchFixture("tests/plotter/data/scene_rle.lrm"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct tScene {
    tSharedRef<tRasterTable> table;
    std::string folder;
    std::string error;
};

tScene& Scene()
{
    static tScene scene = [] {
        tScene s;
        s.folder = (std::filesystem::temp_directory_path() / "bench_plotter_raster").string();
        std::filesystem::create_directories(s.folder);
        const std::vector<uint8_t> bytes = SceneFile();
        if (bytes.empty()) {
            s.error = "scene_rle.lrm not found";
            return s;
        }
        if (!MountRasterCard(s.folder, {{"SCENE.LRM", bytes}}, s.error)) return s;
        RescanRasterFiles();
        s.table = RasterTableReference();
        if (!s.table || s.table->files.size() != 1) s.error = "the scene file did not load";
        return s;
    }();
    return scene;
}

// factor: map units per pixel over those of the finest tiles.
void DrawScene(benchmark::State& state, double factor, bool cold)
{
    tScene& scene = Scene();
    if (!scene.error.empty()) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    const tRasterFile& file = scene.table->files[0];
    const double u = (double(file.northEast.x) - file.southWest.x) / 640.0 * factor;
    const double cy = (double(file.northEast.y) + file.southWest.y) / 2;
    const double cx = (double(file.northEast.x) + file.southWest.x) / 2;
    tMapViewport viewport;
    const int32_t oy = int32_t(std::lround(cy - 240 * u)), ox = int32_t(std::lround(cx - 320 * u));
    viewport.Setup(oy, ox, oy + int32_t(std::lround(480 * u)), ox + int32_t(std::lround(640 * u)), 641, 481, 0, 0, 0,
                   1.0f, false, 0, 0);
    std::vector<uint8_t> pixels(640 * 480);
    tSharedRef<tGraphicsContext> surface = tSharedRef<tGraphicsContext>::New(pixels.data(), 640, 480);
    ClearRasterTileCache();
    DrawRasterSurface(*surface, viewport, scene.table.Get());
    for (auto _ : state) {
        if (cold) ClearRasterTileCache();
        DrawRasterSurface(*surface, viewport, scene.table.Get());
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_RasterOneToOneWarm(benchmark::State& s) { DrawScene(s, 1.0, false); }
void BM_RasterOneToOneCold(benchmark::State& s) { DrawScene(s, 1.0, true); }
void BM_RasterZoomedInWarm(benchmark::State& s) { DrawScene(s, 0.25, false); }
void BM_RasterZoomedInCold(benchmark::State& s) { DrawScene(s, 0.25, true); }
void BM_RasterZoomedOutWarm(benchmark::State& s) { DrawScene(s, 4.0, false); }
void BM_RasterZoomedOutCold(benchmark::State& s) { DrawScene(s, 4.0, true); }

}  // namespace

BENCHMARK(BM_RasterOneToOneWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterOneToOneCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterZoomedInWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterZoomedInCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterZoomedOutWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterZoomedOutCold)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
