// Outlines of second-format line and area features as view-pixel points,
// handed out in chunks of at most 64 points at the view's level; and the
// objects of first-format charts, stored per cell and per object kind.
//
// Part list (docs/chart-format.md): a count, then one u32 header per part:
// bits 0-29 the part's coordinate data, bit 30 the part flag (the area
// outline is stroked only without it), bit 31 a new outline group. The
// coordinate data: a u16 x, u16 y start point in native pixels, then code
// bytes of two nibble deltas up to a code 0.
#pragma once

#include <cstdint>

#include "charts/engine/chart_features.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkChunkFull = 0x10008103u;      // more points of the part follow
inline constexpr wkResult kWkPartInGroup = 0x10008112u;    // the next part continues the outline group
inline constexpr wkResult kWkNoObjectBlockV1 = 0x10008003u;  // no object block of the kind
inline constexpr wkResult kWkObjectsFullV1 = 0x10008004u;    // the output is full, more objects follow

inline constexpr int32_t kMapDataValues = 130;
inline constexpr int32_t kChunkValues = 128;  // 64 points

struct MapData {
    int32_t count = 0;  // values: twice the points
    int32_t values[kMapDataValues] = {};
};

struct VCwkVectorContext {
    int32_t x = 0, y = 0;
    int32_t nativeX = 0, nativeY = 0;  // the point in native pixels, as stored
    int32_t xRemainder = 0, yRemainder = 0;
    int32_t resumePosition = 0;
    int32_t nextHeaderPosition = 0;
    uint16_t partCount = 0;
    uint16_t partsDone = 0;
    int32_t partDataPosition = 0;
    int32_t partFlag = 0;
};

// The next chunk of the feature NextFeature last returned: kWkChunkFull,
// kWkPartInGroup, or success at the end of an outline group (layer state 6
// another group follows, 3 the geometry is complete).
wkResult ReadGeometry(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* feature,
                      VCwkVectorContext* vector, MapData* data);

// Copies a marker (0, 0, value) of a delta-coded point list: 1 when one was
// at the read cursor (both cursors moved by three values), else 0.
int32_t CopyAbsoluteMarker(const int32_t** read, int32_t** write, const int32_t* end);

// ----- first format ----------------------------------------------------------

struct swkChartView {
    int32_t zoom = 0;                   // relative zoom
    int32_t originX = 0, originY = 0;   // native pixels
    int32_t width = 0, height = 0;      // native pixels
};

struct swkCellState {
    int32_t originX = 0, originY = 0;
    int32_t end = 0;
};

// The view of the map context in the units of the chart's data: zoom
// shift, origin and extent shifted right by the zoom-in levels.
wkResult GetChartViewV1(const CwkMapContextV1* map, swkChartView* view);
wkResult FindObjectBlockV1(wkChartCursor* cursor, const CwkMapContextV1* map, int32_t kind);
// Reads the shown objects of the cells in view: per object its text bytes,
// four to a value, then x, y, flags, first and second offset. Success when
// the block is finished, kWkObjectsFullV1 when the output is full (call
// again with start 0). Never writes past `capacity` values after the count.
wkResult ReadCellObjectsV1(const swkChartView* view, wkChartCursor* cursor, swkCellState* cell, int32_t start,
                           int32_t* out, int32_t capacity);
