/*
 * Picks the chart a view shows, for both chart formats, and keeps the view's chart lists, map
 * contexts and record span. Each format has its own half of wkViewContext; ChooseCharts holds the
 * one search, and a traits struct per format supplies the calls and result codes. A view is first
 * given its size and an empty map, then a chart list, and only then a choice, since the search
 * reads all three. The record functions walk one data record long by long through a span kept in
 * the view, and the data version is a single setting shared by all views.
 */
#include "charts/engine/chart_choice.h"

#include <cmath>

#include "charts/engine/chart_layers.h"

namespace {

constexpr double kMetresPerRangeUnit = 3704.54;
// Doublings from the smallest range past the largest take 12 rounds; the
// bound stops a search whose ranges do not grow.
constexpr int32_t kMostRounds = 64;

// A metre point in chart units of the context's map.
template <class C>
PwkAbsPix ChartUnitsOf(const C& map, PwkMeter p)
{
    const auto& h = map.header;
    double dx = double(p.x) - h.lowerLeft.x;
    // A left edge greater than the right edge means the map lies across the wrap of the x axis.
    // Both x values are then wrapped before the subtraction, so that a point on the far side of
    // the seam still gets its distance from the left edge.
    if (h.upperRight.x < h.lowerLeft.x) dx = double(WrapEngineMercatorX(p.x)) - double(WrapEngineMercatorX(h.lowerLeft.x));
    // Converting a double outside the int32_t range is undefined, so the value is clamped first:
    // 1e12 becomes 2147483647. fmin and fmax pass over a NaN, which therefore also ends as
    // 2147483647. Halves round away from zero, 2.5 to 3 and -2.5 to -3.
    auto fit = [](double v) { return int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::round(v)))); };
    return {map.metresPerUnitX != 0 ? fit(dx / map.metresPerUnitX) : 0,
            map.metresPerUnitY != 0 ? fit((double(p.y) - h.lowerLeft.y) / map.metresPerUnitY) : 0};
}

// Two contexts show the same picture when chart, level, origin and view size all agree. The range
// is not compared, so two ranges that lead to the same level and origin count as unchanged.
template <class C>
bool SameView(const C& a, const C& b)
{
    return a.header.chartFile == b.header.chartFile && a.header.mapIndex == b.header.mapIndex &&
           a.level == b.level && a.origin.x == b.origin.x && a.origin.y == b.origin.y &&
           a.viewWidth == b.viewWidth && a.viewHeight == b.viewHeight;
}

// What the two formats' chart choices differ in.
struct tChoiceSecond {
    // ChooseCharts tests this with if constexpr where a branch calls functions that take only the
    // second format's context; a plain if there would not compile for the first format.
    static constexpr bool kFirst = false;
    static constexpr wkResult kNull = kWkMapNull, kType = kWkChoiceType, kRangeMode = kWkChoiceRangeMode,
                              kNoPoints = kWkMapNoPoints, kRange = kWkChoiceRange, kNone = kWkMapChoiceNone,
                              kOverZoom = kWkMapChoiceOverZoom, kFallback = kWkMapChoiceFallback,
                              kBelow = kWkMapLevelBelow, kAbove = kWkMapLevelAbove,
                              kUnchanged = kWkChoiceUnchanged;
    // Returns a reference into the view, so an assignment through it replaces the view's own map.
    static CwkMapContext& Map(wkViewContext& v) { return v.map; }
    static const swkMapList& List(wkViewContext& v) { return v.charts; }
    static int32_t Width(const wkViewContext& v) { return v.width; }
    static int32_t Height(const wkViewContext& v) { return v.height; }
    static wkResult Search(const swkMapList* list, const PwkMeter* p, int32_t n, double range, int32_t type,
                           int32_t level, int32_t* id, double* chosen)
    {
        return ChooseMapForRange(list, p, n, range, type, level, id, chosen);
    }
    static wkResult Load(CwkMapContext* c, const swkMapHeader* h) { return LoadMapHeader(c, h); }
    static wkResult ToLevel(const CwkMapContext* c, double r, int32_t* l) { return RangeToMapLevel(c, r, l); }
    static wkResult Level(CwkMapContext* c, int32_t l, int32_t w, int32_t h) { return SetMapLevel(c, l, w, h); }
    static wkResult Centre(CwkMapContext* c, PwkAbsPix p, int32_t* fits) { return CentreMapView(c, p, 0, fits); }
    static void Inside(const CwkMapContext* c, const PwkAbsPix* p, int32_t* in) { IsInsideMapView(c, p, 0, in); }
};

// Mirrors tChoiceSecond name for name, because ChooseCharts reaches everything through F; a member
// added to one is needed in the other. It reads only the V1 fields of the view, so the two formats
// keep separate maps, lists and sizes.
struct tChoiceFirst {
    static constexpr bool kFirst = true;
    static constexpr wkResult kNull = kWkMapNullV1, kType = kWkChoiceTypeV1, kRangeMode = kWkChoiceRangeModeV1,
                              kNoPoints = kWkMapNoPointsV1, kRange = kWkChoiceRangeV1, kNone = kWkMapChoiceNoneV1,
                              kOverZoom = kWkMapChoiceOverZoomV1, kFallback = kWkMapChoiceFallbackV1,
                              kBelow = kWkMapLevelBelowV1, kAbove = kWkMapLevelAboveV1,
                              kUnchanged = kWkChoiceUnchangedV1;
    static CwkMapContextV1& Map(wkViewContext& v) { return v.mapV1; }
    static const swkMapListV1& List(wkViewContext& v) { return v.chartsV1; }
    static int32_t Width(const wkViewContext& v) { return v.widthV1; }
    static int32_t Height(const wkViewContext& v) { return v.heightV1; }
    static wkResult Search(const swkMapListV1* list, const PwkMeter* p, int32_t n, double range, int32_t type,
                           int32_t level, int32_t* id, double* chosen)
    {
        return ChooseMapForRangeV1(list, p, n, range, type, level, id, chosen);
    }
    static wkResult Load(CwkMapContextV1* c, const swkMapHeaderV1* h) { return LoadMapHeaderV1(c, h); }
    static wkResult ToLevel(const CwkMapContextV1* c, double r, int32_t* l) { return RangeToMapLevelV1(c, r, l); }
    static wkResult Level(CwkMapContextV1* c, int32_t l, int32_t w, int32_t h) { return SetMapLevelV1(c, l, w, h); }
    static wkResult Centre(CwkMapContextV1* c, PwkAbsPix p, int32_t* fits) { return CentreMapViewV1(c, p, 0, fits); }
    static void Inside(const CwkMapContextV1* c, const PwkAbsPix* p, int32_t* in) { IsInsideMapViewV1(c, p, 0, in); }
};

// The chart choice of both formats. The second format takes the work
// context over as soon as the corners fit, derives its display values and
// loads its depth levels; the first takes it over when the search ends.
template <class F>
wkResult ChooseCharts(wkViewContext* view, const PwkMeter* points, int32_t count, double range, int32_t type,
                      int32_t rangeMode, int32_t* changed)
{
    if (view == nullptr || points == nullptr || changed == nullptr) return F::kNull;
    if (type < 0 || type > 2) return F::kType;
    if (rangeMode < 0 || rangeMode > 2) return F::kRangeMode;
    if (count < 1) return F::kNoPoints;
    // Written as a negated comparison so that a NaN range is refused too.
    if (!(range >= kSmallestChoiceRange)) return F::kRange;
    // The search range grows from round to round; the caller's range is kept because the over-zoom
    // cases compare with it and may return to it.
    const double wanted = range;
    PwkMeter corners[2], centre;
    wkResult r = CentreOfPoints(points, count, &corners[0], &corners[1], &centre);
    if (WkIsError(r)) return r;
    // With a single distinct point the three searches would ask the same question, so the first
    // answer is copied to the others. The pair then agrees with a corner at once.
    const bool onePoint = corners[0].x == corners[1].x && corners[0].y == corners[1].y;
    auto& viewMap = F::Map(*view);
    const auto& list = F::List(*view);
    // Every attempt is made on a copy. Until the corners are found to fit, the view keeps its old
    // map, also when the search finds nothing or a step fails.
    auto work = viewMap;

    auto none = [&] {
        *changed = 0;
        if constexpr (!F::kFirst) view->areaReady = 0;
        return F::kNone;
    };
    for (int32_t round = 0; round < kMostRounds; ++round) {
        // Only the second format has an upper limit here. The first ends when its search reports
        // no chart or the rounds run out.
        if (!F::kFirst && !(range <= kLargestChoiceRange)) return none();
        int32_t ids[3] = {-1, -1, -1};
        double ranges[3] = {0, 0, 0};
        wkResult results[3] = {};
        // First corner, second corner, both.
        for (int32_t s = 0; s < 3; ++s) {
            if (onePoint && s > 0) {
                ids[s] = ids[0], ranges[s] = ranges[0], results[s] = results[0];
                continue;
            }
            const PwkMeter* p = s == 2 ? corners : &corners[s];
            // The level passed is that of the map still on view, not of the work copy, so it stays
            // the same in all rounds.
            results[s] = F::Search(&list, p, s == 2 ? 2 : 1, range, type, viewMap.level, &ids[s], &ranges[s]);
            if (WkIsError(results[s])) return results[s];
        }
        if (results[2] == F::kNone) return none();
        double rangeBoth = ranges[2];
        const int32_t both = ids[2];
        // The chart for both corners is taken only if one corner alone gives the same chart at
        // exactly the same range. Otherwise the search goes on with a larger range.
        if ((both == ids[0] && rangeBoth == ranges[0]) || (both == ids[1] && rangeBoth == ranges[1])) {
            wkResult code = kWkSuccess;
            if (results[2] == F::kOverZoom) {
                if (rangeMode == 1) {
                    rangeBoth = wanted;
                } else if (rangeMode == 2) {
                    // Kept a double: the ratio of a damaged chart's range
                    // may lie beyond any integer.
                    const double ratio = std::round(rangeBoth / wanted);
                    // Limits the enlargement to one step per 256 units of view width. With width
                    // 1024, chart range 24 and wanted range 4 the ratio is 6; 1536 exceeds 1024,
                    // so k is 4 and the range becomes 6. With wanted range 8 the ratio is 3, 768
                    // fits, and the wanted range is used. A view narrower than 256 gives k 0 and
                    // keeps the chart's range.
                    if (F::Width(*view) < 256.0 * ratio) {
                        const int32_t k = F::Width(*view) / 256;
                        if (k > 0) rangeBoth /= k;
                    } else {
                        rangeBoth = wanted;
                    }
                } else {
                    code = F::kFallback;
                }
            }
            // The order matters: the level is worked out from the loaded header, and the centre is
            // converted to chart units with the work context's own header and scale.
            F::Load(&work, &list.entries[both]);
            int32_t level = 0;
            r = F::ToLevel(&work, rangeBoth, &level);
            if (r == F::kBelow) {
                level = 0;
                // Only the level goes into the view; the new range matters just for the next round
                // if the corners do not fit. A base span of 37045.4 gives 10, so that round would
                // search from 20.
                rangeBoth = work.header.baseSpan / kMetresPerRangeUnit;
            } else if (r == F::kAbove) {
                level = work.header.levelCount;
            } else if (WkIsError(r)) {
                return r;
            }
            r = F::Level(&work, level, F::Width(*view), F::Height(*view));
            if (WkIsError(r)) return r;
            int32_t fits = 0;
            r = F::Centre(&work, ChartUnitsOf(work, centre), &fits);
            if (WkIsError(r)) return r;
            *changed = 1;
            // Must be taken before the view's map is overwritten below, or the two would always be
            // equal.
            const bool goodView = SameView(work, viewMap);
            bool inView = true;
            // The corner test alone decides whether the view is accepted; the flag set by the
            // centring call is not used. One corner outside is enough to go on searching.
            for (const PwkMeter& c : corners) {
                const PwkAbsPix p = ChartUnitsOf(work, c);
                int32_t inside = 0;
                F::Inside(&work, &p, &inside);
                inView = inView && inside != 0;
            }
            if (inView) {
                viewMap = work;
                if constexpr (F::kFirst) {
                    if (goodView) *changed = 0;
                    // The first format hands back the search's own code, over-zoom included. The
                    // second returns success, or the fallback code when an over-zoomed chart was
                    // taken in range mode 0.
                    return goodView ? F::kUnchanged : results[2];
                } else {
                    UpdateMapDisplayParams(&viewMap);
                    if (goodView) {
                        *changed = 0;
                        return F::kUnchanged;
                    }
                    // The view already holds the new map here, so an error from this call does not
                    // bring the old one back. An unchanged view returns earlier and skips the
                    // collection.
                    r = CollectDepthLevels(&viewMap);
                    if (WkIsError(r)) return r;
                    return code;
                }
            }
        }
        // Later rounds use type 1 whatever the caller asked for, and double the range just tried,
        // which may be the adjusted one: after 6 the search asks for 12.
        type = 1;
        range = rangeBoth * 2;
    }
    return none();
}

}  // namespace

wkResult InitMapContext(wkViewContext* view, int32_t width, int32_t height)
{
    if (view == nullptr) return kWkMapNull;
    if (width <= 0 || height <= 0) return kWkViewSize;
    const wkResult r = InitEmptyMapContext(&view->map, width, height);
    EnableAllClasses(&view->map);
    view->width = width;
    view->height = height;
    // A chart file of -1 marks the map as empty; GetMapContext and GetViewRange test for it.
    view->map.header.chartFile = -1;
    // ChooseCharts passes this level to its first search.
    view->map.level = 12;
    return r;
}

wkResult InitMapContextV1(wkViewContext* view, int32_t width, int32_t height)
{
    if (view == nullptr) return kWkMapNullV1;
    if (width <= 0 || height <= 0) return kWkViewSizeV1;
    CwkMapContextV1& map = view->mapV1;
    ClearMapHeaderFieldsV1(&map);
    ClearMapLevelFieldsV1(&map);
    ClearMapViewFieldsV1(&map);
    view->widthV1 = width;
    view->heightV1 = height;
    map.header.chartFile = -1;
    map.level = 12;
    return SetMapViewSizeV1(&map, width, height);
}

wkResult GetMapContextV1(wkViewContext* view, CwkMapContextV1** map)
{
    if (view == nullptr || map == nullptr) return kWkMapNullV1;
    *map = &view->mapV1;
    // The pointer is set for an empty map as well, so the result tells whether there is a chart.
    // It points into the view, and a later choice overwrites the map in place.
    return view->mapV1.header.chartFile == -1 ? kWkMapEmptyV1 : kWkSuccess;
}

wkResult GetChartListV1(wkViewContext* view, swkMapListV1** list)
{
    if (view == nullptr || list == nullptr) return kWkMapNullV1;
    *list = &view->chartsV1;
    return view->chartsV1.count == 0 ? kWkChartListEmptyV1 : kWkSuccess;
}

wkResult GetViewRangeV1(const wkViewContext* view, double* range)
{
    if (view == nullptr || range == nullptr) return kWkMapNullV1;
    if (view->mapV1.header.chartFile == -1) return kWkMapEmptyV1;
    *range = view->mapV1.range;
    return kWkSuccess;
}

wkResult LoadChartList(wkViewContext* view, const swkChartFileRef* entries, int32_t count, int32_t* added)
{
    if (view == nullptr || entries == nullptr || added == nullptr) return kWkMapNull;
    if (count <= 0) return kWkChartCountZero;
    // Cleared only after the checks, so a refused call leaves the earlier list as it was. The
    // entries then add to one list, whose count is the total reported.
    ClearMapList(&view->charts);
    wkResult r = kWkSuccess;
    for (int32_t i = 0; i < count; ++i) {
        int32_t n = 0;
        r = ReadMapDirectory(&entries[i], &view->charts, &n);
    }
    *added = view->charts.count;
    return r;
}

wkResult GetMapContext(wkViewContext* view, CwkMapContext** map)
{
    if (view == nullptr || map == nullptr) return kWkMapNull;
    *map = &view->map;
    return view->map.header.chartFile == -1 ? kWkMapEmpty : kWkSuccess;
}

wkResult GetChartList(wkViewContext* view, swkMapList** list)
{
    if (view == nullptr || list == nullptr) return kWkMapNull;
    *list = &view->charts;
    return view->charts.count == 0 ? kWkChartListEmpty : kWkSuccess;
}

wkResult GetViewRange(const wkViewContext* view, double* range)
{
    if (view == nullptr || range == nullptr) return kWkMapNull;
    if (view->map.header.chartFile == -1) return kWkMapEmpty;
    *range = std::floor(view->map.range * 1000 + 0.5) / 1000;
    return kWkSuccess;
}

wkResult ChooseChartsForView(wkViewContext* view, const PwkMeter* points, int32_t count, double range, int32_t type,
                             int32_t rangeMode, int32_t* changed)
{
    return ChooseCharts<tChoiceSecond>(view, points, count, range, type, rangeMode, changed);
}

wkResult ChooseChartsForViewV1(wkViewContext* view, const PwkMeter* points, int32_t count, double range,
                               int32_t type, int32_t rangeMode, int32_t* changed)
{
    return ChooseCharts<tChoiceFirst>(view, points, count, range, type, rangeMode, changed);
}

namespace {

struct tChartDataVersion {
    int32_t version = 0;
    int32_t base = 0;
};

tChartDataVersion& DataVersion()
{
    // One instance for the whole program, starting at version 0 and base 0.
    static tChartDataVersion v;
    return v;
}

}  // namespace

wkResult SetChartDataVersion(int32_t version, int32_t base)
{
    if (version < 0 || version > 2) return kWkDataVersion;
    // The first format's service area is found from its header: no base.
    DataVersion() = {version, version == 2 ? base : 0};
    return kWkSuccess;
}

int32_t GetChartDataVersion() { return DataVersion().version; }

int32_t GetChartDataBase() { return DataVersion().base; }

wkResult OpenRecordSpan(int32_t file, wkRecordSpan* span)
{
    if (span == nullptr) return kWkMapNull;
    const wkResult signature = CheckChartMagic(file);
    if (signature != kWkSuccess) return signature;
    // A negative position makes the next ReadRecordLong start at the beginning of the record.
    span->current = -1;
    CwkRecordContext r;
    OpenRecordContext(&r, file, 0);
    if (FindRecord(&r, kRecordDataRecord) != kRecordDataRecord) {
        *span = wkRecordSpan{};
        return kWkSpanNotOpened;
    }
    span->handle = file;
    span->first = r.dataStart;
    span->end = r.dataEnd;
    // The signature is checked again after the record was read, so the span can be filled although
    // the result is not success.
    return CheckChartMagic(file);
}

wkResult ReadRecordLong(wkRecordSpan* span, int32_t* out, int32_t restart)
{
    // Set first so that failures before the read leave -1. The data may hold -1 as well, so
    // callers must go by the result.
    if (out != nullptr) *out = -1;
    if (span == nullptr || out == nullptr) return kWkMapNull;
    if (span->handle == -1 || span->first < 0) return kWkSpanNotOpened;
    // Only the value 1 restarts; other values continue from the last position. After the end has
    // been reported, a restart is needed to read again.
    if (restart == 1 || span->current < 0) span->current = span->first;
    if (span->current >= span->end) return kWkSpanAtEnd;
    if (CheckChartMagic(span->handle) != kWkSuccess) return kWkChartBadSignature;
    wkRecordCursor cursor{uint32_t(span->handle), span->current, 0};
    *out = int32_t(ChartRecordReadLong(&cursor));
    span->current = cursor.offset;
    return CheckChartMagic(span->handle);
}

wkResult ResetChartRecord(wkViewContext* view)
{
    if (view == nullptr) return kWkMapNull;
    view->span = wkRecordSpan{};
    return kWkSuccess;
}

wkResult SelectChartRecord(wkViewContext* view, int32_t file, wkRecordSpan** out)
{
    if (view == nullptr || out == nullptr) return kWkMapNull;
    if (file < 0) return kWkBadChartIndex;
    *out = &view->span;
    // Selecting the file already held keeps the reading position. The view has one span, so
    // selecting another file also changes what earlier pointers to it read.
    if (view->span.handle == file) return kWkSuccess;
    view->span.handle = file;
    return OpenRecordSpan(file, &view->span);
}

wkResult GetRecordContext(wkViewContext* view, wkRecordSpan** out)
{
    if (view == nullptr || out == nullptr) return kWkMapNull;
    *out = &view->span;
    return view->span.handle == -1 ? kWkMapEmpty : kWkSuccess;
}
