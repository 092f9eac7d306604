// Area layers of a chart view: per feature the outline and fill entries its
// layer style gives, refined by the feature's object class and list
// attributes (restrictions, anchorage, military and restricted-area
// categories), depth areas shaded against the shallow and deep thresholds,
// outlines stroked as the geometry streams in and the rings filled through
// the fill mask. The polyline stroke here also serves the line layers.
#pragma once

#include <cstdint>

#include "charts/engine/chart_features.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/draw_options.h"
#include "charts/engine/wk_result.h"
#include "charts/raster/wk_style.h"

// The layer's class byte and, for depth areas (class byte 38), its depth
// range in tenths of its unit and the unit code (2 metres, 3 feet, 4 fathoms).
struct swkAreaLayerInfo {
    uint8_t classByte = 0;
    int32_t depth1 = 0;
    int32_t depth2 = 0;
    uint8_t unitCode = 0;
};

// The layer's class byte, with the depth range for depth areas.
[[nodiscard]] swkAreaLayerInfo AreaLayerInfo(const swkLayerContext& layer);

inline constexpr int32_t kDepthNone = 0x7FFFFFFF;     // no value given
inline constexpr int32_t kDepthUnknown = 0x7FFFFFFE;  // from here on a depth is unknown

// The class bytes whose areas are refined.
inline constexpr uint8_t kClassAnchorage = 14;
inline constexpr uint8_t kClassDepthArea = 38;
inline constexpr uint8_t kClassMilitary = 82;
inline constexpr uint8_t kClassRestricted = 118;
inline constexpr uint8_t kClassTraffic = 150;
inline constexpr uint8_t kClassLandRegion = 162;

// A feature's list attribute: its values (at most the first 15 are used).
// Answers success with the values, a warning when the feature does not
// carry the attribute (count 0), or an error.
inline constexpr int32_t kRefineValues = 15;
using wkListAttributeReader = wkResult (*)(void* user, int32_t code, uint8_t* values, int32_t* count);

// The refinement of the base style by class byte and object class, then
// the draw mode from the counts (without depth shading).
wkResult RefineAreaStyle(uint8_t classByte, int32_t objectClass, wkListAttributeReader read, void* user,
                         AreaLayerData* data);

// Depth shading of a depth area: the first fill entry's colour by the range
// (shading 0 or 1 pick the thresholds, 2 and 3 leave the style). Both
// "no value" markers are recognised before any unit conversion.
void ShadeDepthArea(int32_t shading, const swkAreaLayerInfo& info, AreaLayerData* data);
// A depth in tenths of the unit code's unit as tenths of feet; the markers
// (kDepthUnknown and above) come back as kDepthUnknown.
[[nodiscard]] int32_t DepthInTenthsOfFeet(int32_t depth, uint8_t unitCode);

// Fills the drawing choice of one feature.
wkResult ChooseAreaStyle(const swkDrawOptions* options, const CwkMapContext* map, FCwkFeatureContext* feature,
                         const swkAreaLayerInfo* info, AreaLayerData* data);

// Strokes the chunk's points as segments between consecutive points with
// the engine bitmap's current style; thin solid lines of a switched-off
// category (contours 8, coastline 0, navigation aids 9 and 13) are left out.
wkResult DrawPolyline(const MapData* data, const swkDrawOptions* options);
// Strokes the chunk once per entry, each loaded before and put back after.
wkResult StrokeChunk(const wkOutlineEntry* entries, int32_t count, const MapData* data,
                     const swkDrawOptions* options);
// Turns a chunk's view pixels into picture pixels: the view rotation.
void RotateChunk(MapData* data, const swkDrawOptions* options);
