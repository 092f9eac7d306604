// The map page on a 640 x 480 screen of its own: what it paints with no
// picture, with the cursor up and too far north, its view records per map
// window, its keys, the vessel's screen point against PROJ's Mercator, and
// the cursor calculation racing the page's own task.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>
#include <unistd.h>

#include "events/event_generator.h"
#include "events/map_view_registry.h"
#include "events/navigation_follower.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/tick.h"
#include "plotter/pages/map_page.h"
#include "plotter/support/command_output.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

uint32_t gNow = 100000;
uint32_t TestClock()
{
    return gNow;
}

class MapPageScreen : public ::testing::Test {
public:
    static void SetUpTestSuite() { RegisterBuiltinBitmaps(); }

    void SetUp() override
    {
        path = std::string("/tmp/map-page-") + std::to_string(::getpid()) + ".dat";
        std::remove(path.c_str());
        ASSERT_TRUE(InTask([this] {
            store = std::make_unique<tDataStore>();
            store->StartStore(path.c_str());
            previous = DataStoreInstall(store.get());
        }));
        ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(screen);
        savedClock = tMapPage::clock;
        tMapPage::clock = TestClock;
        gNow = 100000;
        SetFix(50.2, -4.3, 45.0, 6.0);
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([this] {
            if (page) {
                page->OnDeactivate();
                page->eventCount = 0;
            }
            page.Reset();
            (void)DataStoreInstall(previous);
        }));
        tWindowCalculation::The().SetMapCalculation(0, {});
        tWindowCalculation::The().SetMapCalculation(1, {});
        tMapViewRegistry::The().Reset();
        tMapPage::clock = savedClock;
        tNavigationFollower::The().ResetForTest();
        tEventGenerator::The().cursorShown = false;
        store.reset();
        std::remove(path.c_str());
    }

    static void SetFix(double lat, double lon, double courseDegrees, double knots)
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tNavigationRecord& f = tNavigationFollower::The().current;
        f.valid = 1;
        f.position = {lat * kDegree, lon * kDegree};
        f.heading = courseDegrees * kDegree;
        f.speed = knots;
    }

    // Makes page 0/number, fills and updates it as the framework's open does.
    void Open(int32_t number, tPageSize size = {640, 480})
    {
        tPageArgs args;
        args.pageId = {0, number};
        args.size = size;
        args.windowMutex = &mutex;
        args.view = view;
        page = tSharedRef<tMapPage>::New(args);
        ASSERT_TRUE(page);
        page->Fill();
        page->Update();
        page->OnSurfaceReady();
    }

    uint8_t Pixel(int32_t x, int32_t y)
    {
        tSharedRef<tCountedObject> object;
        if (CountedHandleGetObject(screen, object) != 0) return 0;
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        return context->Pixels()[y * context->Width() + x];
    }

    void Shot(const std::string& name)
    {
        tSharedRef<tCountedObject> object;
        ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        std::string file(UNITSIM_BINARY_DIR);
        file.append("/test-output/");
        file.append(name);
        (void)WritePng(file, 640, 480, context->Pixels());
    }

    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex{0, "MapPageTest"};
    tSharedRef<tMapPage> page;
    uint32_t (*savedClock)() = nullptr;
};


}  // namespace

TEST_F(MapPageScreen, FullScreenPageKeepsItsViewInEntryZeroAndDrawsTheVesselAtTheReferencePoint)
{
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        EXPECT_EQ(page->windowIndex, 0);
        EXPECT_TRUE(page->largeWindow);
        EXPECT_EQ(page->mapWidth, 630);
        page->Paint();
    }));
    Shot("map_page_vessel.png");
    tScreenPoint vessel;
    ASSERT_TRUE(page->VesselScreenPoint(vessel));
    // The arrow is filled in palette colour 0 around its centre.
    EXPECT_EQ(Pixel(vessel.x, vessel.y), 0);
}

TEST_F(MapPageScreen, SplitScreenPageKeepsItsViewInEntryOne)
{
    ASSERT_TRUE(InTask([&] {
        tMapView zero;
        LoadMapView(0, zero);
        Open(3003, {640, 240});
        EXPECT_EQ(page->windowIndex, 1);
        const double before = page->mapView.range;
        page->HandleEvent(kWindowZoomInPress, 0, 0);
        page->HandleEvent(kWindowZoomInRelease, 0, 0);
        EXPECT_LT(page->mapView.range, before);
        tMapView one, zeroAfter;
        LoadMapView(1, one);
        LoadMapView(0, zeroAfter);
        EXPECT_DOUBLE_EQ(one.range, page->mapView.range);
        EXPECT_DOUBLE_EQ(zeroAfter.range, zero.range);
    }));
}

TEST_F(MapPageScreen, TooFarNorthTakesTheSmallestRangeAndRefusesTheKeys)
{
    ASSERT_TRUE(InTask([&] {
        tMapView v;
        LoadMapView(0, v);
        v.cursorShown = true;
        v.centre = {kLatitudeCap + 1, 0};
        v.cursorPosition = v.centre;
        SaveMapView(0, v, false);
        Open(3002);
        EXPECT_TRUE(page->tooFar);
        EXPECT_DOUBLE_EQ(page->mapView.range, ZoomRangeMetres(0, page->unit));
        const int16_t x = page->cursorX;
        page->HandleEvent(kWindowRightPress, 0, 0);
        page->HandleEvent(kWindowRightRelease, 0, 0);
        EXPECT_EQ(page->cursorX, x);
        const double range = page->mapView.range;
        page->HandleEvent(kWindowZoomOutPress, 0, 0);
        EXPECT_DOUBLE_EQ(page->mapView.range, range);
        page->Paint();
    }));
}

TEST_F(MapPageScreen, TwoExitsWithinASecondShowTheSpeedGaugeOnTheFullScreen)
{
    struct tCase {
        uint32_t gap;
        bool gauge;
    };
    for (const tCase& c : {tCase{900, true}, tCase{1100, false}}) {
        ASSERT_TRUE(InTask([&] {
            Open(3002);
            page->mapView.cursorPosition = {};
            gNow = 200000;
            page->HandleEvent(kWindowExitRelease, 0, 0);
            gNow += c.gap;
            page->HandleEvent(kWindowExitRelease, 0, 0);
            EXPECT_EQ(page->speedGaugeOn, c.gauge) << c.gap;
            if (page->speedGaugeOn) {
                page->Paint();
                page->HandleEvent(kWindowZoomOutPress, 0, 0);
                EXPECT_EQ(page->speedGaugeScale, 90);
            }
            page->OnDeactivate();
            page->eventCount = 0;
            page.Reset();
        }));
    }
}

TEST_F(MapPageScreen, ModesEndByExitWithOrWithoutRestoringTheSavedView)
{
    struct tCase {
        int32_t mode;
        bool restores;
    };
    for (const tCase& c : {tCase{kMapModeRoutePlanning, true}, tCase{kMapModeWaypointFind, false},
                           tCase{kMapModeInitGps, true}}) {
        ASSERT_TRUE(InTask([&] {
            tMapView v;
            LoadMapView(0, v);
            v.savedRange = ZoomRangeMetres(20, 0);
            v.savedCentre = LatLonToMercator({50.0 * kDegree, -4.0 * kDegree});
            v.savedCursorShown = false;
            v.range = ZoomRangeMetres(10, 0);
            v.mode = c.mode;
            v.cursorShown = true;
            v.centre = LatLonToMercator({50.3 * kDegree, -4.4 * kDegree});
            v.cursorPosition = v.centre;
            SaveMapView(0, v, false);
            Open(3002);
            EXPECT_EQ(page->mapView.mode, c.mode);
            page->HandleEvent(kWindowExitRelease, 0, 0);
            tMapView after;
            LoadMapView(0, after);
            EXPECT_EQ(after.mode, 0);
            if (c.restores) {
                EXPECT_DOUBLE_EQ(after.range, v.savedRange) << c.mode;
                EXPECT_EQ(after.centre, v.savedCentre) << c.mode;
            } else {
                EXPECT_NE(after.centre, v.savedCentre) << c.mode;
            }
            page->OnDeactivate();
            page->eventCount = 0;
            page.Reset();
        }));
    }
}

TEST_F(MapPageScreen, EnterInSelectPositionStoresTheCursorInEntryZeroFromWindowOne)
{
    ASSERT_TRUE(InTask([&] {
        tMapView v;
        LoadMapView(1, v);
        v.mode = kMapModeSelectPosition;
        v.cursorShown = true;
        v.centre = LatLonToMercator({50.3 * kDegree, -4.4 * kDegree});
        v.cursorPosition = v.centre;
        SaveMapView(1, v, false);
        Open(3003, {640, 240});
        const tMercatorPoint cursor = page->mapView.cursorPosition;
        page->HandleEvent(kWindowEnterRelease, 0, 0);
        tMapView zero;
        LoadMapView(0, zero);
        EXPECT_EQ(zero.selectedPosition, cursor);
        EXPECT_EQ(zero.mode, 0);
        EXPECT_EQ(page->mapView.mode, 0);
    }));
}

TEST_F(MapPageScreen, ArrowsBringUpTheCursorAndReCentreItNearTheEdge)
{
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        EXPECT_FALSE(page->mapView.cursorShown);
        page->HandleEvent(kWindowRightPress, 0, 0);
        EXPECT_TRUE(page->mapView.cursorShown);
        const int16_t start = page->cursorX;
        int32_t recentred = 0;
        int16_t previous = page->cursorX;
        for (int32_t i = 0; i < 80; ++i) {
            page->HandleEvent(kWindowRightPress, 0, 0);
            if (page->cursorX < previous) ++recentred;
            previous = page->cursorX;
            EXPECT_LE(page->cursorX, page->mapWidth - 51 + 10);
        }
        EXPECT_GE(recentred, 1);
        EXPECT_EQ(page->stepCounter, kCursorStepLast);
        page->HandleEvent(kWindowUpPress, 0, 0);
        page->HandleEvent(kWindowUpRelease, 0, 0);
        EXPECT_EQ(page->stepCounter, kCursorStepLast);  // RIGHT is still held
        page->HandleEvent(kWindowRightRelease, 0, 0);
        EXPECT_EQ(page->stepCounter, kCursorStepFirst);
        (void)start;
        tMapView stored;
        LoadMapView(0, stored);
        EXPECT_TRUE(stored.cursorShown);
        EXPECT_EQ(stored.cursorPosition, page->mapView.cursorPosition);
    }));
}

TEST_F(MapPageScreen, VesselScreenPointFollowsTheMercatorOfProj)
{
    if (!HaveProgram("proj")) GTEST_SKIP() << "proj (proj-bin) is not installed";
    SetFix(50.2, -4.3, 0.0, 0.0);
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        page->HandleEvent(kWindowRightPress, 0, 0);  // the cursor up: symbols are projected
        page->HandleEvent(kWindowRightRelease, 0, 0);
    }));
    struct tPoint {
        double lat, lon;
    };
    const tPoint base{50.2, -4.3};
    for (const tPoint& q : {tPoint{50.2, -4.25}, tPoint{50.23, -4.3}, tPoint{50.17, -4.36}}) {
        char command[256];
        std::snprintf(command, sizeof command,
                      "(echo '%.9f %.9f'; echo '%.9f %.9f') | proj -f '%%.4f' +proj=merc +R=6356752.3142", base.lon,
                      base.lat, q.lon, q.lat);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_EQ(std::sscanf(CommandOutput(command).c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4);
        tScreenPoint p0, p1;
        ASSERT_TRUE(page->ProjectShown(LatLonToMercator({base.lat * kDegree, base.lon * kDegree}), p0));
        ASSERT_TRUE(page->ProjectShown(LatLonToMercator({q.lat * kDegree, q.lon * kDegree}), p1));
        const double pixelsPerMetreX = (page->surfaceWidth - 1) / static_cast<double>(page->pictureShownDesc.viewport->width);
        const double pixelsPerMetreY =
            (page->surfaceHeight - 1) / static_cast<double>(page->pictureShownDesc.viewport->height);
        EXPECT_NEAR(p1.x - p0.x, (x1 - x0) * pixelsPerMetreX, 1.0) << command;
        EXPECT_NEAR(p0.y - p1.y, (y1 - y0) * pixelsPerMetreY, 1.0) << command;
        // The picture's scale is the page's: the map area's width spans the
        // scale width in Mercator metres.
        EXPECT_NEAR(pixelsPerMetreX, (page->mapWidth - 1) / static_cast<double>(page->scaleWidth), 1e-3);
    }
}

// Runs in a process of its own: the tick thread (time slices, sleeps) keeps
// running once started.
class MapPageRace : public MapPageScreen {};

TEST_F(MapPageRace, CursorCalculationRacingThePageTaskPublishesOnlyCurrentTexts)
{
    ASSERT_TRUE(TickThreadStart());
    std::atomic<bool> stop{false};
    std::atomic<int32_t> rounds{0};
    ASSERT_TRUE(InTask([&] { Open(3002); }));
    tMapPage* p = page.Get();
    tTestTask* calculator = SpawnTask("MapCalc", 30, [&] {
        while (!stop.load()) {
            p->CalculateCursorInfo();
            rounds.fetch_add(1);
            TaskSleep(1);
        }
    });
    tTestTask* keys = SpawnTask("MapKeys", 30, [&] {
        for (int32_t i = 0; i < 300; ++i) {
            p->HandleEvent(i % 2 == 0 ? kWindowRightPress : kWindowDownPress, 0, 0);
            if (i % 7 == 0) p->HandleEvent(kWindowExitRelease, 0, 0);
            TaskSleep(1);
        }
        stop.store(true);
    });
    ASSERT_TRUE(WaitForExit({calculator, keys}, 20000));
    EXPECT_GT(rounds.load(), 0);
    // After the race, one more calculation under a quiet page gives the
    // texts of the current state.
    ASSERT_TRUE(InTask([&] {
        p->HandleEvent(kWindowRightPress, 0, 0);
        p->CalculateCursorInfo();
        tMutexGuard guard(mutex);
        EXPECT_FALSE(p->info.positionText.IsEmpty());
        EXPECT_FALSE(p->info.bearingText.IsEmpty());
    }));
}

// The info bar with the position text and the range box are stable on a page whose boat keeps still: compared by pixel with a
// golden picture (UNITSIM_UPDATE_GOLDEN=1 writes it).
TEST_F(MapPageScreen, InfoBarAndRangeBoxMatchTheGoldenPixels)
{
    SetFix(50.2, -4.3, 0.0, 0.0);
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        page->CalculateCursorInfo();
        page->Paint();
    }));
    constexpr int32_t kTop = 440;
    constexpr int32_t kRows = 480 - kTop;
    // Inside the window's border (the framework draws that).
    constexpr int32_t kLeft = 5;
    constexpr int32_t kWidth = 630;
    std::vector<uint8_t> strip(static_cast<size_t>(kWidth * kRows));
    for (int32_t y = 0; y < kRows; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) strip[static_cast<size_t>(y * kWidth + x)] = Pixel(kLeft + x, kTop + y);
    }
    std::string golden(UNITSIM_SOURCE_DIR);
    golden.append("/tests/plotter/golden/map_page_info_bar.png");
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(WritePng(golden, kWidth, kRows, strip.data()));
        return;
    }
    int32_t w = 0, h = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReadPng(golden, w, h, expected)) << golden;
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kRows);
    int32_t differ = 0;
    std::string where;
    for (size_t i = 0; i < strip.size(); ++i) {
        if (expected[i] == strip[i]) continue;
        if (++differ <= 5) {
            where += " (" + std::to_string(kLeft + static_cast<int32_t>(i) % kWidth) + "," +
                     std::to_string(kTop + static_cast<int32_t>(i) / kWidth) + ")";
        }
    }
    EXPECT_EQ(differ, 0) << "first at" << where;
    // Not a blank strip: the range box and the text are drawn.
    int32_t distinct = 0;
    bool seen[256] = {};
    for (uint8_t v : strip) {
        if (!seen[v]) ++distinct;
        seen[v] = true;
    }
    EXPECT_GE(distinct, 2);
}
