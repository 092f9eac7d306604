// What the maps need of the vector chart engine, in its least form: no
// charts. The engine's chart choice and drawing arrive with its own
// subsystem; until then no chart set is ever shown, every chart layer
// draws nothing and every chart query finds nothing.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "position/geodesy/map_coordinates.h"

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

// Called near the end of every map reload: with no charts, the chart
// workspace of the map drawing task is released.
void ChartSetUpForMaps();

// The chart value at a position (request 10008): found 0, value 0 while no
// chart context holds charts.
void ChartQueryValue(const tMercatorPoint& position, double a, double b, int32_t c, uint8_t& found, double& value);

// The details of a chart object (requests 10009, 10010): status 0 found, 1
// not (always, with no charts).
int32_t ChartReadObjectDetails(const tCountedHandle& object, tChartDetailRecord& out);
int32_t ChartListPointObjects(const tCountedHandle& object, tChartDetailRecord& out);
