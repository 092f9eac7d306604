/*
 * Keeps the state that drawing shares: the target bitmap, the abort hook, the request for an
 * outline pass and the fill mask. A bitmap must be named before InitChartEngine runs, and naming
 * another one withdraws the mask until the set-up has run again. The setters of bitmap and hook
 * take the engine's mutex themselves, while the plain getters and the outline switch do not.
 */
#include "charts/engine/chart_draw.h"

#include <span>

#include "charts/engine/chart_areas.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_raster.h"
#include "kernel/task.h"

namespace {

// Engine static state; callers hold the engine lock.
wkBitmap* gEngineBitmap = nullptr;
wkDrawAbortHook gAbortHook = nullptr;
bool gOutlinePass = false;
swkFillMask gFillMask;
bool gFillMaskReady = false;

// Class bytes (geometry bits cleared) whose layers are never drawn.
constexpr uint8_t kSkippedClasses[] = {52, 76};

}  // namespace


void SetEngineBitmap(wkBitmap* bitmap)
{
    const tMutexGuard guard(EngineStateMutex());
    gEngineBitmap = bitmap;
    // The mask's size was limited by the former bitmap, so it must not be used with the new one.
    gFillMaskReady = false;
}

wkBitmap* EngineBitmap() { return gEngineBitmap; }

void SetDrawAbortHook(wkDrawAbortHook hook)
{
    const tMutexGuard guard(EngineStateMutex());
    gAbortHook = hook;
}

bool DrawAborted()
{
    // The switch point comes first and is given even when no hook is installed.
    KernelPreemptionPoint();
    return gAbortHook != nullptr && gAbortHook();
}

bool OutlinePassPending() { return gOutlinePass; }
void RequestOutlinePass() { gOutlinePass = true; }
void ClearOutlinePass() { gOutlinePass = false; }

int32_t FeatureWalkFlags(const CwkMapContext* map)
{
    // Below the base level (a negative relative zoom) the range band is not tested.
    return map->relativeZoom >= 0 ? kFeatureClip | kFeatureScale : kFeatureClip;
}

bool LayerClassSkipped(uint8_t classByte)
{
    for (const uint8_t c : kSkippedClasses)
        if (ClassWithoutGeometry(classByte) == c) return true;
    return false;
}

swkFillMask* EngineFillMask() { return gFillMaskReady ? &gFillMask : nullptr; }

wkResult EndChartDraw() { return kWkSuccess; }

wkResult InitChartEngine(wkViewContext* view)
{
    if (view == nullptr) return kWkMapNull;
    if (const wkResult r = InitEngineFonts(0, 9); r != kWkSuccess) return r;
    swkChartInfo info;
    if (const wkResult r = ReadChartInfo(0, &info); r != kWkSuccess) return r;
    wkDegMinPoint lowerLeft, upperRight;
    if (const wkResult r = MercatorToDegMin(&info.lowerLeft, &lowerLeft); r != kWkSuccess) return r;
    if (const wkResult r = MercatorToDegMin(&info.upperRight, &upperRight); r != kWkSuccess) return r;
    EndChartDraw();
    double range = 0;
    if (const wkResult r = GetViewRange(view, &range); r != kWkSuccess) return r;
    // Starts from the largest mask allowed; FillMaskLimitSize then adjusts both values for the
    // bitmap.
    int32_t width = kWkMaskMaxWidth, height = kWkMaskMaxHeight;
    if (gEngineBitmap == nullptr) return kWkDrawNoBitmap;
    if (const wkResult r = FillMaskLimitSize(gEngineBitmap, &width, &height); r != kWkSuccess) return r;
    const std::span<uint8_t> area = WorkingStorage().fillAreaB;
    // The mask is counted in 32-bit words and the work area in bytes, hence the factor 4.
    if (area.size() < size_t(FillMaskWords(width, height)) * 4) return kWkDrawNoMask;
    if (const wkResult r = FillMaskInit(&gFillMask, width, height, reinterpret_cast<uint32_t*>(area.data()));
        r != kWkSuccess)
        return r;
    gFillMaskReady = true;
    return kWkSuccess;
}

