// What the cursor finds on a vector chart, and the lists the object and
// port information pages show of it. All of it works on chart context 1:
// each call runs from its chart choice (or port context) to the close of
// that context's reader channel, holding the channel's lock throughout.
//
// The maps reach these under other names (maps/query/chart_features.cpp,
// which turns the answers into map features and back):
//   | name here              | name the maps use        |
//   | ChartFeatureAtCursor   | ChartQueryAtPoint        |
//   | BuildPointObjectList   | ChartListPointObjects    |
//   | BuildPortServiceList   | ChartReadObjectDetails   |
#pragma once

#include <cstdint>

#include "charts/chart_engine.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_texts.h"
#include "foundation/map_coordinates.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"

class tMapDrawJob;
struct tMapViewport;

// Kinds of the chart features the cursor finds (beside the tide and current
// stations, 10 and 11).
inline constexpr int32_t kChartFeatureLight = 4;  // a light or mark of a first-format window
inline constexpr int32_t kChartFeaturePort = 5;
inline constexpr int32_t kChartFeatureObject = 6;
inline constexpr int32_t kChartFeatureNamedObject = 7;  // every line went into the name
inline constexpr int32_t kChartFeatureTideStation = 10;
inline constexpr int32_t kChartFeatureCurrentStation = 11;

// The detail lines of one cursor list, at most 40 of at most 127 characters.
inline constexpr int32_t kCursorLineCount = kObjectNameSlots;

// What the cursor found on a chart: the fields of the map features the
// maps make of it (kind 5 a port, 6 a chart object with its lines, 7 one
// whose lines all went into its name, 4 a light or mark with its icon).
struct tChartFeatureData {
    int32_t kind = 0;
    tString name;
    int32_t source = 2;
    int32_t icon = 0;  // a light or mark: its icon of bitmap set 2
    int16_t x = 0;  // window pixels (lights, marks and ports)
    int16_t y = 0;
    int32_t chartHandle = 0;  // its high 16 bits name the reader channel
    int32_t portNumber = 0;
    int32_t lineCount = 0;
    tMercatorPoint cursor;
    tSharedRef<tString> lines;  // lineCount entries
    // A station (kinds 10 and 11): where it lies, and its state now: the
    // tide now, high and low (kinds and heights), or the current (kind,
    // speed, direction).
    tMercatorPoint position;
    int32_t stateKind[3] = {};
    float stateValue[3] = {};
};

// Names the objects of a cursor list (lines[0] .. lines[count - 1]) and
// fills the feature: kind 7 with every line in its name when the lines past
// the first are only the depth range, VALDCO and VERDAT; otherwise kind 6
// keeping the lines, its name the first line with the function and
// character values and "...".
void NameCursorObjects(const char (*lines)[kObjectNameBytes], int32_t count, tChartFeatureData& feature);

// The object list at a point of the view context (its chart already
// chosen): the feature, or null when nothing lies there. detailUnit: the
// depth unit of the detail texts (2 metres, 3 feet, 4 fathoms); texts: the
// chart's texts (null: text references show empty). False when nothing
// lies there.
[[nodiscard]] bool ChartObjectsAtPoint(wkViewContext* view, uint8_t detailUnit, const swkTextContext* texts,
                                       const tMercatorPoint& cursor, tChartFeatureData& out);

// The cursor's chart feature in the job's window within `radius` pixels:
// true when one was found. (The maps make their feature of it.)
[[nodiscard]] bool ChartFeatureAtCursor(tMapDrawJob& job, const tMercatorPoint& cursor, int32_t radius,
                                        tChartFeatureData& out);
// The port nearer the cursor than `best2` (squared window pixels) at its
// icon, drawn 12 pixels right of and 12 above the port; the ports of the
// viewport's area on the chart file `file`. With `stations` also the tide
// and current stations (at their own point) whose tables answer for now.
// True when one was found (best2 becomes its distance).
bool NearestChartPort(int32_t file, const tMapViewport& viewport, const tMercatorPoint& cursor, int32_t& best2,
                      tChartFeatureData& out, bool ports = true, bool stations = false);
// The light or mark of the window's light label list nearest the cursor
// and not farther than `best2` (squared window pixels); of two at the same
// distance the later in the list. True when one was found (best2 becomes
// its distance).
bool NearestChartLight(int32_t window, const tMapViewport& viewport, const tMercatorPoint& cursor, int32_t& best2,
                       tChartFeatureData& out);
// The named point object (buoy, beacon, light, harbour facility) of a
// first-format chart's object directory nearest the cursor and not farther
// than `best2` (squared view pixels); of two at the same distance the
// later. It becomes a chart object whose one attribute is its name. True
// when one was found (best2 becomes its distance).
bool NearestChartObjectV1(const CwkMapContextV1& map, const tMercatorPoint& cursor, int32_t& best2,
                          tChartFeatureData& out);
// The lists of the object and port information pages.
[[nodiscard]] bool BuildPointObjectList(const tChartFeatureData& feature, tChartDetailRecord& out);
[[nodiscard]] bool BuildPortServiceList(const tChartFeatureData& feature, tChartDetailRecord& out);

// How the cursor reaches chart context 1: the program installs, at start,
// the function that hands out the context's view (chosen for the job's
// window, its reader channel held) with its detail unit and the chart's
// texts. Null: no chart is shown.
struct tCursorChart {
    wkViewContext* view = nullptr;  // the chosen second-format chart; null for a first-format one
    const CwkMapContextV1* mapV1 = nullptr;  // the chosen first-format chart; null for a second-format one
    int32_t file = -1;              // the chart file of the ports; -1: the view's
    uint8_t detailUnit = 2;
    const swkTextContext* texts = nullptr;
    int32_t channel = 1;
    const tMapViewport* viewport = nullptr;  // for the ports: null leaves them out
    bool ports = false;                      // the window's "Ports" flag
    bool stations = false;                   // the window's "Tides & Currents" flag
    bool lights = false;                     // a first-format window's "Nav Aids" flag
    int32_t window = 0;                      // the map window whose light labels count
};
using tCursorChartSource = bool (*)(tMapDrawJob& job, tCursorChart& out);
void SetCursorChartSource(tCursorChartSource source);
