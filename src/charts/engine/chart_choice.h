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

inline constexpr wkResult kWkSpanNotOpened = 0x10008126u;  // the record span holds no data record
inline constexpr wkResult kWkSpanAtEnd = 0x10008127u;      // the record span is read to its end
inline constexpr wkResult kWkBadChartIndex = 0x00008104u;  // a negative chart file index

inline constexpr double kLargestChoiceRange = 300.0;
inline constexpr double kSmallestChoiceRange = 0.125;

// The data of a chart's data record (the first marked record of type 6):
// its first byte, its end and the position of the next u32 to read (-1
// before the first read).
struct wkRecordSpan {
    int32_t handle = -1;
    int32_t first = -1;
    int32_t end = -1;
    int32_t current = -1;
};

inline constexpr wkResult kWkMapEmptyV1 = 0x0000800Eu;        // the first-format map context holds no chart
inline constexpr wkResult kWkChartListEmptyV1 = 0x00008009u;  // the first-format chart list is empty
inline constexpr wkResult kWkViewSizeV1 = 0x00008010u;        // a first-format view size that is not positive
inline constexpr wkResult kWkChoiceTypeV1 = 0x00008012u;
inline constexpr wkResult kWkChoiceRangeModeV1 = 0x00008016u;
inline constexpr wkResult kWkChoiceRangeV1 = 0x0000800Du;
inline constexpr wkResult kWkChoiceUnchangedV1 = 0x1000800Cu;

struct wkViewContext {
    int32_t widthV1 = 0, heightV1 = 0;  // first-format view pixels
    CwkMapContextV1 mapV1;
    swkMapListV1 chartsV1;
    int32_t width = 0, height = 0;  // view pixels
    CwkMapContext map;
    swkMapList charts;
    int32_t areaReady = 0;  // the area renderer may draw the current map
    wkRecordSpan span;
};

// Places the span on the data record of the chart file.
wkResult OpenRecordSpan(int32_t file, wkRecordSpan* span);
// The next u32 of the span (restart 1: from its first); -1 and
// kWkSpanAtEnd at its end.
wkResult ReadRecordLong(wkRecordSpan* span, int32_t* out, int32_t restart);
wkResult ResetChartRecord(wkViewContext* view);
// Opens the view's record span on chart file `file` unless it is open there.
wkResult SelectChartRecord(wkViewContext* view, int32_t file, wkRecordSpan** out);
wkResult GetRecordContext(wkViewContext* view, wkRecordSpan** out);

// ----- chart data version -----
// Which chart data the port and tide tables read when they open a chart:
// 1 the first format, 2 the second format with the base of its service
// area (the first value of the chart's data record); 0 before any set-up,
// when the tables judge the format from the file itself. The tables' set-up
// selects it (SetChartDataVersion); an opened port context keeps what it
// was opened with.
inline constexpr wkResult kWkDataVersion = 0x00008132u;  // a version other than 0, 1 or 2
wkResult SetChartDataVersion(int32_t version, int32_t base);
[[nodiscard]] int32_t GetChartDataVersion();
[[nodiscard]] int32_t GetChartDataBase();

wkResult InitMapContext(wkViewContext* view, int32_t width, int32_t height);
wkResult InitMapContextV1(wkViewContext* view, int32_t width, int32_t height);
wkResult GetMapContextV1(wkViewContext* view, CwkMapContextV1** map);
wkResult GetChartListV1(wkViewContext* view, swkMapListV1** list);
wkResult GetViewRangeV1(const wkViewContext* view, double* range);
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
// The same for a first-format chart set (its chart list filled by
// OpenChartSets): no upper range limit, the context taken over only when
// the search ends, no depth levels; the result is kWkChoiceUnchangedV1 when
// the view already showed the choice, else the code of the last search.
wkResult ChooseChartsForViewV1(wkViewContext* view, const PwkMeter* points, int32_t count, double range,
                               int32_t type, int32_t rangeMode, int32_t* changed);
