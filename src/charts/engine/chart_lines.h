// Line layers of a chart view: each feature gets the line of its layer's
// style, or one or two lines chosen by its object class and attributes for
// cables, conveyors, pipelines, depth contours and road edges (a wide
// coloured line with a thin one over it: a cased road).
#pragma once

#include <cstdint>

#include "charts/engine/chart_features.h"
#include "charts/engine/draw_options.h"
#include "charts/engine/wk_result.h"
#include "charts/raster/wk_style.h"

struct LineLayerData {
    uint8_t lineCount = 0;
    wkOutlineEntry lines[10] = {};
};

// catroa value of a road edge without one.
inline constexpr int32_t kNoRoadCategory = -1;

// The line entries of a feature of the object class in a layer of the class
// byte: hasContourValue says whether it carries VALDCO, roadCategory its
// catroa value (kNoRoadCategory when absent).
void ChooseLineEntries(int32_t objectClass, uint8_t classByte, bool hasContourValue, int32_t roadCategory,
                       LineLayerData* data);
// The same from the feature's own attributes.
wkResult ChooseLineStyle(const CwkMapContext* map, FCwkFeatureContext* feature, uint8_t classByte,
                         LineLayerData* data);
