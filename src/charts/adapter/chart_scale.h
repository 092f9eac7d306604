// Which scale the vector charts themselves offer at a position (the map
// database's request 10008): the chart that chart context 0 would show there
// at the map's scale, at a finer one or at a coarser one, and that chart's
// metres per pixel at the position.
//
// Other names of this operation (one body):
//   | name here          | name the maps use |
//   | ChartScaleAtPoint  | ChartQueryValue   |
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"

// Directions of the query.
inline constexpr int32_t kChartScaleThis = 0;
inline constexpr int32_t kChartScaleFiner = 1;  // but not finer than the limit
inline constexpr int32_t kChartScaleCoarser = 2;

// scale and limit in metres per pixel. A direction that finds nothing falls
// back: finer to this, this to coarser; coarser gives up. found 0 and scale
// 0 when no chart answers (and without a chart set, before any chart read).
void ChartScaleAtPoint(const tMercatorPoint& position, double scale, double limit, int32_t direction,
                       uint8_t& found, double& chartScale);

// The view extent the chart choice is asked for: minutes of latitude per
// 256 pixels of a 768-pixel view whose pixels are `scale` metres at the
// position, from the latitudes of the points 384 x scale metres north and
// south of it.
[[nodiscard]] double ChartScaleQueryRange(const tMercatorPoint& position, double scale);
