// A map window drawn from the charts: the chart choice for the window and
// its background, the layer passes into the engine bitmap, the copy of the
// window's area onto its screen surface (DisplayBlit) and the chart
// outlines. Each entry point takes one drawing job of the map database.
//
// Other names of these entry points (one body each):
//   | name here              | name the maps use      |
//   | PrepareChartView       | ChartDrawForJob        |
//   | ChartContextFormat     | ChartModeFlag          |
//   | DrawChartAreas         | ChartDrawLayer278Mode  |
//   | DrawChartCoastline     | ChartDrawLayer278      |
//   | DrawChartDepthContours | ChartDrawLayer398      |
//   | DrawChartTexts         | ChartDrawLayer900      |
//   | DrawChartOutlines      | ChartDrawLayer901      |
//   | DrawChartSymbols       | ChartDrawLayer902      |
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "charts/engine/wk_types.h"
#include "foundation/map_coordinates.h"
#include "foundation/string.h"

class tMapDrawJob;
struct tChartJob;
struct tChartContext;

[[nodiscard]] bool PrepareChartView(tMapDrawJob& job);
// The job's chart context holds a second-format set.
[[nodiscard]] bool ChartContextFormat(const tMapDrawJob& job);
void DrawChartAreas(tMapDrawJob& job);
void DrawChartCoastline(tMapDrawJob& job);
void DrawChartDepthContours(tMapDrawJob& job);
void DrawChartTexts(tMapDrawJob& job);
void DrawChartOutlines(tMapDrawJob& job);
void DrawChartSymbols(tMapDrawJob& job);

// The view's extent in minutes of latitude per 256 pixels (at least 0.125)
// and what it switches off: ports above 3, tide and current stations above
// 12, their graph boxes above 0.375.
[[nodiscard]] double ChartViewExtent(double southLatitude, double northLatitude, int32_t heightPixels);
void ApplyViewExtent(double extent, uint8_t* categories);

// Chooses the chart of a window (its viewport, its extent as
// ChartViewExtent gives it) in the context, either format, and sets the
// context's view rotation as the window draws it: about the window
// centre's view pixel (the pivot out), by the window's angle, scaled to the
// window's scale. False when no chart serves the window: none holds its
// centre, or the chart found does not reach out to the window's corners. A
// window finer than every chart there takes the finest: a second-format
// view over-zoomed, a first-format one at its chart's own scale, magnified.
bool ChooseWindowChart(tChartContext& context, const tMapViewport& viewport, double extent, wkPixel& pivot);

// Program Mercator (tMercatorPoint) and the engine's Mercator metres.
[[nodiscard]] wkMetrePoint ProgramToEngineMercator(const tMercatorPoint& p);
[[nodiscard]] tMercatorPoint EngineToProgramMercator(const wkMetrePoint& p);

// The engine's copy into the display: the request's rows staged in a
// buffer of the adapter's own, then written as display colours into the
// attached surface; the rest of the surface becomes colour 15.
void DisplayBlit(const wkBlitRequest& request);
// The display colour of an engine pixel value for a set of either format.
[[nodiscard]] uint8_t ChartDisplayColour(uint8_t value, bool secondFormat);

// A light, buoy or beacon of a first-format chart window as its symbols
// pass draws it: the icon (bitmap set 2), its place in the window and the
// description it was read from. A window keeps at most 100, from its
// latest chart choice.
struct tChartLightLabel {
    int32_t icon = 0;
    int16_t x = 0, y = 0;
    tString text;
};
inline constexpr size_t kChartLightLabelsMax = 100;
[[nodiscard]] const std::vector<tChartLightLabel>& ChartLightLabels(int32_t window);
