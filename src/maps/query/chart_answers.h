// The map features made of a vector chart's answers at the cursor: a port
// (kind 5), a chart object with its detail lines (6) or one whose lines all
// went into its name (7). The pages hand them back for the port services
// and the object list (Database requests 10009 and 10010).
#pragma once

#include "charts/adapter/chart_object_info.h"
#include "maps/query/map_features.h"

class tChartFeature final : public tMapFeature {
public:
    explicit tChartFeature(const tChartFeatureData& data) : tMapFeature(data.kind), chart(data) { name = data.name; }

    tChartFeatureData chart;
};

// The chart answer a handle holds, or null for another kind of object.
[[nodiscard]] const tChartFeatureData* HeldChartFeature(const tCountedHandle& handle);
