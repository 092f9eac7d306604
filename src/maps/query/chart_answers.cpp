/*
 * Turns what the chart engine finds under the cursor into map feature objects, and unwraps those
 * objects again when a page asks for their details. A query fills one chart record, builds the
 * feature class that fits its kind and binds it into the answer's handle. Stations take the same
 * classes as a map library's stations and carry no chart record, so the two detail calls answer 1
 * for them.
 */
#include "maps/query/chart_answers.h"

#include "charts/chart_engine.h"
#include "maps/query/map_query.h"

namespace {

// The map feature of a chart answer: a chart station becomes a station
// feature like a map library's (flag 0: the chart answers its days; the
// library index holds the chart handle, the station number the port).
tSharedRef<tMapFeature> MakeChartFeature(const tChartFeatureData& data)
{
    if (data.kind == kChartFeatureTideStation) {
        tSharedRef<tTideStationFeature> f = tSharedRef<tTideStationFeature>::New();
        if (f == nullptr) return nullptr;
        f->name = data.name;
        f->x = data.x;
        f->y = data.y;
        f->position = data.position;
        f->now = {data.stateKind[0], data.stateValue[0]};
        f->high = {data.stateKind[1], data.stateValue[1]};
        f->low = {data.stateKind[2], data.stateValue[2]};
        f->libraryIndex = data.chartHandle;
        f->stationNumber = data.portNumber;
        f->flag = 0;
        return f;
    }
    if (data.kind == kChartFeatureCurrentStation) {
        tSharedRef<tCurrentStationFeature> f = tSharedRef<tCurrentStationFeature>::New(uint8_t{0});
        if (f == nullptr) return nullptr;
        f->name = data.name;
        f->x = data.x;
        f->y = data.y;
        f->position = data.position;
        // A current has one state and two numbers: stateValue[1] is its direction here, while for
        // a tide station the same slot holds the high water's height.
        f->value = {data.stateKind[0], data.stateValue[0], data.stateValue[1]};
        f->libraryIndex = data.chartHandle;
        f->stationNumber = data.portNumber;
        return f;
    }
    return tSharedRef<tChartFeature>::New(data);
}

}  // namespace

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
    // Name, kind and found are written only once the handle holds the feature, so they stay
    // untouched when no memory was left.
    if (!BindMapFeature(answer.feature, MakeChartFeature(data))) return;
    answer.found = true;
    answer.name = data.name;
    answer.kind = data.kind;
}

int32_t ChartReadObjectDetails(const tCountedHandle& object, tChartDetailRecord& out)
{
    const tChartFeatureData* data = HeldChartFeature(object);
    // 0 means the record was filled; 1 covers both another kind of object and a list that could
    // not be built.
    return data != nullptr && BuildPortServiceList(*data, out) ? 0 : 1;
}

int32_t ChartListPointObjects(const tCountedHandle& object, tChartDetailRecord& out)
{
    const tChartFeatureData* data = HeldChartFeature(object);
    return data != nullptr && BuildPointObjectList(*data, out) ? 0 : 1;
}
