// Point features drawn: symbols with labels straight onto the surface and
// through the deferred list, and the tide gauge and current arrow glyphs.
// Small pixel goldens in tests/maps/golden/ (UNITSIM_UPDATE_GOLDEN=1 writes
// them; the pictures of every run go to the build tree for review).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "charts/adapter/chart_sets.h"
#include "charts/chart_engine.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_lines_areas.h"
#include "maps/drawing/map_points.h"
#include "maps/query/map_features.h"
#include "maps/database/map_options.h"
#include "maps/database/library_list_lock.h"
#include "storage/file_stream.h"
#include "support/database_fixture.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"
#include "dataitems/data_item_units.h"

namespace {

const std::string kQueryScene = UNITSIM_SOURCE_DIR "/tests/maps/fixtures/query/query_scene.mv7";
const std::string kDemoChartSet = UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NV2";

// Compares with tests/maps/golden/<name>.png; the picture always goes to the
// build tree. Empty when equal.
std::string ComparePointGolden(const std::string& name, int32_t w, int32_t h, const std::vector<uint8_t>& pixels)
{
    std::string actual(UNITSIM_BINARY_DIR);
    actual.append("/tests/maps/").append(name).append(".png");
    (void)WritePng(actual, w, h, pixels.data());
    std::string golden(UNITSIM_SOURCE_DIR);
    golden.append("/tests/maps/golden/").append(name).append(".png");
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        return WritePng(golden, w, h, pixels.data()) ? std::string() : std::string("cannot write golden");
    }
    int32_t gw = 0;
    int32_t gh = 0;
    std::vector<uint8_t> expected;
    if (!ReadPng(golden, gw, gh, expected)) return std::string("no golden");
    if (gw != w || gh != h) return "golden size differs";
    int32_t differ = 0;
    for (size_t i = 0; i < pixels.size(); ++i) differ += pixels[i] != expected[i];
    return differ == 0 ? "" : std::to_string(differ) + " pixels differ";
}

struct tSurfaceView {
    int32_t w;
    int32_t h;
    tCountedHandle surface;
    tGraphicsContext* context = nullptr;
    tSharedRef<tView> view;

    tSurfaceView(int32_t width, int32_t height, uint8_t backdrop = 0) : w(width), h(height)
    {
        EXPECT_EQ(CreateSurface(PackSize(w, h), false, 2, surface), 0);
        context = dynamic_cast<tGraphicsContext*>(surface.Object().Get());
        std::fill(context->Pixels(), context->Pixels() + w * h, backdrop);
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
    }
    [[nodiscard]] std::vector<uint8_t> Pixels() const { return {context->Pixels(), context->Pixels() + w * h}; }
};

class MapPointsDrawTest : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        // The demo chart set lies beside the maps; it is read only while the
        // charts are a window's map source.
        UseMapFolder({kQueryScene, kDemoChartSet});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        ASSERT_EQ(TheDatabase().libraries.count, 1);
    }

    // Draws the towns layer (key 9) of the query scene around Ardmere at upp
    // map units a pixel; out (when given) receives the deferred list.
    std::vector<uint8_t> DrawTowns(bool deferred, int32_t& deferredCount, int32_t upp = 110,
                                   tGrowList<tDeferredMapSymbol>* out = nullptr)
    {
        constexpr int32_t kW = 240;
        constexpr int32_t kH = 160;
        tSurfaceView s(kW, kH);
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job;
            job.drawView = s.view;
            // Ardmere (10.5083 N) and Ardmore (8 nm east) both in view.
            const tMercatorPoint c{1171900, 2283500};
            job.view.Setup(c.y - kH / 2 * upp, c.x - kW / 2 * upp, c.y + kH / 2 * upp, c.x + kW / 2 * upp, kW + 1,
                           kH + 1, 0, c.y, c.x, 1.0f, false, 0, 0);
            job.viewSlot = 0;
            job.symbolDeferral = deferred ? 1 : 0;
            const tLibraryListReadGuard read;
            const tMutexGuard slot(TheDatabase().slotMutex[0]);
            ClearDeferredSymbols();
            job.layerKey = kLayerPrepare;
            PrepareMapDraw(job);
            std::fill(s.context->Pixels(), s.context->Pixels() + kW * kH, uint8_t{0});
            job.layerKey = 9;
            DrawLayer(job);
            tGrowList<tDeferredMapSymbol> list;
            CopyDeferredSymbols(list);
            deferredCount = list.count;
            DrawDeferredSymbols(*s.view, list);
            if (out != nullptr) *out = list;
        }));
        return s.Pixels();
    }
};

TEST_F(MapPointsDrawTest, TownsWithLabelsDirectAndDeferredAlike)
{
    int32_t deferredCount = 0;
    const std::vector<uint8_t> direct = DrawTowns(false, deferredCount);
    EXPECT_EQ(deferredCount, 0);
    const std::vector<uint8_t> deferred = DrawTowns(true, deferredCount);
    // One entry per town: its symbol completed with its label.
    EXPECT_EQ(deferredCount, 2);
    EXPECT_EQ(direct, deferred);
    EXPECT_EQ(ComparePointGolden("points_towns", 240, 160, direct), "");
}

// The pixels one label covers when drawn alone on an empty surface.
std::vector<bool> LabelPixels(const tDeferredMapSymbol& e, int32_t w, int32_t h)
{
    tSurfaceView alone(w, h, 0);
    alone.view->SetFont(e.font);
    alone.view->SetColor(kColorText, 1);
    alone.view->SetColor(kColorTextOutline, 2);
    alone.view->DrawText(e.x + e.textDx, e.y + e.textDy, e.text, e.textFlags, 0);
    std::vector<bool> covered(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < covered.size(); ++i) covered[i] = alone.context->Pixels()[i] != 0;
    return covered;
}

TEST_F(MapPointsDrawTest, NamesNeverPrintOverEachOther)
{
    // The scene's towns drawn closer and closer together: from a scale on
    // the names of Ardmere and Ardmore (15 km apart, side by side) would
    // print over each other, and one is left out. Each label kept is drawn
    // alone and its pixels compared with every other's.
    static constexpr struct {
        int32_t upp;       // map units a pixel
        int32_t minNames;  // names kept at least
        bool allNamed;     // every town in view keeps its name
    } kCases[] = {
        {110, 2, true},
        {250, 1, false},
        {400, 1, false},
        {700, 1, false},
    };
    constexpr int32_t kW = 240;
    constexpr int32_t kH = 160;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.upp);
        int32_t count = 0;
        tGrowList<tDeferredMapSymbol> list;
        (void)DrawTowns(true, count, c.upp, &list);
        std::vector<std::vector<bool>> kept;
        int32_t towns = 0;
        for (int32_t i = 0; i < list.count; ++i) {
            if (list[i].x >= 0 && list[i].x < kW && list[i].y >= 0 && list[i].y < kH) ++towns;
            if (list[i].text.IsEmpty()) continue;
            kept.push_back(LabelPixels(list[i], kW, kH));
            for (size_t k = 0; k + 1 < kept.size(); ++k) {
                for (size_t p = 0; p < kept.back().size(); ++p) {
                    ASSERT_FALSE(kept[k][p] && kept.back()[p]) << "label " << i << " over label " << k << " at "
                                                               << p % kW << "," << p / kW;
                }
            }
        }
        EXPECT_GE(static_cast<int32_t>(kept.size()), c.minNames);
        if (c.allNamed) {
            EXPECT_EQ(static_cast<int32_t>(kept.size()), towns);
        }
    }
}

TEST_F(MapPointsDrawTest, AHighlightedTownIsNotDrawnByItsLayer)
{
    // The pages pick Ardmere: its layer leaves it out (the highlight layer
    // draws it instead).
    tSharedRef<tPointFeature> picked = tSharedRef<tPointFeature>::New();
    picked->name = tString("Ardmere");
    picked->y = 1172450;
    picked->x = 2274398;
    tSharedRef<tCountedHandle> list = tSharedRef<tCountedHandle>::NewArray(1);
    ASSERT_TRUE(InTask([&] { ASSERT_TRUE(BindMapFeature(list[0], picked)); }));
    SetCurrentFeatureList(1, list);
    int32_t count = 0;
    ASSERT_TRUE(InTask([&] {
        tMapDrawJob job;
        const tMercatorPoint c{1171900, 2282000};
        job.view.Setup(c.y - 6000, c.x - 9000, c.y + 6000, c.x + 9000, 241, 161, 0, c.y, c.x, 1.0f, false, 0, 0);
        job.symbolDeferral = 1;
        const tLibraryListReadGuard read;
        const tMutexGuard slot(TheDatabase().slotMutex[0]);
        ClearDeferredSymbols();
        job.layerKey = kLayerPrepare;
        PrepareMapDraw(job);
        job.layerKey = 9;
        SelectVisibleHighlights(job);
        EXPECT_EQ(job.points.highlights.count, 1);
        DrawLayer(job);
        tGrowList<tDeferredMapSymbol> deferred;
        CopyDeferredSymbols(deferred);
        count = deferred.count;
        for (int32_t i = 0; i < deferred.count; ++i) {
            EXPECT_NE(deferred[i].text, tString("Ardmere"));
        }
    }));
    EXPECT_EQ(count, 1);  // Ardmore only
    ASSERT_TRUE(InTask([&] { SetCurrentFeatureList(0, nullptr); }));
}

// The scene's 10 m lines (layer 3) as drawn in a 240 x 160 window at 10
// units per pixel centred on them: the compact contour (colour 21) on its
// long 0x88 step (at 20.38 E, where the grid cell holding the record still
// shows) and at its west end (10.60 N 20.36 E, short one-byte steps first),
// the framed line (colour 22) at its middle. The line lies along the middle
// row, from the window's left edge or, at the west end, from its middle.
TEST_F(MapPointsDrawTest, LinesOfBothGeometryFormsAreDrawn)
{
    constexpr int32_t kW = 240;
    constexpr int32_t kH = 160;
    struct tCase {
        const char* what;
        tMercatorPoint centre;
        uint8_t colour;
        int32_t firstColumn;
    } const cases[] = {
        {"compact, long step", {1182797, 2261085}, 21, 0},
        {"compact, west end", {1182797, 2258866}, 21, 120},
        {"framed, middle", {1182797, 2301025}, 22, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tSurfaceView s(kW, kH);
        ASSERT_TRUE(InTask([&] {
            tMapDrawJob job;
            job.drawView = s.view;
            const int32_t upp = 10;
            job.view.Setup(c.centre.y - kH / 2 * upp, c.centre.x - kW / 2 * upp, c.centre.y + kH / 2 * upp,
                           c.centre.x + kW / 2 * upp, kW + 1, kH + 1, 0, c.centre.y, c.centre.x, 1.0f, false, 0, 0);
            job.viewSlot = 0;
            const tLibraryListReadGuard read;
            const tMutexGuard slot(TheDatabase().slotMutex[0]);
            job.layerKey = kLayerPrepare;
            PrepareMapDraw(job);
            job.layerKey = 3;
            DrawLayer(job);
        }));
        const std::vector<uint8_t> pixels = s.Pixels();
        int32_t stray = 0;
        for (int32_t x = 0; x < kW; ++x) {
            int32_t inColumn = 0;
            for (int32_t y = 0; y < kH; ++y) {
                if (pixels[static_cast<size_t>(y * kW + x)] != c.colour) continue;
                if (y < kH / 2 - 2 || y > kH / 2 + 2) ++stray;
                ++inColumn;
            }
            if (x < c.firstColumn - 2) {
                EXPECT_EQ(inColumn, 0) << "column " << x;
            } else if (x > c.firstColumn + 2) {
                EXPECT_GT(inColumn, 0) << "column " << x;
            }
        }
        EXPECT_EQ(stray, 0);
    }
}

TEST(MapStationGlyphs, TideGaugeAndCurrentArrow)
{
    constexpr int32_t kW = 140;
    constexpr int32_t kH = 90;
    RegisterMapSymbols();
    tSurfaceView s(kW, kH, 20);  // a light backdrop: the texts are black
    tMapDrawJob job;
    job.drawView = s.view;
    job.view.Setup(0, 0, 1000, 1000, kW + 1, kH + 1, 0, 500, 500, 1.0f, false, 0, 0);
    job.query.unitsLoaded = true;
    job.query.units = DefaultUnitSettings();
    job.query.units.units[2] = 2;  // depth in metres
    job.query.units.units[0] = 1;  // speeds in knots
    const tTideValue now{1, 3.0f};
    const tTideValue low{1, 0.5f};
    const tTideValue high{1, 6.0f};
    DrawTideGauge(job, tScreenPoint{30, 45}, now, low, high, false);
    DrawCurrentArrow(job, tScreenPoint{100, 45}, tCurrentValue{1, 2.5f, 45.0f}, false);
    const std::vector<uint8_t> pixels = s.Pixels();
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 20; }), 100);
    EXPECT_EQ(ComparePointGolden("points_stations", kW, kH, pixels), "");
}

TEST(MapStationGlyphs, VisibilityMargins)
{
    tMapDrawJob job;
    job.view.Setup(0, 0, 1000, 1000, 641, 481, 0, 500, 500, 1.0f, false, 0, 0);
    struct tCase {
        tScreenPoint p;
        bool gauge;
        bool arrow;
    } const cases[] = {
        {{-52, 0}, true, false}, {{-53, 0}, false, false}, {{-34, -35}, true, true},
        {{-35, 0}, true, false}, {{0, -36}, true, false},  {{320, 240}, true, true},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(TideGaugeVisible(job, c.p), c.gauge) << c.p.x << "," << c.p.y;
        EXPECT_EQ(CurrentArrowVisible(job, c.p), c.arrow) << c.p.x << "," << c.p.y;
    }
}

}  // namespace

namespace {

TEST(PointStyles, ChosenByRangeAndPassWithTheRunningUpperLimit)
{
    tPointStyle style;
    style.entryCount = 2;
    style.entries = tSharedRef<tPointStyleEntry>::NewArray(2);
    style.entries[0].upperScale = 100.0f;
    style.entries[0].lowerScale = 50.0f;
    style.entries[0].pass = 3;
    style.entries[1].upperScale = 1000.0f;
    style.entries[1].lowerScale = 0.0f;
    style.entries[1].pass = 1;
    TheDatabase().slotOptions[0].mapDetail = 2;
    struct tCase {
        float range;
        int16_t pass;
        int32_t expect;  // entry index, -1 none
    } const cases[] = {
        {70.0f, kEveryPass, 0},
        {30.0f, kEveryPass, 1},
        // Passes 3 then 1: the second entry's upper limit is the first's lower.
        {70.0f, 1, -1},
        {200.0f, kEveryPass, -1},
        {30.0f, 1, 1},
        {30.0f, 3, -1},
    };
    for (const tCase& c : cases) {
        tMapDrawJob job;
        job.viewSlot = 0;
        job.view.metresPerPixel = c.range;
        job.walk.pass = c.pass;
        const tPointStyleEntry* e = SelectPointStyle(job, style, true);
        EXPECT_EQ(e == nullptr ? -1 : static_cast<int32_t>(e - style.entries.Get()), c.expect)
            << c.range << " pass " << c.pass;
    }
    TheDatabase() = tDatabase();
}

std::string NarrowText(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

TEST(MapStationGlyphs, GaugeAndArrowTexts)
{
    struct tCase {
        int32_t speedUnit;
        float knots;
        const char* number;  // before the unit's short name; nullptr: no text
    } const cases[] = {
        {0, 9.95f, "11 "},    // 11.45 mph: no decimals from 10 on
        {1, 0.5f, "0.5 "},    // knots, one decimal below 10
        {1, -0.5f, "0.5 "},   // the speed's size
        {2, 1.0f, "1.9 "},    // km/h by 1.8532
        {1, 100.0f, nullptr}, // 100 or more: no text
        {7, 2.0f, "2.0 "},    // an unknown unit shows knots
    };
    for (const tCase& c : cases) {
        tMapDrawJob job;
        job.query.unitsLoaded = true;
        job.query.units = DefaultUnitSettings();
        job.query.units.units[0] = c.speedUnit;
        const tString text = CurrentSpeedText(job, c.knots);
        if (c.number == nullptr) {
            EXPECT_TRUE(text.IsEmpty()) << c.knots;
            continue;
        }
        const int32_t shown = c.speedUnit >= 0 && c.speedUnit <= 2 ? c.speedUnit : 1;
        EXPECT_EQ(NarrowText(text), c.number + NarrowText(UnitName(kUnitsSpeed, shown, 0))) << c.knots;
    }
    const std::pair<double, const char*> heights[] = {{9.95, "9.9"}, {-9.94, "-9.9"}, {10.0, "10"},
                                                      {999.4, "999"}, {1000.0, ""},    {-100.0, ""}};
    for (const auto& [value, text] : heights) EXPECT_EQ(NarrowText(TideHeightText(value)), text) << value;
}

}  // namespace

namespace {

// A tide station drawn at 10 m per pixel shows the station symbol; below, it
// needs a prediction, and without one nothing is drawn.
TEST(MapStationGlyphs, TideStationBySymbolOrGauge)
{
    RegisterMapSymbols();
    TheDatabase().slotOptions[0].mapDetail = 2;
    tSharedRef<tPointStyle> style = tSharedRef<tPointStyle>::New();
    style->flags = 0x2011 | 0x8000;  // label text, one point, tide station; framed
    style->geometry.headerFlags = 0x0001;
    style->entryCount = 1;
    style->entries = tSharedRef<tPointStyleEntry>::NewArray(1);
    style->entries[0].upperScale = 5000.0f;
    style->entries[0].pass = static_cast<uint8_t>(kEveryPass);
    tFeatureDefinition definition;
    definition.kind = 1;
    definition.style = style;
    const tMercatorPoint at{1000000, 2000000};
    std::vector<uint8_t> record = {3, 'B', 'a', 'y'};
    for (int32_t v : {at.x, at.y}) {
        for (int32_t i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    record.push_back(3);  // station 1
    tMV7Library library;
    for (const float mpp : {10.0f, 9.9f}) {
        tSurfaceView s(64, 64);
        tMapDrawJob job;
        job.drawView = s.view;
        job.viewSlot = 0;
        job.walk.pass = kEveryPass;
        job.view.Setup(at.y - 320, at.x - 320, at.y + 320, at.x + 320, 65, 65, 0, at.y, at.x, 1.0f, false, 0, 0);
        job.view.metresPerPixel = mpp;
        tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(record.size()));
        std::copy(record.begin(), record.end(), bytes.Get());
        tFileStream stream;
        stream.OpenMemory(bytes, static_cast<int32_t>(record.size()));
        DrawPointFeature(job, library, definition, 0, stream, static_cast<int64_t>(record.size()));
        const std::vector<uint8_t> pixels = s.Pixels();
        const auto drawn = std::count_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0; });
        if (mpp >= 10.0f) {
            EXPECT_GT(drawn, 10) << "station symbol at " << mpp;
        } else {
            EXPECT_EQ(drawn, 0) << "no prediction, no gauge at " << mpp;
        }
    }
    TheDatabase() = tDatabase();
}

}  // namespace

namespace {

// Pixels of a screen-symbol highlight (kinds 4 and 5) drawn at (x, y) plus
// the offset; the box around the changed pixels.
struct tDrawn {
    std::vector<uint8_t> pixels;
    int32_t x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
};

tDrawn DrawScreenSymbol(int32_t kind, tScreenPoint at, tScreenPoint offset)
{
    constexpr int32_t kW = 120;
    constexpr int32_t kH = 80;
    RegisterMapSymbols();
    tSurfaceView s(kW, kH, 20);
    tMapDrawJob job;
    job.drawView = s.view;
    job.view.Setup(0, 0, 1000, 1000, kW + 1, kH + 1, 0, 500, 500, 1.0f, false, 0, 0);
    tScreenSymbolFeature f(kind);
    f.bitmapSet = 2;
    f.symbol = 25;
    f.x = at.x;
    f.y = at.y;
    DrawHighlight(job, offset, f, false);
    tDrawn d;
    d.pixels = s.Pixels();
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            if (d.pixels[static_cast<size_t>(y * kW + x)] == 20) continue;
            d.x0 = std::min(d.x0, x);
            d.y0 = std::min(d.y0, y);
            d.x1 = std::max(d.x1, x);
            d.y1 = std::max(d.y1, y);
        }
    }
    return d;
}

}  // namespace

TEST(MapHighlights, ScreenSymbolKindsDrawTheirSymbolAtTheirScreenPointPlusTheOffset)
{
    const tDrawn four = DrawScreenSymbol(kFeatureScreenSymbol, tScreenPoint{40, 30}, tScreenPoint{0, 0});
    ASSERT_GE(four.x1, 0) << "nothing drawn";
    // The symbol stands around its point.
    EXPECT_LE(four.x0, 40);
    EXPECT_GE(four.x1, 40);
    EXPECT_LE(four.y0, 30);
    EXPECT_GE(four.y1, 30);
    // Kind 5 draws the same; the offset moves the whole symbol.
    EXPECT_EQ(DrawScreenSymbol(kFeatureScreenSymbol2, tScreenPoint{40, 30}, tScreenPoint{0, 0}).pixels, four.pixels);
    const tDrawn moved = DrawScreenSymbol(kFeatureScreenSymbol, tScreenPoint{40, 30}, tScreenPoint{25, 12});
    EXPECT_EQ(moved.x0, four.x0 + 25);
    EXPECT_EQ(moved.y0, four.y0 + 12);
    EXPECT_EQ(moved.x1, four.x1 + 25);
    EXPECT_EQ(moved.y1, four.y1 + 12);
}

// Shield positions along the segments of roads on a 640 x 480 screen
// (spacing 320), one segment after the other as a road draws them.
TEST(MapRoadShields, PlacedEachTimeTheDrawnLengthPassesHalfTheScreenWidth)
{
    tMapDrawJob job;
    job.view.Setup(0, 0, 1000, 1000, 641, 481, 0, 500, 500, 1.0f, false, 0, 0);
    ASSERT_EQ(ShieldSpacing(job), 320);
    struct tCase {
        const char* what;
        int32_t lengthBefore;
        int32_t x0, y0, x1, y1;
        std::vector<std::pair<int32_t, int32_t>> at;
        int16_t angle;
        int32_t lengthAfter;
    } const cases[] = {
        {"short of the spacing", 0, 0, 100, 200, 100, {}, 0, 200},
        {"passes it: the middle", 200, 200, 100, 400, 100, {{300, 100}}, 0, 80},
        // Right after a shield a record starts at a third of the spacing:
        // two thirds more do not reach it.
        {"two thirds after a third", 106, 0, 50, 213, 50, {}, 0, 319},
        {"three spacings at once", 0, 0, 240, 1000, 240, {{333, 240}, {666, 240}}, 0, -280},
        {"a short turned step gives the length back", 319, 300, 300, 303, 303, {}, 0, 325},
        {"a short level step keeps it", 319, 300, 300, 304, 300, {{302, 300}}, 0, 3},
        {"far off the screen", 300, 0, -300, 100, -300, {}, 0, 80},
        {"just inside the margin", 300, 0, -99, 100, -99, {{50, -99}}, 0, 80},
        {"upwards", 300, 50, 400, 50, 0, {{50, 200}}, 90, 60},
        {"downwards", 300, 50, 0, 50, 400, {{50, 200}}, -90, 60},
        {"steep but not upright", 300, 0, 0, 20, 200, {{10, 100}}, -85, 200},
        {"nearly level", 300, 0, 0, 400, 20, {{200, 10}}, 0, 80},
        {"falling to the right", 300, 0, 0, 200, 200, {{100, 100}}, -45, 60},
        {"rising to the left is folded", 300, 200, 200, 0, 0, {{100, 100}}, -45, 60},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        job.walk.shieldLength = c.lengthBefore;
        tScreenPoint at[30];
        int16_t angles[30] = {};
        const int32_t n = PlaceShieldsOnSegment(job, c.x0, c.y0, c.x1, c.y1, at, angles, 30);
        ASSERT_EQ(n, static_cast<int32_t>(c.at.size()));
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(at[i].x, c.at[static_cast<size_t>(i)].first);
            EXPECT_EQ(at[i].y, c.at[static_cast<size_t>(i)].second);
            EXPECT_EQ(angles[i], c.angle);
        }
        EXPECT_EQ(job.walk.shieldLength, c.lengthAfter);
    }
    // The short-turn rule is the framed geometry's: a turned step of compact
    // geometry as short keeps its shield.
    {
        job.walk.shieldLength = 319;
        tScreenPoint at[30];
        int16_t angles[30] = {};
        ASSERT_EQ(PlaceShieldsOnSegment(job, 300, 300, 303, 303, at, angles, 30, false), 1);
        EXPECT_EQ(at[0].x, 301);
        EXPECT_EQ(at[0].y, 301);
        EXPECT_EQ(angles[0], -45);
        EXPECT_EQ(job.walk.shieldLength, 5);
    }
    // A road of short level steps back and forth across the screen: a
    // shield each time another 320 pixels are drawn.
    job.walk.shieldLength = 0;
    std::vector<int32_t> drawnAt;
    int32_t drawn = 0;
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t step = 0; step < 60; ++step) {
            const int32_t x = row % 2 == 0 ? step * 10 : 600 - step * 10;
            const int32_t next = row % 2 == 0 ? x + 10 : x - 10;
            tScreenPoint at[30];
            int16_t angles[30] = {};
            drawn += 10;
            if (PlaceShieldsOnSegment(job, x, 100 + row * 100, next, 100 + row * 100, at, angles, 30) == 1) {
                drawnAt.push_back(drawn);
            }
        }
    }
    EXPECT_EQ(drawnAt, (std::vector<int32_t>{330, 650, 970, 1290, 1610}));
    // Room for fewer positions than the segment earns.
    job.walk.shieldLength = 0;
    tScreenPoint at[1];
    int16_t angles[1] = {};
    EXPECT_EQ(PlaceShieldsOnSegment(job, 0, 240, 1000, 240, at, angles, 1), 1);
}

// A chart set on the card, charts as the window's source, and a view no
// chart covers: the chart set is held, the window's charts are not drawn and
// the maps draw it as before.
TEST_F(MapPointsDrawTest, AWindowWithChartsAsItsSourceDrawsTheMapsWhereNoChartCoversIt)
{
    int32_t deferredCount = 0;
    const std::vector<uint8_t> plain = DrawTowns(false, deferredCount);
    tMapDataOptions kept;
    ASSERT_TRUE(InTask([&] {
        (void)LoadMapOptions(0, kept);
        tMapDataOptions charts = kept;
        charts.datasetChoice = kMapSourceCharts;
        StoreMapOptions(0, charts);
        ReloadMaps();
    }));
    EXPECT_GE(ScannedChartSetFile(), 0) << "the reload holds the card's chart set";
    const std::vector<uint8_t> withCharts = DrawTowns(false, deferredCount);
    ASSERT_TRUE(InTask([&] {
        tMapDrawJob job;
        job.viewSlot = 0;
        const tMercatorPoint c{1171900, 2283500};
        job.view.Setup(c.y - 8800, c.x - 13200, c.y + 8800, c.x + 13200, 241, 161, 0, c.y, c.x, 1.0f, false, 0, 0);
        EXPECT_FALSE(ChartDrawForJob(job)) << "no chart covers the view";
    }));
    EXPECT_EQ(TheDatabase().drawingFlags[0][kSlotChartsDrawn], 0);
    ASSERT_TRUE(InTask([&] {
        StoreMapOptions(0, kept);
        ReloadMaps();
    }));
    EXPECT_EQ(plain, withCharts);
}
