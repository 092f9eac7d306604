// The ports and the tide and current stations of the charts, drawn as
// marks over a chart window once its chart is on the screen: a port's
// icon beside it; on a station its tide or current box (the maps' own, in
// a close view where it fits) or else its symbol.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "charts/adapter/chart_host.h"
#include "charts/engine/wk_types.h"
#include "foundation/map_coordinates.h"

struct tChartJob;
struct tChartContext;
struct tMapViewport;

// Object kinds of the chart's port query that are marked.
inline constexpr int32_t kChartPortKind = 1;
inline constexpr int32_t kChartTideStationKind = 5;
inline constexpr int32_t kChartCurrentStationKind = 6;
// A port's icon stands this many pixels right of and above the port.
inline constexpr int32_t kChartPortIconShift = 12;

// One port or station of a window: its kind, port number, position and
// its pixel in the window (the window's own projection and rotation, as
// the boat and the cursor are placed).
struct tChartPortPlace {
    int32_t kind = 0;
    int32_t port = 0;
    tMercatorPoint position;
    tScreenPoint pixel;
    tChartStationState state;  // a station's state now (marks only)
};

// The chart file whose ports a context's chosen chart holds, either format.
[[nodiscard]] int32_t ChartContextFile(const tChartContext& context);

// Walks the ports (with ports) and the stations (with stations) of the
// chart file that lie in the window, 512 to a query, until visit returns
// false or cancelled is set. False when the chart has no port data.
bool ForEachChartPortInWindow(int32_t file, const tMapViewport& viewport, bool ports, bool stations,
                              const uint8_t* cancelled, const std::function<bool(const tChartPortPlace&)>& visit);

// The marks of the window the job draws, as the job's categories allow
// them: ports with "Ports", stations with "Tides & Currents" when their
// tables answer for now (with their state now).
[[nodiscard]] std::vector<tChartPortPlace> CollectChartPortMarks(const tChartJob& job, const tChartContext& context);

// Draws the marks on the job's view: the port icon with its shadow 12
// pixels right of and above the port; on a station its box when the job
// shows boxes and the box fits the window, else its symbol. An
// over-zoomed first-format window gets none.
void DrawChartPorts(const tChartJob& job, const tChartContext& context);
