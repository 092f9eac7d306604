// Cost of the map page's paint: a full paint of the full-screen map (the
// picture copied from the off-screen surface, range rings, the projected
// course line with its distance and time marks, the vessel, the cursor's
// crosshair and callout, the info bar and range box), and one pan step
// that reuses the picture (the redraw request finds the shifted picture
// still covering the map area, then the paint). Arrow keys repeat every
// 50 ms; the targets are 5 ms for the paint and 2 ms for the pan step.
// Each is also reported as a multiple of one memcpy of the 640 x 480 screen
// timed beside each paint (counter "x_memcpy").
//
// Everything runs on the benchmark's thread before any task exists, where
// the kernel's mutexes are free; no store, Plotter task or GroupManager is
// running, so nothing is queued or posted anywhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <numbers>
#include <vector>

#include "frame_memcpy.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/pages/map_page.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

struct tBenchMap {
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex{0, "BenchMap"};
    tSharedRef<tMapPage> page;

    tBenchMap()
    {
        RegisterBuiltinBitmaps();
        (void)CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen);
        view = tSharedRef<tView>::New();
        view->SetSurface(screen);
        tPageArgs args;
        args.pageId = {0, 3002};
        args.size = {640, 480};
        args.windowMutex = &mutex;
        args.view = view;
        page = tSharedRef<tMapPage>::New(args);
        tMapPage& p = *page;
        p.largeWindow = true;
        p.framed = true;
        p.frameOffset = 3;
        p.LayoutMapArea();
        SurfaceMargins(p.mapWidth, p.marginX, p.marginY);
        p.surfaceWidth = static_cast<int16_t>(SurfaceSide(p.mapWidth, p.marginX));
        p.surfaceHeight = static_cast<int16_t>(SurfaceSide(p.mapHeight, p.marginY));
        p.OnSurfaceReady();
        p.vessel = LatLonToMercator({50.2 * kDegree, -4.3 * kDegree});
        p.mapView.centre = p.vessel;
        p.mapView.range = 8000.0;
        p.fix = true;
        p.course = 40.0 * kDegree;
        p.courseDegrees = 40;
        p.speedKnots = 8.0;
        p.settings.rangeRings = true;
        p.settings.headingLineLength = 2.0f;
        (void)p.SetRange(0);
        p.surfaceReady = false;  // no drawing is queued: the picture stays
        p.RequestMapRedraw();
        p.pictureAvailable = true;
        p.pictureShownDesc.courseDegrees = 40;
        p.pictureShownDesc.course = p.course;
        p.info.positionText = tString("N  50 12.000   W   4 18.000");
        p.info.distanceText = tString("1.25");
        p.info.distanceLabel = tString("mi");
        p.info.bearingText = tString("123T");
    }
    ~tBenchMap()
    {
        page->OnDeactivate();
        page->eventCount = 0;
    }
};

void BM_MapPageFullPaint(benchmark::State& state)
{
    tBenchMap map;
    tMapPage& p = *map.page;
    p.mapView.cursorShown = true;
    p.cursorX = 200;
    p.cursorY = 150;
    p.items.waypointFound = true;
    p.items.waypoint.name = tString("HARBOUR MOUTH");
    tFrameMemcpyFloor floor;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        p.callout.Restart();
        p.Paint();
        floor.Time(state);
    }
    floor.Report(state, start);
}
BENCHMARK(BM_MapPageFullPaint)->Unit(benchmark::kMillisecond);

void BM_MapPagePanStepReusingThePicture(benchmark::State& state)
{
    tBenchMap map;
    tMapPage& p = *map.page;
    const int32_t metresPerPixel = p.scaleWidth / (p.mapWidth - 1);
    const tMercatorPoint centre = p.mapView.centre;
    int32_t step = 0;
    tFrameMemcpyFloor floor;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One pixel east and back within the margins: the old picture is
        // shown shifted, no new one is asked for.
        p.mapView.centre = centre;
        p.mapView.centre.x += (step++ % 5) * metresPerPixel;
        p.RequestMapRedraw();
        p.Paint();
        floor.Time(state);
    }
    if (p.drawing) state.SkipWithError("a new picture was requested");
    floor.Report(state, start);
}
BENCHMARK(BM_MapPagePanStepReusingThePicture)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Memcpy640x480)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
