/*
 * Passes the maps' set-up, drawing and mode calls one to one to the chart adapter, and answers the
 * value and object queries here with fixed results.
 */
#include "charts/chart_engine.h"

#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_view.h"

bool ChartSetUpForMaps()
{
    return InitChartSupport();
}

void ChartQueryValue(const tMercatorPoint& /*position*/, double /*a*/, double /*b*/, int32_t /*c*/, uint8_t& found,
                     double& value)
{
    // Both outputs are written on every call, so the caller need not clear them first.
    found = 0;
    value = 0.0;
}

int32_t ChartReadObjectDetails(const tCountedHandle& /*object*/, tChartDetailRecord& /*out*/)
{
    // Status 1 means not found, and the record stays as the caller passed it.
    return 1;
}

int32_t ChartListPointObjects(const tCountedHandle& /*object*/, tChartDetailRecord& /*out*/)
{
    return 1;
}

bool ChartDrawForJob(tMapDrawJob& job)
{
    return PrepareChartView(job);
}

bool ChartModeFlag(const tMapDrawJob& job)
{
    return ChartContextFormat(job);
}

void ChartDrawLayer278Mode(tMapDrawJob& job)
{
    DrawChartAreas(job);
}
void ChartDrawLayer278(tMapDrawJob& job)
{
    DrawChartCoastline(job);
}
void ChartDrawLayer398(tMapDrawJob& job)
{
    DrawChartDepthContours(job);
}
void ChartDrawLayer900(tMapDrawJob& job)
{
    DrawChartTexts(job);
}
void ChartDrawLayer902(tMapDrawJob& job)
{
    DrawChartSymbols(job);
}
void ChartDrawLayer901(tMapDrawJob& job)
{
    DrawChartOutlines(job);
}

// Leaves the answer untouched, so the emptying done before the call is what makes it read as
// nothing found.
void ChartQueryAtPoint(tMapDrawJob& /*job*/, int32_t /*targetY*/, int32_t /*targetX*/, tScreenPoint /*offset*/,
                       int32_t /*pointRadius*/, int32_t /*lineRadius*/, tMapPointAnswer& /*answer*/)
{
}
