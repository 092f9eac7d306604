// What the maps need of the vector chart engine, under the maps' names.
// The drawing entry points are the chart adapter's (charts/adapter):
//   | maps' name            | adapter's name (one body) |
//   | ChartSetUpForMaps     | InitChartSupport          |
//   | ChartDrawForJob       | PrepareChartView          |
//   | ChartModeFlag         | ChartContextFormat        |
//   | ChartDrawLayer278Mode | DrawChartAreas            |
//   | ChartDrawLayer278     | DrawChartCoastline        |
//   | ChartDrawLayer398     | DrawChartDepthContours    |
//   | ChartDrawLayer900     | DrawChartTexts            |
//   | ChartDrawLayer901     | DrawChartOutlines         |
//   | ChartDrawLayer902     | DrawChartSymbols          |
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "foundation/map_coordinates.h"

class tMapDrawJob;
struct tMapPointAnswer;

// One entry of a chart object's detail lists: a title and its text lines.
struct tChartDetailEntry {
    tString title;
    int16_t lineCount = 0;
    tSharedRef<tString> lines;
};

// The port-services list or the object list of a chart object. Copying one
// copies the title and the numbers and shares the entries.
struct tChartDetailRecord {
    tString title;
    int32_t numbers[3] = {};
    tSharedRef<tChartDetailEntry> entries;
};

// Called near the end of every map reload (InitChartSupport): whether the
// engine keeps a chart set. The maps release the chart workspace of their
// drawing task when it does not.
[[nodiscard]] bool ChartSetUpForMaps();

// The chart value at a position (request 10008): found 0, value 0 while no
// chart context holds charts.
void ChartQueryValue(const tMercatorPoint& position, double a, double b, int32_t c, uint8_t& found, double& value);

// The details of a chart object (requests 10009, 10010): status 0 found, 1
// not (always, with no charts).
int32_t ChartReadObjectDetails(const tCountedHandle& object, tChartDetailRecord& out);
int32_t ChartListPointObjects(const tCountedHandle& object, tChartDetailRecord& out);

// ----- what a map window with charts as its source hands on -------------------

// Makes the job the chart context's job and draws its charts: true when
// charts were drawn (the MV7 maps are then left out of that window). Never,
// with no chart set.
[[nodiscard]] bool ChartDrawForJob(tMapDrawJob& job);
// The chart context's mode flag for the job: it chooses between the two
// operations of layer 278.
[[nodiscard]] bool ChartModeFlag(const tMapDrawJob& job);
// The chart layers of those layer keys.
void ChartDrawLayer278Mode(tMapDrawJob& job);
void ChartDrawLayer278(tMapDrawJob& job);
void ChartDrawLayer398(tMapDrawJob& job);
void ChartDrawLayer900(tMapDrawJob& job);
void ChartDrawLayer902(tMapDrawJob& job);
void ChartDrawLayer901(tMapDrawJob& job);
// The query at a point of a window that shows charts, with the arguments
// and answer of the map's own query, which the maps empty before the call;
// nothing is found with no chart set.
void ChartQueryAtPoint(tMapDrawJob& job, int32_t targetY, int32_t targetX, tScreenPoint offset, int32_t pointRadius,
                       int32_t lineRadius, tMapPointAnswer& answer);
