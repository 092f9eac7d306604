#include "charts/chart_engine.h"

#include "charts/adapter/chart_sets.h"

bool ChartSetUpForMaps()
{
    return InitChartSupport();
}

void ChartQueryValue(const tMercatorPoint& /*position*/, double /*a*/, double /*b*/, int32_t /*c*/, uint8_t& found,
                     double& value)
{
    found = 0;
    value = 0.0;
}

bool ChartDrawForJob(tMapDrawJob& /*job*/)
{
    return false;
}

bool ChartModeFlag(const tMapDrawJob& /*job*/)
{
    return false;
}

void ChartDrawLayer278Mode(tMapDrawJob& /*job*/) {}
void ChartDrawLayer278(tMapDrawJob& /*job*/) {}
void ChartDrawLayer398(tMapDrawJob& /*job*/) {}
void ChartDrawLayer900(tMapDrawJob& /*job*/) {}
void ChartDrawLayer902(tMapDrawJob& /*job*/) {}
void ChartDrawLayer901(tMapDrawJob& /*job*/) {}

