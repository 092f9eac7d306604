// The layer passes of a chart view: the first pass hands every shown layer
// to the renderer of its geometry, the outline pass strokes the dredged
// areas' outlines over what the first pass drew.
#include <span>

#include "charts/engine/chart_areas.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/geodesy.h"
#include "charts/raster/wk_raster.h"
#include "charts/raster/wk_style.h"
#include "kernel/task.h"

namespace {

// A layer is drawn only if IsClassEnabled gives exactly 1: for class 0 it returns an error code,
// which must not pass for enabled. A class of no listed geometry draws nothing and still succeeds,
// so the pass goes on.
wkResult DrawLayerStep(wkViewContext* view, swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer)
{
    if (LayerClassSkipped(layer->classByte) || IsClassEnabled(map, layer->classByte) != 1) return kWkSuccess;
    wkResult r = kWkSuccess;
    switch (GeometryOfClass(layer->classByte)) {
        case kWkGeometryPoint: r = RenderPointLayer(view, options, map, layer); break;
        case kWkGeometryLine: r = RenderLineLayer(options, map, layer); break;
        case kWkGeometryArea: r = RenderAreaLayer(options, map, layer); break;
        default: break;
    }
    return r;
}

// Strokes the outlines of the layer's dredged areas.
wkResult OutlineLayerStep(swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer)
{
    if (GeometryOfClass(layer->classByte) != kWkGeometryArea) return kWkSuccess;
    // These objects keep their contents between calls, so the walk state is cleared by hand:
    // feature once per layer, vector for each dredged area, whose geometry has to be read from its
    // start.
    static FCwkFeatureContext feature;
    static VCwkVectorContext vector;
    static MapData chunk;
    static AreaLayerData style;
    feature = FCwkFeatureContext{};
    const int32_t flags = FeatureWalkFlags(map);
    for (;;) {
        if (DrawAborted()) return kWkDrawAborted;
        const wkResult walk = NextFeature(map, layer, &feature, flags);
        if (walk == kWkNoMoreFeatures) return kWkSuccess;
        if (walk != kWkSuccess) return walk;
        if (feature.subType != kWkObjDRGARE) continue;
        ClearOutlinePass();
        const swkAreaLayerInfo info = AreaLayerInfo(*layer);
        if (const wkResult r = ChooseAreaStyle(options, map, &feature, &info, &style); r != kWkSuccess) return r;
        vector = VCwkVectorContext{};
        for (;;) {
            const wkResult r = ReadGeometry(map, layer, &feature, &vector, &chunk);
            if (WkIsError(r)) return r;
            if (chunk.count > 0) {
                RotateChunk(&chunk, options);
                if (vector.partFlag == 0) {
                    if (const wkResult d = StrokeChunk(style.outlines, style.outlineCount, &chunk, options);
                        WkIsError(d))
                        return d;
                }
            }
            // A code other than success means that more of the same outline group follows. Success
            // ends a group, and the loop goes on to the next one unless the layer state says the
            // geometry is complete. An empty chunk ends it too, so a group without points cannot
            // keep the loop running.
            if (r != kWkSuccess) continue;
            if (layer->state == kLayerGeometryDone || chunk.count == 0) break;
        }
    }
}

using tLayerStep = wkResult (*)(wkViewContext*, swkDrawOptions*, CwkMapContext*, swkLayerContext*);

// Fits OutlineLayerStep to tLayerStep so that DrawPass can run either pass; stroking needs no
// view.
wkResult OutlineStep(wkViewContext*, swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer)
{
    return OutlineLayerStep(options, map, layer);
}

// One pass: every layer of the map through the step.
wkResult DrawPass(wkViewContext* view, swkDrawOptions* options, CwkMapContext* map, tLayerStep step)
{
    // The context must outlive each turn, because ReadNextLayerHeader carries the depth-area run
    // and the data limit over in it. Only the first turn passes 1, which restarts the walk, so a
    // second pass meets the layers from the beginning again.
    static swkLayerContext layer;
    for (int32_t first = 1;; first = 0) {
        KernelPreemptionPoint();
        if (DrawAborted()) return kWkDrawAborted;
        const wkResult next = ReadNextLayerHeader(map, &layer, first);
        if (next == kWkNoMoreLayers) return kWkSuccess;
        // Damage met while reading a layer header ends the whole pass, unlike damage inside a
        // layer, because the walk then has no sound place to go on from.
        if (WkIsError(next)) return next;
        if (next != kWkSuccess) return next;
        const wkResult r = step(view, options, map, &layer);
        // A layer whose data is damaged is left where its reader stopped
        // (the damage is noted); the other layers are drawn.
        if (r == kWkChartCorrupt) continue;
        // The abort code is tested by name so that it stops the pass whatever WkIsError makes of
        // it. Other codes that are not errors let the next layer be drawn.
        if (WkIsError(r) || r == kWkDrawAborted) return r;
    }
}

}  // namespace

wkResult RedrawChartView(wkViewContext* view, int32_t reloadRange, swkDrawOptions* options)
{
    if (view == nullptr || options == nullptr) return kWkMapNull;
    if (EngineBitmap() == nullptr) return kWkDrawNoBitmap;
    // Settings left in the engine bitmap by earlier drawing would otherwise carry over into this
    // view.
    SetThickMode(EngineBitmap(), 0);
    SetPenWidth(EngineBitmap(), 1);
    SetPatternFill(EngineBitmap(), 0, EngineBitmap()->transparentKey);
    if (reloadRange == 1) {
        double range = 0;
        if (const wkResult r = GetViewRange(view, &range); r != kWkSuccess) return r;
    }
    return DrawChartLayers(view, options);
}

wkResult DrawChartLayers(wkViewContext* view, swkDrawOptions* options)
{
    if (view == nullptr || options == nullptr) return kWkMapNull;
    CwkMapContext* map = nullptr;
    if (const wkResult r = GetMapContext(view, &map); r != kWkSuccess) return r;
    if (EngineBitmap() == nullptr) return kWkDrawNoBitmap;
    options->fillMask = EngineFillMask();
    if (const wkResult r = DrawPass(view, options, map, DrawLayerStep); r != kWkSuccess) return r;
    // The outline pass walks all the layers a second time, so it runs only when outlines are
    // pending. An error or abort in either pass returns before EndChartDraw.
    if (OutlinePassPending()) {
        if (const wkResult r = DrawPass(view, options, map, OutlineStep); r != kWkSuccess) return r;
    }
    EndChartDraw();
    return kWkSuccess;
}
