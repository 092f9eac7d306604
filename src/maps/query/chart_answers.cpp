#include "maps/query/chart_answers.h"

#include "charts/chart_engine.h"
#include "maps/query/map_query.h"

const tChartFeatureData* HeldChartFeature(const tCountedHandle& handle)
{
    const auto* feature = dynamic_cast<const tChartFeature*>(HeldMapFeature(handle));
    return feature != nullptr ? &feature->chart : nullptr;
}

void ChartQueryAtPoint(tMapDrawJob& job, int32_t targetY, int32_t targetX, tScreenPoint /*offset*/,
                       int32_t pointRadius, int32_t /*lineRadius*/, tMapPointAnswer& answer)
{
    tChartFeatureData data;
    if (!ChartFeatureAtCursor(job, tMercatorPoint{targetY, targetX}, pointRadius, data)) return;
    tSharedRef<tChartFeature> feature = tSharedRef<tChartFeature>::New(data);
    if (feature == nullptr || !BindMapFeature(answer.feature, feature)) return;
    answer.found = true;
    answer.name = data.name;
    answer.kind = data.kind;
}

int32_t ChartReadObjectDetails(const tCountedHandle& object, tChartDetailRecord& out)
{
    const tChartFeatureData* data = HeldChartFeature(object);
    return data != nullptr && BuildPortServiceList(*data, out) ? 0 : 1;
}

int32_t ChartListPointObjects(const tCountedHandle& object, tChartDetailRecord& out)
{
    const tChartFeatureData* data = HeldChartFeature(object);
    return data != nullptr && BuildPointObjectList(*data, out) ? 0 : 1;
}
