// Point features drawn: symbols with labels straight onto the surface and
// through the deferred list, and the tide gauge and current arrow glyphs.
// Small pixel goldens in tests/maps/golden/ (UNITSIM_UPDATE_GOLDEN=1 writes
// them; the pictures of every run go to the build tree for review).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_points.h"
#include "maps/query/map_features.h"
#include "search/library_list_lock.h"
#include "storage/file_stream.h"
#include "support/database_fixture.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

const std::string kQueryScene = UNITSIM_SOURCE_DIR "/tests/maps/fixtures/query/query_scene.mv7";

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
        UseMapFolder({kQueryScene});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        ASSERT_EQ(TheDatabase().libraries.count, 1);
    }

    // Draws the towns layer (key 9) of the query scene around Ardmere.
    std::vector<uint8_t> DrawTowns(bool deferred, int32_t& deferredCount)
    {
        constexpr int32_t kW = 240;
        constexpr int32_t kH = 160;
        tSurfaceView s(kW, kH);
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job;
            job.drawView = s.view;
            // Ardmere (10.5083 N) and Ardmore (8 nm east) both in view.
            const tMercatorPoint c{1171900, 2283500};
            const int32_t upp = 110;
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
