#include "charts/engine/chart_choice.h"

#include <cmath>

#include "charts/engine/chart_layers.h"

namespace {

constexpr double kMetresPerRangeUnit = 3704.54;
// Doublings from the smallest range past the largest take 12 rounds; the
// bound stops a search whose ranges do not grow.
constexpr int32_t kMostRounds = 64;

// A metre point in chart units of the context's map.
PwkAbsPix ChartUnitsOf(const CwkMapContext& map, PwkMeter p)
{
    const swkMapHeader& h = map.header;
    double dx = double(p.x) - h.lowerLeft.x;
    if (h.upperRight.x < h.lowerLeft.x) dx = double(WrapEngineMercatorX(p.x)) - double(WrapEngineMercatorX(h.lowerLeft.x));
    auto fit = [](double v) { return int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::round(v)))); };
    return {map.metresPerUnitX != 0 ? fit(dx / map.metresPerUnitX) : 0,
            map.metresPerUnitY != 0 ? fit((double(p.y) - h.lowerLeft.y) / map.metresPerUnitY) : 0};
}

bool SameView(const CwkMapContext& a, const CwkMapContext& b)
{
    return a.header.chartFile == b.header.chartFile && a.header.mapIndex == b.header.mapIndex &&
           a.level == b.level && a.origin.x == b.origin.x && a.origin.y == b.origin.y &&
           a.viewWidth == b.viewWidth && a.viewHeight == b.viewHeight;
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
    view->map.header.chartFile = -1;
    view->map.level = 12;
    return r;
}

wkResult LoadChartList(wkViewContext* view, const swkChartFileRef* entries, int32_t count, int32_t* added)
{
    if (view == nullptr || entries == nullptr || added == nullptr) return kWkMapNull;
    if (count <= 0) return kWkChartCountZero;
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
    if (view == nullptr || points == nullptr || changed == nullptr) return kWkMapNull;
    if (type < 0 || type > 2) return kWkChoiceType;
    if (rangeMode < 0 || rangeMode > 2) return kWkChoiceRangeMode;
    if (count < 1) return kWkMapNoPoints;
    if (!(range >= kSmallestChoiceRange)) return kWkChoiceRange;
    const double wanted = range;
    PwkMeter corners[2], centre;
    wkResult r = CentreOfPoints(points, count, &corners[0], &corners[1], &centre);
    if (WkIsError(r)) return r;
    const bool onePoint = corners[0].x == corners[1].x && corners[0].y == corners[1].y;
    CwkMapContext work = view->map;

    auto none = [&] {
        *changed = 0;
        view->areaReady = 0;
        return kWkMapChoiceNone;
    };
    for (int32_t round = 0; round < kMostRounds; ++round) {
        if (!(range <= kLargestChoiceRange)) return none();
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
            results[s] = ChooseMapForRange(&view->charts, p, s == 2 ? 2 : 1, range, type, view->map.level, &ids[s],
                                           &ranges[s]);
            if (WkIsError(results[s])) return results[s];
        }
        if (results[2] == kWkMapChoiceNone) return none();
        double rangeBoth = ranges[2];
        const int32_t both = ids[2];
        if ((both == ids[0] && rangeBoth == ranges[0]) || (both == ids[1] && rangeBoth == ranges[1])) {
            wkResult code = kWkSuccess;
            if (results[2] == kWkMapChoiceOverZoom) {
                if (rangeMode == 1) {
                    rangeBoth = wanted;
                } else if (rangeMode == 2) {
                    auto k = int32_t(std::lround(rangeBoth / wanted));
                    if (view->width < 256 * k) {
                        k = view->width / 256;
                        if (k > 0) rangeBoth /= k;
                    } else {
                        rangeBoth = wanted;
                    }
                } else {
                    code = kWkMapChoiceFallback;
                }
            }
            LoadMapHeader(&work, &view->charts.entries[both]);
            int32_t level = 0;
            r = RangeToMapLevel(&work, rangeBoth, &level);
            if (r == kWkMapLevelBelow) {
                level = 0;
                rangeBoth = work.header.baseSpan / kMetresPerRangeUnit;
            } else if (r == kWkMapLevelAbove) {
                level = work.header.levelCount;
            } else if (WkIsError(r)) {
                return r;
            }
            r = SetMapLevel(&work, level, view->width, view->height);
            if (WkIsError(r)) return r;
            int32_t fits = 0;
            r = CentreMapView(&work, ChartUnitsOf(work, centre), 0, &fits);
            if (WkIsError(r)) return r;
            *changed = 1;
            const bool goodView = SameView(work, view->map);
            bool inView = true;
            for (const PwkMeter& c : corners) {
                const PwkAbsPix p = ChartUnitsOf(work, c);
                int32_t inside = 0;
                IsInsideMapView(&work, &p, 0, &inside);
                inView = inView && inside != 0;
            }
            if (inView) {
                view->map = work;
                UpdateMapDisplayParams(&view->map);
                if (goodView) {
                    *changed = 0;
                    return kWkChoiceUnchanged;
                }
                r = CollectDepthLevels(&view->map);
                if (WkIsError(r)) return r;
                return code;
            }
        }
        type = 1;
        range = rangeBoth * 2;
    }
    return none();
}

wkResult OpenRecordSpan(int32_t file, wkRecordSpan* span)
{
    if (span == nullptr) return kWkMapNull;
    const wkResult signature = CheckChartMagic(file);
    if (signature != kWkSuccess) return signature;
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
    return CheckChartMagic(file);
}

wkResult ReadRecordLong(wkRecordSpan* span, int32_t* out, int32_t restart)
{
    if (out != nullptr) *out = -1;
    if (span == nullptr || out == nullptr) return kWkMapNull;
    if (span->handle == -1 || span->first < 0) return kWkSpanNotOpened;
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
