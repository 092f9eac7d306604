// Which features of a second-format map lie at a point: the nearest points,
// the nearest lines and the areas that hold the point, handed out one per
// call, nearest first, ten to a page. A page used up is followed by a fresh
// search for the next ten that passes over what earlier pages delivered.
//
// Distances: points by rhumb line in nautical miles; lines in view pixels to
// the nearest vertex or segment foot of the first outline group; areas 0
// inside (even-odd, later groups holding the point are holes) and -1
// outside, or in mode 1 the rhumb-line miles to the area's pixel box.
//
// Other names of these operations in the engine's own sources:
//   PickPoint = NearestPointFeature   PickLine = NearestLineFeature
//   PickArea = AreaFeatureAt
#pragma once

#include <cstdint>

#include "charts/engine/chart_features.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkPickNotStarted = 0x00008104u;  // a continuation of a query never started
inline constexpr int32_t kPickPage = 10;
inline constexpr double kPickTie = 0.0001;

// Kind filter values: 0 passes over soundings, 1 passes over point records.
inline constexpr int32_t kPickNoSoundings = 0;
inline constexpr int32_t kPickNoPoints = 1;
inline constexpr int32_t kPickAnyKind = 2;

struct swkPickQuery {
    char marker[8] = {};
    uint8_t classFilter = 0;      // 0 any, else the feature's sub-type
    uint32_t identityFilter = 0;  // 0 none, else attribute 191 must equal it
    int32_t kindFilter = kPickNoSoundings;
    int32_t referenceY = 0, referenceX = 0;  // engine metres
    FCwkFeatureContext results[kPickPage];
    double distances[kPickPage] = {};
    double pageThreshold = 0;
    int32_t count = 0;
    int32_t next = 0;
    int32_t skipCount = 0;
    int32_t tieCounter = 0;
};

wkResult PickPoint(CwkMapContext* map, int32_t layerClass, FCwkFeatureContext* out, swkPickQuery* query,
                   int32_t restart, int32_t useFilters, int32_t allLayers);
wkResult PickLine(CwkMapContext* map, int32_t layerClass, FCwkFeatureContext* out, swkPickQuery* query,
                  int32_t restart, int32_t useFilters, int32_t allLayers, int32_t verticesOnly);
wkResult PickArea(CwkMapContext* map, int32_t layerClass, FCwkFeatureContext* out, swkPickQuery* query,
                  int32_t restart, int32_t useFilters, int32_t allLayers, int32_t mode);

inline constexpr auto& NearestPointFeature = PickPoint;
inline constexpr auto& NearestLineFeature = PickLine;
inline constexpr auto& AreaFeatureAt = PickArea;

// The pieces, for their own tests.
wkResult PreparePickPage(swkPickQuery* query, int32_t restart);
wkResult InsertPickResult(swkPickQuery* query, int32_t restart, double distance, const FCwkFeatureContext* feature);
// The foot of q on the segment a-b: 1 when it lies within the segment's box.
int32_t ProjectOntoSegment(PwkRelPix q, PwkRelPix a, PwkRelPix b, PwkRelPix* foot);
[[nodiscard]] double PixelDistance(PwkRelPix p, PwkRelPix q);
// Rhumb-line nautical miles between two points: engine metres when
// `mercator` is 1, else chart units of the map.
wkResult PickRhumbDistance(const CwkMapContext* map, PwkMeter a, PwkMeter b, int32_t mercator, double* nm);
