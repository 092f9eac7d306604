/*
 * Finds the chart features nearest to a reference position, or the areas around it, and hands them
 * out one per call. Pick answers from the page of results kept in the query and calls SearchPage
 * when the page is used up. SearchPage walks the whole map again, measures each feature that
 * passes the filters, and InsertPickResult keeps the nearest ones in order. PreparePickPage works
 * out from the old page which results the new search must pass over. The caller must start a query
 * with a nonzero restart and then pass it back unchanged.
 */
#include "charts/engine/chart_picks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_geometry.h"

namespace {

// A restart writes this into the query's marker; later calls refuse a query that does not carry
// it.
constexpr char kValid[] = "VALID";
constexpr int32_t kIdentityAttribute = 191;
// A feature's outline is read at most this many chunks far: a damaged chart
// whose parts never end cannot hold a pick.
constexpr int32_t kMaxChunks = 1 << 16;

// The values are compared with the low two bits of a layer's class byte, so they must not be
// renumbered.
enum class tPickKind : int32_t { point = 0, line = 1, area = 2 };

// The pick functions fill this by position, so the order of the fields must match their braces.
// Only lines read verticesOnly and only areas read mode.
struct tPickArgs {
    tPickKind kind = tPickKind::point;
    int32_t layerClass = 0;
    int32_t useFilters = 0;
    int32_t allLayers = 0;
    int32_t verticesOnly = 0;
    int32_t mode = 0;
};

// Distances are ranked in whole steps of the tie: two in the same step are
// equal, and a page keeps equal ones in the order they are met. "Within the
// tie of each other" would not be transitive: a page could then keep a tie
// met later ahead of one met earlier, and the next page, which passes over
// the first ties it meets, would answer the one twice and the other never.
int64_t TieStep(double distance) { return int64_t(std::floor(distance / kPickTie)); }
// Measured in ties, 1.1 and 1.9 are equal, but 0.9 and 1.1 are not, although they lie closer
// together.
bool Within(double a, double b) { return TieStep(a) == TieStep(b); }

// The reference in view pixels; warnings (a point off the map) are kept.
wkResult ReferencePixel(const CwkMapContext* map, const swkPickQuery* query, PwkRelPix* q)
{
    PwkAbsPix abs;
    const wkResult r = MercatorToAbs(map, PwkMeter{query->referenceX, query->referenceY}, &abs);
    if (WkIsError(r)) return r;
    return AbsToRel(map, abs, q);
}

int32_t IsLayerPickable(const CwkMapContext* map, int32_t classByte, int32_t wanted, int32_t allLayers)
{
    if (wanted != 0 && wanted != classByte) return 0;
    // The comparison is with 1 because IsClassEnabled can also return kWkClassRange, which is
    // nonzero but does not mean enabled.
    if (allLayers == 0 && IsClassEnabled(map, classByte) != 1) return 0;
    return 1;
}

int32_t MatchesPickFilter(const CwkMapContext* map, FCwkFeatureContext* feature, const swkPickQuery* query)
{
    if (query->classFilter != 0 && query->classFilter != feature->subType) return 0;
    if (query->identityFilter != 0) {
        swkAttributeInfo record;
        // The attribute cursor is saved and put back around the lookup, so that the feature copied
        // into the results does not carry the position of this search.
        const int32_t cursor = feature->attributeCursor, last = feature->lastAttribute;
        const wkResult r = GetFeatureAttribute(map, feature, &record, kIdentityAttribute);
        feature->attributeCursor = cursor;
        feature->lastAttribute = last;
        // A feature without the attribute does not match an identity filter.
        if (r != kWkSuccess) return 0;
        uint32_t value = 0;
        switch (record.kind) {
        case kAttrByte: value = record.value.byte; break;
        // A real loses its fraction and goes through int64_t because converting a negative real
        // straight to uint32_t is undefined; -1.7 becomes -1 and then 4294967295.
        case kAttrReal: value = uint32_t(int64_t(record.value.real)); break;
        default: value = record.value.unsignedValue; break;
        }
        if (value != query->identityFilter) return 0;
    }
    const uint16_t type = feature->recordType;
    if (query->kindFilter == kPickNoSoundings && (type == 44 || type == 45)) return 0;
    if (query->kindFilter == kPickNoPoints && (type == 40 || type == 41 || type == 42)) return 0;
    return 1;
}

// The first outline group of a line: the nearest vertex (or segment foot)
// to q in view pixels, -1 when the box test rejects it or no point is read.
wkResult LinePickDistance(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* feature, PwkRelPix q,
                          int32_t verticesOnly, double* distance)
{
    *distance = -1;
    // The box corners may come in either order, so they are sorted first.
    const int32_t x0 = std::min(feature->box[0], feature->box[2]), x1 = std::max(feature->box[0], feature->box[2]);
    const int32_t y0 = std::min(feature->box[1], feature->box[3]), y1 = std::max(feature->box[1], feature->box[3]);
    const bool inBox = q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1;
    // With segments in use, a reference outside the box ends here with distance -1 and no geometry
    // read. A search for vertices alone goes on, since the nearest vertex may be wanted from
    // outside the box.
    if (!inBox && verticesOnly == 0) return kWkSuccess;
    VCwkVectorContext vector;
    MapData data;
    bool any = false;
    double d = -1;
    for (int32_t chunk = 0; chunk < kMaxChunks; ++chunk) {
        const wkResult r = ReadGeometry(map, layer, feature, &vector, &data);
        if (WkIsError(r)) return r;
        // Each point takes two values, and the clamp keeps the count inside the values array. A
        // chunk with a single point is passed over by the loop condition below.
        const int32_t points = std::clamp(data.count, 0, kChunkValues) / 2;
        for (int32_t i = 0; i < points && points >= 2; ++i) {
            const PwkRelPix p{data.values[2 * i], data.values[2 * i + 1]};
            const double dp = PixelDistance(p, q);
            // The flag any lets the first point in; without it no distance could be less than the
            // starting -1.
            if (!any || dp < d) {
                d = dp;
                feature->pixelX = p.x;
                feature->pixelY = p.y;
                any = true;
            }
            // The first point of a chunk has no segment before it here. Its own distance has
            // already been ranked above.
            if (i == 0 || verticesOnly != 0) continue;
            PwkRelPix foot;
            const PwkRelPix a{data.values[2 * i - 2], data.values[2 * i - 1]};
            if (ProjectOntoSegment(q, a, p, &foot) == 1) {
                const double df = PixelDistance(foot, q);
                // The foot replaces the vertex only when strictly nearer. The point kept in pixelX
                // and pixelY reaches the caller with the feature.
                if (df < d) {
                    d = df;
                    feature->pixelX = foot.x;
                    feature->pixelY = foot.y;
                }
            }
        }
        // kWkSuccess closes the first outline group, and later groups are not measured.
        if (r == kWkSuccess) {
            *distance = any ? d : -1;
            return kWkSuccess;
        }
    }
    return kWkChartCorrupt;
}

// Even-odd parity of q over one outline group.
wkResult GroupParity(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* feature,
                     VCwkVectorContext* vector, MapData* data, PwkRelPix q, bool* parity)
{
    *parity = false;
    for (int32_t chunk = 0; chunk < kMaxChunks; ++chunk) {
        const wkResult r = ReadGeometry(map, layer, feature, vector, data);
        if (WkIsError(r)) return r;
        const int32_t points = std::clamp(data->count, 0, kChunkValues) / 2;
        for (int32_t i = 1; i < points; ++i) {
            const double xa = data->values[2 * i - 2], ya = data->values[2 * i - 1];
            const double xb = data->values[2 * i], yb = data->values[2 * i + 1];
            // Including only the upper end counts a vertex level with q once: for q.y = 5, an edge
            // from 0 to 5 counts and the next from 5 to 9 does not. A level edge passes neither
            // test, so the division below never has a zero divisor.
            if ((ya < q.y && q.y <= yb) || (yb < q.y && q.y <= ya)) {
                const double x = xa + (q.y - ya) * (xb - xa) / (yb - ya);
                // Only crossings to the left of q flip the parity. An edge from (0,0) to (10,10)
                // crosses y = 5 at x = 5, so it flips for q = (7,5) but not for q = (3,5).
                if (q.x > x) *parity = !*parity;
            }
        }
        if (r == kWkSuccess) return r;
    }
    return kWkChartCorrupt;
}

wkResult PointInArea(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* feature, PwkRelPix q,
                     double* distance)
{
    VCwkVectorContext vector;
    MapData data;
    bool parity = false;
    // The same vector context is passed for each group, so that the next call reads on where this
    // one stopped.
    wkResult r = GroupParity(map, layer, feature, &vector, &data, q, &parity);
    if (WkIsError(r)) return r;
    bool inside = parity;
    // The first group is the outer outline and each later one a hole: q inside a hole is outside
    // the area, which ends the loop early.
    for (int32_t groups = 0; inside && layer->state != kLayerGeometryDone && groups < kMaxChunks; ++groups) {
        r = GroupParity(map, layer, feature, &vector, &data, q, &parity);
        if (WkIsError(r)) return r;
        inside = !parity;
    }
    *distance = inside ? 0.0 : -1.0;
    return kWkSuccess;
}

wkResult AreaPickDistance(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* feature,
                          const swkPickQuery* query, PwkRelPix q, int32_t mode, double* distance)
{
    // This test gives 0 or -1, so all areas that contain q tie and keep the order in which they
    // are met.
    if (mode != 1) return PointInArea(map, layer, feature, q, distance);
    const int32_t x0 = std::min(feature->box[0], feature->box[2]), x1 = std::max(feature->box[0], feature->box[2]);
    const int32_t y0 = std::min(feature->box[1], feature->box[3]), y1 = std::max(feature->box[1], feature->box[3]);
    // The point of the box nearest to q: with a box from 10 to 50 on both axes, q = (70,30) gives
    // (50,30), and a q inside gives itself. Mode 1 measures to the box and not to the outline.
    const PwkRelPix c{std::clamp(q.x, x0, x1), std::clamp(q.y, y0, y1)};
    PwkAbsPix abs;
    RelToAbs(map, c, &abs);
    PwkMeter m;
    wkResult r = AbsToMercator(map, abs, &m);
    if (WkIsError(r)) return r;
    return PickRhumbDistance(map, PwkMeter{query->referenceX, query->referenceY}, m, 1, distance);
}

wkResult SearchPage(CwkMapContext* map, swkPickQuery* query, int32_t restart, const tPickArgs& args)
{
    // This must run before the first insertion, because it reads the old page's distances, which
    // the new results overwrite.
    wkResult r = PreparePickPage(query, restart);
    if (WkIsError(r)) return r;
    PwkRelPix q;
    // Only lines and areas are compared in view pixels; points are measured from the mercator
    // reference.
    if (args.kind != tPickKind::point) {
        r = ReferencePixel(map, query, &q);
        if (WkIsError(r)) return r;
    }
    const PwkMeter reference{query->referenceX, query->referenceY};
    swkLayerContext layer;
    for (r = ReadNextLayerHeader(map, &layer, 1); r != kWkNoMoreLayers; r = ReadNextLayerHeader(map, &layer, 0)) {
        if (WkIsError(r)) return r;
        // Low bits of 3 match none of the kinds, so such a layer is passed over.
        if ((layer.classByte & 3) != int32_t(args.kind)) continue;
        if (IsLayerPickable(map, layer.classByte, args.layerClass, args.allLayers) != 1) continue;
        FCwkFeatureContext feature;
        const int32_t options = args.useFilters == 1 ? (kFeatureClip | kFeatureScale) : 0;
        for (;;) {
            r = NextFeature(map, &layer, &feature, options);
            if (r == kWkNoMoreFeatures) break;
            if (WkIsError(r)) return r;
            // The filters come before the distance, so no geometry is read for a feature they
            // reject.
            if (MatchesPickFilter(map, &feature, query) != 1) continue;
            double d = -1;
            switch (args.kind) {
            case tPickKind::point:
                r = PickRhumbDistance(map, PwkMeter{feature.pointX, feature.pointY}, reference, 1, &d);
                break;
            // Line distances are in view pixels while points are measured along a rhumb line, so a
            // query must be continued with the pick function that started it.
            case tPickKind::line: r = LinePickDistance(map, &layer, &feature, q, args.verticesOnly, &d); break;
            case tPickKind::area: r = AreaPickDistance(map, &layer, &feature, query, q, args.mode, &d); break;
            }
            if (WkIsError(r)) return r;
            // A negative distance means no hit; 0 is a valid one.
            if (d < 0) continue;
            r = InsertPickResult(query, restart, d, &feature);
            if (WkIsError(r)) return r;
            // In mode 1 the search stops at the first area that yields a distance, so the answer
            // is the first one met and not the nearest.
            if (args.kind == tPickKind::area && args.mode == 1) return kWkSuccess;
        }
    }
    return kWkSuccess;
}

wkResult Pick(CwkMapContext* map, FCwkFeatureContext* out, swkPickQuery* query, int32_t restart,
              const tPickArgs& args)
{
    if (map == nullptr || out == nullptr || query == nullptr) return kWkMapNull;
    const bool valid = std::strncmp(query->marker, kValid, sizeof query->marker) == 0;
    if (!valid && restart == 0) return kWkPickNotStarted;
    wkResult r = kWkSuccess;
    if (restart != 0) {
        std::memset(query->marker, 0, sizeof query->marker);
        std::memcpy(query->marker, kValid, sizeof kValid);
        // For lines and areas a restart replaces the caller's kindFilter; only a point pick keeps
        // it.
        if (args.kind != tPickKind::point) query->kindFilter = kPickNoSoundings;
        r = SearchPage(map, query, 1, args);
    } else {
        // Results still waiting in the page are handed out without touching the map.
        if (query->next < query->count) {
            *out = query->results[query->next++];
            return kWkSuccess;
        }
        // A page that was not filled already held everything the search found, so only a full one
        // leads to another search.
        if (query->count != kPickPage) return kWkNoMoreFeatures;
        r = SearchPage(map, query, 0, args);
    }
    if (WkIsError(r)) {
        // With both counts at zero, a later call without restart ends with kWkNoMoreFeatures and
        // does not hand out results of the failed search.
        query->count = query->next = 0;
        return r;
    }
    // This also happens on a later page, when the one before it was exactly filled by the last
    // results.
    if (query->count == 0) return kWkNoMoreFeatures;
    *out = query->results[0];
    query->next = 1;
    return r;
}

}  // namespace

wkResult PreparePickPage(swkPickQuery* query, int32_t restart)
{
    if (query == nullptr) return kWkMapNull;
    query->count = query->next = query->tieCounter = 0;
    if (restart != 0) {
        query->skipCount = 0;
        query->pageThreshold = 0;
    } else if (Within(query->distances[kPickPage - 1], query->pageThreshold)) {
        // The old page was full of ties with its own threshold, so the threshold stays and one
        // more page of them is passed over. This relies on the old page being full, which Pick
        // checks before it asks for another.
        query->skipCount += kPickPage;
    } else {
        query->pageThreshold = query->distances[kPickPage - 1];
        query->skipCount = 0;
        // Counts how many results at the new threshold were already given. If the old page ends in
        // three equal distances, the next search passes over the first three features it meets at
        // that distance.
        for (const double d : query->distances)
            if (Within(d, query->pageThreshold)) ++query->skipCount;
    }
    return kWkSuccess;
}

wkResult InsertPickResult(swkPickQuery* query, int32_t restart, double distance, const FCwkFeatureContext* feature)
{
    if (query == nullptr || feature == nullptr) return kWkMapNull;
    if (restart == 0) {
        if (Within(distance, query->pageThreshold)) {
            // This works only because each search meets the features in the same order, so the
            // first ties met are those already handed out.
            if (query->tieCounter < query->skipCount) {
                ++query->tieCounter;
                return kWkSuccess;
            }
        } else if (TieStep(distance) < TieStep(query->pageThreshold)) {
            // Anything nearer than the threshold was given on an earlier page.
            return kWkSuccess;
        }
    }
    const int32_t count = std::clamp(query->count, 0, kPickPage);
    int32_t at = count;
    // The new result goes before the first one that is strictly farther, and so after its equals:
    // step 5 inserted into 2, 5, 5, 9 lands at index 3.
    for (int32_t i = 0; i < count; ++i)
        if (TieStep(query->distances[i]) > TieStep(distance)) {
            at = i;
            break;
        }
    if (at == kPickPage) return kWkSuccess;
    // On a full page the last result is overwritten and drops out; otherwise the shift uses the
    // first free slot. It runs from the end so that no entry is overwritten before it is copied.
    const int32_t last = std::min(count, kPickPage - 1);
    for (int32_t i = last; i > at; --i) {  // ShiftPickResults
        query->results[i] = query->results[i - 1];
        query->distances[i] = query->distances[i - 1];
    }
    query->results[at] = *feature;
    query->distances[at] = distance;
    query->count = std::min(count + 1, kPickPage);
    return kWkSuccess;
}

// Returns 1 when the foot of the perpendicular from q lies on the segment, and 0 when it lies
// beyond an end, or when the segment has no length, which leaves foot unwritten.
int32_t ProjectOntoSegment(PwkRelPix q, PwkRelPix a, PwkRelPix b, PwkRelPix* foot)
{
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0 || foot == nullptr) return 0;
    // t runs from 0 at b to 1 at a. For a = (0,0), b = (10,0) and q = (4,3) it is 60 / 100 = 0.6,
    // which puts the foot at (4,0).
    const double t = (dx * (double(q.x) - b.x) + dy * (double(q.y) - b.y)) / length2;
    foot->x = Saturate32(int64_t(std::round(b.x + t * dx)));
    foot->y = Saturate32(int64_t(std::round(b.y + t * dy)));
    // The rounded foot is tested against the segment's box. With the same segment, q = (14,3)
    // gives a foot at x = 14 and the answer 0, though foot has been written.
    return foot->x >= std::min(a.x, b.x) && foot->x <= std::max(a.x, b.x) && foot->y >= std::min(a.y, b.y) &&
                   foot->y <= std::max(a.y, b.y)
               ? 1
               : 0;
}

double PixelDistance(PwkRelPix p, PwkRelPix q)
{
    // Converting to double before subtracting keeps far apart pixels from overflowing 32 bits.
    const double dx = double(p.x) - q.x, dy = double(p.y) - q.y;
    return std::sqrt(dx * dx + dy * dy);
}

wkResult PickRhumbDistance(const CwkMapContext* map, PwkMeter a, PwkMeter b, int32_t mercator, double* nm)
{
    if (nm == nullptr) return kWkMapNull;
    *nm = 0;
    // With mercator 0 the two points carry absolute pixels in their fields. They are parameters by
    // value, so converting them in place leaves the caller's points alone.
    if (mercator == 0) {
        wkResult r = AbsToMercator(map, PwkAbsPix{a.x, a.y}, &a);
        if (WkIsError(r)) return r;
        r = AbsToMercator(map, PwkAbsPix{b.x, b.y}, &b);
        if (WkIsError(r)) return r;
    }
    double course = 0;
    // The course is taken from the mercator points, before the change to degrees, because
    // RhumbLineDistance needs it along with both positions.
    MercatorCourse(&a, &b, &course);
    wkDegreePoint da, db;
    wkResult r = MercatorToDegrees(&a, &da);
    if (WkIsError(r)) return r;
    r = MercatorToDegrees(&b, &db);
    if (WkIsError(r)) return r;
    return RhumbLineDistance(&da, &db, course, nm);
}

wkResult PickPoint(CwkMapContext* map, int32_t layerClass, FCwkFeatureContext* out, swkPickQuery* query,
                   int32_t restart, int32_t useFilters, int32_t allLayers)
{
    return Pick(map, out, query, restart, {tPickKind::point, layerClass, useFilters, allLayers, 0, 0});
}

wkResult PickLine(CwkMapContext* map, int32_t layerClass, FCwkFeatureContext* out, swkPickQuery* query,
                  int32_t restart, int32_t useFilters, int32_t allLayers, int32_t verticesOnly)
{
    return Pick(map, out, query, restart, {tPickKind::line, layerClass, useFilters, allLayers, verticesOnly, 0});
}

wkResult PickArea(CwkMapContext* map, int32_t layerClass, FCwkFeatureContext* out, swkPickQuery* query,
                  int32_t restart, int32_t useFilters, int32_t allLayers, int32_t mode)
{
    return Pick(map, out, query, restart, {tPickKind::area, layerClass, useFilters, allLayers, 0, mode});
}
