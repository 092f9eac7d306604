// The point layers of a chart view: spot soundings as depth figures,
// annotations as a symbol with a text placed by the chart's own placement
// entry (dspcnt), and every other point object as the symbol its attributes
// choose (chart_symbols.h) with an optional label; navigation aids go
// through their groups (chart_lights.h). What is drawn follows the view's
// category switches in the drawing options.
#pragma once

#include <cstdint>

#include "charts/engine/chart_symbols.h"
#include "charts/engine/draw_options.h"
#include "charts/engine/wk_result.h"

struct wkBitmap;

// A dspcnt entry decoded: hide flag, alignment code 0..11, font choice (1
// selects font slot 3, else slot 1), reference position in chart units and
// the offset added to it.
struct swkTextPlacement {
    int32_t hide = 0;
    int32_t alignment = 6;
    int32_t fontChoice = 0;
    int32_t x = 0, y = 0;
    int32_t offsetX = 0, offsetY = 0;
};

// The drawing position of a text of n characters in a font slot for an
// alignment code about the reference pixel.
wkResult AlignText(wkPixel position, int32_t length, int32_t fontSlot, int32_t alignment, wkPixel* out);
// Text angle of a map rotation: whole degrees, truncated, 0..359.
[[nodiscard]] int32_t TextAngleOfRotation(double radians);
// The dspcnt entry's index for a text index at the map's range level and
// zoom shift; -1 when it selects none of `count` entries.
[[nodiscard]] int32_t PlacementEntryIndex(int32_t textIndex, int32_t rangeLevel, int32_t zoomShift, int32_t count);

wkResult PointLayerSetup(wkBitmap* bm);
wkResult DrawSymbolAt(wkBitmap* bm, int32_t x, int32_t y, int32_t anchorX, int32_t anchorY, int32_t symbolSet,
                      int32_t symbol);
wkResult DrawTextAt(wkBitmap* bm, const char* text, int32_t fontSlot, wkPixel position);
wkResult DrawPlacedText(wkBitmap* bm, wkViewContext* view, const wkRotation* projection, const char* text,
                        const swkTextPlacement& placement);
// Display unit index 0 metres, 1 feet, 2 fathoms; data unit the same.
wkResult DrawSpotSounding(wkBitmap* bm, int32_t x, int32_t y, double depth, int32_t dataUnit, int32_t displayUnit);

// RenderPointLayer (draw_options.h) into a given bitmap.
wkResult RenderPointLayerInto(wkBitmap* bm, wkViewContext* view, swkDrawOptions* options, CwkMapContext* map,
                              swkLayerContext* layer);
