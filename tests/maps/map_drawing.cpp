// Map drawing: line pens and compact deltas, the block transform against the
// viewport's own mapping, area rings clipped to the screen and filled
// (checked against an even-odd raster that shapely computes from the same
// rings), and the whole walk over the demo maps played as the Plotter plays
// it: a redraw start and then every registered layer key in ascending order,
// each answered, the pictures compared with reviewed goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "graphics/bitmap_slot.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "kernel/mail.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_lines_areas.h"
#include "maps/drawing/map_transform.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/mv7/mv7_library.h"
#include "maps/mv7/mv7_records.h"
#include "maps/database/map_options.h"
#include "plotter/plotter.h"
#include "plotter/plotter_layers.h"
#include "foundation/map_coordinates.h"
#include "position/viewport/map_viewport.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "support/database_fixture.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A view of kW x kH pixels centred on a position at a ground scale.
tMapViewport ViewAt(double latitude, double longitude, double metresPerPixel, int16_t rotation = 0)
{
    const tMercatorPoint c = LatLonToMercator({latitude * kDegree, longitude * kDegree});
    const double stretch = 1.0 / std::cos(latitude * kDegree);
    const auto w = static_cast<int32_t>(std::lround(metresPerPixel * kW * stretch));
    const auto h = static_cast<int32_t>(std::lround(metresPerPixel * kH * stretch));
    tMapViewport v;
    v.Setup(c.y - h / 2, c.x - w / 2, c.y - h / 2 + h, c.x - w / 2 + w, kW + 1, kH + 1, rotation, c.y, c.x, 1.0f,
            false, 0, 0);
    return v;
}

// A draw job with a view on a fresh kW x kH surface.
struct tSurfaceJob {
    tCountedHandle surface;
    tMapDrawJob job;
    tGraphicsContext* context = nullptr;

    explicit tSurfaceJob(const tMapViewport& view)
    {
        EXPECT_EQ(CreateSurface(PackSize(kW, kH), false, 2, surface), 0);
        context = dynamic_cast<tGraphicsContext*>(surface.Object().Get());
        std::fill(context->Pixels(), context->Pixels() + kW * kH, uint8_t{0});
        job.drawView = tSharedRef<tView>::New();
        job.drawView->SetSurface(surface);
        job.view = view;
    }
    [[nodiscard]] std::vector<uint8_t> Pixels() const { return {context->Pixels(), context->Pixels() + kW * kH}; }
};

// ----- pens -----------------------------------------------------------------------------

struct tWidthCase {
    const char* what;
    uint8_t mode;
    uint16_t width;
    uint16_t minimum;
    uint16_t casing;
    float metresPerPixel;
    int32_t pixels;
};

TEST(MapLinePens, WidthsFollowTheModeRules)
{
    const tWidthCase cases[] = {
        {"25 m at 10 m/px: 2.5 rounds to 3", 1, 25, 0, 0, 10.0f, 3},
        {"raised to the minimum width", 1, 25, 5, 0, 10.0f, 5},
        {"even result made odd", 1, 40, 0, 0, 10.0f, 5},
        {"mode 2 takes off twice the casing", 2, 50, 0, 2, 10.0f, 1},
        {"mode 2 keeps a width below twice the casing", 2, 30, 0, 2, 10.0f, 3},
        {"mode 3 at one pixel draws nothing", 3, 1, 0, 0, 1.0f, 0},
        {"mode 3: two thirds, even made one smaller", 3, 60, 0, 0, 10.0f, 3},
        {"fixed pixels", 0, 7, 0, 0, 10.0f, 7},
        {"500 pixels drawn 400 wide", 0, 500, 0, 0, 10.0f, 400},
        {"no width", 0, 0, 0, 0, 10.0f, 0},
    };
    for (const tWidthCase& c : cases) {
        tLineAppearance a;
        a.byte1 = c.mode;
        a.words[0] = c.width;
        a.words[1] = c.minimum;
        a.words[2] = c.casing;
        EXPECT_EQ(LineWidthPixels(a, c.metresPerPixel), c.pixels) << c.what;
    }
}

TEST(MapLinePens, ShapeCodesAndPenWidths)
{
    struct tCase {
        uint8_t shape;
        bool patterned;
        uint16_t width;
        int32_t code;
        int32_t pen;
    };
    const tCase cases[] = {
        {0, false, 1, 0, 0}, {0, false, 4, 3, 0},   {0, false, 9, 8, 9},  {0, true, 2, 5, 0},
        {0, true, 10, 12, 5}, {2, false, 1, 9, 1},  {2, false, 5, 11, 5}, {3, false, 6, 12, 6},
        {4, false, 6, 13, 6}, {5, false, 6, 14, 6},
    };
    tSurfaceJob s(ViewAt(55.0, 11.0, 10.0));
    for (const tCase& c : cases) {
        tLineAppearance a;
        a.words[0] = c.width;
        a.byte4 = c.shape;
        a.mask = c.patterned ? 0x020 : 0;
        tLinePen pen;
        ASSERT_TRUE(SetLineStyle(s.job, a, pen));
        EXPECT_EQ(pen.shape, c.code) << int(c.shape) << " width " << c.width;
        EXPECT_EQ(pen.width, c.pen) << int(c.shape) << " width " << c.width;
    }
}

TEST(MapLinePens, ColoursGoThroughTheColourMap)
{
    tSurfaceJob s(ViewAt(55.0, 11.0, 10.0));
    LoadColourMap(s.job, false);
    EXPECT_EQ(MapColour(s.job, 16), 16);
    LoadColourMap(s.job, true);
    EXPECT_EQ(MapColour(s.job, 16), 15);
    EXPECT_EQ(MapColour(s.job, 22), 22);
    EXPECT_EQ(MapColour(s.job, 200), 200);
}

TEST(MapGeometry, CompactDeltas)
{
    struct tCase {
        std::vector<uint8_t> bytes;
        int32_t dy;
        int32_t dx;
    };
    const tCase cases[] = {
        {{0x88, 0x80, 0x2C, 0x01, 0xFB}, 300, -5},  // 0x88: two packed i16, dy first
        {{0x88, 0x02, 0x03}, 2, 3},
        {{0x7F}, 7, -1},
        {{0x80}, -8, 0},
        {{0x08}, 0, -8},
        {{0x00}, 0, 0},
    };
    for (const tCase& c : cases) {
        tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(16);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.Get());
        tFileStream s;
        s.OpenMemory(bytes, 16);
        int32_t dy = 99;
        int32_t dx = 99;
        ReadSegmentDelta(s, dy, dx);
        EXPECT_EQ(dy, c.dy) << int(c.bytes[0]);
        EXPECT_EQ(dx, c.dx) << int(c.bytes[0]);
        EXPECT_EQ(s.Position(), static_cast<int32_t>(c.bytes.size()));
    }
}

// A line record in either geometry form: the framed point list at the
// geometry field's place, or, for a style without that field, the compact
// one after the record's fields (count, absolute first point, compact
// deltas; a zero delta is a pen-up mark).
TEST(MapGeometry, LineRecordsInBothForms)
{
    const std::vector<uint8_t> position = {0x10, 0x27, 0, 0, 0x20, 0x4E, 0, 0};  // x 10000, y 20000
    struct tCase {
        const char* what;
        uint16_t styleFlags;
        std::vector<uint8_t> bytes;  // after the line value (10 m)
        bool failed;
        bool compact;
        std::vector<tMercatorPoint> points;  // (y, x); later points are deltas
    };
    std::vector<uint8_t> compact = {0x09};  // 4 points
    compact.insert(compact.end(), position.begin(), position.end());
    compact.insert(compact.end(), {0x7F, 0x00, 0x88, 0x80, 0x2C, 0x01, 0xFB});
    std::vector<uint8_t> framed = {0x05};  // 2 points
    framed.insert(framed.end(), position.begin(), position.end());
    framed.insert(framed.end(), {0x03, 0xFE});  // packed i16 x 3, y -2
    const tCase cases[] = {
        {"compact", 0x0008, compact, false, true, {{20000, 10000}, {7, -1}, {0, 0}, {300, -5}}},
        {"framed", 0x0028, framed, false, false, {{20000, 10000}, {-2, 3}}},
        {"compact count beyond the data", 0x0008, {0x81, 0x10, 0x27, 0, 0}, true, true, {}},  // 64 points
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> record = {0x00, 0x0A, 0x00};  // fixed 16.8: 10 m
        record.insert(record.end(), c.bytes.begin(), c.bytes.end());
        record.push_back(0xA5);  // what follows the record
        tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(record.size()));
        std::copy(record.begin(), record.end(), bytes.Get());
        tFileStream s;
        s.OpenMemory(bytes, static_cast<int32_t>(record.size()));
        tLineStyle line;
        line.flags = static_cast<uint16_t>(0x8000u | c.styleFlags);
        line.geometry.headerFlags = 0x8001;  // points only
        ReadLineRecord(s, line, tRelatedPointDefinitions{}, nullptr);
        EXPECT_EQ(s.Failed(), c.failed);
        EXPECT_EQ(line.lineValue.integer, 10);
        EXPECT_EQ(line.geometry.compact, c.compact);
        ASSERT_EQ(line.geometry.count, static_cast<int32_t>(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(line.geometry.points[static_cast<int32_t>(i)].y, c.points[i].y) << i;
            EXPECT_EQ(line.geometry.points[static_cast<int32_t>(i)].x, c.points[i].x) << i;
        }
        if (!c.failed) {
            EXPECT_EQ(s.Position(), static_cast<int32_t>(record.size()) - 1);
        }
    }
}

TEST(MapShading, ShadeColoursFollowTheRamps)
{
    const auto grey = [](int32_t r, int32_t g, int32_t b) { return tResourceManager::ColorAverageGray(r, g, b); };
    struct tCase {
        int32_t value;
        int32_t scheme;
        int32_t colour;
    };
    // base 100, step 50, limit 400
    const tCase cases[] = {
        {401, 0, 216},                   // above the limit: the scheme's grey
        {401, 1, 153},
        {401, 2, 255},
        {50, 0, grey(36, 113, 83)},      // below the base: the first stop
        {150, 1, grey(61, 128, 146)},    // one step: the second stop
        {200, 2, grey(33, 107, 156)},    // two steps: the third stop
        {400, 0, grey(11, 52, 100)},     // beyond three steps: the last stop
    };
    for (const tCase& c : cases) EXPECT_EQ(ShadeColour(c.value, 100, 50, c.scheme, 400), c.colour) << c.value;
}

// ----- the block transform ------------------------------------------------------------------

TEST(MapTransform, AgreesWithTheViewportWithinAPixel)
{
    for (int16_t rotation : {int16_t{0}, int16_t{30}, int16_t{-135}}) {
        for (double mpp : {2.0, 60.0, 5000.0}) {
            const tMapViewport v = ViewAt(56.0, 11.5, mpp, rotation);
            for (int32_t unit : {1, 3, 16}) {
                tBlockTransform t;
                SetBlockTransform(t, v, v.height * 2, unit);
                EXPECT_GE(t.shift, 4);
                EXPECT_LE(t.shift, 16);
                for (int32_t i = 0; i <= 10; ++i) {
                    const tMercatorPoint p{v.origin.y + v.height * i / 10, v.origin.x + v.width * (10 - i) / 10 + i};
                    const tFixedScreenPoint f = BlockPointToScreen(t, v, p.y, p.x);
                    const tScreenPoint s = v.WorldToScreen(p);
                    EXPECT_NEAR(FixedToPixel(t, f.x), s.x, 1) << "rotation " << rotation << " mpp " << mpp;
                    EXPECT_NEAR(FixedToPixel(t, f.y), s.y, 1) << "rotation " << rotation << " mpp " << mpp;
                    // A delta of units lands where the point moved by it does.
                    const tFixedScreenPoint d = BlockDeltaToScreen(t, 40, -25);
                    const tFixedScreenPoint g = BlockPointToScreen(t, v, p.y + 40 * unit, p.x - 25 * unit);
                    EXPECT_NEAR(double(f.x + d.x), double(g.x), double(t.Pixel()) / 64 + 2);
                    EXPECT_NEAR(double(f.y + d.y), double(g.y), double(t.Pixel()) / 64 + 2);
                }
            }
        }
    }
}

TEST(MapTransform, ShiftShrinksWithTheSpanAndGuardsHold)
{
    const tMapViewport v = ViewAt(56.0, 11.5, 1.0);
    tBlockTransform small;
    tBlockTransform large;
    SetBlockTransform(small, v, 1000, 1);
    SetBlockTransform(large, v, 40000000, 3);
    EXPECT_EQ(small.shift, 16);
    EXPECT_LT(large.shift, small.shift);
    EXPECT_GE(large.shift, 4);
    // Far beyond the guards the point is divided by the unit first.
    const tMercatorPoint far{v.origin.y + 30000000, v.origin.x + 15000000};
    const tFixedScreenPoint f = BlockPointToScreen(large, v, far.y, far.x);
    EXPECT_NEAR(double(FixedToPixel(large, f.x)), 15000000.0 * v.xScale, 2.0);
    // Nothing changes for the same span and unit.
    const tBlockTransform before = large;
    SetBlockTransform(large, v, 40000000, 3);
    EXPECT_EQ(large.xx, before.xx);
}

// A record unit far above the block's and deltas of the whole 32-bit range
// throw the points far off the screen: each step must keep going the way its
// delta points (held at the edge of the fixed range), never wrap round to the
// other side of the screen.
TEST(MapTransform, FarDeltasHoldTheirDirection)
{
    tMapDrawJob job;
    job.view = ViewAt(56.0, 11.5, 1.0);
    SetBlockTransform(job.walk.transform, job.view, 1000, 1);
    struct tCase {
        int32_t dx;
        int32_t dy;
    };
    const tCase cases[] = {{INT32_MAX, 0}, {INT32_MIN, 0}, {0, INT32_MAX}, {0, INT32_MIN}, {INT32_MAX, INT32_MIN}};
    for (const tCase& k : cases) {
        tGeometry g;
        g.count = 4;
        g.headerValue = 0xFFFF;  // record unit 65535 against the block's 1
        g.points = tSharedRef<tMercatorPoint>::NewArray(4);
        g.points[0] = {job.view.origin.y, job.view.origin.x};
        for (int32_t i = 1; i < 4; ++i) g.points[i] = {k.dy, k.dx};
        std::vector<tScreenSegment> segments;
        DecodeScreenSegments(job, g, true, [&](const tScreenSegment& s) { segments.push_back(s); });
        ASSERT_FALSE(segments.empty());
        for (const tScreenSegment& s : segments) {
            // Screen x grows with world x; screen y falls as world y grows.
            const int64_t sx = (k.dx > 0) - (k.dx < 0);
            const int64_t sy = (k.dy > 0) - (k.dy < 0);
            EXPECT_GE((int64_t{s.x1} - s.x0) * sx, 0) << k.dx << "," << k.dy;
            EXPECT_LE((int64_t{s.y1} - s.y0) * sy, 0) << k.dx << "," << k.dy;
        }
    }
}

// ----- clipped area rings --------------------------------------------------------------------

TEST(MapAreas, ScreenZonesAndEdges)
{
    struct tCase {
        int32_t x;
        int32_t y;
        int32_t zone;
        int32_t edge;
    };
    const tCase cases[] = {
        {-5, -5, 0, 4}, {100, -1, 1, 4},  {700, -3, 2, 4}, {639, 200, 3, 1}, {700, 500, 4, 4},
        {100, 479, 5, 2}, {0, 479, 6, 2}, {0, 100, 7, 3},  {100, 100, 8, 4}, {100, 0, 1, 0},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(ScreenZone(c.x, c.y, kW, kH), c.zone) << c.x << "," << c.y;
        EXPECT_EQ(ScreenEdgeOf(c.x, c.y, kW, kH), c.edge) << c.x << "," << c.y;
    }
}

using tRing = std::vector<std::pair<int32_t, int32_t>>;

// Fills the rings as one polygon mask in colour 1 and returns the picture.
std::vector<uint8_t> FillRings(const std::vector<tRing>& rings)
{
    tSurfaceJob s(ViewAt(55.0, 11.0, 10.0));
    tView& view = *s.job.drawView;
    view.SetColor(5, 1);
    view.BeginPolygon();
    for (const tRing& ring : rings) {
        BeginClippedPolygon(s.job, ring[0].first, ring[0].second, true);
        for (size_t i = 1; i <= ring.size(); ++i) {
            const auto& p = ring[i % ring.size()];
            AddClippedVertex(s.job, p.first, p.second);
        }
        EndClippedPolygon(s.job);
    }
    view.FillPolygon();
    return s.Pixels();
}

// The oracle: 0 outside, 1 inside (even-odd), 2 near an edge.
std::vector<uint8_t> ShapelyRaster(const std::vector<tRing>& rings)
{
    const std::string in = PictureOutputPath("maps", "rings.txt");
    const std::string out = PictureOutputPath("maps", "rings.bin");
    {
        std::ofstream f(in);
        f << kW << " " << kH << "\n";
        for (const tRing& ring : rings) {
            for (const auto& p : ring) f << p.first << " " << p.second << " ";
            f << "\n";
        }
    }
    const std::string command =
        "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/maps/oracles/area_raster.py '" + in + "' '" + out + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(MapAreas, ClippedFillsMatchAnEvenOddRaster)
{
    struct tCase {
        const char* what;
        std::vector<tRing> rings;
    };
    const tCase cases[] = {
        {"a ring around the whole screen fills it", {{{-300, -200}, {900, -250}, {950, 700}, {-250, 650}}}},
        {"the same ring turning the other way", {{{-250, 650}, {950, 700}, {900, -250}, {-300, -200}}}},
        {"out through the top, back through the left: the top-left corner is added",
         {{{100, 100}, {200, -50}, {-50, 200}}}},
        {"inside only", {{{100, 100}, {300, 120}, {200, 400}}}},
        {"wholly outside", {{{700, 10}, {900, 10}, {800, 300}}}},
        {"two rings of one fill", {{{50, 50}, {200, 50}, {120, 200}}, {{300, 300}, {500, 320}, {400, 460}}}},
        {"a hole made by a second ring", {{{-100, -100}, {740, -100}, {740, 580}, {-100, 580}}, {{200, 150}, {400, 150}, {300, 350}}}},
        {"across the right and bottom edges", {{{500, 300}, {800, 350}, {700, 700}, {450, 600}}}},
        {"a concave ring crossing every edge",
         {{{320, -100}, {400, 200}, {800, 240}, {400, 280}, {320, 600}, {240, 280}, {-200, 240}, {240, 200}}}},
        {"a wide ring through the screen, corners outside",
         {{{-400, 100}, {1000, 50}, {1100, 300}, {-300, 420}}}},
        {"a thin sliver leaving and entering on the same edge", {{{100, 200}, {300, -40}, {320, -40}, {140, 200}}}},
        {"around the screen with a spike into it",
         {{{-300, -300}, {940, -300}, {940, 780}, {330, 780}, {320, 240}, {310, 780}, {-300, 780}}}},
    };
    for (const tCase& c : cases) {
        const std::vector<uint8_t> oracle = ShapelyRaster(c.rings);
        ASSERT_EQ(oracle.size(), size_t(kW * kH)) << "the shapely oracle did not run";
        const std::vector<uint8_t> drawn = FillRings(c.rings);
        int32_t wrong = 0;
        int32_t firstX = -1;
        int32_t firstY = -1;
        for (int32_t i = 0; i < kW * kH; ++i) {
            if (oracle[size_t(i)] == 2) continue;
            if ((drawn[size_t(i)] == 1) != (oracle[size_t(i)] == 1)) {
                if (wrong++ == 0) {
                    firstX = i % kW;
                    firstY = i / kW;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.what << ": first at " << firstX << "," << firstY;
    }
}

// ----- the walk over the demo maps ---------------------------------------------------------------

class MapDrawingTest : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        saved = TheDatabase().mailbox;
        TheDatabase().mailbox = inbox.Handle();
        // The world background map on the built-in storage, the regional
        // demo map in the host map folder.
        std::filesystem::copy_file(UNITSIM_SOURCE_DIR "/tools/maps/demo/BackGroundMap16.sp0",
                                   dir.File("BackGroundMap16.sp0"), std::filesystem::copy_options::overwrite_existing);
        SetDriveDevice(3, tSharedRef<tBackgroundMapDevice>::New(0, 3));
        UseMapFolder({kDemoMapFile});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        ASSERT_GT(TheDatabase().libraries.count, 0);
    }
    void TearDown() override
    {
        (void)InTask([] {
            tDatabase& db = TheDatabase();
            for (int32_t i = 0; i < db.layers.count; ++i) UnregisterMapLayer(int16_t(db.layers[i].layer), db.mailbox);
            for (int16_t key : kFixedMapLayers) UnregisterMapLayer(key, db.mailbox);
        });
        TheDatabase().mailbox = saved;
        MapDatabaseTest::TearDown();
    }

    // The layer keys the Database registered with the Plotter, ascending.
    std::vector<int16_t> RegisteredKeys() const
    {
        std::set<int16_t> keys;
        const tLayerDrawerList list = Plotter().Drawers();
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (MailboxHandleEquals(list[i].mailbox, inbox.Handle()) && list[i].layer != -1) keys.insert(list[i].layer);
        }
        return {keys.begin(), keys.end()};
    }

    // Plays the Plotter: drawing requests for -1 and then the given keys (all
    // registered keys when empty), each answered before the next.
    std::vector<uint8_t> Draw(const tMapViewport& view, std::vector<int16_t> keys = {}, int16_t slot = 0,
                              const std::vector<uint8_t>* start = nullptr)
    {
        if (keys.empty()) {
            keys = RegisteredKeys();
            keys.insert(keys.begin(), int16_t{-1});
        }
        if (surface.Object() == nullptr) {
            EXPECT_EQ(CreateSurface(PackSize(kW, kH), false, 2, surface), 0);
        }
        auto* context = dynamic_cast<tGraphicsContext*>(surface.Object().Get());
        if (start != nullptr) {
            std::copy(start->begin(), start->end(), context->Pixels());
        } else {
            std::fill(context->Pixels(), context->Pixels() + kW * kH, uint8_t{0});
        }
        tMailbox replies;
        uint16_t number = 0;
        EXPECT_TRUE(InTask([&] {
            for (int16_t key : keys) {
                tDrawLayerMail request;
                request.jobNumber = ++number;
                request.layer = uint16_t(key);
                request.mapWindow = uint16_t(slot);
                request.surfaceA = surface;
                request.viewport = view;
                request.replyMailbox = replies.Handle();
                QueueDrawJob(request);
                for (tSharedRef<tMapDrawJob> job = TakeDrawJob(); job != nullptr; job = TakeDrawJob()) {
                    job->symbolDeferral = deferral;
                    RunDrawJob(*job);
                }
            }
        }));
        size_t answered = 0;
        for (const tSharedRef<tMail>& m : Drain(replies)) answered += dynamic_cast<const tLayerDrawnMail*>(m.Get()) != nullptr;
        EXPECT_EQ(answered, keys.size());
        return {context->Pixels(), context->Pixels() + kW * kH};
    }

    void ExpectGolden(const std::string& name, const std::vector<uint8_t>& pixels)
    {
        (void)WritePng(PictureOutputPath("maps", name + ".png"), kW, kH, pixels.data());
        EXPECT_EQ(CompareGoldenPicture("maps", name, kW, kH, pixels.data()), "") << name;
    }

    void SetDetail(int16_t slot, int32_t detail)
    {
        ASSERT_TRUE(InTask([&] {
            tMapOptions options;
            (void)LoadMapOptions(slot, options);
            options.mapDetail = detail;
            StoreMapOptions(slot, options);
        }));
    }

    // The block arrays (library name, index) the slot's last redraw chose.
    std::vector<int32_t> ChosenArrays(int16_t slot) const
    {
        const tDatabase& db = TheDatabase();
        std::vector<int32_t> out;
        for (int32_t i = 0; i < db.blockArrayRefCount[slot]; ++i) {
            out.push_back(db.blockArrayRefs[slot][i].blockArrayIndex);
        }
        return out;
    }

    int16_t DemoLibrary() const
    {
        const tDatabase& db = TheDatabase();
        for (int32_t l = 0; l < db.libraries.count; ++l) {
            if (db.libraries[l]->mBuiltInMap == 0 && db.libraries[l]->mBuiltInStorage == 0) return int16_t(l);
        }
        return -1;
    }

    tMailbox inbox;
    tMailboxHandle saved;
    tCountedHandle surface;
    uint8_t deferral = 0;  // 1: symbols and labels go to the deferred list, as for the map page
};

// Zealand and the Sound at five scales (metres per pixel).
constexpr double kZooms[] = {1500.0, 600.0, 180.0, 60.0, 15.0};

TEST_F(MapDrawingTest, TheDemoMapAtFiveZooms)
{
    for (int32_t i = 0; i < 5; ++i) {
        const std::vector<uint8_t> picture = Draw(ViewAt(55.7, 12.2, kZooms[i]));
        ExpectGolden("demo_zoom" + std::to_string(i + 1), picture);
    }
}

// The land drawn by the walk (colour 12, from the demo map's styles) against
// the regional block array's land rings decoded by the tools' own reader and
// rasterised by shapely: every pixel inside them, away from the edges, is
// land.
TEST_F(MapDrawingTest, LandFillsMatchTheDecodedRings)
{
    constexpr uint8_t kLandColour = 20;  // the demo generator's land fill
    struct tCase {
        double mpp;
        int32_t array;
    };
    for (const tCase& c : {tCase{600.0, 0}, tCase{60.0, 1}}) {
        const tMapViewport view = ViewAt(55.7, 12.2, c.mpp);
        const std::vector<uint8_t> drawn = Draw(view, {-1, 2});
        const std::string out = PictureOutputPath("maps", "land.bin");
        const std::string command = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/maps/oracles/demo_land_raster.py " +
                                    kDemoMapFile + " " + std::to_string(c.array) + " " + std::to_string(view.origin.x) +
                                    " " + std::to_string(view.origin.y) + " " + std::to_string(view.width) + " " +
                                    std::to_string(view.height) + " " + std::to_string(kW) + " " + std::to_string(kH) +
                                    " '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        const std::vector<uint8_t> oracle{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        ASSERT_EQ(oracle.size(), size_t(kW * kH));
        int32_t wrong = 0;
        int32_t land = 0;
        for (int32_t i = 0; i < kW * kH; ++i) {
            land += oracle[size_t(i)] == 1;
            // The world map's coarser land lies under the regional map's
            // (its blocks inside the region are removed, the ones across
            // its edge stay): only the regional land is checked.
            if (oracle[size_t(i)] == 1 && drawn[size_t(i)] != kLandColour) ++wrong;
        }
        EXPECT_GT(land, kW * kH / 10) << c.mpp;
        // Scan-line sampling and shapely's edges part only at spikes
        // thinner than the edge band.
        EXPECT_LT(wrong, kW * kH / 1000) << c.mpp;
    }
}

// Between the scales of the overview and of the detail (about 800 to 1500
// miles across the screen) the world map's land over the Baltic and Norway
// follows GSHHG's low-resolution shore lines (rasterised independently from
// the gmt dump): no spikes or saw teeth of coarser data.
TEST_F(MapDrawingTest, WorldShoreAtMiddleRangesFollowsTheLowResolutionData)
{
    constexpr uint8_t kLandColour = 20;
    for (const double mpp : {2500.0, 5000.0}) {
        const tMapViewport view = ViewAt(61.0, 18.0, mpp);
        const std::vector<uint8_t> drawn = Draw(view, {-1, 2, 3});
        const std::string out = PictureOutputPath("maps", "gshhg_land.bin");
        const std::string command = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/maps/oracles/gshhg_land_raster.py l " +
                                    std::to_string(view.origin.x) + " " + std::to_string(view.origin.y) + " " +
                                    std::to_string(view.width) + " " + std::to_string(view.height) + " " +
                                    std::to_string(kW) + " " + std::to_string(kH) + " '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        const std::vector<uint8_t> oracle{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        ASSERT_EQ(oracle.size(), size_t(kW * kH));
        int32_t wrong = 0;
        int32_t land = 0;
        for (int32_t i = 0; i < kW * kH; ++i) {
            const bool drawnLand = drawn[size_t(i)] == kLandColour;
            land += oracle[size_t(i)] == 1;
            if ((oracle[size_t(i)] == 1 && !drawnLand) || (oracle[size_t(i)] == 0 && drawnLand)) ++wrong;
        }
        EXPECT_GT(land, kW * kH / 4) << mpp;
        EXPECT_LT(wrong, kW * kH / 200) << mpp << ": " << wrong << " pixels differ";
    }
}

// The land border between Jutland and the mainland: a line layer in view.
TEST_F(MapDrawingTest, TheBorderLine)
{
    const tMapViewport view = ViewAt(54.85, 9.4, 300.0);
    const std::vector<uint8_t> background = Draw(view, {-1});
    const std::vector<uint8_t> border = Draw(view, {5}, 0, &background);
    int32_t changed = 0;
    for (size_t i = 0; i < border.size(); ++i) changed += border[i] != background[i];
    EXPECT_GT(changed, 300);
    ExpectGolden("demo_border", Draw(view));
}

TEST_F(MapDrawingTest, RotatedThirtyDegrees)
{
    ExpectGolden("demo_rotated30", Draw(ViewAt(55.7, 12.2, 180.0, 30)));
    ExpectGolden("demo_rotated30_wide", Draw(ViewAt(55.7, 12.2, 600.0, 30)));
}

TEST_F(MapDrawingTest, TheWorldMapAcrossTheDateLine)
{
    // Fiji and Tonga: both sides of 180 degrees, and both copies of the
    // background rectangle.
    ExpectGolden("world_dateline", Draw(ViewAt(-17.0, 180.0, 8000.0)));
    ExpectGolden("world_dateline_overview", Draw(ViewAt(10.0, -175.0, 30000.0)));
}

TEST_F(MapDrawingTest, BlockArraysFollowTheRange)
{
    const int16_t demo = DemoLibrary();
    ASSERT_GE(demo, 0);
    struct tCase {
        double mpp;
        std::vector<int32_t> arrays;  // of the demo library
        uint8_t overZoom;
    };
    // The road overlay (array 2, up to 2000) goes with each; with the
    // regional detail, the full-resolution shore lines of the box around
    // Copenhagen (array 3; array 4, Nyborg's, is out of view).
    const tCase cases[] = {
        {1500.0, {0, 2}, 0},   // regional overview: 200 < x <= 2000
        {180.0, {1, 2, 3}, 0},  // regional detail
        {3.0, {1, 2, 3}, 1},    // below the detail's over-zoom limit of 5
    };
    for (const tCase& c : cases) {
        (void)Draw(ViewAt(55.7, 12.2, c.mpp), {-1});
        const tDatabase& db = TheDatabase();
        std::vector<int32_t> demoArrays;
        for (int32_t i = 0; i < db.blockArrayRefCount[0]; ++i) {
            if (db.blockArrayRefs[0][i].libraryIndex == demo) demoArrays.push_back(db.blockArrayRefs[0][i].blockArrayIndex);
        }
        EXPECT_EQ(demoArrays, c.arrays) << c.mpp;
        EXPECT_EQ(db.drawingFlags[0][kSlotOverZoom], c.overZoom) << c.mpp;
    }
}

TEST_F(MapDrawingTest, ABlockArrayWithoutSpanIsSkipped)
{
    const int16_t demo = DemoLibrary();
    ASSERT_GE(demo, 0);
    tBlockArray& detail = TheDatabase().libraries[demo]->mBlockArrays[1];
    const int32_t top = detail.northEast.y;
    detail.northEast.y = detail.southWest.y;
    (void)Draw(ViewAt(55.7, 12.2, 180.0), {-1});
    // Of the demo library only its road overlay (array 2) and the
    // full-resolution shore lines around Copenhagen (array 3) are drawn.
    std::vector<int32_t> demoArrays;
    for (int32_t i = 0; i < TheDatabase().blockArrayRefCount[0]; ++i) {
        const tBlockArrayRef& ref = TheDatabase().blockArrayRefs[0][i];
        if (ref.libraryIndex == demo) demoArrays.push_back(ref.blockArrayIndex);
    }
    EXPECT_EQ(demoArrays, (std::vector<int32_t>{2, 3}));
    detail.northEast.y = top;
}

// With the regional detail array made an overlay and the world map's arrays
// out of use, nothing fits 180 m/px (the regional overview starts above
// 200): no best source, so only the overlays are drawn (it and the road
// overlay). At 1500 m/px the overview is the best source and that overlay
// is out of its range; the road overlay reaches up to 2000.
TEST_F(MapDrawingTest, OnlyOverlaysWhenNothingFits)
{
    const int16_t demo = DemoLibrary();
    ASSERT_GE(demo, 0);
    tDatabase& db = TheDatabase();
    std::vector<uint8_t> savedFlags;
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        if (l == demo) continue;
        tMV7Library& lib = *db.libraries[l];
        for (uint32_t a = 0; a < lib.mBlockArrayCount; ++a) {
            tBlockArray& array = lib.mBlockArrays[static_cast<int32_t>(a)];
            savedFlags.push_back(array.flags);
            array.flags = static_cast<uint8_t>(array.flags & ~0x11);
        }
    }
    db.libraries[demo]->mBlockArrays[1].overlay = 1;
    // The full-resolution arrays of the demo library (3 and 4) out of use too.
    tMV7Library& regional = *db.libraries[demo];
    for (uint32_t a = 3; a < regional.mBlockArrayCount; ++a) {
        tBlockArray& array = regional.mBlockArrays[static_cast<int32_t>(a)];
        savedFlags.push_back(array.flags);
        array.flags = static_cast<uint8_t>(array.flags & ~0x11);
    }
    const std::pair<double, std::vector<int32_t>> cases[] = {{180.0, {1, 2}}, {1500.0, {0, 2}}};
    for (const auto& [mpp, arrays] : cases) {
        (void)Draw(ViewAt(55.7, 12.2, mpp), {-1});
        EXPECT_EQ(ChosenArrays(0), arrays) << mpp;
        for (int32_t i = 0; i < db.blockArrayRefCount[0]; ++i) EXPECT_EQ(db.blockArrayRefs[0][i].libraryIndex, demo);
    }
    db.libraries[demo]->mBlockArrays[1].overlay = 0;
    size_t k = 0;
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        if (l == demo) continue;
        tMV7Library& lib = *db.libraries[l];
        for (uint32_t a = 0; a < lib.mBlockArrayCount; ++a) lib.mBlockArrays[static_cast<int32_t>(a)].flags = savedFlags[k++];
    }
    for (uint32_t a = 3; a < regional.mBlockArrayCount; ++a) {
        regional.mBlockArrays[static_cast<int32_t>(a)].flags = savedFlags[k++];
    }
}

// Block grids written by hand: sub-block grids nested deeper than eight
// levels, two blocks naming the same sub-block grid, a grid without cell
// height. The kind-4 definition is the demo map's.
class BlockGridBytes {
public:
    static std::vector<uint8_t> Packed(uint32_t v)
    {
        if (v < 128) return {uint8_t(v << 1 | 1)};
        const uint32_t w = v << 2 | 2;
        return {uint8_t(w), uint8_t(w >> 8)};
    }
    static void Put32(std::vector<uint8_t>& b, int32_t v)
    {
        for (int32_t i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    static void Append(std::vector<uint8_t>& b, const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }
    // A grid of cells x 1 cells of 1000 m, each cell's block given as bytes
    // (index and records).
    static std::vector<uint8_t> Grid(const std::vector<std::pair<std::vector<uint8_t>, int32_t>>& blocks, int32_t height = 1000)
    {
        std::vector<uint8_t> b;
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 1000);
        Put32(b, height);
        b.push_back(uint8_t(blocks.size()));
        b.push_back(0);
        b.push_back(1);
        b.push_back(0);
        Append(b, Packed(uint32_t(blocks.size())));
        std::vector<uint8_t> data;
        for (const auto& [block, indexSize] : blocks) {
            Append(b, Packed(uint32_t(data.size())));
            Append(b, Packed(uint32_t(indexSize)));
            Append(data, block);
        }
        Append(b, data);
        return b;
    }
    // A block whose one entry is a sub-block grid at offset (from the index end).
    static std::pair<std::vector<uint8_t>, int32_t> SubBlock(int32_t definition, uint32_t offset, const std::vector<uint8_t>& records)
    {
        std::vector<uint8_t> index = Packed(1);
        Append(index, Packed(uint32_t(definition)));
        Append(index, Packed(offset));
        Append(index, Packed(uint32_t(records.size())));
        const auto indexSize = int32_t(index.size());
        Append(index, records);
        return {index, indexSize};
    }
};

int32_t Depth(const tBlockNode& node)
{
    int32_t deepest = 0;
    for (int32_t i = 0; i < node.childCount; ++i) deepest = std::max(deepest, Depth(node.children[i]));
    return node.childCount > 0 ? deepest + 1 : 0;
}

TEST_F(MapDrawingTest, SubBlockGridsStopAtEightLevelsAndAreReadOnce)
{
    const int16_t demo = DemoLibrary();
    ASSERT_GE(demo, 0);
    const tMV7Library& lib = *TheDatabase().libraries[demo];
    int16_t kind4 = -1;
    for (int16_t d = 0; d < lib.DefinitionCount(); ++d) {
        const tSharedRef<tFeatureDefinition> def = lib.GetFeatureDefinition(d);
        if (def != nullptr && def->kind == 4) kind4 = d;
    }
    ASSERT_GE(kind4, 0);
    tMapDrawJob job;
    job.view.Setup(-500, -500, 1500, 2500, kW + 1, kH + 1, 0, 500, 500, 1.0f, false, 0, 0);
    auto read = [&](std::vector<uint8_t> bytes, tBlockArrayRef& ref) {
        // Packed reads want their longest form's bytes: files never end
        // right after a block grid.
        bytes.resize(bytes.size() + 8, 0);
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), block.Get());
        tFileStream s;
        s.OpenMemory(block, int32_t(bytes.size()));
        ReadBlockGrid(job, lib, ref, s, true);
    };
    // Twelve grids, each the sub-block of the one before.
    std::vector<uint8_t> grid = BlockGridBytes::Grid({{{}, 0}});
    for (int32_t level = 0; level < 11; ++level) grid = BlockGridBytes::Grid({BlockGridBytes::SubBlock(kind4, 0, grid)});
    tBlockArrayRef nested;
    read(grid, nested);
    ASSERT_EQ(nested.blockCount, 1);
    EXPECT_EQ(Depth(nested.blocks[0]), kMaxBlockDepth - 1);

    // Two blocks whose sub-block entries lead to the same grid: read once.
    const std::vector<uint8_t> shared = BlockGridBytes::Grid({{{}, 0}, {{}, 0}});
    auto second = BlockGridBytes::SubBlock(kind4, 0, shared);
    auto first = BlockGridBytes::SubBlock(kind4, uint32_t(second.second), {});
    tBlockArrayRef twice;
    read(BlockGridBytes::Grid({first, second}), twice);
    ASSERT_EQ(twice.blockCount, 2);
    EXPECT_EQ(twice.blocks[0].childCount + twice.blocks[1].childCount, 2) << "the shared grid's two cells, once";

    // No cell height: no blocks.
    tBlockArrayRef flat;
    read(BlockGridBytes::Grid({{{}, 0}}, 0), flat);
    EXPECT_EQ(flat.blockCount, 0);
}

TEST_F(MapDrawingTest, DetailZeroDrawsNoMapOfItsOwn)
{
    SetDetail(1, 0);
    (void)Draw(ViewAt(55.7, 12.2, 180.0), {-1}, 1);
    // The demo library has no extension: it never gives the best source.
    const int16_t demo = DemoLibrary();
    for (int32_t i = 0; i < TheDatabase().blockArrayRefCount[1]; ++i) {
        EXPECT_NE(TheDatabase().blockArrayRefs[1][i].libraryIndex, demo);
    }
    SetDetail(1, 2);
}

TEST_F(MapDrawingTest, KeysOutOfOrderOrUnknownDrawNothing)
{
    const tMapViewport view = ViewAt(55.7, 12.2, 180.0);
    const std::vector<uint8_t> background = Draw(view, {-1});
    // A key no library registered.
    EXPECT_EQ(Draw(view, {7}, 0, &background), background);
    // Every layer drawn, then land again: blocks whose data has advanced
    // past it draw nothing, the others draw their land once more.
    const std::vector<uint8_t> drawn = Draw(view);
    EXPECT_NE(drawn, background);
    int32_t advanced = 0;
    const tDatabase& db = TheDatabase();
    for (int32_t i = 0; i < db.blockArrayRefCount[0]; ++i) {
        for (int32_t b = 0; b < db.blockArrayRefs[0][i].blockCount; ++b) {
            advanced += db.blockArrayRefs[0][i].blocks[b].currentStartLayer > 2;
        }
    }
    EXPECT_GT(advanced, 0);
    auto changed = [&](const std::vector<uint8_t>& after) {
        int32_t n = 0;
        for (size_t i = 0; i < after.size(); ++i) n += after[i] != drawn[i];
        return n;
    };
    const int32_t again = changed(Draw(view, {2}, 0, &drawn));
    // The same picture after the walk state is reset: every block draws its land.
    ASSERT_TRUE(InTask([] {
        tMapDrawJob job;
        job.viewSlot = 0;
        ResetBlockWalk(job);
    }));
    const int32_t fresh = changed(Draw(view, {2}, 0, &drawn));
    EXPECT_LE(again, fresh);
    // After a new start land draws again.
    EXPECT_NE(Draw(view, {-1, 2}), background);
}

// The perspective view: the flat map the walk draws (its viewport carries
// the perspective flag) turned into the view from above and behind, as the
// Plotter presents it.
TEST_F(MapDrawingTest, InPerspective)
{
    const tMapViewport flat = ViewAt(55.7, 12.2, 180.0);
    tMapViewport view;
    view.Setup(flat.origin.y, flat.origin.x, flat.farCorner.y, flat.farCorner.x, kW + 1, kH + 1, 0,
               flat.rotationCentre.y + flat.origin.y, flat.rotationCentre.x + flat.origin.x, 1.0f, true, kW, kH);
    std::vector<uint8_t> map = Draw(view);
    std::vector<uint8_t> frame(size_t(kW * kH), 0);
    tBitmapSlot source;
    tBitmapSlot destination;
    source.Attach(map.data(), kW, kH);
    destination.Attach(frame.data(), kW, kH);
    view.RenderPerspective(false, source, destination);
    ExpectGolden("demo_perspective", frame);
}

TEST_F(MapDrawingTest, NightSchemeChangesOnlyTheSchemeColours)
{
    tResourceManager& manager = ResourceManager();
    const int32_t before = manager.ColourScheme();
    const auto weight = int16_t(manager.ShadeWeight());
    manager.ApplyDisplaySettings(-1, 16, weight, 2);
    const std::vector<uint8_t> night = Draw(ViewAt(55.7, 12.2, 600.0));
    manager.ApplyDisplaySettings(-1, 16, weight, before);
    ExpectGolden("demo_night", night);
}

}  // namespace

// ----- road shields along a line --------------------------------------------------------------

// A generated library (tools/maps/make_shield_scene.py) with one road whose
// line style lists a shield point definition; the road record is followed by
// the shield's text. The shields are collected as the map page collects them
// (deferred) and compared with the placement rule worked out here from the
// road's own points mapped by the viewport: the drawn length starts at a
// third of the spacing (half the screen width) and a shield goes to the
// middle of each segment where it passes the spacing once more.
class MapShieldTest : public MapDrawingTest {
protected:
    void SetUp() override
    {
        MapDrawingTest::SetUp();
        if (IsSkipped()) return;
        UseMapFolder({UNITSIM_SOURCE_DIR "/tests/maps/fixtures/shield/shield_road.mv7"});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        std::ifstream in(UNITSIM_SOURCE_DIR "/tests/maps/fixtures/shield/shield_road.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            int32_t x = 0;
            int32_t y = 0;
            if (std::sscanf(line.c_str(), "%d %d", &x, &y) == 2) {
                road.push_back(tMercatorPoint{y, x});
            } else {
                shieldText = line;
            }
        }
        ASSERT_GE(road.size(), 2u);
    }
    std::vector<tMercatorPoint> road;
    std::string shieldText;
};

TEST_F(MapShieldTest, ShieldsEveryHalfScreenWidthAlongTheRoad)
{
    const tMapViewport view = ViewAt(10.5, 20.5, 9.88);
    // The expected positions: midpoints of the segments where the drawn
    // length passes the spacing.
    const double spacing = (kW - 1) / 2;
    double length = std::floor(spacing / 3);
    std::vector<std::pair<double, double>> expected;
    for (size_t i = 1; i < road.size(); ++i) {
        const tScreenPoint a = view.WorldToScreen(road[i - 1]);
        const tScreenPoint b = view.WorldToScreen(road[i]);
        length += std::abs(b.x - a.x) + std::abs(b.y - a.y);
        if (length > spacing) {
            length -= spacing;
            expected.emplace_back((a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
        }
    }
    ASSERT_GE(expected.size(), 2u);

    deferral = 1;
    (void)Draw(view);
    std::vector<std::pair<int32_t, int32_t>> shields;
    const tGrowList<tDeferredMapSymbol>& list = TheDatabase().deferredSymbols;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list[i].text == tString(shieldText.c_str())) shields.emplace_back(list[i].x, list[i].y);
    }
    std::sort(shields.begin(), shields.end());
    ASSERT_EQ(shields.size(), expected.size());
    for (size_t i = 0; i < shields.size(); ++i) {
        EXPECT_NEAR(shields[i].first, expected[i].first, 2.0) << "shield " << i;
        EXPECT_NEAR(shields[i].second, expected[i].second, 2.0) << "shield " << i;
    }

    // The picture with the shields drawn straight onto the map (looked at).
    deferral = 0;
    ExpectGolden("shield_road", Draw(view));
}
