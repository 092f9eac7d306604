// What every layer renderer of a chart view is handed: the drawing options
// the adapter fills afresh for each drawing of a view, and the three
// renderers the layer loop calls by the geometry kind of a layer's class
// byte (0 points, 1 lines, 2 areas).
#pragma once

#include <cstdint>

#include "charts/engine/chart_layers.h"
#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

struct swkFillMask;
struct wkRotation;
struct wkViewContext;

// Category switches hold 1 for off and 2 for on.
inline constexpr int32_t kWkSwitchOff = 1;
inline constexpr int32_t kWkSwitchOn = 2;

struct swkDrawOptions {
    int32_t depthUnit = 1;       // 1 metres, 2 feet, 3 fathoms
    uint8_t contourLimit = 255;  // deepest contour drawn; 255 no limit
    uint8_t depthShading = 0;    // 0 or 1 pick the threshold set; 2 and 3 switch shading off
    const wkRotation* projection = nullptr;  // first field: the map rotation in radians
    swkFillMask* fillMask = nullptr;
    int32_t depthContoursShown = kWkSwitchOn;
    int32_t coastlineShown = kWkSwitchOn;
    int32_t navAidsShown = kWkSwitchOn;
    int32_t symbolStyle = 2;  // 1 simple symbols, 2 full symbols
    int32_t textShown = kWkSwitchOn;
    int32_t soundingsShown = kWkSwitchOn;
    int32_t paletteMode = 1;
};

wkResult RenderAreaLayer(swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer);
wkResult RenderLineLayer(swkDrawOptions* options, CwkMapContext* map, swkLayerContext* layer);
wkResult RenderPointLayer(wkViewContext* view, swkDrawOptions* options, CwkMapContext* map,
                          swkLayerContext* layer);
