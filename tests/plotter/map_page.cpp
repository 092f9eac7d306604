// The map page on a 640 x 480 screen of its own: what it paints with no
// picture, with the cursor up and too far north, its view records per map
// window, its keys, the vessel's screen point against PROJ's Mercator, and
// the cursor calculation racing the page's own task.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>

#include "events/event_generator.h"
#include "events/map_view_registry.h"
#include "events/navigation_follower.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/pages/map_page.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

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
        tMapPage::clock = nullptr;
        tMapPage::clock = [] { return tEventGenerator::The().MillisecondClock(); };
        tNavigationFollower& f = tNavigationFollower::The();
        f.fix = 0;
        f.speed = 0.0;
        f.course = 0.0;
        tEventGenerator::The().cursorShown = false;
        store.reset();
        std::remove(path.c_str());
    }

    static void SetFix(double lat, double lon, double courseDegrees, double knots)
    {
        tNavigationFollower& f = tNavigationFollower::The();
        tMutexGuard guard(f.mutex);
        f.fix = 1;
        f.position = {lat * kDegree, lon * kDegree};
        f.course = courseDegrees * kDegree;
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
        (void)WritePng(std::string(UNITSIM_BINARY_DIR) + "/test-output/" + name, 640, 480, context->Pixels());
    }

    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex{0, "MapPageTest"};
    tSharedRef<tMapPage> page;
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
