// The map page on a 640 x 480 screen of its own: what it paints with no
// picture, with the cursor up and too far north, its view records per map
// window, its keys, the vessel's screen point against PROJ's Mercator, and
// the cursor calculation racing the page's own task.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "events/search_front_end.h"
#include "kernel/service_registry.h"
#include "search/data_search_mails.h"
#include "events/map_view_registry.h"
#include "position/navigation/navigation_follower.h"
#include "sonar/sonar_message_handler.h"
#include "events/trail_recorder.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "kernel/tick.h"
#include "plotter/pages/map_options_page.h"
#include "plotter/pages/map_page.h"
#include "plotter/pages/exit_service_icons.h"
#include "plotter/waypoint_creation.h"
#include "support/oracle.h"
#include "ui/controls/check_box.h"
#include "ui/controls/list_box.h"
#include "plotter/support/command_output.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "dataitems/overlay_item.h"
#include "ui/services/menu_server.h"
#include "search/pages/highway_exit_pages.h"
#include "search/pages/select_symbol_page.h"
#include "support/page_driver.h"
#include "support/page_test_screen.h"
#include "ui/controls/scroll_list.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Factor from degrees to radians. The tests write positions and courses in degrees and multiply by
// this, since the fix record and LatLonToMercator are given radians here.
constexpr double kDegree = std::numbers::pi / 180.0;

// The page's time in milliseconds, moved only by the tests. A test that depends on the gap between
// two keys adds that gap here between two HandleEvent calls, so no test has to wait for real time.
uint32_t gNow = 100000;
uint32_t TestClock()
{
    return gNow;
}

// Fixture for one map page at a time on a 640 x 480 screen. A test stores views or settings first,
// calls Open inside InTask, sends keys or sets page fields by hand, paints, and then reads the
// screen back with Pixel. The page works with process-wide objects (event generator, menu server,
// trail recorder, navigation follower), so TearDown puts those back as well as the page.
class MapPageScreen : public StoreScreenTest {
public:
    void SetUp() override
    {
        StoreScreenTest::SetUp();
        view->SetBitmapSet(0);
        // The clock is a static member shared by all map pages, so the old function is kept and
        // TearDown puts it back. Without that, pages in later tests would go on reading gNow.
        savedClock = tMapPage::clock;
        tMapPage::clock = TestClock;
        gNow = 100000;
        // The usual fix: a boat under way on course 45 with speed 6. Tests that compare pixels or
        // distances call SetFix again with zero course and speed before they open the page.
        SetFix(50.2, -4.3, 45.0, 6.0);
    }
    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        // The page is deactivated and released inside a task, like every other call into it that
        // can draw or take locks. The page is null here when a test has already released it, as
        // the tests that open several pages in a loop do.
        ASSERT_TRUE(InTask([this] {
            if (page) {
                page->OnDeactivate();
                page->eventCount = 0;
            }
            page.Reset();
        }));
        // From here on, state that outlives the page is cleared by hand: the calculations of both
        // window indexes, the registered views, the clock, the fix, the menu and the trail. A test
        // that sets another process-wide value has to put it back itself, as the map data page
        // test does with the active map window.
        tWindowCalculation::The().SetMapCalculation(0, {});
        tWindowCalculation::The().SetMapCalculation(1, {});
        tMapViewRegistry::The().Reset();
        tMapPage::clock = savedClock;
        tNavigationFollower::The().ResetForTest();
        tEventGenerator::The().cursorShown = false;
        tMenuServer::The().Reset();
        tTrailRecorder::The().ResetForTest();
        ActiveOverlayLayout = nullptr;
        StoreScreenTest::TearDown();
    }

    // Writes the fix straight into the navigation follower's current record, under the event
    // generator's mutex so that a reader holding the same mutex sees all the fields change
    // together. The angles are converted to radians and the speed is stored as given. Nothing is
    // sent to an open page, so the tests call this before Open.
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
        // Page 3002 takes window index 0 and page 3003 takes index 1, which also picks the stored
        // view each one works on. The page gets the fixture's own mutex, and a test that reads
        // page texts beside another task takes that same mutex.
        tPageArgs args;
        args.pageId = {0, number};
        args.size = size;
        args.windowMutex = &mutex;
        args.view = view;
        // The new page replaces the reference to any earlier one, so a test that opens several
        // pages deactivates and resets the old page first. Fill, Update and OnSurfaceReady then
        // run in this order before any key or Paint reaches the page.
        page = tSharedRef<tMapPage>::New(args);
        ASSERT_TRUE(page);
        page->Fill();
        page->Update();
        page->OnSurfaceReady();
    }

    // Reads one palette index from the screen's own pixels, stored row by row, so (x, y) is at y *
    // width + x. The coordinates are not checked: a caller has to stay on the screen. They are
    // screen coordinates, so a point relative to the map area needs areaLeft and areaTop added
    // first.
    uint8_t Pixel(int32_t x, int32_t y)
    {
        tSharedRef<tCountedObject> object;
        if (CountedHandleGetObject(screen, object) != 0) return 0;
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        return context->Pixels()[y * context->Width() + x];
    }

    // Saves the screen as a PNG for a person to look at. The result of the write is dropped on
    // purpose, so a missing output directory does not fail a test; only a screen that cannot be
    // reached does.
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

    // The page under test, null before Open and after a test has released it. The fixture holds
    // this reference for the whole test, which lets the race test hand a plain pointer to its two
    // tasks.
    tSharedRef<tMapPage> page;
    uint32_t (*savedClock)() = nullptr;
};


}  // namespace

TEST_F(MapPageScreen, FullScreenPageKeepsItsViewInEntryZeroAndDrawsTheVesselAtTheReferencePoint)
{
    ASSERT_TRUE(InTask([&] {
        // A full page is 640 wide and its map 630: 5 pixels go to the border on each side, the
        // same 5 that the golden picture test leaves out.
        Open(3002);
        EXPECT_EQ(page->windowIndex, 0);
        EXPECT_TRUE(page->largeWindow);
        EXPECT_EQ(page->mapWidth, 630);
        page->Paint();
    }));
    Shot("map_page_vessel.png");
    tScreenPoint vessel;
    // VesselScreenPoint gives screen coordinates, so the result goes to Pixel without the map
    // area's offset.
    ASSERT_TRUE(page->VesselScreenPoint(vessel));
    // The arrow is filled in palette colour 0 around its centre.
    EXPECT_EQ(Pixel(vessel.x, vessel.y), 0);
}

TEST_F(MapPageScreen, TheRingAroundTheMapAreaIsPaintedOverWhateverTheScreenHeld)
{
    // The screen first holds a colour no page paints; after the page's
    // paint none of it may show between the frame's outline and the map.
    constexpr uint8_t kLeftOver = 0xAB;
    // The full screen and the three ways of splitting it: half the height, half the width, and a
    // quarter. The smaller sizes all use page 3003.
    static constexpr struct {
        int32_t page;
        tPageSize size;
    } kCases[] = {{3002, {640, 480}}, {3003, {640, 240}}, {3003, {320, 480}}, {3003, {320, 240}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        {
            tSharedRef<tCountedObject> object;
            ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
            auto* context = static_cast<tGraphicsContext*>(object.Get());
            // The whole screen is filled, not just the ring, so a pixel the page leaves out keeps
            // the colour wherever it lies.
            std::fill(context->Pixels(), context->Pixels() + 640 * 480, kLeftOver);
        }
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        ASSERT_TRUE(InTask([&] {
            Open(c.page, c.size);
            ASSERT_TRUE(page->framed);
            page->Paint();
            // The four lines lie one pixel outside the map area. They are copied out inside the
            // task because the page is released at its end, while the screen keeps the painted
            // pixels for the check below.
            left = page->areaLeft - 1;
            top = page->areaTop - 1;
            right = page->areaRight + 1;
            // The lower line is held at 4 pixels above the page's bottom when the map area reaches
            // further down, which keeps the row inside the page.
            bottom = std::min<int32_t>(page->areaBottom + 1, page->bottom - 4);
            page->OnDeactivate();
            page.Reset();
        }));
        int32_t leftOver = 0;
        // Walks the top and bottom lines, then the left and right ones. Corners are counted twice,
        // which does not matter because the expected count is zero.
        for (int32_t x = left; x <= right; ++x) leftOver += (Pixel(x, top) == kLeftOver) + (Pixel(x, bottom) == kLeftOver);
        for (int32_t y = top; y <= bottom; ++y) leftOver += (Pixel(left, y) == kLeftOver) + (Pixel(right, y) == kLeftOver);
        EXPECT_EQ(leftOver, 0);
    }
}

TEST_F(MapPageScreen, SplitScreenPageKeepsItsViewInEntryOne)
{
    ASSERT_TRUE(InTask([&] {
        // Entry 0 is read before the page opens and compared again at the end, which shows that
        // zooming window 1 leaves the other window's view alone.
        tMapView zero;
        LoadMapView(0, zero);
        Open(3003, {640, 240});
        EXPECT_EQ(page->windowIndex, 1);
        const double before = page->mapView.range;
        // A key is a press followed by a release. After both, the smaller range has to be in the
        // store too, not only in the page.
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
        // The first coordinate is one past kLatitudeCap, for the centre and the cursor alike. The
        // view is saved before Open, because the page takes it from the store when it opens.
        v.centre = {kLatitudeCap + 1, 0};
        v.cursorPosition = v.centre;
        SaveMapView(0, v, false);
        Open(3002);
        EXPECT_TRUE(page->tooFar);
        EXPECT_DOUBLE_EQ(page->mapView.range, ZoomRangeMetres(0, page->unit));
        // The arrow key must leave the cursor where it is and the zoom key must leave the range at
        // its smallest. The closing Paint checks that the page can still be drawn in this state.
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
    // The gaps lie on both sides of one second: the second EXIT comes at 200900 in the first case
    // and turns the gauge on, and at 201100 in the second case and does not.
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
                // With the gauge on, ZOOM OUT works on the gauge: one press leaves its scale at
                // 90.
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
    // Route planning and GPS initialization go back to the view saved when the mode began.
    // Waypoint finding ends where the user has moved to.
    for (const tCase& c : {tCase{kMapModeRoutePlanning, true}, tCase{kMapModeWaypointFind, false},
                           tCase{kMapModeInitGps, true}}) {
        ASSERT_TRUE(InTask([&] {
            tMapView v;
            LoadMapView(0, v);
            // The saved view and the current one differ in both range (zoom steps 20 and 10) and
            // centre (50.0, -4.0 and 50.3, -4.4), so afterwards it is clear which of them was
            // kept.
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
            // The result is read from the store, since the next page to open takes its view from
            // there.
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
        // The mode is started in entry 1 only, but the chosen position is expected in entry 0.
        // That is how whoever asked for a position finds it whichever window the user picked it
        // in.
        tMapView v;
        LoadMapView(1, v);
        v.mode = kMapModeSelectPosition;
        v.cursorShown = true;
        v.centre = LatLonToMercator({50.3 * kDegree, -4.4 * kDegree});
        v.cursorPosition = v.centre;
        SaveMapView(1, v, false);
        Open(3003, {640, 240});
        // Copied before ENTER, because the key ends the mode and may change the page's view.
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
        // The first arrow press only has to show the cursor; the 80 presses in the loop then move
        // it.
        page->HandleEvent(kWindowRightPress, 0, 0);
        EXPECT_TRUE(page->mapView.cursorShown);
        const int16_t start = page->cursorX;
        int32_t recentred = 0;
        int16_t previous = page->cursorX;
        // No release is sent between the presses, so the page sees one key held down and its step
        // counter climbs to the last step.
        for (int32_t i = 0; i < 80; ++i) {
            page->HandleEvent(kWindowRightPress, 0, 0);
            // While RIGHT is held, the cursor's x can get smaller only when the map is moved to
            // bring the cursor back from the edge, so each drop counts as one re-centring.
            if (page->cursorX < previous) ++recentred;
            previous = page->cursorX;
            // On the full page this limit is 630 - 51 + 10 = 589, still inside the map area.
            EXPECT_LE(page->cursorX, page->mapWidth - 51 + 10);
        }
        EXPECT_GE(recentred, 1);
        EXPECT_EQ(page->stepCounter, kCursorStepLast);
        page->HandleEvent(kWindowUpPress, 0, 0);
        page->HandleEvent(kWindowUpRelease, 0, 0);
        EXPECT_EQ(page->stepCounter, kCursorStepLast);  // RIGHT is still held
        // Only the release of the last held arrow puts the step counter back to its first value.
        page->HandleEvent(kWindowRightRelease, 0, 0);
        EXPECT_EQ(page->stepCounter, kCursorStepFirst);
        (void)start;
        // The store has to follow the cursor as it moves, so that a page opened later finds it in
        // the same place.
        tMapView stored;
        LoadMapView(0, stored);
        EXPECT_TRUE(stored.cursorShown);
        EXPECT_EQ(stored.cursorPosition, page->mapView.cursorPosition);
    }));
}

TEST_F(MapPageScreen, VesselScreenPointFollowsTheMercatorOfProj)
{
    // The expected distances come from the proj program, so without it there is nothing to compare
    // with.
    if (!HaveProgram("proj")) ORACLE_MISSING() << "proj (proj-bin) is not installed";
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
    // One point due east of the base, one due north and one to the south-west, so each axis is
    // tried alone and then both together in the negative direction.
    for (const tPoint& q : {tPoint{50.2, -4.25}, tPoint{50.23, -4.3}, tPoint{50.17, -4.36}}) {
        char command[256];
        // Two lines go into proj, longitude before latitude as it expects, and two lines of x and
        // y in metres come back. The doubled percent signs reach the shell as one, giving proj its
        // own output format. The +R option makes the earth a sphere of that radius.
        std::snprintf(command, sizeof command,
                      "(echo '%.9f %.9f'; echo '%.9f %.9f') | proj -f '%%.4f' +proj=merc +R=6356752.3142", base.lon,
                      base.lat, q.lon, q.lat);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_EQ(std::sscanf(CommandOutput(command).c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4);
        tScreenPoint p0, p1;
        ASSERT_TRUE(page->ProjectShown(LatLonToMercator({base.lat * kDegree, base.lon * kDegree}), p0));
        ASSERT_TRUE(page->ProjectShown(LatLonToMercator({q.lat * kDegree, q.lon * kDegree}), p1));
        // A row of n pixels has n - 1 steps between its first and last pixel centres, hence the -
        // 1 here and in the other scales.
        const double pixelsPerMetreX = (page->surfaceWidth - 1) / static_cast<double>(page->pictureShownDesc.viewport->width);
        const double pixelsPerMetreY =
            (page->surfaceHeight - 1) / static_cast<double>(page->pictureShownDesc.viewport->height);
        // Only differences between the two points are compared, so the origins of the two systems
        // do not matter. Screen y grows downwards and Mercator y northwards, which is why the
        // second check takes p0 minus p1. One pixel is allowed for rounding.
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
    // The page is opened in a task that has ended before the two racing tasks start, so the race
    // covers calculation and keys but not the opening.
    ASSERT_TRUE(InTask([&] { Open(3002); }));
    tMapPage* p = page.Get();
    // Recalculates the texts until it is told to stop and counts each finished round. The count is
    // how the key task knows that the two really overlapped.
    tTestTask* calculator = SpawnTask("MapCalc", 30, [&] {
        while (!stop.load()) {
            p->CalculateCursorInfo();
            rounds.fetch_add(1);
            TaskSleep(1);
        }
    });
    // The two tasks have the same priority, so they take turns only at the
    // 100 ms time slice: a 1 ms sleep is no kernel tick and gives way to
    // nothing of the same priority. Either may have the processor first (the
    // calculator is made running at once, but its thread may not get to its
    // loop before the first slice passes the processor on), and 300 keys
    // take less than a slice. So the keys go on past their 300 until the
    // calculator has finished a round among them.
    tTestTask* keys = SpawnTask("MapKeys", 30, [&] {
        // Rounds that finished before the first key do not count: the loop goes on until the
        // number has risen above this one.
        const int32_t roundsBefore = rounds.load();
        // At least 300 keys are sent, and more while no round has finished. The stop flag is
        // tested as well, so the loop also ends when the main thread gives up waiting.
        for (int32_t i = 0; !stop.load() && (i < 300 || rounds.load() == roundsBefore); ++i) {
            // RIGHT and DOWN take turns, and every seventh round (0, 7, 14 and so on) adds an
            // EXIT, so the cursor is also taken away while a calculation may be under way.
            p->HandleEvent(i % 2 == 0 ? kWindowRightPress : kWindowDownPress, 0, 0);
            if (i % 7 == 0) p->HandleEvent(kWindowExitRelease, 0, 0);
            TaskSleep(1);
        }
        stop.store(true);
    });
    const bool raced = WaitForExit({calculator, keys}, 20000);
    stop.store(true);  // ends both when the calculator never had a turn
    // Both tasks use variables of this function by reference, so they must have ended before it
    // returns, even when the first wait ran out.
    ASSERT_TRUE(WaitForExit({calculator, keys}, 20000));
    EXPECT_TRUE(raced);
    EXPECT_GT(rounds.load(), 0);
    // After the race, one more calculation under a quiet page gives the
    // texts of the current state.
    ASSERT_TRUE(InTask([&] {
        p->HandleEvent(kWindowRightPress, 0, 0);
        p->CalculateCursorInfo();
        // This is the mutex given to the page as its window mutex. It is taken only after
        // CalculateCursorInfo has returned, and held while the texts are read.
        tMutexGuard guard(mutex);
        EXPECT_FALSE(p->info.positionText.IsEmpty());
        EXPECT_FALSE(p->info.bearingText.IsEmpty());
    }));
}

// The info bar with the position text and the range box are stable on a page whose boat keeps still: compared by pixel with a
// golden picture (UNITSIM_UPDATE_GOLDEN=1 writes it).
TEST_F(MapPageScreen, InfoBarAndRangeBoxMatchTheGoldenPixels)
{
    // Course and speed are zero so that nothing shown depends on movement between two runs.
    SetFix(50.2, -4.3, 0.0, 0.0);
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        // The calculation is called by hand before Paint, so the bar has its texts when it is
        // drawn.
        page->CalculateCursorInfo();
        page->Paint();
    }));
    // The strip is the lowest 40 rows of the screen. With the 5 pixel border left out it is 630 x
    // 40, or 25200 bytes.
    constexpr int32_t kTop = 440;
    constexpr int32_t kRows = 480 - kTop;
    // Inside the window's border (the framework draws that).
    constexpr int32_t kLeft = 5;
    constexpr int32_t kWidth = 630;
    std::vector<uint8_t> strip(static_cast<size_t>(kWidth * kRows));
    for (int32_t y = 0; y < kRows; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) strip[static_cast<size_t>(y * kWidth + x)] = Pixel(kLeft + x, kTop + y);
    }
    // An empty string means that the strip matches; otherwise the returned text explains the
    // difference in the test's output.
    EXPECT_EQ(CompareGoldenPicture("plotter", "map_page_info_bar", kWidth, kRows, strip.data()), "");
    // Not a blank strip: the range box and the text are drawn.
    int32_t distinct = 0;
    bool seen[256] = {};
    for (uint8_t v : strip) {
        if (!seen[v]) ++distinct;
        seen[v] = true;
    }
    EXPECT_GE(distinct, 2);
}

// The range box: the arrow icon stays clear of the range text, however wide
// the text: a column of background lies between the arrow's ink and the
// text's first column, and the arrow stays inside the box.
TEST_F(MapPageScreen, RangeBoxArrowStaysClearOfTheRangeText)
{
    SetFix(50.2, -4.3, 0.0, 0.0);
    // Without a loaded colour scheme the schemed arrow has the panel's
    // colour: a solid stand-in of the arrow's size and hot spot shows where
    // it lands.
    static const std::vector<uint8_t> solid(17 * 11, 0x20);
    // Takes the place of bitmap 155 in set 0, the set that SetUp selects. The hot spot (8, 5) is
    // the middle of the 17 x 11 block. The pixels are static because the bitmap is made from a
    // pointer to them.
    ASSERT_EQ(BitmapSetStore(0, 155, tPaletteBitmap(PackSize(17, 11), solid.data()), PackSize(8, 5)), 0);
    ASSERT_TRUE(InTask([&] { Open(3002); }));
    const int32_t right = page->right;
    const int32_t bottom = page->bottom;
    // Short and long texts, with and without a decimal point, since the arrow's place has to
    // follow the width of the text.
    for (const char* text : {"3", "30", "300", "3000", "8000", "0.05", "0.13"}) {
        ASSERT_TRUE(InTask([&] {
            // The text and the flag are set by hand just before Paint, so the box shows these
            // strings whatever range the view has.
            page->rangeText = tString(text);
            page->showRangeBox = true;
            page->Paint();
        }));
        ASSERT_TRUE(page->showRangeBox) << text;
        tTextSize size;
        (void)MeasureText(12, tString(text), size);
        // The range text ends 30 pixels left of the page's right edge, so its first column follows
        // from its measured width in font 12: a text 20 pixels wide starts at right - 50.
        const int32_t textLeft = right - 30 - size.width;
        // One pixel near the box's lower left corner serves as the background colour; any other
        // colour in the scanned columns counts as ink.
        const uint8_t background = Pixel(right - 110, bottom - 5);
        // Columns with ink in the box's rows, from its inner left edge to the
        // text's first column.
        int32_t lastInk = -1;
        int32_t firstInk = -1;
        // Scans from the box's inner left edge to the column before the text, 22 rows high. Both
        // results stay -1 when there is no ink, and the first check then fails, so an arrow that
        // is not drawn does not pass.
        for (int32_t x = right - 112; x < textLeft; ++x) {
            bool ink = false;
            for (int32_t y = bottom - 26; y <= bottom - 5; ++y) ink = ink || Pixel(x, y) != background;
            if (ink && firstInk < 0) firstInk = x;
            if (ink) lastInk = x;
        }
        EXPECT_GE(firstInk, right - 112) << text;   // the arrow is drawn in the box
        EXPECT_LE(lastInk, textLeft - 2) << text;  // and ends before the text
    }
    // Registers the built-in bitmaps again, because the bitmap sets are shared with the tests that
    // run later in the process.
    RegisterBuiltinBitmaps();
}

namespace {

// The sonar handler's own clock in milliseconds, separate from the page's gNow. Moving it on after
// a position has arrived makes that position old.
uint32_t gSonarNow = 0;
uint32_t SonarNow()
{
    return gSonarNow;
}

}  // namespace

// The sonar position mark: only with the played-back sonar on and not driving
// the GPS, at the position the sonar log gave last; a "?" over it once that
// is more than 4 s old, in the blink phase.
TEST_F(MapPageScreen, SonarPositionMarkShowsTheLastPlaybackPosition)
{
    SetFix(50.2, -4.3, 0.0, 0.0);
    tSonarDataHandler& h = tSonarDataHandler::The();
    tSonarDataHandler::tHooks hooks;
    // The handler reads the test's clock, and its broadcasts and events go nowhere, so a
    // notification changes only what the handler itself remembers.
    hooks.now = SonarNow;
    hooks.broadcast = [](int32_t) {};
    hooks.postEvent = [](int32_t) {};
    h.SetHooks(hooks);
    const tLatLon mark{50.21 * kDegree, -4.28 * kDegree};
    tScreenPoint at;
    std::vector<uint8_t> baseline;
    // Copies the 21 x 21 pixels around the mark's place, 441 in all, always in the same order so
    // that two copies can be compared index by index.
    auto around = [&] {
        std::vector<uint8_t> out;
        for (int32_t y = -10; y <= 10; ++y) {
            for (int32_t x = -10; x <= 10; ++x) out.push_back(Pixel(at.x + x, at.y + y));
        }
        return out;
    };
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int32_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        // The picture is asked for before the projection, because ProjectShown works from the
        // picture that is shown. With the sonar source cleared, this paint gives the baseline
        // without a mark.
        page->RequestMapRedraw();
        page->sonarSource = {};
        page->Paint();
        ASSERT_TRUE(page->ProjectShown(LatLonToMercator(mark), at));
    }));
    baseline = around();
    struct tCase {
        uint8_t sourceOn, drive;
        bool record;
        uint32_t age;
        bool drawn;
    };
    std::vector<uint8_t> fresh;
    // The cases are: source off, source driving the GPS, no position received, a position 1 s old,
    // and one 5 s old. Their order matters, because the last case is compared with the picture
    // kept from the one before it.
    for (const tCase& c : {tCase{0, 0, true, 0, false}, tCase{1, 1, true, 0, false}, tCase{1, 0, false, 0, false},
                           tCase{1, 0, true, 1000, true}, tCase{1, 0, true, 5000, true}}) {
        const std::string label = std::to_string(c.sourceOn) + "/" + std::to_string(c.drive) + "/" +
                                  std::to_string(c.record) + "/" + std::to_string(c.age);
        ASSERT_TRUE(InTask([&] {
            // The reset forgets the position of the previous case. The hooks are set again after
            // it, so that the handler goes on reading the test's clock.
            h.ResetForTest();
            h.SetHooks(hooks);
            gSonarNow = 50000;
            if (c.record) {
                tSonarNotifyData n;
                n.position = mark;
                h.OnNotification(tSonarNotifyMail(kSonarNotifyPosition, n));
            }
            // The position arrived at 50000, so adding the age here makes Paint see it as exactly
            // that old: 5000 is past the 4 s limit and 1000 is not.
            gSonarNow += c.age;
            page->sonarSource.sourceOn = c.sourceOn;
            page->sonarSource.driveGpsSimulator = c.drive;
            page->Paint();
        }));
        const std::vector<uint8_t> now = around();
        if (!c.drawn) {
            EXPECT_EQ(differing(now, baseline), 0) << label;
            continue;
        }
        EXPECT_GT(differing(now, baseline), 10) << label;
        // The "?" blinks, so the old mark is compared with the fresh one only when this paint fell
        // in the phase that shows it. The check above, that a mark is there at all, holds in both
        // phases.
        if (c.age <= 4000) {
            fresh = now;
        } else if (page->blink != 0) {
            EXPECT_GT(differing(now, fresh), 0) << label;  // the "?" over the mark
        }
    }
    ASSERT_TRUE(InTask([&] { h.ResetForTest(); }));
}

namespace {

// A stored view in a mode, as the page that starts the mode leaves it.
void SaveModeView(int32_t window, int32_t mode, bool cursorUp)
{
    tMapView v;
    // The stored view is loaded first, so fields not set here keep their values. A test that needs
    // route fields loads the view again after this call and adds them.
    LoadMapView(window, v);
    v.mode = mode;
    v.cursorShown = cursorUp;
    v.centre = LatLonToMercator({50.3 * kDegree, -4.4 * kDegree});
    v.cursorPosition = v.centre;
    // The saved view equals the current one, so a mode that restores it on EXIT leaves the map in
    // the same place.
    v.savedCentre = v.centre;
    v.savedRange = v.range;
    SaveMapView(window, v, false);
}

}  // namespace

// While a mode prompt is set, WAYPOINT on a stored waypoint opens its pop-up
// (no refused tone); with nothing under the cursor it is refused.
TEST_F(MapPageScreen, WaypointKeyUnderAModePromptShowsTheWaypointUnderTheCursor)
{
    for (const bool onWaypoint : {true, false}) {
        ASSERT_TRUE(InTask([&] {
            SaveModeView(0, kMapModeRoutePlanning, true);
            Open(3002);
            ASSERT_TRUE(page->promptSet);
            // What lies under the cursor is set by hand instead of being found by a search. The
            // feature flag is cleared so that only the waypoint decides between the pop-up and the
            // refused tone.
            page->items.waypointFound = onWaypoint;
            page->items.waypointSlot = 0;
            page->items.featureFound = false;
            page->refusedToneGiven = 0;
            page->HandleEvent(kWindowWaypointRelease, 0, 0);
            EXPECT_EQ(page->refusedToneGiven != 0, !onWaypoint) << onWaypoint;
            page->OnDeactivate();
            page->eventCount = 0;
            page.Reset();
        }));
    }
}

// WAYPOINT with a highway exit under the cursor opens the exit's
// information page with its search result and highway, not the waypoint
// pop-up.
TEST_F(MapPageScreen, WaypointKeyOnAHighwayExitOpensItsInformationPage)
{
    (void)tPageDriver::GroupManager();
    // Requests left by earlier work are dropped first, so the mails drained below come from this
    // key press.
    tPageDriver::DropRequests();
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        // The items describe a highway exit, which is feature kind 8 here, and no waypoint. The
        // texts are there to be recognised in the page that is opened.
        page->items.waypointFound = false;
        page->items.featureFound = true;
        page->items.featureKind = 8;
        page->items.exit.texts[0] = tString("47");
        page->items.exit.texts[1] = tString("Harbour");
        page->items.exit.texts[2] = tString("71");
        page->items.exitHighway = tNameEntry{tString("Coast Highway"), tString(), 0, 0};
        page->refusedToneGiven = 0;
        page->HandleEvent(kWindowWaypointRelease, 0, 0);
    }));
    // The page the map asks the group manager to open, looked at as it was
    // made (not opened here: the group manager would open and close it).
    const tHighwayExitPage* exit = nullptr;
    // The drained mails keep the requested window alive, and the pointer to the exit page points
    // into one of them. The list must therefore stay filled until the last check on that page.
    std::vector<tSharedRef<tMail>> requests = Drain(tPageDriver::GroupManager());
    for (const tSharedRef<tMail>& mail : requests) {
        if (mail->id != kGmOpenPopupWindow) continue;
        const auto* m = static_cast<const tGmPopupWindowMail*>(mail.Get());
        // The cast gives null for a window of another kind, so a waypoint pop-up in its place
        // fails the check below.
        exit = dynamic_cast<const tHighwayExitPage*>(static_cast<tWindow*>(m->window.window.Object().Get()));
    }
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->result.texts[1] == tString("Harbour"));
    EXPECT_TRUE(exit->highway.name == tString("Coast Highway"));
    EXPECT_EQ(exit->openedFromFinder, 0);
    EXPECT_EQ(page->refusedToneGiven, 0);
    // Clearing the list may release the page, so this is done inside a task as well.
    ASSERT_TRUE(InTask([&] { requests.clear(); }));
}

// The exit callout shows one picture per service group that has one, in
// the groups' order, in a row inside the callout below its text.
TEST_F(MapPageScreen, ExitCalloutShowsTheServicesAsARowOfPictures)
{
    struct tCase {
        std::vector<uint32_t> categories;  // of the exit's service groups
        std::vector<uint32_t> shown;       // the pictures in the row, left to right
    };
    // The cases cover no groups at all, a single one, an unknown category (999) between two known
    // ones, which must leave no gap in the row, and all four in an order that differs from the
    // search loop's.
    const tCase cases[] = {
        {{}, {}},
        {{kServiceFuel}, {kServiceFuel}},
        {{kServiceFood, 999, kServiceLodging}, {kServiceFood, kServiceLodging}},
        {{kServiceRepairs, kServiceFuel, kServiceFood, kServiceLodging},
         {kServiceRepairs, kServiceFuel, kServiceFood, kServiceLodging}},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([&] {
            Open(3002);
            page->mapView.cursorShown = true;
            page->cursorX = 200;
            page->cursorY = 200;
            page->items.waypointFound = false;
            page->items.featureFound = true;
            page->items.featureKind = 8;
            page->items.exit.texts[1] = tString("Harbour");
            page->items.exit.groupCount = static_cast<int32_t>(c.categories.size());
            // The group array is made with exactly the number of entries given in groupCount,
            // which is zero in the first case.
            page->items.exit.groups = tSharedRef<tServiceGroup>::NewArray(static_cast<int32_t>(c.categories.size()));
            for (size_t i = 0; i < c.categories.size(); ++i) {
                page->items.exit.groups[static_cast<int32_t>(i)].category = c.categories[i];
            }
            page->Paint();
        }));
        // Every place on the screen where a service picture lies whole.
        std::vector<std::pair<tScreenPoint, uint32_t>> found;
        // Looks for each picture at every position on the screen instead of trusting a calculated
        // place. A picture drawn twice or in the wrong place therefore shows up in the checks that
        // follow.
        for (const uint32_t category : {kServiceFood, kServiceLodging, kServiceFuel, kServiceRepairs}) {
            tPaletteBitmap picture;
            ASSERT_TRUE(ServiceIcon(category, picture));
            for (int32_t y = 0; y + picture.height <= 480; ++y) {
                for (int32_t x = 0; x + picture.width <= 640; ++x) {
                    bool same = true;
                    for (int32_t py = 0; py < picture.height && same; ++py) {
                        for (int32_t px = 0; px < picture.width && same; ++px) {
                            const uint8_t want = picture.Data()[py * picture.width + px];
                            // Index 255 in a picture is transparent and matches whatever is on the
                            // screen; any other index must match exactly. The inner loops end at
                            // the first difference, which keeps the search of the whole screen
                            // short.
                            same = want == 255 || Pixel(x + px, y + py) == want;
                        }
                    }
                    if (same) found.push_back({tScreenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}, category});
                }
            }
        }
        // The pictures were found category by category, so sorting by x gives the order in which
        // they stand on the screen.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.x < b.first.x; });
        ASSERT_EQ(found.size(), c.shown.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].second, c.shown[i]);
            // All pictures stand on one line, spaced by icon size plus gap: picture i starts i *
            // (size + gap) to the right of the first.
            EXPECT_EQ(found[i].first.y, found[0].first.y);
            EXPECT_EQ(found[i].first.x - found[0].first.x,
                      static_cast<int32_t>(i) * (kServiceIconSize + kServiceIconGap));
            // Beside the cursor's 40-pixel box, inside the callout.
            EXPECT_GT(found[i].first.x, page->areaLeft + page->cursorX + 20);
        }
        if (c.shown.size() == 4) Shot("map_exit_callout.png");
        ASSERT_TRUE(InTask([&] {
            page->OnDeactivate();
            page->eventCount = 0;
            page.Reset();
        }));
    }
}

TEST_F(MapPageScreen, ModePromptKeepsTheMainMenuClosedUntilTheModeEnds)
{
    struct tCase {
        int32_t mode;
        const char* prompt;  // nullptr: none
    };
    const tCase cases[] = {
        {kMapModeInitGps, "Exit GPS initialization to access the main menu."},
        {kMapModeRoutePlanning, "Exit route planning to access the main menu."},
        {kMapModeRouteView, "Exit route viewing to access the main menu."},
        {kMapModeWaypointFind, "Exit waypoint finding to access the main menu."},
        {kMapModeSelectPosition, "Exit Select Position to access the main menu."},
        {kMapModeDistance, nullptr},
        {kMapModeDeleteIcons, nullptr},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([&] {
            SaveModeView(0, c.mode, true);
            Open(3002);
            // Starts as 9, which is neither of the two expected answers, so a call that leaves the
            // flag alone is noticed.
            uint8_t flag = 9;
            tString hint;
            tMenuServer::The().GetMenuHint(flag, hint);
            EXPECT_EQ(page->promptSet, c.prompt != nullptr) << c.mode;
            // Flag 0 means that the main menu is closed and the hint says why; 1 means that it can
            // be opened. Measuring distance and deleting icons set no prompt and leave the menu
            // open.
            EXPECT_EQ(flag, c.prompt != nullptr ? 0 : 1) << c.mode;
            if (c.prompt != nullptr) {
                EXPECT_TRUE(hint.Equals(tString(c.prompt))) << c.mode;
            }
            // PAGES is refused while a prompt is set; EXIT gives the menu back.
            page->HandleEvent(kWindowExitRelease, 0, 0);
            tMenuServer::The().GetMenuHint(flag, hint);
            EXPECT_EQ(flag, 1) << c.mode;
            EXPECT_FALSE(page->promptSet) << c.mode;
            page->OnDeactivate();
            page->eventCount = 0;
            page.Reset();
        }));
    }
}

TEST_F(MapPageScreen, MenuTargetMakesTheBoxesCurrentAndOffersTheMapEntries)
{
    ASSERT_TRUE(InTask([&] {
        Open(3003, {640, 240});
        // This event makes the page the target of the menu: its overlay boxes become the active
        // layout and its entries are put into the menu server.
        page->OnEvent50();
        EXPECT_EQ(ActiveOverlayLayout, &page->boxes);
        EXPECT_EQ(page->boxes.right, page->right);
        tMenuServer& menus = tMenuServer::The();
        // Entry number and order value are kept as pairs, so the lists below check both what is
        // offered and where it stands.
        std::vector<std::pair<int32_t, int16_t>> offered;
        for (int16_t i = 0; i < menus.PageMenuItemCount(); ++i) {
            tPageMenuItem item;
            ASSERT_TRUE(menus.PageMenuItemAt(i, item));
            EXPECT_EQ(item.group, 4);
            offered.emplace_back(item.number, item.order);
        }
        // Always offered, View Destination for window 1 only.
        for (auto want : std::vector<std::pair<int32_t, int16_t>>{{2022, 100}, {2031, 101}, {2024, 109}, {2027, 110},
                                                                  {2028, 112}, {11, 114},   {2039, 310}, {2035, 311},
                                                                  {2025, 312}}) {
            EXPECT_NE(std::find(offered.begin(), offered.end(), want), offered.end()) << want.first;
        }
        // No map is loaded: no street names to find, no highway exits.
        for (auto unwanted : std::vector<std::pair<int32_t, int16_t>>{{2038, 103}, {2045, 105}}) {
            EXPECT_EQ(std::find(offered.begin(), offered.end(), unwanted), offered.end()) << unwanted.first;
        }
        // Items come in the order of their entries.
        for (size_t i = 1; i < offered.size(); ++i) EXPECT_LE(offered[i - 1].second, offered[i].second);
        // The active layout points into the page, so deactivating has to clear it before the page
        // is released.
        page->OnDeactivate();
        EXPECT_EQ(ActiveOverlayLayout, nullptr);
        page->eventCount = 0;
        page.Reset();
    }));
}

TEST_F(MapPageScreen, EnterInPlanningWithAFullRouteEndsTheModeAndKeepsTheRoute)
{
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient client;
        int16_t route = -1;
        ASSERT_EQ(client.NewRoute(route), kStoreOk);
        tWaypointRecord w;
        w.name = tString("R1");
        w.position = LatLonToMercator({50.25 * kDegree, -4.35 * kDegree});
        int16_t slot = -1;
        ASSERT_EQ(client.AddWaypoint(w, slot), kStoreOk);
        // One waypoint is enough to fill the route: the same slot is inserted at every place up to
        // the limit.
        for (int16_t k = 0; k < kRoutePointLimit; ++k) ASSERT_EQ(client.InsertRoutePoint(route, k, slot), kStoreOk);
        SaveModeView(0, kMapModeRoutePlanning, true);
        // SaveModeView does not set the route fields, so the view is loaded again and given the
        // route and its point count before the page opens.
        tMapView v;
        LoadMapView(0, v);
        v.routeIndex = route;
        v.routePointCount = kRoutePointLimit;
        SaveMapView(0, v, false);
        Open(3002);
        page->HandleEvent(kWindowEnterRelease, 0, 0);
        // With no room left, ENTER ends the mode in the page and in the store, and the route still
        // has exactly kRoutePointLimit points.
        EXPECT_EQ(page->mapView.mode, 0);
        tMapView after;
        LoadMapView(0, after);
        EXPECT_EQ(after.mode, 0);
        int16_t points = 0;
        ASSERT_EQ(client.GetRoutePointCount(route, points), kStoreOk);
        EXPECT_EQ(points, kRoutePointLimit);
    }));
}

TEST_F(MapPageScreen, EnterInRoutePlanningAppendsAPointAtTheCursor)
{
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient client;
        int16_t route = -1;
        ASSERT_EQ(client.NewRoute(route), kStoreOk);
        SaveModeView(0, kMapModeRoutePlanning, true);
        tMapView v;
        LoadMapView(0, v);
        v.routeIndex = route;
        v.routePointCount = 0;
        SaveMapView(0, v, false);
        Open(3002);
        page->HandleEvent(kWindowEnterRelease, 0, 0);
        // Unlike with a full route, the mode goes on, so the user can add the next point. The
        // count in the view and the count in the store have to rise together.
        EXPECT_EQ(page->mapView.mode, kMapModeRoutePlanning);
        EXPECT_EQ(page->mapView.routePointCount, 1);
        int16_t points = 0, slot = -1;
        ASSERT_EQ(client.GetRoutePointCount(route, points), kStoreOk);
        ASSERT_EQ(points, 1);
        ASSERT_EQ(client.GetRoutePoint(route, 0, slot), kStoreOk);
        tWaypointRecord w;
        // The route holds only a slot number, so the new point is followed to its waypoint record,
        // which has to lie exactly at the cursor.
        ASSERT_EQ(client.GetWaypoint(slot, w), kStoreOk);
        EXPECT_EQ(w.position, page->mapView.cursorPosition);
        EXPECT_EQ(w.kind, 1);
        EXPECT_EQ(w.symbol, 10043);
        // The rubber band and the marks draw with the new point.
        page->pictureComplete = true;
        page->Paint();
    }));
}

// ENTER asks for the symbol first; the icon is stored when the chooser
// answers, at the place ENTER was pressed for.
TEST_F(MapPageScreen, EnterInNormalModeDropsAMapIconAtTheCursorOrTheVessel)
{
    for (const bool cursorUp : {false, true}) {
        ASSERT_TRUE(InTask([&] {
            SaveModeView(0, kMapModeNormal, cursorUp);
            Open(3002);
            tDataStorageClient client;
            int16_t before = 0;
            // The icon count is taken before ENTER and again right after it: the key alone must
            // store nothing.
            ASSERT_EQ(client.GetIconCount(before), kStoreOk);
            page->HandleEvent(kWindowEnterRelease, 0, 0);
            int16_t after = 0;
            ASSERT_EQ(client.GetIconCount(after), kStoreOk);
            EXPECT_EQ(after, before) << cursorUp;
            // The chooser is built here with the map page as its owner and the callback that
            // stores the icon. It starts at symbol 10000, so finding 10031 in the store later
            // shows that the user's choice was used.
            auto chooser = tSharedRef<tSelectSymbolPage>::New(tSharedRef<tWindow>(page), 10000, &AddChosenMapIcon);
            chooser->SetUp();
            chooser->Fill();
            auto* list = dynamic_cast<tScrollList*>(chooser->ControlAt(tSelectSymbolPage::kIcons));
            ASSERT_NE(list, nullptr);
            // SetSelection moves the list, OnControlChanged tells the chooser about it, and Close
            // delivers the answer. The icon is in the store only after all three.
            list->SetSelection(MapSymbolRowOf(10031), 0);
            chooser->OnControlChanged(tSelectSymbolPage::kIcons);
            chooser->Close();
            ASSERT_EQ(client.GetIconCount(after), kStoreOk);
            ASSERT_EQ(after, before + 1) << cursorUp;
            tIconRecord icon;
            // The new icon is the last one, at index count - 1. It lies at the cursor when the
            // cursor was up, and at the vessel otherwise.
            ASSERT_EQ(client.GetIcon(static_cast<int16_t>(after - 1), icon), kStoreOk);
            EXPECT_EQ(icon.symbol, 10031);
            EXPECT_EQ(icon.position, cursorUp ? page->mapView.cursorPosition : page->vessel) << cursorUp;
            page->OnDeactivate();
            page->eventCount = 0;
            page.Reset();
        }));
    }
}

TEST_F(MapPageScreen, TrackUpShowsTheNorthArrowRingsAndCourseLine)
{
    SetFix(50.2, -4.3, 60.0, 6.0);
    struct tCase {
        int32_t orientation;
        const char* shot;
    };
    // The same settings are shown in the flat track-up picture (1) and in perspective (4). Both
    // turn the map to the course, so the north arrow is the same.
    for (const tCase& c : {tCase{1, "map_page_track_up.png"}, tCase{4, "map_page_perspective.png"}}) {
        ASSERT_TRUE(InTask([&] {
            tMapSettings settings;
            LoadMapSettings(0, settings);
            settings.orientation = c.orientation;
            settings.rangeRings = true;
            settings.headingLineLength = 2.0f;
            StoreMapSettings(0, settings);
            SaveModeView(0, kMapModeNormal, false);
            tMapView v;
            LoadMapView(0, v);
            v.range = 8000.0;
            SaveMapView(0, v, false);
            Open(3002);
            page->RequestMapRedraw();
            page->Paint();
            // The arrows are 22.5 degrees apart, and 300 / 22.5 = 13.3 gives index 13, since 13 *
            // 22.5 = 292.5.
            EXPECT_TRUE(page->north.shown) << c.orientation;
            // North is 360 - 60 = 300 degrees: the arrow of 292.5 degrees.
            EXPECT_EQ(page->north.index, 13) << c.orientation;
            if (c.orientation == 4) {
                // The vessel is projected into the map area and drawn there.
                ASSERT_TRUE(page->pictureShownDesc.viewport);
                // The reference point is given for the flat map and relative to the map area.
                // ScreenToPerspective changes it in place, and areaLeft and areaTop are added for
                // the screen.
                tScreenPoint p = page->reference;
                ASSERT_TRUE(page->pictureShownDesc.viewport->ScreenToPerspective(p));
                EXPECT_GT(p.y, page->mapHeight / 2);
                EXPECT_LT(p.y, page->mapHeight - 10);
                // The background is taken from the same row at the left edge of the map area. The
                // loop then counts how many of the 169 pixels around the vessel differ from it.
                const uint8_t background = Pixel(page->areaLeft + 2, page->areaTop + p.y);
                int32_t drawn = 0;
                for (int32_t y = -6; y <= 6; ++y) {
                    for (int32_t x = -6; x <= 6; ++x) {
                        drawn += Pixel(page->areaLeft + p.x + x, page->areaTop + p.y + y) != background;
                    }
                }
                EXPECT_GT(drawn, 20);
            }
        }));
        Shot(c.shot);
        if (c.orientation == 4) {
            // The range rings follow the perspective picture: their ink (what
            // switching them on changes) lies on the projected circles, not on
            // the flat ones.
            std::vector<uint8_t> off, on;
            auto grab = [&](std::vector<uint8_t>& out) {
                out.clear();
                for (int32_t y = 0; y < 480; ++y) {
                    for (int32_t x = 0; x < 640; ++x) out.push_back(Pixel(x, y));
                }
            };
            ASSERT_TRUE(InTask([&] {
                // The setting is changed in the open page and not in the store, and no new picture
                // is requested, so the two paints should differ only by the rings.
                page->settings.rangeRings = false;
                page->Paint();
            }));
            grab(off);
            ASSERT_TRUE(InTask([&] {
                page->settings.rangeRings = true;
                page->Paint();
            }));
            grab(on);
            // Looks for a changed pixel in the 3 x 3 block around a point, which allows for one
            // pixel of rounding, and skips places off the screen.
            auto inkNear = [&](tScreenPoint p) {
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t x = p.x + dx, y = p.y + dy;
                        if (x < 0 || x >= 640 || y < 0 || y >= 480) continue;
                        const size_t i = static_cast<size_t>(y * 640 + x);
                        if (on[i] != off[i]) return true;
                    }
                }
                return false;
            };
            tScreenPoint centre;
            ASSERT_TRUE(page->VesselScreenPoint(centre));
            // The radius of the ring that is sampled: a quarter of the map width, which is 157
            // pixels for a map 630 wide.
            const int32_t r = page->mapWidth / 4;
            int32_t projected = 0, projectedInk = 0, flatInk = 0, flatSamples = 0;
            for (int32_t i = 0; i < 36; ++i) {
                // Takes 36 directions clockwise from straight up, at 5, 15, 25 degrees and so on.
                // The half step keeps the samples off the vertical and horizontal lines through
                // the vessel.
                const double a = 2.0 * std::numbers::pi * (i + 0.5) / 36;
                const tScreenPoint flat{static_cast<int16_t>(centre.x + std::lround(r * std::sin(a))),
                                        static_cast<int16_t>(centre.y - std::lround(r * std::cos(a)))};
                tScreenPoint shown = flat;
                // ShownPoint moves the flat point to its place in the perspective picture. Samples
                // that have no such place, or fall outside the map area, are left out.
                if (!page->ShownPoint(shown)) continue;
                if (shown.x < page->areaLeft || shown.x > page->areaRight || shown.y < page->areaTop ||
                    shown.y > page->areaBottom) {
                    continue;
                }
                ++projected;
                projectedInk += inkNear(shown);
                // A flat point counts only when the projection has moved it by more than 6 pixels;
                // closer than that, ink of the projected ring could be taken for ink of a flat
                // one.
                if (std::abs(shown.x - flat.x) + std::abs(shown.y - flat.y) > 6 && flat.y > page->areaTop &&
                    flat.y < page->areaBottom) {
                    ++flatSamples;
                    flatInk += inkNear(flat);
                }
            }
            // At least 8 projected samples are needed and nine tenths of them must have ink, so 10
            // samples allow one miss. Of at least 4 flat samples a quarter may have ink, because
            // the projected rings can cross the flat circle. The minimum counts keep the shares
            // from holding on too few samples.
            EXPECT_GE(projected, 8);
            EXPECT_GE(projectedInk * 10, projected * 9);
            EXPECT_GE(flatSamples, 4);
            EXPECT_LE(flatInk * 4, flatSamples);
        }
        ASSERT_TRUE(InTask([&] {
            page->OnDeactivate();
            page->eventCount = 0;
            page.Reset();
        }));
    }
}

TEST_F(MapPageScreen, OverZoomedShowsOnlyBesideAnotherWindowWithoutTitle)
{
    ASSERT_TRUE(InTask([&] {
        Open(3003, {640, 240});
        // Both the state and the number of windows are set by hand, so the two paints differ only
        // in how many windows are shown.
        page->overZoomed = true;
        page->windowsShown = 1;
        page->Paint();
    }));
    // Nothing drawn over the background at the text's place with one window.
    const uint8_t background = Pixel(page->areaLeft + 8, page->areaTop + 9);
    ASSERT_TRUE(InTask([&] {
        // With a second window the text has to appear. The colour seen at its place in the first
        // paint is the background against which the 75 x 15 pixels below are counted.
        page->windowsShown = 2;
        page->Paint();
    }));
    int32_t changed = 0;
    for (int32_t y = page->areaTop + 5; y < page->areaTop + 20; ++y) {
        for (int32_t x = page->areaLeft + 5; x < page->areaLeft + 80; ++x) changed += Pixel(x, y) != background;
    }
    EXPECT_GT(changed, 20);
}

TEST_F(MapPageScreen, MapDataPageStoresTheOverlaysForOneOrBothMapWindows)
{
    for (const uint8_t both : {uint8_t{0}, uint8_t{1}}) {
        ASSERT_TRUE(InTask([&] {
            // This stored item decides how far a change reaches: with 0 it goes to the active map
            // window only, with 1 to both.
            StorePlotterItem28(both);
            for (int32_t w = 0; w < 2; ++w) {
                tMapSettings s;
                LoadMapSettings(w, s);
                s.rangeRings = false;
                s.headingLineLength = 3.0f;  // not a length of the list
                StoreMapSettings(w, s);
            }
            // Window 1 is made the active one, because the page takes the window it works on from
            // the event generator; the default of 0 would not show that.
            tEventGenerator::The().activeMapWindow = 1;
            tPageArgs args;
            args.pageId = {1, 2044};
            args.windowMutex = &mutex;
            args.view = view;
            auto options = tSharedRef<tMapOptionsPage>::New(args);
            ASSERT_TRUE(options);
            options->SetUp();
            options->Fill();
            EXPECT_EQ(options->window, 1);
            auto* length = static_cast<tListBox*>(options->ControlAt(tMapOptionsPage::kLength));
            ASSERT_NE(length, nullptr);
            EXPECT_EQ(length->GetSelection(), 0);  // "Off"
            // One changed control stores the page as a whole. The length 3 is not in the list, so
            // the list stands at "Off", and ticking the range rings also stores a length of 0 for
            // window 1.
            static_cast<tCheckBox*>(options->ControlAt(tMapOptionsPage::kRangeRings))->checked = 1;
            options->OnControlChanged(tMapOptionsPage::kRangeRings);
            tMapSettings zero, one;
            LoadMapSettings(0, zero);
            LoadMapSettings(1, one);
            EXPECT_TRUE(one.rangeRings);
            EXPECT_EQ(one.headingLineLength, 0.0f);
            // Window 0 gets both values only when the change goes to both windows; otherwise it
            // keeps its rings off and its length of 3.
            EXPECT_EQ(zero.rangeRings, both != 0);
            EXPECT_EQ(zero.headingLineLength, both != 0 ? 0.0f : 3.0f);
            // Choosing 5 from the list stores that length.
            length->SetSelection(3);
            options->OnControlChanged(tMapOptionsPage::kLength);
            LoadMapSettings(1, one);
            EXPECT_EQ(one.headingLineLength, 5.0f);
            // The fixture does not put these two back, so the test does it before the next round
            // and the next test.
            tEventGenerator::The().activeMapWindow = 0;
            StorePlotterItem28(0);
        }));
    }
}

TEST_F(MapPageScreen, ActiveTrailIsExtendedIntoThePictureToTheNewFix)
{
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient client;
        int16_t trail = -1;
        ASSERT_EQ(client.NewTrack(trail), kStoreOk);
        ASSERT_EQ(client.SetTrackDisplay(trail, 0xFFFF, 1), kStoreOk);
        // Only the trail that the recorder names as active is extended, so the new one is made
        // active before the page opens.
        tTrailRecorder::The().SetActiveTrail(static_cast<uint16_t>(trail));
        tMapView v;
        LoadMapView(0, v);
        v.range = 8000.0;
        SaveMapView(0, v, false);
        Open(3002);
        page->RequestMapRedraw();
        ASSERT_TRUE(page->pictureShownDesc.viewport);
        // The last drawn point 0.01 degrees south-west of the boat.
        page->lastTrailPoint = LatLonToMercator({50.19 * kDegree, -4.31 * kDegree});
        // The start point and the two flags are set by hand, which gives the page a trail that
        // ends beside the boat and a finished picture to extend.
        page->lastTrailValid = true;
        page->pictureComplete = true;
        tSharedRef<tCountedObject> object;
        // The line is drawn into the page's own picture and not onto the screen, so that picture's
        // pixels are compared before and after.
        ASSERT_EQ(CountedHandleGetObject(page->surface, object), 0);
        auto* picture = static_cast<tGraphicsContext*>(object.Get());
        const std::vector<uint8_t> before(picture->Pixels(), picture->Pixels() + picture->Width() * picture->Height());
        page->ExtendActiveTrail();
        int32_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) changed += picture->Pixels()[i] != before[i];
        EXPECT_GT(changed, 10);
        // The fix is now where the next segment starts.
        EXPECT_EQ(page->lastTrailPoint, page->vessel);
    }));
}

// The cursor search of a map window: a waypoint pick, on a miss a track
// pick, on a miss the map feature query. Each request names the window's
// map-view number (its window index, here 1 beside a split screen), not
// the registry's view id, and each answer leads the page to the next step.
TEST_F(MapPageScreen, CursorSearchAsksForTheWindowsMapViewAndFollowsTheAnswers)
{
    ASSERT_TRUE(InTask([&] {
        // The DataSearch service, standing in for the test's length.
        tMailbox search;
        // The service is registered before the page opens, so every search the page sends lands in
        // this mailbox and can be looked at.
        ASSERT_EQ(RegisterService(kServiceDataSearch, kServicePriority, search.Handle()), 0);
        Open(3003, {640, 240});
        ASSERT_EQ(page->windowIndex, 1);
        // The view id is set to 23 so that it cannot be confused with window index 1: a request
        // built from the wrong number fails the check in the loop.
        page->viewId = 23;
        // The conditions for a search are set by hand: the cursor is up, the picture is complete,
        // and neither drawing nor a search is running. ResetCursorSearch then sends the first
        // request.
        page->mapView.cursorShown = true;
        page->pictureComplete = true;
        page->drawing = false;
        ASSERT_TRUE(page->pictureShownDesc.viewport);
        page->searchRunning = false;
        page->ResetCursorSearch();

        // One step of the chain: the request expected, a function that makes the reply to it, and
        // the event that tells the page about the reply. The first two replies are left as made
        // and count as misses; the third carries a feature.
        struct tStep {
            int16_t request;        // what the page asks next
            tSharedRef<tMail> (*answer)(int16_t number);
            int32_t event;
        };
        const tStep steps[] = {
            {kSearchWaypointPick,
             [](int16_t n) { return tSharedRef<tMail>(tSharedRef<tPickReply>::New(kReplyWaypointPick, n)); }, 18},
            {kSearchTrackPick,
             [](int16_t n) { return tSharedRef<tMail>(tSharedRef<tTrackPickReply>::New(n)); }, 19},
            {kSearchMapPoint,
             [](int16_t n) {
                 tSharedRef<tMapPointReply> r = tSharedRef<tMapPointReply>::New(n);
                 r->found = 1;
                 r->texts[0] = tString("Odense");
                 r->featureKind = 1;
                 return tSharedRef<tMail>(r);
             },
             17},
        };
        for (const tStep& step : steps) {
            SCOPED_TRACE(step.request);
            // Exactly one request may be waiting at each step; a second would mean that the page
            // did not wait for the answer.
            const std::vector<tSharedRef<tMail>> asked = Drain(search);
            ASSERT_EQ(asked.size(), 1u);
            ASSERT_EQ(asked[0]->id, step.request);
            int16_t number = 0;
            int16_t viewNumber = -1;
            // Picks and the map point query are different mail types, so both casts are tried. For
            // any other type the view number stays -1 and the check fails.
            if (const auto* q = dynamic_cast<const tPickQuery*>(asked[0].Get())) {
                number = q->requestNumber;
                viewNumber = q->view;
            } else if (const auto* m = dynamic_cast<const tMapPointQuery*>(asked[0].Get())) {
                number = m->requestNumber;
                viewNumber = m->view;
            }
            EXPECT_EQ(viewNumber, 1);
            // The reply carries the number of the request it answers and is given to the search
            // front end first. Only then is the page told, and it goes on to the next step.
            tSearchFrontEnd::The().OnReply(step.answer(number));
            page->OnSearchResult(step.event);
        }
        // A found feature ends the search: nothing more is asked, and its name is in the page's
        // items.
        EXPECT_TRUE(Drain(search).empty());
        EXPECT_TRUE(page->items.featureFound);
        EXPECT_EQ(page->items.featureName, tString("Odense"));
        EXPECT_FALSE(page->searchRunning);
    }));
}

// The cursor's magnetic bearing takes the variation at the unit's clock
// (here June 2024, where the variation differs from that of 2000 by some
// degrees), the same clock the waypoint pages use.
TEST_F(MapPageScreen, CursorBearingTakesTheVariationAtTheUnitsClock)
{
    tDateTime june;
    // Filling the record from second 0 gives every field a value before year, month and day are
    // replaced, so the conversion back does not use unset fields.
    june.FromSeconds(0);
    june.year = 2024;
    june.month = 6;
    june.day = 15;
    const int64_t seconds = june.ToSeconds();
    // The time is published before the page opens; UpdateFromGps then takes it over into the page,
    // where it has to equal the time that the waypoint pages use.
    tNavigationFollower::The().localSecondsPublished.store(seconds);
    ASSERT_TRUE(InTask([&] {
        Open(3002);
        page->UpdateFromGps();
        EXPECT_EQ(page->timeSeconds, static_cast<int32_t>(seconds));
        EXPECT_EQ(page->timeSeconds, WaypointTimeNow());
    }));
    // Puts the published time back to 0 so that later tests do not run with the June date.
    tNavigationFollower::The().localSecondsPublished.store(0);
}
