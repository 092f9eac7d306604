// Map windows drawn from the charts, as the map database's drawing task
// drives them: the chart set scanned at map load, then the drawing jobs of
// a 640 x 480 window (chart choice and background, the layer passes, the
// outlines) onto a screen surface, compared with reviewed goldens; and the
// pure parts of the chart choice and the copy to the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_host.h"
#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_view.h"
#include "charts/chart_engine.h"
#include "charts/engine/wk_engine.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/chart_host_hooks.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_options.h"
#include "maps/support/database_fixture.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/charts/demo/";
constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// Degrees of a view of the demo set's general chart.
constexpr double kGeneralLat = 50.667, kGeneralLon = -1.2486;
// A view across the demo coast: land and water in it.
constexpr double kCoastLat = 50.62, kCoastLon = -1.36;

tMercatorPoint Program(double latDeg, double lonDeg)
{
    return LatLonToMercator(tLatLon{latDeg * M_PI / 180, lonDeg * M_PI / 180});
}

class ChartWindow : public MapDatabaseTest {
protected:
    // The chart set on the card.
    [[nodiscard]] virtual std::string SetFile() const { return "DEMOSET.NV2"; }

    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        InstallMapsChartHost();
        UseMapFolder({kDemo + SetFile()});
        ASSERT_TRUE(InTask([] {
            tMapDataOptions options;
            (void)LoadMapOptions(0, options);
            options.datasetChoice = kMapSourceCharts;
            StoreMapOptions(0, options);
            ASSERT_TRUE(InitChartSupport());
        }));
        ASSERT_EQ(CreateSurface(PackSize(kW, kH), false, kSurfaceOwn, surface), 0);
        context = dynamic_cast<tGraphicsContext*>(surface.Object().Get());
        ASSERT_NE(context, nullptr);
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_TRUE(InTask([] { ReleaseChartContexts(); }));
        }
        SetChartFileTable({});
        MapDatabaseTest::TearDown();
    }

    // Runs the window's drawing jobs as the drawing task does for a window
    // with the charts as its source; metres per pixel in program units.
    bool Draw(double lat, double lon, int32_t unitsPerPixel, int16_t rotation)
    {
        std::fill(context->Pixels(), context->Pixels() + kW * kH, uint8_t{0});
        bool drawn = false;
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job;
            job.drawView = view;
            job.viewSlot = 0;
            const tMercatorPoint c = Program(lat, lon);
            const int32_t upp = unitsPerPixel;
            job.view.Setup(c.y - kH / 2 * upp, c.x - kW / 2 * upp, c.y + kH / 2 * upp, c.x + kW / 2 * upp, kW + 1,
                           kH + 1, rotation, c.y, c.x, 1.0f, false, 0, 0);
            tDatabase& db = TheDatabase();
            const tMutexGuard slot(db.slotMutex[0]);
            db.drawingFlags[0][kSlotOverZoom] = 0;
            drawn = ChartDrawForJob(job);
            if (drawn) {
                if (ChartModeFlag(job)) {
                    ChartDrawLayer278Mode(job);
                } else {
                    ChartDrawLayer278(job);
                    ChartDrawLayer398(job);
                    ChartDrawLayer900(job);
                    ChartDrawLayer902(job);
                }
            }
            ChartDrawLayer901(job);
        }));
        return drawn;
    }
    [[nodiscard]] std::vector<uint8_t> Pixels() const { return {context->Pixels(), context->Pixels() + kW * kH}; }

    tCountedHandle surface;
    tGraphicsContext* context = nullptr;
    tSharedRef<tView> view;
};

TEST_F(ChartWindow, SecondFormatWindowsAsReviewed)
{
    const struct {
        const char* golden;
        double lat, lon;
        int32_t upp;
        int16_t rotation;
    } cases[] = {
        {"chart_window_general", kGeneralLat, kGeneralLon, 57, 0},
        {"chart_window_general_30", kGeneralLat, kGeneralLon, 57, 30},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Draw(c.lat, c.lon, c.upp, c.rotation)) << c.golden;
        const std::vector<uint8_t> pixels = Pixels();
        EXPECT_EQ(CompareGoldenPicture("charts", c.golden, kW, kH, pixels.data()), "") << c.golden;
    }
}

// The first-format demo set: the same coast drawn by the adapter from the
// engine's view data (coastline outlined, land filled from its seeds).
class ChartWindowV1 : public ChartWindow {
protected:
    [[nodiscard]] std::string SetFile() const override { return "DEMOSET.NAV"; }
};

TEST_F(ChartWindowV1, FirstFormatWindowsAsReviewed)
{
    const struct {
        const char* golden;
        double lat, lon;
        int32_t upp;
        int16_t rotation;
    } cases[] = {
        {"chart_window_classic", kCoastLat, kCoastLon, 57, 0},
        {"chart_window_classic_30", kCoastLat, kCoastLon, 57, 30},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Draw(c.lat, c.lon, c.upp, c.rotation)) << c.golden;
        ASSERT_TRUE(Draw(c.lat, c.lon, c.upp, c.rotation)) << c.golden;
        const std::vector<uint8_t> pixels = Pixels();
        EXPECT_EQ(CompareGoldenPicture("charts", c.golden, kW, kH, pixels.data()), "") << c.golden;
    }
}

// A cursor query made while a window's chart choice is being drawn waits
// for the drawing to close its channel: the query (at a higher priority,
// made ready from inside the drawing, after the choice, while it draws the
// background) takes the engine lock the drawing holds.
tTestTask* gQuery = nullptr;
std::vector<std::string>* gLog = nullptr;
bool (*gMapsWindowOptions)(int32_t, tChartWindowOptions&) = nullptr;

bool OptionsThatWakeTheQuery(int32_t window, tChartWindowOptions& out)
{
    tTestTask* query = gQuery;
    gQuery = nullptr;
    if (query != nullptr) TaskMakeReady(query);
    const bool answered = gMapsWindowOptions(window, out);
    if (query != nullptr) gLog->push_back("background drawn");
    return answered;
}

TEST_F(ChartWindowV1, ACursorQueryWaitsForTheDrawingsChoiceToClose)
{
    std::vector<std::string> log;
    gLog = &log;
    tChartHost host = ChartHost();
    gMapsWindowOptions = host.windowOptions;
    host.windowOptions = &OptionsThatWakeTheQuery;
    InstallChartHost(host);
    tTestTask* query = SpawnTask("Query", 60, [&] {
        const tMutexGuard engine(EngineStateMutex());
        log.push_back("query");
    }, false);
    gQuery = query;
    const bool drawn = Draw(kCoastLat, kCoastLon, 57, 0);
    host.windowOptions = gMapsWindowOptions;
    InstallChartHost(host);
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(WaitForExit({query}));
    ASSERT_EQ(gQuery, nullptr) << "the drawing asked for the window's options after its choice";
    EXPECT_EQ(log, (std::vector<std::string>{"background drawn", "query"}));
}

}  // namespace
