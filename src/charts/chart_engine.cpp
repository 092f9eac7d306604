#include "charts/chart_engine.h"

#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_view.h"

bool ChartSetUpForMaps()
{
    return InitChartSupport();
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

