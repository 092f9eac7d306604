#include "charts/adapter/chart_host.h"

namespace {

tChartHost& Host()
{
    static tChartHost host;
    return host;
}

}  // namespace

void InstallChartHost(const tChartHost& host)
{
    Host() = host;
}

const tChartHost& ChartHost()
{
    return Host();
}

tChartWindowOptions ChartWindowOptions(int32_t window)
{
    tChartWindowOptions options;
    if (Host().windowOptions != nullptr) (void)Host().windowOptions(window, options);
    return options;
}
