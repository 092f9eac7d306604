// Cost of drawing the GPS data recording on the map: the gates, the best run
// (10,000 samples, replayed as far as the running run has got) and the
// running run (10,000 samples) on a 640 x 480 view, each segment clipped,
// offset and drawn as a thick translucent line. Reported as a multiple of
// one memcpy of the 640 x 480 frame timed beside each draw (counter
// "x_memcpy"), so that the figure does not depend on the machine.
//
// Target: x_memcpy at most 220. The draw is some 20,000 segments of 2 to 3
// pixels, each projected, clipped and blended into the frame (a read, a mix
// and a write per pixel, several pixels across), against one straight copy
// of the frame (page-aligned, after the draw, so out of the caches the draw
// used); this code measures 150 to 180 on a shared machine, about 4 ms. The
// target keeps that cost with room for the machine's noise and flags a
// change that makes a segment dearer; the map redraw that carries the
// recording has no tighter budget of its own to derive a stricter one from.
//
// The runs are recorded by feeding the recorder navigation updates on the
// benchmark's thread before any task exists (the kernel's mutexes are free);
// no card is mounted, so the finished run's file is not written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_screen.h"
#include "frame_memcpy.h"
#include "events/gps_data_recorder.h"
#include "position/viewport/map_viewport.h"

namespace {

constexpr int32_t kSamples = 10000;

uint32_t gClock = 0;
uint32_t Clock()
{
    return gClock;
}
float Depth()
{
    return 0.0f;
}

void Fix(const tMercatorPoint& p)
{
    gClock += 1000;
    tGpsRecorderFix fix;
    fix.valid = true;
    fix.position = MercatorToLatLon(p);
    fix.track = 1.0;
    fix.groundSpeed = 6.0;
    tGpsDataRecorder::The().Update(fix);
}

// A Lissajous course over the view, 2 to 3 pixels per sample.
void Loop(const tMercatorPoint& centre)
{
    for (int32_t i = 0; i < kSamples; ++i) {
        const double t = 8.0 * 2.0 * M_PI * i / kSamples;
        Fix({centre.y + static_cast<int32_t>(1500 * std::sin(4 * t)),
             centre.x + static_cast<int32_t>(2000 * std::sin(3 * t))});
    }
}

void BM_GpsRecordingDrawTwoRuns(benchmark::State& state)
{
    auto& r = tGpsDataRecorder::The();
    r.ResetForTest();
    r.SetClockSource(Clock);
    r.SetDepthSource(Depth);
    const tMercatorPoint centre = LatLonToMercator({0.9, 0.1});
    const tMercatorPoint gate{centre.y - 20000, centre.x};
    (void)r.SetStartAndFinish(tString("Bench"), MercatorToLatLon(gate), 0.0, MercatorToLatLon(gate), 0.0, 1);
    Fix({gate.y - 300, gate.x});
    Fix({gate.y - 100, gate.x});
    Fix({gate.y + 100, gate.x});  // start
    Loop(centre);
    Fix({gate.y - 100, gate.x});  // finish
    Fix({gate.y - 300, gate.x});
    Fix({gate.y + 100, gate.x});  // the next run starts; the first is the best
    Loop(centre);
    const auto snapshot = r.Snapshot();
    if (!snapshot.running || snapshot.bestRuns.size() != 1) {
        state.SkipWithError("runs not recorded");
        return;
    }

    tBenchScreen screen;
    tMapViewport viewport;
    viewport.Setup(centre.y - 2400, centre.x - 3200, centre.y + 2400, centre.x + 3200, 641, 481, 0, 0, 0, 1.0f,
                   false, 0, 0);
    tFrameMemcpyFloor floor;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        r.Draw(viewport, *screen.view, {0, 0}, {0, 0}, kNoBestTime);
        benchmark::DoNotOptimize(screen.pixels.Get());
        floor.Time(state);
    }
    floor.Report(state, start);
    state.counters["samples"] = static_cast<double>(snapshot.bestRuns[0].samples.size() + snapshot.current.samples.size());
    r.ResetForTest();
}
BENCHMARK(BM_GpsRecordingDrawTwoRuns)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Memcpy640x480)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
