/*
 * Holds the map arithmetic of the chart engine: it derives level counts and ground spans for a map
 * header, picks a map for a range, places a view on it and converts points between metres, chart
 * pixels and view pixels. Two record formats share one set of templates, with tSecond and tFirst
 * supplying the types, result codes and sizes, and thin public functions choosing between them. A
 * context is filled in order: header, then level (scale, metres a unit, snap step, view size),
 * then centred view (origin, inner box, range, grid), then display parameters; each stage reads
 * what the one before stored. Lengths inside a context are in chart units, of which one view pixel
 * covers 2^level.
 */
#include "charts/engine/map_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>

#include "charts/engine/angle_units.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308;
// Scales engine eastings linearly to degrees: the limit easting 20038300 comes to 180 degrees
// within a few hundred-thousandths.
constexpr double kDegreesPerMetre = 8.982799339438e-6;
// Twice 1852.27, the metres Span counts for one minute of latitude (111136.2 / 60). A map span of
// two degrees, 222272.4 m, is therefore range 60.
constexpr double kMetresPerNm = 3704.54;  // ground metres per range unit
// Cut short after eight digits, so a logarithm divided by it comes out a hair too large. That
// keeps exact powers of two from dropping a level under floor: 2048 gives 11.00000001, not
// 10.99999999.
constexpr double kLn2 = 0.69314718;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr int32_t kMaxEasting = 20038300;
constexpr int32_t kMaxNorthing = 15433199;
constexpr int32_t kMaxSpanNorthing = 15433198;
// The largest native size that can be shifted left by 12 within an int32_t: 524287 << 12 is
// 2147479552, and one pixel more would overflow.
constexpr int32_t kLargestNativeSize = (1 << 19) - 1;

// A map's native pixels are square on the Mercator plane: over the map's
// width and height its metres a pixel east and north differ by less than
// one pixel's worth. Bounds or a size that break that were damaged. A map
// across 180 degrees reaches east round the earth to its east edge.
bool SquarePixels(const PwkMeter& lowerLeft, const PwkMeter& upperRight, int32_t width, int32_t height)
{
    const double across = upperRight.x < lowerLeft.x ? double(kWkEquatorMetres) : 0.0;
    const double east = (double(upperRight.x) - lowerLeft.x + across) / width;
    const double north = (double(upperRight.y) - lowerLeft.y) / height;
    // The difference summed over the longer side may reach the two pixel sizes added together. For
    // 1000 pixels at 10 m east, 10.01 m north passes (10 <= 20.01) and 10.03 m fails (30 > 20.03).
    // Swapped northings make north negative, and the test then fails for any size of 1 or more.
    // The caller must have refused sizes below 1, as both divide above.
    return std::fabs(east - north) * std::max(width, height) <= east + north;
}

// The engine's geodesy, as the map context reads it.
double LatitudeOfNorthing(int32_t y)
{
    // The easting plays no part in the latitude, so 0 serves. The result code is dropped, which is
    // sound because Span tests the northing's range before calling.
    const wkMetrePoint p{0, y};
    wkDegreePoint d;
    MercatorToDegrees(&p, &d);
    return d.latitude;
}

wkResult ToDegrees(PwkMeter p, double& latitude, double& longitude)
{
    wkDegreePoint d;
    const wkResult r = MercatorToDegrees(&p, &d);
    latitude = d.latitude;
    longitude = d.longitude;
    return r;
}

// Converts with truncation toward zero (7.9 to 7, -7.9 to -7) and pins what an int32_t cannot hold
// to its limits, since casting such a double is undefined in C++. NaN becomes the largest value,
// so it fails later range tests instead of passing as a small number.
int32_t Saturate(double v)
{
    if (!(v == v)) return std::numeric_limits<int32_t>::max();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// What differs between the two formats: the records, the codes and the
// map's size along each axis.
struct tSecond {
    using Header = swkMapHeader;
    using Context = CwkMapContext;
    using List = swkMapList;
    static constexpr int32_t kCapacity = kMapListCapacity;
    static constexpr wkResult kNull = kWkMapNull, kLatitude = kWkMapLatitudeRange, kLongitude = kWkMapLongitudeRange,
                              kBadSize = kWkMapBadSize, kNoPoints = kWkMapNoPoints, kAbove = kWkMapLevelAbove,
                              kBelow = kWkMapLevelBelow, kOutside = kWkMapOutside, kFallback = kWkMapChoiceFallback,
                              kOverZoom = kWkMapChoiceOverZoom, kNone = kWkMapChoiceNone;
    static int32_t Width(const Header& h) { return h.width; }
    static int32_t Height(const Header& h) { return h.height; }
};

// The first format keeps one size for both axes, so the templates treat its maps as square even
// where the bounds are not.
struct tFirst {
    using Header = swkMapHeaderV1;
    using Context = CwkMapContextV1;
    using List = swkMapListV1;
    static constexpr int32_t kCapacity = kMapListV1Capacity;
    static constexpr wkResult kNull = kWkMapNullV1, kLatitude = kWkMapLatitudeRangeV1,
                              kLongitude = kWkMapLongitudeRangeV1, kBadSize = kWkMapBadSizeV1,
                              kNoPoints = kWkMapNoPointsV1, kAbove = kWkMapLevelAboveV1, kBelow = kWkMapLevelBelowV1,
                              kOutside = kWkMapOutsideV1, kFallback = kWkMapChoiceFallbackV1,
                              kOverZoom = kWkMapChoiceOverZoomV1, kNone = kWkMapChoiceNoneV1;
    static int32_t Width(const Header& h) { return h.size; }
    static int32_t Height(const Header& h) { return h.size; }
};

// The highest level a map may be shown at: the smaller of its level count and its zoom levels
// together. With 6 out, 12 in and a level count of 9 the answer is 9; with a level count of 20 it
// is 18.
template <class H>
int32_t AllowedTop(const H& h)
{
    return std::min(h.levelCount, h.zoomOutLevels + h.zoomInLevels);
}

// Judges a level without changing it. The upper test comes first, so with a negative top a level
// of -1 can still be reported as above.
template <class F>
wkResult LevelResult(int32_t level, int32_t top)
{
    if (level > top) return F::kAbove;
    if (level < 0) return F::kBelow;
    return kWkSuccess;
}

// The level is the base-2 logarithm of the range over the map's base range, rounded to the nearest
// whole. With a base range of 1, range 6 gives 2.58 and so level 3, while 5.6 gives 2.49 and level
// 2. Range 0 runs to minus infinity and is clamped to -32768; a negative range gives NaN and
// becomes 32767, which LevelResult then reports as above for ordinary maps.
template <class H>
int32_t RangeLevel(const H& h, double range)
{
    const double v = std::floor(std::log(range * kMetresPerNm / h.baseSpan) / kLn2 + 0.5);
    if (!(v == v)) return std::numeric_limits<int16_t>::max();
    return int32_t(std::clamp(v, -32768.0, 32767.0));
}

// The scale goes back to 1 and not 0 because SetViewSize multiplies by it. The metres a unit do
// become 0, which MaxMapOriginV1 tests for before it divides.
template <class C>
void ClearLevelFields(C* context)
{
    context->level = 0;
    context->snapStep = 0;
    context->viewWidth = context->viewHeight = 0;
    context->metresPerUnitX = context->metresPerUnitY = 0;
    context->scale = 1.0;
    context->minXDegrees = context->degreesPerUnitX = context->maxXDegrees = 0;
}

// Just the second format stores its inner corners in metres as well; the first works them out
// again in UpdateGridV1 when it needs them.
template <class C>
void ClearViewFields(C* context)
{
    context->origin = {};
    context->innerLowerLeft = context->innerUpperRight = {};
    context->centre = {};
    if constexpr (std::is_same_v<C, CwkMapContext>) context->innerLowerLeftMetres = context->innerUpperRightMetres = {};
    context->range = 0;
    context->gridLatitude = context->gridLongitude = 0;
    context->gridStep = 0;
    context->minuteOfLongitude = 0;
}

// Turns screen pixels into chart units with the scale already in the context, so the level must be
// set or cleared beforehand. A side under 512 pixels counts as 512: at scale 8, 300 pixels become
// 4096 units. Unlike SetLevel it does not round to steps of 256.
template <class F>
wkResult SetViewSize(typename F::Context* context, int32_t widthPx, int32_t heightPx)
{
    if (context == nullptr) return F::kNull;
    context->viewWidth = Saturate(context->scale * std::max(widthPx, 512));
    context->viewHeight = Saturate(context->scale * std::max(heightPx, 512));
    return kWkSuccess;
}

template <class F>
wkResult SetLevel(typename F::Context* context, int32_t level, int32_t widthPx, int32_t heightPx)
{
    if (context == nullptr) return F::kNull;
    auto& h = context->header;
    // Rounds to the nearest multiple of 256 pixels, so 800 becomes 768 and 900 becomes 1024. A
    // size of 0 means none was given and stands for 512.
    auto rounded = [](int32_t px) { return px == 0 ? 512.0 : std::floor(px / 256.0 + 0.5) * 256.0; };
    const double w = rounded(widthPx);
    const double hgt = rounded(heightPx);
    const int32_t top = AllowedTop(h);
    // Comes before anything is stored: a refused size leaves the context as it was, and the
    // divisions below never see a zero.
    if (F::Width(h) < 1 || F::Height(h) < 1) return F::kBadSize;
    // The fields are filled even for a level that the return value refuses. A level of -1 is
    // stored with scale 0.5 and reported as below; a level past the level count takes the branch
    // that stores the level count instead, and is still judged by the level asked for.
    if (level < h.levelCount) {
        context->level = level;
        context->scale = std::ldexp(1.0, level);
        context->viewWidth = Saturate(w * context->scale);
        context->viewHeight = Saturate(hgt * context->scale);
    } else {
        // The coarsest level shows the whole map from its lower-left corner
        // (its origin stays there): a square of 512 view pixels, larger
        // where the map is (a map between 512 and 1024 view pixels high at
        // that level would otherwise lose its far part).
        context->level = h.levelCount;
        context->scale = std::ldexp(1.0, h.levelCount);
        const double side = std::max({512 * context->scale, double(F::Width(h)), double(F::Height(h))});
        context->viewWidth = context->viewHeight = Saturate(side);
    }
    double minX = h.lowerLeft.x;
    double maxX = h.upperRight.x;
    // Across 180 degrees the east edge has the smaller easting, and the plain difference would
    // make the metres a unit negative. Both edges are wrapped here, and MaxMapOriginV1 has to wrap
    // them the same way for its division to agree.
    if (h.upperRight.x < h.lowerLeft.x) {
        minX = WrapEngineMercatorX(h.lowerLeft.x);
        maxX = WrapEngineMercatorX(h.upperRight.x);
    }
    context->metresPerUnitX = (maxX - minX) / F::Width(h);
    context->metresPerUnitY = double(int64_t(h.upperRight.y) - h.lowerLeft.y) / F::Height(h);
    context->minXDegrees = minX * kDegreesPerMetre;
    context->degreesPerUnitX = context->metresPerUnitX * kDegreesPerMetre;
    context->maxXDegrees = maxX * kDegreesPerMetre;
    // One snap step is 256 native pixels in chart units: with 12 zoom-in levels, 256 << 12 is
    // 1048576. From 23 levels on the shift would leave the int32_t range, so the step becomes 0,
    // which SnapOrigin reads as no snapping.
    context->snapStep = h.zoomInLevels >= 0 && h.zoomInLevels < 23 ? 256 << h.zoomInLevels : 0;
    return LevelResult<F>(level, top);
}

// The level is written unclamped even when the result says above or below, so a caller has to look
// at the result before using it.
template <class F>
wkResult RangeToLevel(const typename F::Context* context, double range, int32_t* level)
{
    if (context == nullptr || level == nullptr) return F::kNull;
    *level = RangeLevel(context->header, range);
    return LevelResult<F>(*level, AllowedTop(context->header));
}

// Finds the origin along one axis for a view of the given size around a centre. It returns true
// when the origin was forced to an end of the map, or to 0 at the coarsest level, so that the
// centre asked for is not kept.
template <class C>
bool SnapOrigin(const C* context, int32_t centre, int32_t largest, int32_t size, int32_t* origin)
{
    if (context->level == context->header.levelCount) {
        *origin = 0;
        return true;
    }
    int64_t o = int64_t(centre) - size / 2;
    const int64_t s = context->snapStep;
    // Rounds the origin to the nearest step, an exact half going down: with a step of 1024, 2600
    // becomes 3072 and 2560 becomes 2048. A view smaller than one step is not snapped, as a jump
    // could carry it off its centre.
    if (s > 0 && size >= s) {
        const int64_t rest = o % s;
        o = s * (o / s) + (rest > s / 2 ? s : 0);
    }
    // The ends are tested after snapping, because rounding up can pass the largest origin. An
    // origin clamped to the largest need not be a multiple of the step.
    if (o < 0) {
        *origin = 0;
        return true;
    }
    if (o > largest) {
        *origin = largest;
        return true;
    }
    *origin = int32_t(o);
    return false;
}

// The grid of the view around the inner box's centre (its corners in
// engine metres).
template <class C>
wkResult UpdateGrid(C* context, const PwkMeter& a, const PwkMeter& b)
{
    context->gridStep = GridStepForRange(context->range);
    PwkMeter c;
    if ((a.y >= 0) == (b.y >= 0)) c.y = int32_t((int64_t(a.y) + b.y) / 2);
    // The mean is good just where both corners lie on the same side of 0. Otherwise the view spans
    // Greenwich (west edge smaller) and takes easting 0, or it spans 180 degrees and takes an
    // easting just short of the limit: averaging 20000000 and -20000000 would land on the far side
    // of the earth.
    if ((a.x >= 0) == (b.x >= 0))
        c.x = int32_t((int64_t(a.x) + b.x) / 2);
    else
        c.x = a.x < b.x ? 0 : kMaxEasting - 1;
    double latitude = 0, longitude = 0;
    const wkResult r = ToDegrees(c, latitude, longitude);
    if (WkIsError(r)) return r;
    double minute = 0;
    MinuteOfLongitudeNm(latitude, &minute);
    context->minuteOfLongitude = minute;
    // The grid's start in minutes, taken down to a multiple of the step so that it lies south and
    // west of the centre. Latitude 54.33 is 3259.8 minutes and with a step of 5 gives 3255; -54.33
    // gives -3260, as floor also goes down below zero. The step cannot be 0, since the smallest in
    // GridStepForRange is 0.1.
    context->gridLatitude = std::floor(latitude * 60 / context->gridStep) * context->gridStep;
    context->gridLongitude = std::floor(longitude * 60 / context->gridStep) * context->gridStep;
    return kWkSuccess;
}

wkResult UpdateGridV1(CwkMapContextV1* context)
{
    PwkMeter a, b;
    wkResult r = AbsToMercatorV1(context, context->innerLowerLeft, &a);
    if (WkIsError(r)) return r;
    r = AbsToMercatorV1(context, context->innerUpperRight, &b);
    if (WkIsError(r)) return r;
    return UpdateGrid(context, a, b);
}

// Places the view on the map and refreshes what depends on its origin. It reads the scale, view
// size, snap step and metres a unit, so the level has to be set first. If a conversion fails, the
// origin, centre, inner box and range are already the new ones while the grid may still be the old
// one.
template <class F>
wkResult CentreView(typename F::Context* context, PwkAbsPix centre, int32_t marginPx, int32_t* fits)
{
    if (context == nullptr || fits == nullptr) return F::kNull;
    const auto& h = context->header;
    int32_t largestX = 0, largestY = 0;
    if constexpr (std::is_same_v<F, tFirst>) {
        MaxMapOriginV1(context, &largestX, &largestY);
    } else {
        largestX = std::max(0, h.width - context->viewWidth);
        largestY = std::max(0, h.height - context->viewHeight);
    }
    const bool clampedX = SnapOrigin(context, centre.x, largestX, context->viewWidth, &context->origin.x);
    const bool clampedY = SnapOrigin(context, centre.y, largestY, context->viewHeight, &context->origin.y);
    *fits = clampedX || clampedY ? 0 : 1;
    // The centre is taken back from the origin, so after snapping or clamping it differs from the
    // one passed in. The sums run in double and are saturated because origin plus view size can
    // exceed an int32_t.
    context->centre.x = Saturate(double(context->origin.x) + context->viewWidth / 2);
    context->centre.y = Saturate(double(context->origin.y) + context->viewHeight / 2);
    // The margin comes in screen pixels and the box is in chart units: 32 pixels at level 3, scale
    // 8, take 256 units off each side.
    const int32_t m = Saturate(marginPx * context->scale);
    context->innerLowerLeft = {Saturate(double(context->origin.x) + m), Saturate(double(context->origin.y) + m)};
    context->innerUpperRight = {Saturate(double(context->origin.x) + context->viewWidth - m),
                                Saturate(double(context->origin.y) + context->viewHeight - m)};
    // Has to be stored before the grid is updated, as the grid step is chosen from it. It doubles
    // with each level: a base range of 3.75 gives 60 at level 4.
    context->range = context->scale * h.baseSpan / kMetresPerNm;
    wkResult r = kWkSuccess;
    if constexpr (std::is_same_v<F, tFirst>) {
        r = UpdateGridV1(context);
    } else {
        r = AbsToMercator(context, context->innerLowerLeft, &context->innerLowerLeftMetres);
        if (WkIsError(r)) return r;
        r = AbsToMercator(context, context->innerUpperRight, &context->innerUpperRightMetres);
        if (WkIsError(r)) return r;
        r = UpdateMapGrid(context);
    }
    if (WkIsError(r)) return r;
    // Tested last, so a centre beyond the map's far edges still leaves a complete, clamped view
    // behind this result.
    return centre.x > F::Width(h) || centre.y > F::Height(h) ? F::kOutside : kWkSuccess;
}

// Tests a point against the inner box drawn in by a further margin, edges included. The answer is
// set to 0 before the null tests, so it is defined on those errors too. A margin over half the box
// crosses the limits and nothing is inside; the 64-bit sums keep large margins from wrapping
// round.
template <class F>
wkResult InsideView(const typename F::Context* context, const PwkAbsPix* point, int32_t margin, int32_t* inside)
{
    if (inside != nullptr) *inside = 0;
    if (context == nullptr || point == nullptr || inside == nullptr) return F::kNull;
    const int64_t x0 = int64_t(context->innerLowerLeft.x) + margin;
    const int64_t y0 = int64_t(context->innerLowerLeft.y) + margin;
    const int64_t x1 = int64_t(context->innerUpperRight.x) - margin;
    const int64_t y1 = int64_t(context->innerUpperRight.y) - margin;
    *inside = point->x >= x0 && point->x <= x1 && point->y >= y0 && point->y <= y1 ? 1 : 0;
    return kWkSuccess;
}

// Ground length of a northing stretch, measured by latitude so that the Mercator stretching drops
// out, then divided by 2^(levelA - levelB). One degree gives 111136.2 m at equal levels and
// 13892.0 m from level 3 to level 0. Northings out of range give 0 and the latitude code.
template <class F>
wkResult Span(int32_t y0, int32_t y1, int32_t levelA, int32_t levelB, double* metres)
{
    if (metres == nullptr) return F::kNull;
    if (std::abs(int64_t(y0)) > kMaxSpanNorthing || std::abs(int64_t(y1)) > kMaxSpanNorthing) {
        *metres = 0;
        return F::kLatitude;
    }
    *metres = std::abs(LatitudeOfNorthing(y1) - LatitudeOfNorthing(y0)) * 111136.2 / std::ldexp(1.0, levelA - levelB);
    return kWkSuccess;
}

// Steps 3 to 5 of the header derivation (after the bounds): level count and spans. H is
// the height in units the level count is taken from, e the northing span of
// a stretch as many units long as the map is wide.
template <class F>
wkResult CheckBounds(const typename F::Header* h)
{
    // Widened to 64 bits because the absolute value of the lowest int32_t does not fit in 32.
    // Eastings are tested first, so a header wrong in both reports its longitude.
    if (std::abs(int64_t(h->lowerLeft.x)) > kMaxEasting || std::abs(int64_t(h->upperRight.x)) > kMaxEasting)
        return F::kLongitude;
    if (std::abs(int64_t(h->lowerLeft.y)) > kMaxNorthing || std::abs(int64_t(h->upperRight.y)) > kMaxNorthing)
        return F::kLatitude;
    return kWkSuccess;
}

template <class F>
wkResult Derive(typename F::Header* h, int32_t heightUnits, double widthOverHeight)
{
    // Counts how many times the height can be halved before it falls under 512 units. A height of
    // 3000000 is 5859.4 times 512, whose logarithm 12.52 gives 12 levels, at which the map is 732
    // view pixels high. A height under 512 gives a negative count.
    h->levelCount = int32_t(std::floor(std::log(heightUnits / 512.0) / kLn2 + kEpsilon));
    // A header that is far wider than high stretches e beyond any northing:
    // saturated, it fails the span's latitude test.
    const int32_t e = Saturate(double(int64_t(h->upperRight.y) - h->lowerLeft.y) * widthOverHeight);
    const int32_t top = Saturate(double(h->lowerLeft.y) + e);
    double coarsest = 0;
    wkResult r = Span<F>(h->lowerLeft.y, top, h->levelCount, h->levelCount, &coarsest);
    if (WkIsError(r)) return r;
    h->coarsestSpan = coarsest;
    double base = 0;
    // The same stretch brought down to level 0, so the base span is the coarsest span divided by
    // 2^levelCount. With 222272.4 m and four levels it is 13892.0 m, and RangeLevel and CentreView
    // scale up from there.
    r = Span<F>(h->lowerLeft.y, top, h->levelCount, 0, &base);
    if (!WkIsError(r)) h->baseSpan = base;
    return r;
}

// Bounds are inclusive on each side. For a map across 180 degrees the three eastings are compared
// after wrapping, since the plain ones are not in order there. The header is read at once and must
// not be null.
template <class H>
bool InBounds(const H* header, int32_t x, int32_t y)
{
    if (y < header->lowerLeft.y || y > header->upperRight.y) return false;
    if (header->upperRight.x >= header->lowerLeft.x) return x >= header->lowerLeft.x && x <= header->upperRight.x;
    const int32_t wx = WrapEngineMercatorX(x);
    return wx >= WrapEngineMercatorX(header->lowerLeft.x) && wx <= WrapEngineMercatorX(header->upperRight.x);
}

// Distance in nautical miles, as minutes of arc, from a point to the nearest of the map's four
// edges. Differences of longitude shrink by the cosine of the point's latitude: at 60 degrees, one
// degree counts 30 and not 60. Absolute values are used, so a point outside also gets a positive
// distance, and a caller has to test the bounds itself, as ChooseMap does.
template <class F>
wkResult EdgeDistance(const typename F::Header* header, PwkMeter point, double* nm)
{
    if (header == nullptr || nm == nullptr) return F::kNull;
    double pLat = 0, pLng = 0, aLat = 0, aLng = 0, bLat = 0, bLng = 0;
    for (auto [p, lat, lng] : {std::tuple{point, &pLat, &pLng}, std::tuple{header->lowerLeft, &aLat, &aLng},
                               std::tuple{header->upperRight, &bLat, &bLng}}) {
        const wkResult r = ToDegrees(p, *lat, *lng);
        if (WkIsError(r)) return r;
    }
    const double c = std::cos(pLat / kDegreesPerRadian);
    const double south = std::abs(pLat - aLat) * 60;
    const double north = std::abs(bLat - pLat) * 60;
    double west = 0, east = 0;
    if (header->lowerLeft.x < header->upperRight.x) {
        west = std::abs(pLng - aLng) * c * 60;
        east = std::abs(bLng - pLng) * c * 60;
    } else {
        west = std::abs(WrapLongitude360(pLng) - aLng) * c * 60;
        east = std::abs(WrapLongitude360(bLng) - WrapLongitude360(pLng)) * c * 60;
    }
    *nm = std::min({south, north, west, east});
    return kWkSuccess;
}

// An empty list is answered first, with distance 0, even if the header is null. If a point fails
// to convert, its error is returned and the distance is left unwritten.
template <class F>
wkResult LeastEdgeDistance(const typename F::Header* header, const PwkMeter* points, int32_t count, double* nm)
{
    if (nm == nullptr) return F::kNull;
    if (count <= 0) {
        *nm = 0;
        return F::kNoPoints;
    }
    if (header == nullptr || points == nullptr) return F::kNull;
    double least = std::numeric_limits<double>::max();
    for (int32_t i = 0; i < count; ++i) {
        double d = 0;
        const wkResult r = EdgeDistance<F>(header, points[i], &d);
        if (WkIsError(r)) return r;
        least = std::min(least, d);
    }
    *nm = least;
    return kWkSuccess;
}

// Looks for the best map holding all the points and ranks candidates in three tiers: a map that
// fits the range beats a fall-back, which beats an over-zoomed one, whatever their order in the
// list. The outputs are written as candidates are taken, so after an error they may hold an
// earlier candidate; when no map is found they are untouched.
template <class F>
wkResult ChooseMap(const typename F::List* list, const PwkMeter* points, int32_t count, double range, int32_t mode,
                   int32_t currentLevel, int32_t* index, double* chosenRange)
{
    if (list == nullptr || points == nullptr || index == nullptr || chosenRange == nullptr) return F::kNull;
    if (count < 1) return F::kNoPoints;
    int32_t tier = 0;  // of the entry held: 1 fits, 2 fall-back, 3 over-zoomed
    int32_t heldLevel = 0;
    double heldDistance = 0;
    double heldRange = 0;
    const int32_t entries = std::clamp(list->count, 0, F::kCapacity);
    for (int32_t i = 0; i < entries; ++i) {
        const auto& h = list->entries[i];
        bool candidate = true;
        for (int32_t p = 0; p < count && candidate; ++p) candidate = InBounds(&h, points[p].x, points[p].y);
        if (!candidate) continue;
        const double top = h.coarsestSpan / kMetresPerNm;
        const double base = h.baseSpan / kMetresPerNm;
        // The range at which one view pixel is one native pixel. A base range of 0.01 with 12
        // zoom-in levels gives 40.96; below that the map can only be enlarged.
        const double native = std::ldexp(1.0, h.zoomInLevels) * base;
        double d = 0;
        wkResult r = LeastEdgeDistance<F>(&h, points, count, &d);
        if (WkIsError(r)) return r;
        const int32_t level = RangeLevel(h, range);
        const wkResult levelResult = LevelResult<F>(level, AllowedTop(h));
        auto take = [&](int32_t newTier, int32_t newLevel, double newRange) {
            tier = newTier;
            heldLevel = newLevel;
            heldDistance = d;
            heldRange = newRange;
            *index = i;
            *chosenRange = newRange;
        };
        // Among fitting maps the lowest level wins, as it is zoomed out the least, and on a tie
        // the one whose edges are farther from the points. For range 8, a map with base range 1
        // sits at level 3 and beats one with 0.25 at level 5. The range handed back is the level's
        // own: asking for 6 with base range 1 returns 8.
        if (levelResult == kWkSuccess && level >= h.zoomInLevels) {
            if (tier != 1 || level < heldLevel || (level == heldLevel && d > heldDistance))
                take(1, level, std::ldexp(1.0, level) * base);
        }
        if (tier != 1) {
            // In mode 0, for a range wider than the map's coarsest, the map reaching widest is
            // held. Among equal reaches the higher level, then the greater edge distance, decides;
            // the chosen range is then the same and needs no rewrite.
            if (mode == 0 && range > top) {
                const int32_t topLevel = RangeLevel(h, top);
                if (LevelResult<F>(topLevel, AllowedTop(h)) == kWkSuccess) {
                    if (tier != 2 || top > heldRange) {
                        take(2, topLevel, top);
                    } else if (top == heldRange &&
                               (topLevel > heldLevel || (topLevel == heldLevel && d > heldDistance))) {
                        heldLevel = topLevel;
                        heldDistance = d;
                        *index = i;
                    }
                }
            } else if (mode == 1 && range < native && currentLevel >= h.zoomInLevels - 1) {
                const int32_t nativeLevel = RangeLevel(h, native);
                if (LevelResult<F>(nativeLevel, AllowedTop(h)) == kWkSuccess &&
                    (tier != 2 || native < heldRange || (native == heldRange && d > heldDistance)))
                    take(2, heldLevel, native);  // the held level stays
            }
        }
        // Used while neither better tier is held, and replaced as soon as one turns up. The
        // highest level wins because it is enlarged the least, and the native range is handed back
        // in place of the one asked for.
        if (tier != 1 && tier != 2 && level < h.zoomInLevels) {
            if (tier != 3 || level > heldLevel || (level == heldLevel && d > heldDistance)) take(3, level, native);
        }
    }
    switch (tier) {
        case 1: return kWkSuccess;
        case 2: return F::kFallback;
        case 3: return F::kOverZoom;
        default: return F::kNone;
    }
}

}  // namespace

// Map and file are set to -1 because 0 is a valid map index: ReadMapDirectory numbers its maps
// from 0.
void ClearMapHeaderFields(CwkMapContext* context)
{
    context->header = swkMapHeader{};
    context->header.chartFile = -1;
    context->header.mapIndex = -1;
    context->header.coarsestSpan = 0;
    context->header.baseSpan = 0;
    context->header.zoomOutLevels = 0;
    context->header.zoomInLevels = 0;
    context->layerCounter = 0;
    context->layerCount = 0;
}

void ClearMapHeaderFieldsV1(CwkMapContextV1* context)
{
    // The chart file and the reserved field are left as they are.
    swkMapHeaderV1& h = context->header;
    const int32_t file = h.chartFile, reserved = h.reserved;
    h = swkMapHeaderV1{};
    h.chartFile = file;
    h.reserved = reserved;
    h.mapIndex = -1;
    h.coarsestSpan = h.baseSpan = 0;
    h.zoomOutLevels = h.zoomInLevels = 0;
}

void ClearMapLevelFields(CwkMapContext* context) { ClearLevelFields(context); }
void ClearMapLevelFieldsV1(CwkMapContextV1* context) { ClearLevelFields(context); }
void ClearMapViewFields(CwkMapContext* context) { ClearViewFields(context); }
void ClearMapViewFieldsV1(CwkMapContextV1* context) { ClearViewFields(context); }

void ClearMapDisplayFields(CwkMapContext* context)
{
    context->rangeCode = context->relativeZoom = 0;
    context->nativeOriginX = context->nativeOriginY = 0;
    context->nativeViewWidth = context->nativeViewHeight = 0;
}

// The level fields have to be cleared before the view size is set, since that is what puts the
// scale at 1. Level 12 is stored without its scale, so the view size here is in plain pixels until
// SetMapLevel runs.
wkResult InitEmptyMapContext(CwkMapContext* context, int32_t widthPx, int32_t heightPx)
{
    if (context == nullptr) return kWkMapNull;
    ClearMapHeaderFields(context);
    ClearMapLevelFields(context);
    ClearMapViewFields(context);
    ClearMapDisplayFields(context);
    std::fill(std::begin(context->enabledClasses), std::end(context->enabledClasses), 0xFFFFFFFFu);
    context->viewPixelWidth = widthPx;
    context->viewPixelHeight = heightPx;
    context->header.mapIndex = -1;
    context->level = 12;
    return SetMapViewSize(context, widthPx, heightPx);
}

// Copies the header alone. Level and view fields still describe the previous map until SetMapLevel
// and then CentreMapView are called.
wkResult LoadMapHeader(CwkMapContext* context, const swkMapHeader* header)
{
    if (context == nullptr || header == nullptr) return kWkMapNull;
    context->header = *header;
    return kWkSuccess;
}

wkResult LoadMapHeaderV1(CwkMapContextV1* context, const swkMapHeaderV1* header)
{
    if (context == nullptr || header == nullptr) return kWkMapNullV1;
    context->header = *header;
    return kWkSuccess;
}

wkResult CopyMapHeaderV1(const swkMapHeaderV1* source, swkMapHeaderV1* destination)
{
    if (source == nullptr || destination == nullptr) return kWkMapNullV1;
    *destination = *source;
    return kWkSuccess;
}

wkResult SetMapViewSize(CwkMapContext* context, int32_t widthPx, int32_t heightPx)
{
    return SetViewSize<tSecond>(context, widthPx, heightPx);
}

wkResult SetMapViewSizeV1(CwkMapContextV1* context, int32_t widthPx, int32_t heightPx)
{
    return SetViewSize<tFirst>(context, widthPx, heightPx);
}

wkResult SetMapLevel(CwkMapContext* context, int32_t level, int32_t widthPx, int32_t heightPx)
{
    return SetLevel<tSecond>(context, level, widthPx, heightPx);
}

wkResult SetMapLevelV1(CwkMapContextV1* context, int32_t level, int32_t widthPx, int32_t heightPx)
{
    return SetLevel<tFirst>(context, level, widthPx, heightPx);
}

wkResult RangeToMapLevel(const CwkMapContext* context, double range, int32_t* level)
{
    return RangeToLevel<tSecond>(context, range, level);
}

wkResult RangeToMapLevelV1(const CwkMapContextV1* context, double range, int32_t* level)
{
    return RangeToLevel<tFirst>(context, range, level);
}

bool SnapMapOrigin(const CwkMapContext* context, int32_t centre, int32_t largest, int32_t size, int32_t* origin)
{
    return SnapOrigin(context, centre, largest, size, origin);
}

bool SnapMapOriginV1(const CwkMapContextV1* context, int32_t centre, int32_t largest, int32_t size, int32_t* origin)
{
    return SnapOrigin(context, centre, largest, size, origin);
}

// The largest origin that keeps the view on the map, from the bounds and the metres a unit that
// SetMapLevelV1 stored. A map of 8192 units and a view of 4096 give 4096. It is 0 when the view is
// larger than the map or the metres a unit are still cleared.
void MaxMapOriginV1(const CwkMapContextV1* context, int32_t* x, int32_t* y)
{
    const swkMapHeaderV1& h = context->header;
    double minX = h.lowerLeft.x, maxX = h.upperRight.x;
    if (h.upperRight.x < h.lowerLeft.x) {
        minX = WrapEngineMercatorX(h.lowerLeft.x);
        maxX = WrapEngineMercatorX(h.upperRight.x);
    }
    auto largest = [](double span, double perUnit, int32_t view) {
        const double units = perUnit != 0 ? std::trunc(span / perUnit) : 0.0;
        return std::max(0, Saturate(units - view));
    };
    *x = largest(maxX - minX, context->metresPerUnitX, context->viewWidth);
    *y = largest(double(int64_t(h.upperRight.y) - h.lowerLeft.y), context->metresPerUnitY, context->viewHeight);
}

// ----- the map context's conversions -------------------------------------------
// They are the chart geodesy's conversions (PixelToMercator and its
// companions) over the context's transform; the map context's names map
// onto them here:
//   AbsToMercator   -> PixelToMercator      AbsToMercatorV1 -> PixelToMercatorV1
//   MercatorToAbs   -> MercatorToPixel      MercatorToAbsV1 -> MercatorToPixelV1
//   AbsToRel        -> PixelToScreen        AbsToRelV1      -> PixelToScreen
//   RelToAbs        -> ScreenToPixel

wkMapTransform MapTransformOf(const CwkMapContext& context)
{
    const swkMapHeader& h = context.header;
    wkMapTransform t;
    t.originEasting = h.lowerLeft.x;
    t.originNorthing = h.lowerLeft.y;
    t.eastEdgeEasting = h.upperRight.x;
    t.extentX = h.width;
    t.extentY = h.height;
    t.metresPerPixelX = context.metresPerUnitX;
    t.metresPerPixelY = context.metresPerUnitY;
    t.screenOffsetX = context.origin.x;
    t.screenOffsetY = context.origin.y;
    // The clamp keeps the shift valid for 32-bit values, as an empty or badly set context can hold
    // any level.
    t.zoomShift = std::clamp(context.level, 0, 28);
    return t;
}

wkMapTransformV1 MapTransformOfV1(const CwkMapContextV1& context)
{
    const swkMapHeaderV1& h = context.header;
    wkMapTransformV1 t;
    t.originEasting = h.lowerLeft.x;
    t.originNorthing = h.lowerLeft.y;
    t.eastEdgeEasting = h.upperRight.x;
    t.pixelExtent = h.size;
    t.metresPerPixelX = context.metresPerUnitX;
    t.metresPerPixelY = context.metresPerUnitY;
    t.screenOriginX = context.origin.x;
    t.screenOriginY = context.origin.y;
    t.screenScale = std::ldexp(1.0, std::clamp(context.level, 0, 30));  // 2^level
    return t;
}

// The transform is built afresh on each call, so a new level or origin counts at once and no
// cached copy can go stale. The companions below work the same way.
wkResult AbsToMercator(const CwkMapContext* context, PwkAbsPix in, PwkMeter* out)
{
    if (context == nullptr) return kWkMapNull;
    const wkMapTransform t = MapTransformOf(*context);
    return PixelToMercator(&t, in, out);
}

wkResult AbsToMercatorV1(const CwkMapContextV1* context, PwkAbsPix in, PwkMeter* out)
{
    if (context == nullptr) return kWkMapNullV1;
    const wkMapTransformV1 t = MapTransformOfV1(*context);
    return PixelToMercatorV1(&t, in, out);
}

wkResult MercatorToAbs(const CwkMapContext* context, PwkMeter in, PwkAbsPix* out)
{
    if (context == nullptr) return kWkMapNull;
    const wkMapTransform t = MapTransformOf(*context);
    return MercatorToPixel(&t, in, out);
}

wkResult MercatorToAbsV1(const CwkMapContextV1* context, PwkMeter in, PwkAbsPix* out)
{
    if (context == nullptr) return kWkMapNullV1;
    const wkMapTransformV1 t = MapTransformOfV1(*context);
    return MercatorToPixelV1(&t, in, out);
}

wkResult AbsToRel(const CwkMapContext* context, PwkAbsPix in, PwkRelPix* out)
{
    if (context == nullptr) return kWkMapNull;
    const wkMapTransform t = MapTransformOf(*context);
    return PixelToScreen(&t, in, out);
}

// The first format's view pixels are those of its view data: the chart
// pixels less the origin, shifted right by the level (a floor, where the
// screen scale's division would round and put points a pixel off the
// lines and seed points the view data give).
wkResult AbsToRelV1(const CwkMapContextV1* context, PwkAbsPix in, PwkRelPix* out)
{
    if (context == nullptr || out == nullptr) return kWkMapNullV1;
    // Just the offset and the shift are filled in, as nothing else matters to this step. With
    // origin 256 and level 3, chart pixel 1023 gives 767 >> 3 = 95, where division would give
    // 95.875 and round to 96. A failure is turned into the first format's own code.
    wkMapTransform t;
    t.screenOffsetX = context->origin.x;
    t.screenOffsetY = context->origin.y;
    t.zoomShift = std::clamp(context->level, 0, 28);
    return PixelToScreen(&t, in, out) == kWkSuccess ? kWkSuccess : kWkMapNullV1;
}

wkResult RelToAbs(const CwkMapContext* context, PwkRelPix in, PwkAbsPix* out)
{
    if (context == nullptr) return kWkMapNull;
    const wkMapTransform t = MapTransformOf(*context);
    return ScreenToPixel(&t, in, out);
}

wkResult CentreMapView(CwkMapContext* context, PwkAbsPix centre, int32_t marginPx, int32_t* fits)
{
    return CentreView<tSecond>(context, centre, marginPx, fits);
}

wkResult CentreMapViewV1(CwkMapContextV1* context, PwkAbsPix centre, int32_t marginPx, int32_t* fits)
{
    return CentreView<tFirst>(context, centre, marginPx, fits);
}

wkResult IsInsideMapView(const CwkMapContext* context, const PwkAbsPix* point, int32_t margin, int32_t* inside)
{
    return InsideView<tSecond>(context, point, margin, inside);
}

wkResult IsInsideMapViewV1(const CwkMapContextV1* context, const PwkAbsPix* point, int32_t margin, int32_t* inside)
{
    return InsideView<tFirst>(context, point, margin, inside);
}

// Picks the grid step in minutes from the whole part of the range's base-2 logarithm, clamped to
// -3..16 so that the index stays within the 20 entries. Range 6 gives 2 and so a step of 2; range
// 60 gives 5 and a step of 10. Truncation goes toward zero, so ranges between 0.5 and 2 share the
// step 0.5. Zero and NaN fall to the smallest step.
double GridStepForRange(double range)
{
    static constexpr double kSteps[] = {0.1, 0.1, 0.2, 0.5, 1,   2,   2,    5,    10,   20,
                                        60,  60,  120, 300, 600, 1200, 1200, 2400, 2400, 2400};
    const double a = std::abs(range);
    int32_t b = -3;
    if (a > kEpsilon) b = int32_t(std::clamp(std::trunc(std::log2(a)), -3.0, 16.0));
    return kSteps[b + 3];
}

// Works from the inner corners in metres and the range that CentreMapView stored, so it has to
// follow a centred view.
wkResult UpdateMapGrid(CwkMapContext* context)
{
    if (context == nullptr) return kWkMapNull;
    return UpdateGrid(context, context->innerLowerLeftMetres, context->innerUpperRightMetres);
}

wkResult UpdateMapGridV1(CwkMapContextV1* context)
{
    if (context == nullptr) return kWkMapNullV1;
    return UpdateGridV1(context);
}

// To be called after the view is centred, as it reads range, origin and view size. The range code
// is the rounded logarithm plus 3, so range 6 gives 6; range 0 is clamped to -1000 and a negative
// range gives 0. Shifting by the zoom-in levels turns units into native pixels: with 12, an origin
// of 1048576 is 256. The relative zoom is 0 at native size and negative when enlarged.
wkResult UpdateMapDisplayParams(CwkMapContext* context)
{
    if (context == nullptr) return kWkMapNull;
    const double code = std::floor(std::log(context->range) / kLn2 + 0.5) + 3;
    context->rangeCode = code == code ? int32_t(std::clamp(code, -1000.0, 1000.0)) : 0;
    const int32_t shift = std::clamp(context->header.zoomInLevels, 0, 31);
    context->relativeZoom = context->level - context->header.zoomInLevels;
    context->nativeOriginX = context->origin.x >> shift;
    context->nativeOriginY = context->origin.y >> shift;
    context->nativeViewWidth = context->viewWidth >> shift;
    context->nativeViewHeight = context->viewHeight >> shift;
    return kWkSuccess;
}

wkResult GroundSpan(int32_t y0, int32_t y1, int32_t levelA, int32_t levelB, double* metres)
{
    return Span<tSecond>(y0, y1, levelA, levelB, metres);
}

wkResult GroundSpanV1(int32_t y0, int32_t y1, int32_t levelA, int32_t levelB, double* metres)
{
    return Span<tFirst>(y0, y1, levelA, levelB, metres);
}

// Expects bounds and size to be filled in and adds the level count and both spans. The size is
// tested before it is used as a divisor; the zoom levels are left to the caller.
wkResult DeriveMapHeader(swkMapHeader* h)
{
    if (h == nullptr) return kWkMapNull;
    const wkResult bounds = CheckBounds<tSecond>(h);
    if (bounds != kWkSuccess) return bounds;
    if (h->width < 1 || h->height < 1) return kWkMapBadSize;
    return Derive<tSecond>(h, h->height, double(h->width) / h->height);
}

wkResult BuildMapHeaderV1(swkMapHeaderV1* header, int32_t mapIndex, int32_t chartFile, const int32_t info[9])
{
    if (header == nullptr || info == nullptr) return kWkMapNullV1;
    swkMapHeaderV1& h = *header;
    h.lowerLeft = {info[0], info[1]};
    h.upperRight = {info[2], info[3]};
    h.zoomOutLevels = info[7];
    // The zoom-in levels arrive as a negative number: -5 means 5, and 0 or more means none.
    // Negating in 64 bits copes with the lowest int32_t, and the cap of 30 keeps the shifts below
    // within an int64_t.
    h.zoomInLevels = info[8] < 0 ? std::min(-int64_t(info[8]), int64_t(30)) : 0;
    const int64_t width = int64_t(info[4]) << h.zoomInLevels;
    const int64_t height = int64_t(info[5]) << h.zoomInLevels;
    // The smaller side becomes the single size, pinned to the int32_t range. A 300 by 400 map with
    // 2 zoom-in levels is 1200 by 1600 units and gets size 1200; its spans then cover 1200 / 1600
    // = 0.75 of the northing.
    h.size = int32_t(std::clamp<int64_t>(std::min(width, height), 0, std::numeric_limits<int32_t>::max()));
    h.objectDirectory = info[6];
    h.mapIndex = mapIndex;
    h.chartFile = chartFile;
    const wkResult bounds = CheckBounds<tFirst>(header);
    if (bounds != kWkSuccess) return bounds;
    if (h.size < 1 || height < 1) return kWkMapBadSizeV1;
    return Derive<tFirst>(header, h.size, double(h.size) / double(height));
}

bool IsPointInMapBounds(const swkMapHeader* header, int32_t x, int32_t y) { return InBounds(header, x, y); }
bool IsPointInMapBoundsV1(const swkMapHeaderV1* header, int32_t x, int32_t y) { return InBounds(header, x, y); }

wkResult DistanceToMapEdges(const swkMapHeader* header, PwkMeter point, double* nm)
{
    return EdgeDistance<tSecond>(header, point, nm);
}

wkResult DistanceToMapEdgesV1(const swkMapHeaderV1* header, PwkMeter point, double* nm)
{
    return EdgeDistance<tFirst>(header, point, nm);
}

wkResult MinDistanceToMapEdges(const swkMapHeader* header, const PwkMeter* points, int32_t count, double* nm)
{
    return LeastEdgeDistance<tSecond>(header, points, count, nm);
}

wkResult MinDistanceToMapEdgesV1(const swkMapHeaderV1* header, const PwkMeter* points, int32_t count, double* nm)
{
    return LeastEdgeDistance<tFirst>(header, points, count, nm);
}

// Returns the bounding box of the points and the midpoint of that box, not the mean of the points,
// so a cluster in one corner does not pull the centre. The box corners are worked on in place and
// must be two separate objects. With no points nothing is written.
wkResult CentreOfPoints(const PwkMeter* points, int32_t count, PwkMeter* lowerLeft, PwkMeter* upperRight,
                        PwkMeter* centre)
{
    if (points == nullptr || lowerLeft == nullptr || upperRight == nullptr || centre == nullptr) return kWkMapNull;
    if (count <= 0) return kWkMapNoPoints;
    *lowerLeft = *upperRight = points[0];
    for (int32_t i = 1; i < count; ++i) {
        lowerLeft->x = std::min(lowerLeft->x, points[i].x);
        lowerLeft->y = std::min(lowerLeft->y, points[i].y);
        upperRight->x = std::max(upperRight->x, points[i].x);
        upperRight->y = std::max(upperRight->y, points[i].y);
    }
    return GeographicMidpoint(upperRight, lowerLeft, centre);
}

wkResult ChooseMapForRange(const swkMapList* list, const PwkMeter* points, int32_t count, double range,
                           int32_t mode, int32_t currentLevel, int32_t* index, double* chosenRange)
{
    return ChooseMap<tSecond>(list, points, count, range, mode, currentLevel, index, chosenRange);
}

wkResult ChooseMapForRangeV1(const swkMapListV1* list, const PwkMeter* points, int32_t count, double range,
                             int32_t mode, int32_t currentLevel, int32_t* index, double* chosenRange)
{
    return ChooseMap<tFirst>(list, points, count, range, mode, currentLevel, index, chosenRange);
}

// Resets each entry, not just the count, and carries the six reserved words across because
// assigning a fresh header would overwrite them. Map and file become 0 here, unlike the -1 of a
// cleared context.
void ClearMapList(swkMapList* list)
{
    if (list == nullptr) return;
    list->count = 0;
    for (swkMapHeader& h : list->entries) {
        const uint16_t keep[] = {h.reserved1, h.reserved2, h.reserved3, h.reserved4, h.reserved5, h.reserved6};
        h = swkMapHeader{};
        h.chartFile = h.mapIndex = 0;
        h.coarsestSpan = h.baseSpan = 0;
        h.zoomOutLevels = h.zoomInLevels = 0;
        h.reserved1 = keep[0], h.reserved2 = keep[1], h.reserved3 = keep[2];
        h.reserved4 = keep[3], h.reserved5 = keep[4], h.reserved6 = keep[5];
    }
}

void ClearMapListV1(swkMapListV1* list)
{
    if (list == nullptr) return;
    list->count = 0;
    for (swkMapHeaderV1& h : list->entries) {
        h = swkMapHeaderV1{};
        h.chartFile = h.mapIndex = 0;
        h.coarsestSpan = h.baseSpan = 0;
        h.zoomOutLevels = h.zoomInLevels = 0;
    }
}

namespace {
constexpr int32_t kMapHeaderBytes = 52;
}  // namespace

wkResult ReadMapHeaderRecord(CwkRecordContext* context, int32_t mapIndex, const swkChartFileRef* window,
                             swkMapHeader* header)
{
    if (context == nullptr || header == nullptr) return kWkMapNull;
    // If the record starts inside the block held in memory, it is read from there at a position
    // counted from the block's start; otherwise the source is set back to the file. The source has
    // to be settled before ReadRecordHeader reads anything.
    const auto position = uint32_t(context->cursor.offset);
    if (window != nullptr && window->windowStart <= position && position <= window->windowEnd) {
        SetRecordSource(context, kReadFromMemoryBlock);
        SetRecordPosition(context, int32_t(position - window->windowStart));
    } else {
        SetRecordSource(context, 0);
    }
    if (ReadRecordHeader(context) != kRecordMapHeader) return kWkMapNotAHeader;
    // The header's fields fill 52 bytes of the record.
    if (context->length < kMapHeaderBytes) return kWkMapNotAHeader;
    swkMapHeader h;
    h.chartFile = int32_t(context->cursor.handle);
    h.mapIndex = mapIndex;
    h.levelCount = 0;
    // The fields are taken from the record one after another, so these reads must stay in the
    // record's order, reserved words included. They go into a local header, and the caller's is
    // untouched if the size is refused.
    h.reserved1 = RecordU16(context);
    h.reserved2 = RecordU16(context);
    h.lowerLeft.x = int32_t(RecordU32(context));
    h.lowerLeft.y = int32_t(RecordU32(context));
    h.upperRight.x = int32_t(RecordU32(context));
    h.upperRight.y = int32_t(RecordU32(context));
    h.reserved3 = RecordU16(context);
    h.reserved4 = RecordU16(context);
    const auto width = int32_t(RecordU32(context));
    const auto height = int32_t(RecordU32(context));
    h.reserved5 = RecordU16(context);
    h.reserved6 = RecordU16(context);
    for (int32_t& s : h.sections) s = int32_t(RecordU32(context));
    // Starting values that DeriveMapHeader replaces; they remain in the caller's header if the
    // bounds or the pixel shape are refused.
    h.coarsestSpan = 6.0;
    h.baseSpan = -12.0;
    h.zoomOutLevels = 6;
    // Must agree with the shift by 12 below: level 12 is then the one at which a view pixel equals
    // a native pixel.
    h.zoomInLevels = 12;
    // Native sizes must survive the shift into chart units.
    if (width < 1 || width > kLargestNativeSize || height < 1 || height > kLargestNativeSize) return kWkMapBadSize;
    h.width = width << 12;
    h.height = height << 12;
    *header = h;
    // Bounds off the earth are refused as such; pixels that are not square
    // (swapped bounds, a size far from the bounds' shape) before anything
    // is derived from them.
    const wkResult bounds = CheckBounds<tSecond>(header);
    if (bounds != kWkSuccess) return bounds;
    if (!SquarePixels(h.lowerLeft, h.upperRight, width, height)) {
        NoteChartDamage();
        return kWkMapBadSize;
    }
    return DeriveMapHeader(header);
}

// Appends the maps of one file to the list, so the caller sets the list's count beforehand and can
// gather several files in one list. The count handed back is the whole list's, including entries
// that were there before.
wkResult ReadMapDirectory(const swkChartFileRef* file, swkMapList* list, int32_t* count)
{
    if (file == nullptr || list == nullptr || count == nullptr) return kWkMapNull;
    wkResult r = CheckChartMagic(file->file);
    if (r != kWkSuccess) return r;
    CwkRecordContext directory;
    OpenRecordContext(&directory, file->file, 0);
    const int32_t found = FindRecord(&directory, kRecordMapDirectory);
    if (found == kRecordChainBroken) return kWkChartCorrupt;
    if (found != kRecordMapDirectory) return kWkMapNoDirectory;
    // The directory is a run of 4-byte file positions, one for each map header.
    const int32_t n = directory.length / 4;
    r = kWkSuccess;
    for (int32_t i = 0; i < n; ++i) {
        // A full list ends the reading but not the use of it: the entries so far stay valid and
        // the result tells that some maps were left out.
        if (list->count >= kMapListCapacity) {
            r = kWkMapListFull;
            break;
        }
        const auto position = int32_t(RecordU32(&directory));
        CwkRecordContext header;
        OpenRecordContext(&header, file->file, position);
        // The header is read straight into the next free slot, and the count goes up only once it
        // has proved good. After an error that slot may be half filled but is not counted, and the
        // maps before it are kept. The map index is the place in this file's directory, not in the
        // list.
        const wkResult h = ReadMapHeaderRecord(&header, i, file, &list->entries[list->count]);
        if (WkIsError(h)) {
            *count = list->count;
            return h;
        }
        ++list->count;
    }
    *count = list->count;
    // The signature is tested again after the reading, so a file that was replaced or became
    // unreadable meanwhile is reported; this takes precedence over a full list.
    if (CheckChartMagic(file->file) != kWkSuccess) return kWkChartBadSignature;
    return r;
}
