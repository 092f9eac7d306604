// The chart choice of a view (second format): which map of the chart set
// shows a set of positions at a wanted range, at which level and where; the
// view's map context and chart list, and their set-up.
#pragma once

#include <cstdint>

#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkMapEmpty = 0x0000810Fu;         // the map context holds no chart
inline constexpr wkResult kWkChartListEmpty = 0x0000810Au;   // the chart list is empty
inline constexpr wkResult kWkViewSize = 0x00008111u;         // a view size that is not positive
inline constexpr wkResult kWkChartCountZero = 0x00008112u;   // no chart-set entries
inline constexpr wkResult kWkChoiceType = 0x00008113u;       // search type outside 0..2
inline constexpr wkResult kWkChoiceRangeMode = 0x00008117u;  // range mode outside 0..2
inline constexpr wkResult kWkChoiceRange = 0x0000810Eu;      // range below 0.125
inline constexpr wkResult kWkChoiceUnchanged = 0x10008109u;  // the view already shows this

inline constexpr double kLargestChoiceRange = 300.0;
inline constexpr double kSmallestChoiceRange = 0.125;

struct wkViewContext {
    int32_t width = 0, height = 0;  // view pixels
    CwkMapContext map;
    swkMapList charts;
    int32_t areaReady = 0;  // the area renderer may draw the current map
};

wkResult InitMapContext(wkViewContext* view, int32_t width, int32_t height);
// Fills the chart list from the chart-set list entries (their map
// directories); the count of maps added.
wkResult LoadChartList(wkViewContext* view, const swkChartFileRef* entries, int32_t count, int32_t* added);
wkResult GetMapContext(wkViewContext* view, CwkMapContext** map);
wkResult GetChartList(wkViewContext* view, swkMapList** list);
// The range rounded to three decimals.
wkResult GetViewRange(const wkViewContext* view, double* range);

// Chooses map, level and view origin so that the points lie in the view at
// the range (or the least doubling of it). type: the search's treatment of
// a range outside a map's band (0..2); rangeMode: what an over-zoomed match
// does (0 keep and warn, 1 the wanted range, 2 a part of it the view width
// allows). changed = 1 when a new map, level or place was set up.
wkResult ChooseChartsForView(wkViewContext* view, const PwkMeter* points, int32_t count, double range, int32_t type,
                             int32_t rangeMode, int32_t* changed);
