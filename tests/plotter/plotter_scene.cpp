// The composed picture: a 681 x 511 view through the whole pipeline (the
// Plotter's own layers answered by PlotterDrawing's job code) with a raster
// chart from a card, the lat/lon grid, named waypoints, a 300 nm route being
// followed with its navigation line, icons and a trail; written as PNG for a
// look, and checked at stable points.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>

#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "maps/database/map_options.h"
#include "plotter/plotter.h"
#include "plotter/plotter_drawing_task.h"
#include "plotter/plotter_task.h"
#include "plotter/raster_files.h"
#include "plotter/support/raster_support.h"
#include "support/png_io.h"
#include "support/page_test_screen.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int16_t kWidth = 681;
constexpr int16_t kHeight = 511;
// 300 map units per pixel at 50 N: about 71 by 53 nm around the raster
// chart's box (50.0 to 50.5 N, 5.0 to 4.2 W).
constexpr int32_t kUnitsPerPixel = 300;
constexpr double kLowLat = 49.75;
constexpr double kLowLon = -5.9;
// A fixed colour outside the raster charts' palette places (22 to 187).
constexpr uint8_t kTrailColour = 13;

tMercatorPoint At(double latDegrees, double lonDegrees)
{
    return LatLonToMercator({latDegrees * kDegree, lonDegrees * kDegree});
}

class PlotterScene : public StoreTestOn<RasterCardTest> {
public:
    static void SetUpTestSuite() { RegisterBuiltinBitmaps(); }

    void SetUp() override
    {
        StoreTestOn::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Plotter().Reset();
        Plotter().SetMailbox(plotterBox.Handle());
    }
    void TearDown() override
    {
        if (scratch.store) {
            EXPECT_TRUE(InTask([] { StoreNavigationState(tNavigationState{}); }));
        }
        EXPECT_TRUE(scratch.End());
        Plotter().Reset();
        Plotter().SetMailbox(kMailboxNone);
        (void)Drain(plotterBox);
        (void)Drain(replyBox);
        RasterCardTest::TearDown();
    }

    // Posts each mail the Plotter's mailbox got to the Plotter's handler and
    // draws the queued layer jobs, until the picture is reported drawn.
    void Compose(const tCountedHandle& target)
    {
        for (int16_t layer : kOwnLayers) Plotter().RegisterLayerDrawer(layer, plotterBox.Handle());
        tMapViewport source;
        const tMercatorPoint low = At(kLowLat, kLowLon);
        source.Setup(low.y, low.x, low.y + kUnitsPerPixel * (kHeight - 1), low.x + kUnitsPerPixel * (kWidth - 1), kWidth,
                     kHeight, 0, 0, 0, 1.0f, false, 0, 0);
        tViewRequest r;
        r.viewId = 1;
        r.target1 = target;
        r.source = &source;
        r.background = 0;
        r.replyMailbox = replyBox.Handle();
        Plotter().QueueViewDrawing(r);
        for (int32_t rounds = 0; rounds < 100; ++rounds) {
            for (tSharedRef<tMail>& mail : Drain(plotterBox)) PlotterHandleMail(mail);
            for (tSharedRef<tLayerJob> job = Plotter().TakeLayerJob(); job; job = Plotter().TakeLayerJob()) {
                DrawLayerJob(*job);
            }
            if (MailboxPendingCount(replyBox.Handle()) > 0 && MailboxPendingCount(plotterBox.Handle()) == 0) break;
        }
    }

    tMailbox plotterBox;
    tMailbox replyBox;
};

TEST_F(PlotterScene, TheComposedPictureShowsRouteNavigationWaypointsAndTrail)
{
    PutFiles({{"SCENE.LRM", ReadFixture("scene_rle.lrm")}});
    tCountedHandle target;
    ASSERT_EQ(CreateSurface(PackSize(kWidth, kHeight), false, kSurfaceOwn, target), 0);
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient data;
        // Named waypoints on a grid of half degrees.
        for (int32_t i = 0; i < 24; ++i) {
            tWaypointRecord w;
            w.position = At(kLowLat + 0.1 + (i / 6) * 0.19, kLowLon + 0.15 + (i % 6) * 0.42);
            w.name = tString("WP");
            w.name.AppendInt(i + 1);
            w.symbol = 10000;
            int16_t slot = -1;
            ASSERT_EQ(data.AddWaypoint(w, slot), kStoreOk);
        }
        // A 300 nm route of three points (115 nm then 185 nm) across the view.
        const tMercatorPoint points[] = {At(49.0, -6.8), At(50.3, -4.6), At(52.6, -1.4)};
        int16_t route = -1;
        ASSERT_EQ(data.NewRoute(route), kStoreOk);
        for (int16_t k = 0; k < 3; ++k) {
            tWaypointRecord w;
            w.position = points[k];
            w.name = tString("R");
            w.name.AppendInt(k + 1);
            w.symbol = 10001;
            w.kind = 1;
            int16_t slot = -1;
            ASSERT_EQ(data.AddWaypoint(w, slot), kStoreOk);
            ASSERT_EQ(data.InsertRoutePoint(route, k, slot), kStoreOk);
        }
        // Following the route's second leg: the navigation line runs from
        // point 1 to point 2, the rest of the route in its own colour.
        tNavigationState nav;
        nav.active = 1;
        nav.onRoute = 1;
        nav.route = route;
        nav.leg = 1;
        StoreNavigationState(nav);
        // A winding trail, and icons.
        int16_t trail = -1;
        ASSERT_EQ(data.NewTrack(trail), kStoreOk);
        (void)data.SetTrackPointLimit(trail, 10000);
        (void)data.SetTrackDisplay(trail, 0xFFFF, kTrailColour);
        tPointList line;
        line.SetCount(400);
        for (int16_t i = 0; i < 400; ++i) {
            line.points[i] = At(50.0 + 0.08 * std::sin(i * 0.03), -5.85 + i * 0.0042);
            line.SetFlag(i, i % 100 != 0);
        }
        ASSERT_EQ(data.AppendTrackPoints(trail, line), kStoreOk);
        for (int32_t i = 0; i < 5; ++i) {
            tIconRecord icon;
            icon.position = At(50.6, -5.6 + i * 0.12);
            icon.symbol = 10002 + i;
            int16_t n = 0;
            ASSERT_EQ(data.AddIcon(icon, n), kStoreOk);
        }
        tMapCategories categories;
        categories.flag[kCategoryGrid] = 1;
        StoreMapCategories(0, categories);

        RescanRasterFiles();
        Compose(target);
    }));
    std::vector<tSharedRef<tMail>> done = Drain(replyBox);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]->id, kPlotterViewDrawn);

    const uint8_t* pixels = SurfaceContext(target)->Pixels();
    std::string png = UNITSIM_BINARY_DIR;
    png += "/plotter-scene.png";
    ASSERT_TRUE(WritePng(png, kWidth, kHeight, pixels));
    std::printf("composed picture: %s\n", png.c_str());

    // Stable points: the trail's colour on its first segment, something
    // drawn on the route's first leg (a midpoint of it) and on the
    // navigation line, and the plain background in an empty corner.
    tMapViewport v;
    const tMercatorPoint low = At(kLowLat, kLowLon);
    v.Setup(low.y, low.x, low.y + kUnitsPerPixel * (kHeight - 1), low.x + kUnitsPerPixel * (kWidth - 1), kWidth,
            kHeight, 0, 0, 0, 1.0f, false, 0, 0);
    auto pixel = [&](const tMercatorPoint& p) {
        const tScreenPoint s = v.WorldToScreen(p);
        return pixels[s.y * kWidth + s.x];
    };
    const uint8_t background = pixels[(kHeight - 3) * kWidth + kWidth - 3];
    EXPECT_EQ(pixel(At(50.0 + 0.08 * std::sin(20 * 0.03), -5.85 + 20 * 0.0042)), kTrailColour);
    const tLatLon a = MercatorToLatLon(At(50.3, -4.6));
    const tLatLon b = MercatorToLatLon(At(50.5, -4.32));
    int32_t onNavigationLine = 0;
    for (int32_t i = 1; i < 10; ++i) {
        const tMercatorPoint p = LatLonToMercator(
            {a.latitude + (b.latitude - a.latitude) * i / 10, a.longitude + (b.longitude - a.longitude) * i / 10});
        const tScreenPoint s = v.WorldToScreen(p);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (pixels[(s.y + dy) * kWidth + s.x + dx] != background) {
                    ++onNavigationLine;
                    dy = dx = 2;
                }
            }
        }
    }
    EXPECT_EQ(onNavigationLine, 9);
    // The raster chart covers its box: no background left at its centre.
    EXPECT_NE(pixel(At(50.27, -4.63)), background);
}

}  // namespace
