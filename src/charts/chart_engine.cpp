#include "charts/chart_engine.h"

#include "maps/database/map_drawing_task.h"

void ChartSetUpForMaps()
{
    ReleaseChartWorkspace();
}

void ChartQueryValue(const tMercatorPoint& /*position*/, double /*a*/, double /*b*/, int32_t /*c*/, uint8_t& found,
                     double& value)
{
    found = 0;
    value = 0.0;
}

int32_t ChartReadObjectDetails(const tCountedHandle& /*object*/, tChartDetailRecord& /*out*/)
{
    return 1;
}

int32_t ChartListPointObjects(const tCountedHandle& /*object*/, tChartDetailRecord& /*out*/)
{
    return 1;
}
