// The map context of a second-format chart: levels and view sizes, the
// snapped view origin, the grid, edge distances across the date line, and
// the choice of a map for a wanted range among the maps of a chart set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/engine/map_context.h"

namespace {

constexpr double kMetresPerDegree = 1 / 8.982799339438e-6;

int32_t EngineX(double lon) { return int32_t(std::lround(lon * kMetresPerDegree)); }
int32_t EngineY(double lat)
{
    const double reduced = std::atan(std::tan(lat * M_PI / 180) / 1.0067642927);
    return int32_t(std::lround(6378388.0 * std::log(std::tan(M_PI / 4 + reduced / 2))));
}

// A map header as the directory read derives it.
swkMapHeader MakeMap(double west, double south, double east, double north, int32_t widthPx, int32_t heightPx)
{
    swkMapHeader h;
    h.chartFile = 0;
    h.mapIndex = 0;
    h.lowerLeft = {EngineX(west), EngineY(south)};
    h.upperRight = {EngineX(east), EngineY(north)};
    h.width = widthPx << 12;
    h.height = heightPx << 12;
    EXPECT_EQ(DeriveMapHeader(&h), kWkSuccess);
    return h;
}

swkMapHeader General() { return MakeMap(-1.65, 50.55, -0.95, 50.95, 3896, 3509); }

double NativeRange(const swkMapHeader& h) { return std::ldexp(h.baseSpan, h.zoomInLevels) / 3704.54; }

TEST(MapContext, GridStepsByRange)
{
    const struct {
        double range, step;
    } cases[] = {{0.2, 0.1}, {1, 0.5},      {2, 1},   {300, 60}, {1e7, 2400}, {0, 0.1},
                 {-1, 0.5},  {0.124, 0.1}, {3.9, 1}, {4, 2},    {64, 20},    {128, 60}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(GridStepForRange(c.range), c.step) << c.range;
}

TEST(MapContext, RangeToLevelRoundsHalfUpAndReportsLimits)
{
    CwkMapContext context;
    context.header = General();
    const double unit = context.header.baseSpan / 3704.54;  // the range of level 0
    const int32_t top = std::min(context.header.levelCount, 18);
    const struct {
        double log2Range;
        int32_t level;
        wkResult result;
    } cases[] = {
        {12, 12, kWkSuccess},       {12.5, 13, kWkSuccess},         {12.499, 12, kWkSuccess},
        {0, 0, kWkSuccess},         {-0.6, -1, kWkMapLevelBelow},   {double(top), top, kWkSuccess},
        {top + 1.0, top + 1, kWkMapLevelAbove},
    };
    for (const auto& c : cases) {
        int32_t level = -99;
        EXPECT_EQ(RangeToMapLevel(&context, unit * std::exp2(c.log2Range), &level), c.result) << c.log2Range;
        EXPECT_EQ(level, c.level) << c.log2Range;
    }
}

TEST(MapContext, SetLevelRoundsThePixelSize)
{
    CwkMapContext context;
    context.header = General();
    const int32_t g = context.header.levelCount;
    const struct {
        int32_t level, widthPx, heightPx;
        int32_t viewWidth, viewHeight;
        wkResult result;
    } cases[] = {
        {0, 0, 1000, 512, 1024, kWkSuccess},
        {1, 1024, 768, 2048, 1536, kWkSuccess},
        {12, 640, 480, 768 << 12, 512 << 12, kWkSuccess},  // 640 rounds to 768, 480 to 512
        // The coarsest level is square and holds the whole map (3896 x
        // 3509 px, 7.6 x 6.9 times 512 view pixels at level g = 14).
        {g, 1024, 768, 3896 << 12, 3896 << 12, kWkSuccess},
        {g + 3, 1024, 768, 3896 << 12, 3896 << 12, kWkMapLevelAbove},
        {-1, 1024, 768, 512, 384, kWkMapLevelBelow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetMapLevel(&context, c.level, c.widthPx, c.heightPx), c.result) << c.level;
        EXPECT_EQ(context.viewWidth, c.viewWidth) << c.level;
        EXPECT_EQ(context.viewHeight, c.viewHeight) << c.level;
    }
    EXPECT_EQ(context.snapStep, 256 << 12);
    // A map that 512 view pixels hold at its coarsest level: that square.
    CwkMapContext narrow;
    narrow.header = MakeMap(-1.65, 50.55, -1.50, 50.95, 600, 2048);
    ASSERT_EQ(narrow.header.levelCount, 14);
    EXPECT_EQ(SetMapLevel(&narrow, 14, 1024, 768), kWkSuccess);
    EXPECT_EQ(narrow.viewWidth, 512 << 14);
    EXPECT_EQ(narrow.viewHeight, 512 << 14);
    // A map below one unit is refused before anything changes.
    CwkMapContext empty;
    empty.header.levelCount = 3;
    empty.viewWidth = 77;
    EXPECT_EQ(SetMapLevel(&empty, 1, 1024, 768), kWkMapBadSize);
    EXPECT_EQ(empty.viewWidth, 77);
}

TEST(MapContext, SnappedOriginIsClamped)
{
    CwkMapContext context;
    context.header = General();
    ASSERT_EQ(SetMapLevel(&context, 12, 1024, 768), kWkSuccess);
    const int32_t s = context.snapStep;
    const int32_t size = context.viewWidth;  // 4 snap steps
    const struct {
        int32_t centre, largest;
        int32_t origin;
        bool clamped;
    } cases[] = {
        {size / 2 + 10 * s, 100 * s, 10 * s, false},
        {size / 2 + 10 * s + s / 2, 100 * s, 10 * s, false},  // an exact half rounds down
        {size / 2 + 10 * s + s / 2 + 1, 100 * s, 11 * s, false},
        {size / 2 - 3, 100 * s, 0, false},  // snaps to 0 itself
        {size / 2 - s - 3, 100 * s, 0, true},
        {size / 2 + 200 * s, 100 * s, 100 * s, true},
    };
    for (const auto& c : cases) {
        int32_t origin = -1;
        EXPECT_EQ(SnapMapOrigin(&context, c.centre, c.largest, size, &origin), c.clamped) << c.centre;
        EXPECT_EQ(origin, c.origin) << c.centre;
    }
    // At the coarsest level the origin is 0 and clamped.
    ASSERT_EQ(SetMapLevel(&context, context.header.levelCount, 1024, 768), kWkSuccess);
    int32_t origin = -1;
    EXPECT_TRUE(SnapMapOrigin(&context, 5 * s, 100 * s, size, &origin));
    EXPECT_EQ(origin, 0);
}

TEST(MapContext, CentringFitsTheViewAndFindsTheGrid)
{
    CwkMapContext context;
    ASSERT_EQ(InitEmptyMapContext(&context, 1024, 768), kWkSuccess);
    EXPECT_EQ(context.header.mapIndex, -1);
    EXPECT_EQ(context.level, 12);
    context.header = General();
    ASSERT_EQ(SetMapLevel(&context, 12, 1024, 768), kWkSuccess);
    const PwkAbsPix middle{context.header.width / 2, context.header.height / 2};
    int32_t fits = -1;
    EXPECT_EQ(CentreMapView(&context, middle, 0, &fits), kWkSuccess);
    EXPECT_EQ(fits, 1);
    EXPECT_NEAR(context.range, NativeRange(context.header), 1e-9);
    // The view centre lies near 50.75 N 1.3 W: the grid counts minutes of arc.
    EXPECT_NEAR(context.gridLatitude / 60, 50.75, 0.05);
    EXPECT_NEAR(context.gridLongitude / 60, -1.3, 0.05);
    EXPECT_NEAR(context.minuteOfLongitude, std::cos(50.75 * M_PI / 180), 0.01);
    int32_t inside = -1;
    EXPECT_EQ(IsInsideMapView(&context, &middle, 0, &inside), kWkSuccess);
    EXPECT_EQ(inside, 1);
    const PwkAbsPix corner{0, 0};
    EXPECT_EQ(IsInsideMapView(&context, &corner, 0, &inside), kWkSuccess);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(IsInsideMapView(&context, nullptr, 0, &inside), kWkMapNull);
    EXPECT_EQ(UpdateMapDisplayParams(&context), kWkSuccess);
    EXPECT_EQ(context.relativeZoom, 0);
    EXPECT_EQ(context.nativeViewWidth, 1024);

    // Near the lower-left corner the origin clamps; beyond the map's size
    // the centre is reported outside.
    EXPECT_EQ(CentreMapView(&context, PwkAbsPix{10, 10}, 0, &fits), kWkSuccess);
    EXPECT_EQ(fits, 0);
    EXPECT_EQ(context.origin.x, 0);
    EXPECT_EQ(CentreMapView(&context, PwkAbsPix{context.header.width + 1, 10}, 0, &fits), kWkMapOutside);
}

// The grid's minute of longitude at the view centre. The engine's northings
// end at 15433198 m (79.9 degrees): a centre beyond fails the conversion.
TEST(MapContext, MinuteOfLongitudeAtTheCentre)
{
    const struct {
        double latitude, length, tolerance;
    } cases[] = {{0, 1.0015, 1e-4}, {45, 0.7051, 1e-4}, {60, 0.4972, 1e-4}, {-60, 0.4972, 1e-4}, {79.4, 0.1879, 2e-3}};
    for (const auto& c : cases) {
        CwkMapContext context;
        context.range = 1;
        context.innerLowerLeftMetres = {EngineX(10), EngineY(c.latitude)};
        context.innerUpperRightMetres = context.innerLowerLeftMetres;
        ASSERT_EQ(UpdateMapGrid(&context), kWkSuccess) << c.latitude;
        EXPECT_NEAR(context.minuteOfLongitude, c.length, c.tolerance) << c.latitude;
    }
    // A centre beyond the engine's northing range fails the conversion.
    CwkMapContext context;
    context.range = 1;
    for (const double latitude : {79.95, 80.0, 81.0, -85.0}) {
        context.innerLowerLeftMetres = context.innerUpperRightMetres = {0, EngineY(latitude)};
        EXPECT_TRUE(WkIsError(UpdateMapGrid(&context))) << latitude;
    }
}

TEST(MapContext, EdgeDistancesAndBoundsAcrossTheDateLine)
{
    const swkMapHeader plain = MakeMap(0, 0, 1, 1, 1000, 1000);
    double nm = -1;
    ASSERT_EQ(DistanceToMapEdges(&plain, PwkMeter{EngineX(0.5), EngineY(0.5)}, &nm), kWkSuccess);
    EXPECT_NEAR(nm, 30 * std::cos(0.5 * M_PI / 180), 0.01);

    // From 179 E across the date line to 179 W.
    swkMapHeader across = MakeMap(179, -5, -179, 5, 1000, 1000);
    const struct {
        double lon;
        bool inside;
        double distance;
    } cases[] = {{179.5, true, 30}, {-179.5, true, 30}, {0, false, 0}, {178.9, false, 0}, {-178.9, false, 0}};
    for (const auto& c : cases) {
        const PwkMeter p{EngineX(c.lon), 0};
        EXPECT_EQ(IsPointInMapBounds(&across, p.x, p.y), c.inside) << c.lon;
        if (!c.inside) continue;
        ASSERT_EQ(DistanceToMapEdges(&across, p, &nm), kWkSuccess);
        EXPECT_NEAR(nm, c.distance, 0.01) << c.lon;
    }
    const PwkMeter none[1] = {};
    EXPECT_EQ(MinDistanceToMapEdges(&plain, none, 0, &nm), kWkMapNoPoints);
    EXPECT_EQ(nm, 0);
}

TEST(MapContext, CentreOfPointsIsTheGeographicMidpoint)
{
    const PwkMeter points[] = {{EngineX(-1), EngineY(50)}, {EngineX(1), EngineY(52)}, {EngineX(0), EngineY(51.5)}};
    PwkMeter ll, ur, centre;
    ASSERT_EQ(CentreOfPoints(points, 3, &ll, &ur, &centre), kWkSuccess);
    EXPECT_EQ(ll.x, points[0].x);
    EXPECT_EQ(ur.y, points[1].y);
    EXPECT_NEAR(centre.x, 0, 1);
    EXPECT_NEAR(centre.y, EngineY(51), 2);
    EXPECT_EQ(CentreOfPoints(points, 0, &ll, &ur, &centre), kWkMapNoPoints);
    // Across the date line the midpoint lies at 180.
    const PwkMeter seam[] = {{EngineX(179), 0}, {EngineX(-179), 0}};
    ASSERT_EQ(CentreOfPoints(seam, 2, &ll, &ur, &centre), kWkSuccess);
    EXPECT_NEAR(std::abs(centre.x), EngineX(180), 2);
}

class MapChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearMapList(&list);
        general = General();
        harbour = MakeMap(-1.42, 50.80, -1.30, 50.90, 6680, 8792);
    }
    wkResult Choose(const PwkMeter& p, double range, int32_t mode, int32_t current)
    {
        index = -7;
        chosen = -7;
        return ChooseMapForRange(&list, &p, 1, range, mode, current, &index, &chosen);
    }
    void Add(const swkMapHeader& h) { list.entries[list.count++] = h; }

    static swkMapList list;
    swkMapHeader general, harbour;
    int32_t index = -7;
    double chosen = -7;
    const PwkMeter inHarbour{EngineX(-1.36), EngineY(50.85)};
    const PwkMeter outside{EngineX(5), EngineY(50.85)};
};
swkMapList MapChoice::list;

TEST_F(MapChoice, NoMapOrNoPoints)
{
    EXPECT_EQ(Choose(inHarbour, 5, 0, 12), kWkMapChoiceNone);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(chosen, -7);
    Add(general);
    EXPECT_EQ(Choose(outside, 5, 0, 12), kWkMapChoiceNone);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(ChooseMapForRange(&list, &inHarbour, 0, 5, 0, 12, &index, &chosen), kWkMapNoPoints);
}

TEST_F(MapChoice, TiersByRange)
{
    Add(general);
    Add(harbour);
    const double generalNative = NativeRange(general);
    const double harbourNative = NativeRange(harbour);
    const double generalTop = general.coarsestSpan / 3704.54;
    const double harbourTop = harbour.coarsestSpan / 3704.54;
    ASSERT_LT(harbourNative, generalNative);
    const struct {
        const char* what;
        double range;
        int32_t mode, current;
        wkResult result;
        int32_t index;
        double chosen;
    } cases[] = {
        // Both show it unzoomed: the finer level wins, the general map's.
        {"twice the general native", 2 * generalNative, 0, 12, kWkSuccess, 0, 2 * generalNative},
        // Only the harbour map shows it without over-zoom.
        {"the harbour's native", harbourNative, 0, 12, kWkSuccess, 1, harbourNative},
        // Coarser than both maps' coarsest: the larger coarsest range.
        {"coarser than both", 4 * generalTop, 0, 12, kWkMapChoiceFallback, 0, std::max(generalTop, harbourTop)},
        // Finer than native everywhere, the view near native: the smaller native.
        {"finer, near native", harbourNative / 8, 1, 11, kWkMapChoiceFallback, 1, harbourNative},
        // The same without the fall-back: the least over-zoomed map.
        {"finer, no fall-back", harbourNative / 8, 2, 11, kWkMapChoiceOverZoom, 1, harbourNative},
        {"finer, far over-zoomed", harbourNative / 8, 1, 5, kWkMapChoiceOverZoom, 1, harbourNative},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Choose(inHarbour, c.range, c.mode, c.current), c.result) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
        EXPECT_NEAR(chosen, c.chosen, 1e-9 * c.chosen) << c.what;
    }
}

TEST_F(MapChoice, EqualLevelsGoToTheFartherEdge)
{
    // The same map twice, the second shifted east so that the point lies
    // farther from its edges: it wins; two identical maps keep the first.
    swkMapHeader shifted = general;
    shifted.lowerLeft.x += EngineX(0.2);
    shifted.upperRight.x += EngineX(0.2);
    const PwkMeter east{EngineX(-1.0), EngineY(50.75)};
    Add(general);
    Add(shifted);
    EXPECT_EQ(Choose(east, 2 * NativeRange(general), 0, 12), kWkSuccess);
    EXPECT_EQ(index, 1);
    ClearMapList(&list);
    Add(general);
    Add(general);
    EXPECT_EQ(Choose(east, 2 * NativeRange(general), 0, 12), kWkSuccess);
    EXPECT_EQ(index, 0);
}

TEST(MapList, ClearingKeepsTheReservedFields)
{
    static swkMapList list;
    list.count = 3;
    list.entries[1].reserved1 = 9;
    list.entries[1].width = 5;
    list.entries[1].mapIndex = 4;
    ClearMapList(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries[1].reserved1, 9);
    EXPECT_EQ(list.entries[1].width, 0);
    EXPECT_EQ(list.entries[1].mapIndex, 0);
}

TEST(MapHeader, DerivationRefusesBadSizesAndBounds)
{
    const struct {
        int32_t minX, minY, maxX, maxY, width, height;
        wkResult result;
    } cases[] = {
        {0, 0, 1000, 1000, 4096, 4096, kWkSuccess},
        {0, 0, 20038301, 1000, 4096, 4096, kWkMapLongitudeRange},
        {-20038301, 0, 1000, 1000, 4096, 4096, kWkMapLongitudeRange},
        {0, 0, 1000, 15433200, 4096, 4096, kWkMapLatitudeRange},
        {0, 0, 1000, 1000, 0, 4096, kWkMapBadSize},
        {0, 0, 1000, 1000, 4096, -4096, kWkMapBadSize},
    };
    for (const auto& c : cases) {
        swkMapHeader h;
        h.lowerLeft = {c.minX, c.minY};
        h.upperRight = {c.maxX, c.maxY};
        h.width = c.width;
        h.height = c.height;
        EXPECT_EQ(DeriveMapHeader(&h), c.result) << c.maxX << " " << c.maxY << " " << c.height;
        if (c.result != kWkSuccess) {
            EXPECT_EQ(h.levelCount, 0);
            EXPECT_EQ(h.baseSpan, -12.0);
        }
    }
}

}  // namespace
