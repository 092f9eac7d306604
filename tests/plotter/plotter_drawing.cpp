// The PlotterDrawing layers: route legs against geod's great circle, the
// scale gate and cancels of the point layers, the trail order and patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <numbers>
#include <string>
#include <vector>

#include "faces/event_settings.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "plotter/plotter_drawing.h"
#include "plotter/plotter_drawing_task.h"
#include "support/page_test_screen.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

// Draws single layers with DrawLayerJob onto 100 x 100 surfaces and checks the pixels, and
// compares route leg points with the geod program. A layer test writes records to the store, lets
// Job build the surfaces and viewport, draws, then reads surfaceA or surfaceB and takes the answer
// from the replies mailbox. Job overwrites both surface handles, so a picture has to be checked
// before the next Job. ExpectAnswered wants exactly one mail, so it is called after each drawing
// and before the next.
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int16_t kSize = 100;
constexpr uint8_t kBackground = 0;

// geod's points of the great circle from a to b in n pieces (degrees), on
// the sphere of the unit's nautical mile.
std::vector<tLatLon> GeodPoints(const tLatLon& a, const tLatLon& b, int32_t n)
{
    // The radius in the command is 1852 m x 60 x 180 / pi, which makes one minute of arc one
    // nautical mile. The doubled percent sign leaves %.10f for geod itself, and the input from
    // /dev/null keeps it off the test's own standard input.
    char command[256];
    std::snprintf(command, sizeof command,
                  "geod +R=6366707.0195 +lat_1=%.12f +lon_1=%.12f +lat_2=%.12f +lon_2=%.12f +n_S=%d -f %%.10f </dev/null",
                  a.latitude / kDegree, a.longitude / kDegree, b.latitude / kDegree, b.longitude / kDegree, n);
    std::vector<tLatLon> out;
    FILE* pipe = popen(command, "r");
    // A pipe that can't be opened gives an empty list, as does a command that prints nothing; the
    // caller's size check turns both into a failure.
    if (pipe == nullptr) return out;
    double lat = 0;
    double lon = 0;
    while (std::fscanf(pipe, "%lf %lf", &lat, &lon) == 2) out.push_back({lat * kDegree, lon * kDegree});
    pclose(pipe);
    return out;
}

TEST(RouteLeg, PiecesFollowTheGreatCircleFromLengthsOf25Nm)
{
    // A leg of k pieces has k + 1 points: 24.9 nm stays one piece with 2 points, 25.0 nm already
    // gives 3 pieces, and 250 nm gives 5 pieces with 6 points.
    struct tCase {
        double nm;
        double bearingDegrees;
        int32_t points;
    } const cases[] = {{24.9, 0.0, 2}, {25.0, 0.0, 4}, {250.0, 60.0, 6}, {3000.0, 300.0, 62}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.nm);
        // Legs along a meridian measure exactly; others end where geod's
        // direct problem puts them.
        const tLatLon from{10.0 * kDegree, 20.0 * kDegree};
        tLatLon to = from;
        if (c.bearingDegrees == 0.0) {
            // One degree of latitude is 60 nm on this sphere, so 25 nm north adds 25 / 60 =
            // 0.41667 degrees and the length lands on the limit without going through the
            // projection.
            to.latitude += c.nm / 60.0 * kDegree;
        } else {
            ProjectLatLon(to, c.nm, c.bearingDegrees * kDegree);
        }
        // One element more than the greatest number of pieces, because both ends of the leg are
        // stored.
        tLatLon points[kMaxLegPieces + 1];
        const int32_t n = RouteLegPoints(from, to, points, kMaxLegPieces + 1);
        ASSERT_EQ(n, c.points);
        const std::vector<tLatLon> geod = GeodPoints(from, to, n - 1);
        // The sizes must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(static_cast<int32_t>(geod.size()), n);
        for (int32_t i = 0; i < n; ++i) {
            // The tolerance is in radians: 1e-9 is about 6 mm on the ground, well above the
            // rounding of geod's ten decimals of a degree.
            EXPECT_NEAR(points[i].latitude, geod[i].latitude, 1e-9) << i;
            EXPECT_NEAR(points[i].longitude, geod[i].longitude, 1e-9) << i;
        }
    }
}

// Fixture for the layer tests: it adds to StoreTest a mailbox for the answers, helpers that fill
// the store, and helpers that count pixels on the surfaces of the latest job.
class PlotterLayers : public StoreTest {
public:
    static void SetUpTestSuite() { RegisterBuiltinBitmaps(); }

    // Each test gets a store of its own on a scratch file.
    void SetUp() override
    {
        StoreTest::SetUp();
        // A failed ASSERT in the base SetUp leaves that function but not this one, so the failure
        // is looked up here before the store is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(InTask([] { Clear(); }));
    }
    void TearDown() override
    {
        // The store is emptied while the base fixture still has it open. EXPECT rather than ASSERT
        // lets the base TearDown run even when the clearing fails.
        EXPECT_TRUE(InTask([] { Clear(); }));
        StoreTest::TearDown();
        (void)Drain(replies);
    }

    static void Clear()
    {
        tDataStorageClient store;
        (void)store.DeleteAllWaypoints();
        (void)store.DeleteAllTracks();
        (void)store.DeleteAllRoutes();
        (void)store.DeleteAllIcons();
        (void)store.DeleteRecordGroup(kMapCategoriesGroup);
        (void)store.DeleteRecordGroup(kActiveTrailGroup);
        (void)store.DeleteRecordGroup(kMapViewGroup);
        // The highlighted waypoints are handed to the Plotter and not written through the store
        // client, so they are reset separately from the records.
        Plotter().SetHighlightedWaypoints(0, {});
    }

    // Pixels drawn in columns x0..x1 of rows y0..y1.
    static int32_t PaintedIn(const tCountedHandle& surface, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        int32_t n = 0;
        // Both ranges include their ends and are clipped to the surface, since At does no bounds
        // check. A range wholly outside gives 0.
        for (int32_t y = std::max(y0, 0); y <= std::min<int32_t>(y1, kSize - 1); ++y) {
            for (int32_t x = std::max(x0, 0); x <= std::min<int32_t>(x1, kSize - 1); ++x) {
                n += At(surface, x, y) != kBackground ? 1 : 0;
            }
        }
        return n;
    }

    // A job of layer on a fresh background surface whose map area is
    // unitsPerPixel x 99 units wide, origin (0, 0).
    tLayerJob Job(int16_t layer, int32_t unitsPerPixel = 500)
    {
        tLayerJob job;
        // Both work surfaces are made for every job, so a test can also show that a layer left one
        // of them untouched.
        EXPECT_EQ(CreateSurface(PackSize(kSize, kSize), false, kSurfaceOwn, job.surfaceA), 0);
        EXPECT_EQ(CreateSurface(PackSize(kSize, kSize), false, kSurfaceOwn, job.surfaceB), 0);
        for (const tCountedHandle* s : {&job.surfaceA, &job.surfaceB}) {
            uint8_t* p = SurfaceContext(*s)->Pixels();
            std::fill(p, p + kSize * kSize, kBackground);
        }
        // There are 99 steps between 100 pixels, so 500 units per pixel gives an extent of 49500
        // and each step is exactly 500 units. Map y grows upwards: y = 25000 is 50 steps from the
        // bottom, which is row 99 - 50 = 49.
        const int32_t extent = unitsPerPixel * (kSize - 1);
        job.viewport.Setup(0, 0, extent, extent, kSize, kSize, 0, 0, 0, 1.0f, false, 0, 0);
        job.layer = static_cast<uint16_t>(layer);
        // ExpectAnswered looks for this same number in the reply.
        job.jobNumber = 77;
        job.replyMailbox = replies.Handle();
        // The fixture keeps the handles so that the pixels can be read after drawing; the next Job
        // replaces them.
        surfaceA = job.surfaceA;
        surfaceB = job.surfaceB;
        return job;
    }

    static int32_t Painted(const tCountedHandle& surface)
    {
        const uint8_t* p = SurfaceContext(surface)->Pixels();
        // Colour 0 counts as not drawn, so the trails in these tests use colours such as 40, 50
        // and 60.
        return static_cast<int32_t>(std::count_if(p, p + kSize * kSize, [](uint8_t v) { return v != kBackground; }));
    }
    static uint8_t At(const tCountedHandle& surface, int32_t x, int32_t y)
    {
        return SurfaceContext(surface)->Pixels()[y * kSize + x];
    }

    // Exactly one LayerDrawn {77, layer} arrived.
    void ExpectAnswered(int16_t layer)
    {
        // Drain empties the mailbox, so a second answer to the same job is caught here and can't
        // be mistaken for the answer to the next one.
        std::vector<tSharedRef<tMail>> got = Drain(replies);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]->id, kPlotterLayerDrawn);
        EXPECT_EQ(static_cast<tLayerDrawnMail&>(*got[0]).jobNumber, 77);
        EXPECT_EQ(static_cast<tLayerDrawnMail&>(*got[0]).layer, static_cast<uint16_t>(layer));
    }

    static int16_t AddWaypoint(int32_t y, int32_t x, int32_t kind = 0)
    {
        // The position is given as y, then x, in map units. The kind decides how the layers treat
        // the point: the route test uses 0 for a user waypoint, 1 for an unnamed route point and 2
        // for one made from a map item.
        tWaypointRecord w;
        w.position = {y, x};
        w.name = tString("WPT");
        w.symbol = 10000;
        w.kind = kind;
        int16_t slot = -1;
        EXPECT_EQ(tDataStorageClient().AddWaypoint(w, slot), kStoreOk);
        return slot;
    }

    // A horizontal trail at row y (map units) from x0 to x1, in points of
    // step units, all joined.
    static int16_t AddTrail(int32_t y, int32_t x0, int32_t x1, uint8_t display, uint16_t attribute)
    {
        tDataStorageClient store;
        int16_t slot = -1;
        EXPECT_EQ(store.NewTrack(slot), kStoreOk);
        (void)store.SetTrackDisplay(slot, attribute, display);
        (void)store.SetTrackPointLimit(slot, 10000);
        tPointList points;
        const int16_t n = 5;
        points.SetCount(n);
        for (int16_t i = 0; i < n; ++i) {
            // Multiplying before dividing keeps the integer steps exact: from 5000 to 45000 the
            // points are 5000, 15000, 25000, 35000 and 45000, or columns 10, 30, 50, 70 and 90 at
            // 500 units per pixel.
            points.points[i] = {y, x0 + (x1 - x0) * i / (n - 1)};
            // The first point has no predecessor to be joined to, so its flag stays clear.
            points.SetFlag(i, i > 0);
        }
        EXPECT_EQ(store.AppendTrackPoints(slot, points), kStoreOk);
        return slot;
    }

    tMailbox replies;
    tCountedHandle surfaceA;
    tCountedHandle surfaceB;
};

TEST_F(PlotterLayers, PointLayersDrawBelow1000UnitsPerPixelAndStopWhenCancelled)
{
    // The cases sit on both sides of the limit: 999 units per pixel still draws, 1000 does not. A
    // cancelled job draws nothing even at 500.
    struct tCase {
        int16_t layer;
        int32_t unitsPerPixel;
        uint8_t cancelled;
        bool drawn;
    } const cases[] = {
        {kLayerWaypoints, 999, 0, true},
        {kLayerWaypoints, 1000, 0, false},
        {kLayerWaypoints, 500, 1, false},
        {kLayerIcons, 500, 0, true},
        {kLayerIcons, 1000, 0, false},
        {kLayerIcons, 500, 1, false},
    };
    for (const tCase& c : cases) {
        // The flag is a uint8_t, which the stream would print as a character without the cast.
        SCOPED_TRACE(testing::Message() << c.layer << " at " << c.unitsPerPixel << " cancelled " << int(c.cancelled));
        ASSERT_TRUE(InTask([&] {
            Clear();
            // The position grows with the scale, so the point lands on column 50, row 99 - 40 = 59
            // in every case and an empty picture can't come from a point out of view.
            AddWaypoint(40 * c.unitsPerPixel, 50 * c.unitsPerPixel);
            tIconRecord icon;
            icon.position = {40 * c.unitsPerPixel, 50 * c.unitsPerPixel};
            icon.symbol = 10000;
            int16_t n = 0;
            ASSERT_EQ(tDataStorageClient().AddIcon(icon, n), kStoreOk);
            tLayerJob job = Job(c.layer, c.unitsPerPixel);
            job.cancelled = c.cancelled;
            DrawLayerJob(job);
            EXPECT_EQ(Painted(surfaceA) > 0, c.drawn);
            // The answer is due even when the scale or the cancel kept the layer empty.
            ExpectAnswered(c.layer);
        }));
    }
}

TEST_F(PlotterLayers, TheActiveTrailIsDrawnLastAndACancelDoesNotStopTrails)
{
    ASSERT_TRUE(InTask([this] {
        // Both trails cover the same pixels, so the colour left at column 50 belongs to the one
        // drawn last.
        const int16_t a = AddTrail(25000, 5000, 45000, 40, 0xFFFF);
        const int16_t b = AddTrail(25000, 5000, 45000, 50, 0xFFFF);
        const int32_t row = 99 - 50;
        // Each trail is made active in turn, so the result can't come from the slot order alone.
        for (const int16_t active : {a, b}) {
            SCOPED_TRACE(active);
            StoreActiveTrail(static_cast<uint16_t>(active));
            tLayerJob job = Job(kLayerTrails);
            // The cancel is set before drawing starts, and the trail is still expected in full
            // colour below.
            job.cancelled = 1;
            DrawLayerJob(job);
            EXPECT_EQ(At(surfaceA, 50, row), active == a ? 40 : 50);
            ExpectAnswered(kLayerTrails);
        }
        // Not in the list: the active trail is not drawn at all; neither is
        // an invisible trail.
        (void)tDataStorageClient().SetTrackVisibility(a, false);
        StoreActiveTrail(0x1234);
        tLayerJob job = Job(kLayerTrails);
        DrawLayerJob(job);
        EXPECT_EQ(At(surfaceA, 50, row), 50);
        ExpectAnswered(kLayerTrails);
    }));
}

TEST_F(PlotterLayers, TrailPatternsAndTheSecondPicture)
{
    ASSERT_TRUE(InTask([this] {
        const int16_t slot = AddTrail(25000, 5000, 45000, 60, 0x00FF);
        // This is not the slot of the trail just added, so that trail is drawn as an ordinary one
        // and not as the active one.
        StoreActiveTrail(0xFFFF);
        const int32_t row = 99 - 50;
        auto gaps = [&](const tCountedHandle& s) {
            int32_t n = 0;
            // Columns 15 to 85 lie inside the trail, which runs from column 10 to 90, so its ends
            // don't count as gaps.
            for (int32_t x = 15; x <= 85; ++x) n += At(s, x, row) == kBackground ? 1 : 0;
            return n;
        };
        tLayerJob dashed = Job(kLayerTrails);
        DrawLayerJob(dashed);
        EXPECT_GT(gaps(surfaceA), 10);
        ExpectAnswered(kLayerTrails);

        (void)tDataStorageClient().SetTrackDisplay(slot, 0xFFFF, 60);
        tLayerJob solid = Job(kLayerTrails);
        DrawLayerJob(solid);
        EXPECT_EQ(gaps(surfaceA), 0);
        ExpectAnswered(kLayerTrails);

        // Category 5: the trails go to work surface B only.
        tMapCategories categories;
        categories.flag[kCategoryTrailsSecond] = 1;
        StoreMapCategories(0, categories);
        tLayerJob second = Job(kLayerTrails);
        DrawLayerJob(second);
        // Job made both surfaces afresh, so the solid trail of the previous job can't show up
        // here.
        EXPECT_EQ(Painted(surfaceA), 0);
        EXPECT_GT(Painted(surfaceB), 0);
        ExpectAnswered(kLayerTrails);
    }));
}

TEST_F(PlotterLayers, RoutesMarkTheirPointsByKindAndLeaveOutThePlannedLeg)
{
    ASSERT_TRUE(InTask([this] {
        // Three points in a row: a user waypoint, one made from a map item,
        // an unnamed route point.
        const int32_t u = 500;
        const tMercatorPoint p0{50 * u, 5 * u};
        const tMercatorPoint p1{50 * u, 50 * u};
        const tMercatorPoint p2{50 * u, 95 * u};
        // A name is centred on its point, over rows 41 to 56 of the 100;
        // the route line runs along rows 48 to 50.
        const auto nameAt = [this](const tMercatorPoint& p) {
            // Rows 41 to 45 hold the upper part of a name and stay clear of the route line. For
            // p1, 25000 / 500 = 50, so columns 47 to 53 are counted.
            return PaintedIn(surfaceA, p.x / 500 - 3, p.x / 500 + 3, 41, 45);
        };
        const int16_t s0 = AddWaypoint(p0.y, p0.x, 0);
        const int16_t s1 = AddWaypoint(p1.y, p1.x, 2);
        const int16_t s2 = AddWaypoint(p2.y, p2.x, 1);
        tDataStorageClient data;
        int16_t route = -1;
        ASSERT_EQ(data.NewRoute(route), kStoreOk);
        for (int16_t k = 0; k < 3; ++k) ASSERT_EQ(data.InsertRoutePoint(route, k, std::array{s0, s1, s2}[k]), kStoreOk);
        tMapCategories names;
        names.flag[kCategoryWaypointSymbols] = 0;  // names only: the marks are text below the point
        StoreMapCategories(0, names);

        // Mode 5 shows the whole route, mode 4 leaves out the leg being inserted, and mode 6 draws
        // neither leg.
        struct tCase {
            int32_t mode;
            bool firstLeg;   // something drawn halfway along leg 1 (p0 - p1)
            bool secondLeg;  // and leg 2
        } const cases[] = {{5, true, true}, {4, true, false}, {6, false, false}};
        for (const tCase& c : cases) {
            SCOPED_TRACE(c.mode);
            tMapView view;
            // The stored view is loaded first so that the fields not set here keep their values
            // when it is saved again.
            LoadMapView(0, view);
            view.mode = c.mode;
            view.routeIndex = static_cast<uint16_t>(route);
            view.routePointCount = 2;  // in planning, leg 2 is being inserted
            SaveMapView(0, view, false);
            tLayerJob job = Job(kLayerRoutes);
            DrawLayerJob(job);
            ExpectAnswered(kLayerRoutes);
            // p1 is at column 50, so columns 42 and 58 lie eight pixels to either side of it and
            // each belongs to one leg only.
            EXPECT_EQ(At(surfaceA, 42, 99 - 50) != kBackground, c.firstLeg);
            EXPECT_EQ(At(surfaceA, 58, 99 - 50) != kBackground, c.secondLeg);
            if (c.mode == 6) continue;
            // The user waypoint and the route point are named, the map item
            // is not.
            EXPECT_GT(nameAt(p0), 0);
            EXPECT_EQ(nameAt(p1), 0);
            EXPECT_GT(nameAt(p2), 0);
        }

        // The waypoint layer draws only the user waypoint.
        tLayerJob waypoints = Job(kLayerWaypoints);
        DrawLayerJob(waypoints);
        ExpectAnswered(kLayerWaypoints);
        EXPECT_GT(nameAt(p0), 0);
        // If the whole count equals the count in columns 0 to 40, nothing was painted near p1 at
        // column 50 or p2 at column 95.
        EXPECT_EQ(Painted(surfaceA), PaintedIn(surfaceA, 0, 40, 0, kSize - 1));

        // Highlighted waypoints: every kind, only those in view.
        tSharedRef<uint16_t> slots = tSharedRef<uint16_t>::NewArray(2);
        // p1 is a map item, which the waypoint layer has just left out, so its name here shows
        // that highlighting ignores the kind.
        slots[0] = static_cast<uint16_t>(s1);
        // 500 * u is 250000 units, or column 500 at this scale, far outside the 100 columns of the
        // view.
        slots[1] = static_cast<uint16_t>(AddWaypoint(500 * u, 500 * u, 0));
        Plotter().SetHighlightedWaypoints(2, slots);
        tLayerJob highlighted = Job(kLayerHighlighted);
        DrawLayerJob(highlighted);
        ExpectAnswered(kLayerHighlighted);
        EXPECT_GT(nameAt(p1), 0);
        EXPECT_EQ(nameAt(p0), 0);
        EXPECT_EQ(Painted(surfaceA), PaintedIn(surfaceA, 24, 76, 0, kSize - 1));
    }));
}

}  // namespace
