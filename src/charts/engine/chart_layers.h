// The records a second-format map's drawing reads before any feature: the
// chart information record, the layer headers of a map's layer section
// (with the box records that let the walk skip groups of layers outside the
// view), the map context's set of enabled class bytes and the depth levels
// gathered from the depth-area layers.
//
// Layer section (docs/chart-format.md): layer headers (type 18) and boxes
// (type 19), ended by a link. A layer header names where the layer's
// feature records begin (its first u32) and carries, per object class of
// its features, the two presence words of their attribute blobs.
//
// Other names of these operations in the engine's own sources:
//   ReadNextLayerHeader = NextLayer       swkLayerContext = CwkLayerContext
#pragma once

#include <cstdint>

#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkChartInfoShort = 0x00008109u;   // chart information record under 130 bytes
inline constexpr wkResult kWkChartNoInfo = 0x1000810Cu;      // no chart information record
inline constexpr wkResult kWkNoMoreLayers = 0x10008110u;     // the layer section has no further layer
inline constexpr wkResult kWkClassRange = 0x00008102u;       // a class byte below 1

struct swkChartInfo {
    uint8_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    int32_t value4 = 0, value5 = 0;
    uint16_t value6 = 0, value7 = 0;
    int32_t value8 = 0, value9 = 0;
    uint16_t value10 = 0;
    char name1[9] = {};
    char name2[9] = {};
    PwkMeter lowerLeft;
    PwkMeter upperRight;
    int32_t value17 = 0;
    int32_t values18[10] = {};
    uint8_t value28 = 0;
    int32_t value29 = 0, value30 = 0;
    uint8_t value31 = 0, value32 = 0;
    uint16_t value33 = 0;
    int32_t values34[7] = {};
    int32_t value41 = 0;
    int32_t value42 = 0;
    int32_t value43 = 0;
};

// Presence words of one object class's attributes: index i of the class's
// attribute list is present when bit 31 - i of A (i < 32) or bit 63 - i of
// B (32 <= i < 64) is set.
struct swkPresence {
    uint32_t a = 0;
    uint32_t b = 0;
};

// Layer states.
inline constexpr int32_t kLayerClosed = 0;
inline constexpr int32_t kLayerOpened = 1;
inline constexpr int32_t kLayerIterating = 2;
inline constexpr int32_t kLayerGeometryDone = 3;
inline constexpr int32_t kLayerExhausted = 4;
inline constexpr int32_t kLayerPartOpen = 5;
inline constexpr int32_t kLayerBetweenParts = 6;

inline constexpr int32_t kGroupDepth = 16;

struct swkLayerContext {
    uint8_t unitCode = 0;       // 2 metres, 3 feet, 4 fathoms for depth classes, else 0
    uint16_t depthAreaRun = 0;  // depth-area layers in a row up to this one
    uint8_t classByte = 0;      // the layer's class: AND 3 gives points 0, lines 1, areas 2
    uint16_t layerValue = 0;
    int32_t depth1 = 0, depth2 = 0;  // tenths of the unit
    double depth1Units = 0, depth2Units = 0;
    int32_t firstRecord = 0;    // the first header value: where the features begin
    int32_t parentCode = 0;     // the second header value
    swkPresence presence[256];  // per object class of the features
    int32_t state = kLayerClosed;
    int32_t nextPosition = 0;
    // The feature walk's bounds: the chart data's length (0 when the chart
    // does not give it) and the ends of the groups entered, innermost last.
    int32_t dataLimit = 0;
    int32_t groupCount = 0;
    int32_t groupEnds[kGroupDepth] = {};
};
using CwkLayerContext = swkLayerContext;

// Reads the chart information record of the chart file.
wkResult ReadChartInfo(int32_t chartFile, swkChartInfo* info);
// The next layer header of the map context's layer section; first = 1
// starts at the section's first record.
wkResult ReadNextLayerHeader(CwkMapContext* map, swkLayerContext* layer, int32_t first);
// 2 both corners inside the view (native pixels), 0 both outside on a
// common side, 1 otherwise.
int32_t BoxInView(const CwkMapContext* map, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The shallow ends of the depth-area layers, newest first (0x7FFFFFFE empty).
wkResult CollectDepthLevels(CwkMapContext* map);
wkResult EnableAllClasses(CwkMapContext* map);
// 1 enabled, 0 not; kWkClassRange for a class outside 1..255.
int32_t IsClassEnabled(const CwkMapContext* map, int32_t classByte);

// A 64-bit value saturated into 32 bits.
[[nodiscard]] constexpr int32_t Saturate32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}

inline constexpr int32_t kDepthLevelEmpty = 0x7FFFFFFE;
// The chart data's length as its file record gives it (0 when it does not).
[[nodiscard]] int32_t ChartDataLength(int32_t chartFile);
