// The maps' side of the chart adapter's host: map options, the chart
// workspace and the drawing job's fields, installed before the first map
// load.
#pragma once

void InstallMapsChartHost();
