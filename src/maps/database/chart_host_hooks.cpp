/*
 * Connects the chart code to the maps' own options, workspace and drawing through a table of
 * function pointers. InstallMapsChartHost fills the table and hands it over; some entries are the
 * small adapters here, which translate between the two sides' types, while the others point
 * straight at map functions. DescribeJob presents a map draw job to the chart side, and the
 * station hooks take a map job again to test and draw a station's box.
 */
#include "maps/database/chart_host_hooks.h"

#include "charts/adapter/chart_host.h"
#include "foundation/unit_settings.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_options.h"
#include "maps/database/map_sets.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_points.h"
#include "maps/query/map_features.h"

namespace {

bool WindowOptions(int32_t window, tChartWindowOptions& out)
{
    tMapDataOptions o;
    (void)LoadMapOptions(window, o);
    out.mapSource = o.datasetChoice;
    out.mapDetail = o.mapDetail;
    out.drawBoundaries = o.drawBoundaries;
    out.fillWaterWhite = o.fillWaterWhite;
    out.presentationMode = o.presentationMode;
    out.safetyContour = o.safetyContour;
    out.chartName = o.chartName;
    return true;
}

bool MakeWorkspace()
{
    return GetChartContext(0) != nullptr;
}

void Blocks(double*& sines, uint8_t*& areaA, uint8_t*& areaB)
{
    const tChartWorkBlocks b = ChartWorkspaceBlocks();
    sines = b.sines;
    areaA = b.blockA;
    areaB = b.blockB;
}

bool DescribeJob(tMapDrawJob& job, tChartJob& out)
{
    // The slot indexes the per-view database arrays below, so a job outside 0 to kViewSlots - 1 is
    // refused before out is touched.
    if (job.viewSlot < 0 || job.viewSlot >= kViewSlots) return false;
    tDatabase& db = TheDatabase();
    out.window = job.viewSlot;
    out.context = job.chartContext;
    out.viewport = &job.view;
    if (job.drawView.Get() != nullptr) job.drawView->GetSurface(out.surface);
    // The view's surface comes first; the job's own is used when there is no view or the view gave
    // none. The test reads out itself, so a surface already in out would win over the job's when
    // there is no view.
    if (out.surface.Object() == nullptr) out.surface = job.surface;
    out.view = job.drawView.Get();
    // A pointer rather than a copy, so a cancellation set during drawing can be seen; out must
    // therefore not be used after the job is gone.
    out.cancelled = &job.cancelled;
    out.overZoomed = &db.drawingFlags[job.viewSlot][kSlotOverZoom];
    out.categories = db.chartOptions[job.viewSlot];
    out.depthUnit = LoadUnitSettings().units[2];
    out.language = job.language;
    out.intermediateUpdate = false;
    out.mapJob = &job;
    return true;
}

bool StationBoxFits(const tMapDrawJob& job, tScreenPoint at, bool tide)
{
    return tide ? TideGaugeVisible(job, at) : CurrentArrowVisible(job, at);
}

// A chart station's box is the maps' own gauge or arrow, drawn from the
// station's state now (tide: now, high, low).
void DrawStationBox(tMapDrawJob& job, tScreenPoint at, const tChartStationState& state)
{
    tView* view = job.drawView.Get();
    // Push and pop must stay paired on the same view, so an early return between them would leave
    // the saved state behind. A job without a view skips both.
    if (view != nullptr) view->PushState();
    if (state.tide) {
        const tTideValue now{state.kinds[0], state.values[0]};
        const tTideValue high{state.kinds[1], state.values[1]};
        const tTideValue low{state.kinds[2], state.values[2]};
        // The state holds now, high, low at indexes 0, 1, 2, but the gauge takes low before high.
        DrawTideGauge(job, at, now, low, high, false);
    } else {
        // A current uses a single kind with two values, so index 1 means something different here
        // than for a tide.
        DrawCurrentArrow(job, at, tCurrentValue{state.kinds[0], state.values[0], state.values[1]}, false);
    }
    if (view != nullptr) view->PopState();
}

}  // namespace

void InstallMapsChartHost()
{
    tChartHost host;
    host.windowOptions = &WindowOptions;
    host.makeWorkspace = &MakeWorkspace;
    host.releaseWorkspace = &ReleaseChartWorkspace;
    host.workspaceHeld = &ChartWorkspaceAllocated;
    host.workspaceBlocks = &Blocks;
    host.describeJob = &DescribeJob;
    host.stationBoxFits = &StationBoxFits;
    host.drawStationBox = &DrawStationBox;
    host.damagedChartSet = &ReportDamagedChartSet;
    host.damagedChartSetInUse = &ReportDamagedChartSetInUse;
    host.chartSetLeftOut = &ChartSetLeftOut;
    InstallChartHost(host);
}
