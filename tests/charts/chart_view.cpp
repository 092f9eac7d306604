// Map windows drawn from the charts, as the map database's drawing task
// drives them: the chart set scanned at map load, then the drawing jobs of
// a 640 x 480 window (chart choice and background, the layer passes, the
// outlines) onto a screen surface, compared with reviewed goldens; and the
// pure parts of the chart choice and the copy to the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_host.h"
#include "charts/adapter/chart_object_info.h"
#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_view.h"
#include "charts/chart_engine.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/wk_engine.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/chart_host_hooks.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_options.h"
#include "maps/support/database_fixture.h"
#include "position/gps/gps_state.h"
#include "support/png_io.h"
#include "support/tool_oracle.h"
#include "../support/oracle.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/charts/demo/";
constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
// The display colours of land: the second format's chart palette entry of
// the land area, the first format's land fill.
constexpr uint8_t kSecondFormatLand = 172 + 3;
constexpr uint8_t kFirstFormatLand = 21;

// Degrees of a view of the demo set's general chart.
constexpr double kGeneralLat = 50.667, kGeneralLon = -1.2486;
// A view across the demo coast: land and water in it (and inside the
// first-format general chart, turned too).
constexpr double kCoastLat = 50.70, kCoastLon = -1.36;

const std::string kLandOracle = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/charts/chart_land_oracle.py ";

bool LandOracleReady()
{
    return ToolPresent("gmt") && ToolPresent("cs2cs") &&
           std::system("/usr/bin/python3 -c 'import PIL, shapely' >/dev/null 2>&1") == 0;
}

// Engine Mercator metres of a longitude and a latitude in degrees.
int32_t EngineX(double lon) { return int32_t(std::lround(lon / 8.982799339438e-6)); }
int32_t EngineY(double lat)
{
    const double reduced = std::atan(std::tan(lat * M_PI / 180) / 1.0067642927);
    return int32_t(std::lround(6378388.0 * std::log(std::tan(M_PI / 4 + reduced / 2))));
}

tMercatorPoint Program(double latDeg, double lonDeg)
{
    return LatLonToMercator(tLatLon{latDeg * M_PI / 180, lonDeg * M_PI / 180});
}

// The program units a pixel of a window that shows a range of the map page
// (statute miles across the window) at a latitude.
double UnitsPerPixelOfRange(double miles, double latDeg)
{
    return miles * 1609.344 / std::cos(latDeg * M_PI / 180) / (kW - 1);
}


// A drawing job for the whole test window on view slot 0, centred on a
// point at upp units a pixel and turned by rotation degrees.
tMapDrawJob WindowJob(const tSharedRef<tView>& view, tMercatorPoint centre, double upp, int16_t rotation)
{
    tMapDrawJob job;
    job.drawView = view;
    job.viewSlot = 0;
    const auto halfH = int32_t(std::lround(kH / 2 * upp)), halfW = int32_t(std::lround(kW / 2 * upp));
    job.view.Setup(centre.y - halfH, centre.x - halfW, centre.y + halfH, centre.x + halfW, kW + 1, kH + 1, rotation,
                   centre.y, centre.x, 1.0f, false, 0, 0);
    return job;
}

// A window of the land check: its centre, scale, rotation and the map
// whose area the engine draws it from (0 general, 1 harbour; 2 and 3 the
// same as the first format's square charts hold them).
struct tLandWindow {
    double lat, lon;
    double upp;
    int16_t rotation;
    int32_t map;
};

// The demo positions of the map page's tests (tests/app/data): Northwood
// Quay, Lepe, Hurst Narrows, Yarmouth Roads and Spithead.
struct tDemoPosition {
    const char* name;
    double lat, lon;
};
constexpr tDemoPosition kDemoPositions[] = {{"Northwood Quay", 50.875, -1.405417},
                                            {"Lepe", 50.765, -1.3654},
                                            {"Hurst Narrows", 50.705, -1.55038},
                                            {"Yarmouth Roads", 50.725, -1.47540},
                                            {"Spithead", 50.765, -1.12540}};

class ChartWindow : public MapDatabaseTest {
protected:
    // The chart set on the card.
    [[nodiscard]] virtual std::string SetFile() const { return "DEMOSET.NV2"; }
    // Where it comes from: the demo sets' folder unless a test set says.
    [[nodiscard]] virtual std::string SetPath() const { return kDemo + SetFile(); }

    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        InstallMapsChartHost();
        UseMapFolder({SetPath()});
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
    bool Draw(double lat, double lon, double unitsPerPixel, int16_t rotation)
    {
        std::fill(context->Pixels(), context->Pixels() + kW * kH, uint8_t{0});
        bool drawn = false;
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job = WindowJob(view, Program(lat, lon), unitsPerPixel, rotation);
            tDatabase& db = TheDatabase();
            const tMutexGuard slot(db.slotMutex[0]);
            db.drawingFlags[0][kSlotOverZoom] = 0;
            drawn = ChartDrawForJob(job);
            overZoomed = db.drawingFlags[0][kSlotOverZoom] != 0;
            if (drawn) {
                drawnContext = job.chartContext;
                // The chart the window was drawn from: its area.
                const tChartContext& c = *ChartContextAt(job.chartContext);
                drawnChart = c.formatFlag != 0
                                 ? tChartArea{c.view.map.header.lowerLeft, c.view.map.header.upperRight}
                                 : tChartArea{c.view.mapV1.header.lowerLeft, c.view.mapV1.header.upperRight};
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

    // A range of the map page, in statute miles (the window's width), and
    // whether the demo set serves it: everywhere in the demo area, nowhere,
    // or where a chart of it reaches out to the window's corners. The map
    // page's own maps draw the windows the charts do not.
    enum class tServed { kNowhere, kEverywhere, kWhereAChartReaches };
    struct tDemoRange {
        double miles;
        tServed served;
    };

    // Every window a boater reaches in the demo area, at each range given,
    // north up and turned, lies inside the area of the chart it is drawn
    // from: a view shows one chart only, and outside that chart's area it
    // would show nothing. A first-format chart drawn finer than its own
    // scale (over-zoomed) would show nothing at all, so a first-format
    // window is never over-zoomed: a finer window keeps its chart's scale.
    void ExpectDemoAreaWindowsInsideTheirChart(std::initializer_list<tDemoRange> ranges)
    {
        // The demo area: the coast of the demo scene and of the demo
        // positions, 1.65-0.95 W, 50.55-50.95 N; its edges and a grid inside.
        constexpr double kWest = -1.65, kEast = -0.95, kSouth = 50.55, kNorth = 50.95;
        constexpr int32_t kSteps = 6;
        for (const auto& [mi, served] : ranges)
            for (const int16_t rotation : {int16_t(0), int16_t(30), int16_t(45)})
                for (int32_t i = 0; i <= kSteps; ++i)
                    for (int32_t j = 0; j <= kSteps; ++j) {
                        const double lat = kSouth + (kNorth - kSouth) * i / kSteps;
                        const double lon = kWest + (kEast - kWest) * j / kSteps;
                        const double upp = UnitsPerPixelOfRange(mi, lat);
                        SCOPED_TRACE(std::to_string(mi) + " mi, " + std::to_string(rotation) + " degrees at " +
                                     std::to_string(lat) + "," + std::to_string(lon));
                        const bool drawn = Draw(lat, lon, upp, rotation);
                        if (served != tServed::kWhereAChartReaches) {
                            EXPECT_EQ(drawn, served == tServed::kEverywhere) << "a chart serves the window";
                        }
                        if (!drawn) continue;
                        if (SetFile() == "DEMOSET.NAV") {
                            EXPECT_FALSE(overZoomed) << "the window shows nothing";
                        }
                        // The window's turned corners, in program units, and
                        // their engine Mercator metres: the window turns the
                        // map by the angle (counter-clockwise, as the land
                        // oracle turns it), so its corners lie turned back
                        // by the angle about its centre. The chart's drawn
                        // edge falls on whole pixels: two pixels are left.
                        const tMercatorPoint c = Program(lat, lon);
                        const double a = rotation * M_PI / 180;
                        for (const int32_t sx : {-1, 1})
                            for (const int32_t sy : {-1, 1}) {
                                const double dx = sx * (kW / 2.0 - 2) * upp, dy = sy * (kH / 2.0 - 2) * upp;
                                const tMercatorPoint corner{
                                    int32_t(std::lround(c.y - dx * std::sin(a) + dy * std::cos(a))),
                                    int32_t(std::lround(c.x + dx * std::cos(a) + dy * std::sin(a)))};
                                const tLatLon ll = MercatorToLatLon(corner);
                                const int32_t x = EngineX(ll.longitude * 180 / M_PI);
                                const int32_t y = EngineY(ll.latitude * 180 / M_PI);
                                EXPECT_TRUE(x >= drawnChart.lowerLeft.x && x <= drawnChart.upperRight.x &&
                                            y >= drawnChart.lowerLeft.y && y <= drawnChart.upperRight.y)
                                    << "corner " << sx << "," << sy << " at " << ll.latitude * 180 / M_PI << ","
                                    << ll.longitude * 180 / M_PI << " off the chart "
                                    << drawnChart.lowerLeft.x << "," << drawnChart.lowerLeft.y << " - "
                                    << drawnChart.upperRight.x << "," << drawnChart.upperRight.y;
                            }
                    }
    }

    struct tReviewedWindow {
        const char* golden;
        double lat, lon;
        int32_t upp;
        int16_t rotation;
    };
    // Draws each window `draws` times and compares the last picture with
    // its reviewed golden.
    void ExpectWindowsAsReviewed(std::initializer_list<tReviewedWindow> cases, int draws)
    {
        for (const auto& c : cases) {
            for (int i = 0; i < draws; ++i)
                ASSERT_TRUE(Draw(c.lat, c.lon, c.upp, c.rotation)) << c.golden;
            const std::vector<uint8_t> pixels = Pixels();
            EXPECT_EQ(CompareGoldenPicture("charts", c.golden, kW, kH, pixels.data()), "") << c.golden;
        }
    }

    static std::string Describe(const tLandWindow& w)
    {
        return std::to_string(w.upp) + " units/px, " + std::to_string(w.rotation) + " degrees at " +
               std::to_string(w.lat) + "," + std::to_string(w.lon);
    }

    // The oracle's land of the window: kH lines of kW characters, 1 land,
    // 0 water, ? within `band` pixels of a shoreline or off the map.
    static std::string LandMask(const tLandWindow& w, int32_t band = 2)
    {
        const tMercatorPoint c = Program(w.lat, w.lon);
        char args[256];
        std::snprintf(args, sizeof args, "window %.6f %.6f %d %d %.6f %d %d %d %d %d", w.lat, w.lon, c.x, c.y, w.upp,
                      w.rotation, kW, kH, band, w.map);
        return RunWithInput(kLandOracle + args, "");
    }

    // In each window the chart's land lies where the window's own
    // projection puts the scene's shoreline (PROJ, on the program's
    // sphere), out to the window's corners: the pixels of the four corner
    // quarters that lie more than two pixels from a shoreline are land in
    // the picture exactly where they are land in the oracle's, but for the
    // few a symbol or a text covers.
    void ExpectLandAsProjected(std::initializer_list<tLandWindow> windows, uint8_t land)
    {
        for (const tLandWindow& w : windows) {
            SCOPED_TRACE(Describe(w));
            const std::string mask = LandMask(w);
            ASSERT_EQ(mask.size(), size_t((kW + 1) * kH)) << "oracle output";
            ASSERT_TRUE(Draw(w.lat, w.lon, w.upp, w.rotation));
            const std::vector<uint8_t> pixels = Pixels();
            size_t landCount = 0, waterCount = 0, wrong = 0;
            std::string misses;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const bool corner = (x < kW / 4 || x >= kW - kW / 4) && (y < kH / 4 || y >= kH - kH / 4);
                    const char o = mask[size_t(y * (kW + 1) + x)];
                    if (!corner || o == '?') continue;
                    const bool drawnLand = pixels[size_t(y * kW + x)] == land;
                    (o == '1' ? landCount : waterCount) += 1;
                    if (drawnLand != (o == '1') && wrong++ < 4)
                        misses += " " + std::to_string(x) + "," + std::to_string(y);
                }
            const size_t all = landCount + waterCount;
            ASSERT_GT(landCount, all / 50) << "the corners hold no land to check";
            ASSERT_GT(waterCount, all / 50) << "the corners hold no water to check";
            EXPECT_LE(wrong, all / 50) << wrong << " of " << all << " corner pixels wrong, first at" << misses;
        }
    }

    // The pixels of a north-up window that its soundings' figures take:
    // those that switching the "Spot Soundings" chart category off changes;
    // -1 when no chart serves the window.
    int32_t SoundingPixels(double lat, double lon, double unitsPerPixel)
    {
        if (!Draw(lat, lon, unitsPerPixel, 0)) return -1;
        const std::vector<uint8_t> with = Pixels();
        const auto show = [](uint8_t shown) {
            EXPECT_TRUE(InTask([shown] {
                EXPECT_EQ(TheDataStore().SetNamedSubAttribute(tString(kChartCategory), tString("Spot Soundings"),
                                                              shown),
                          0);
            }));
        };
        show(0);
        const bool drawn = Draw(lat, lon, unitsPerPixel, 0);
        show(1);
        if (!drawn) return -1;
        const std::vector<uint8_t> without = Pixels();
        int32_t changed = 0;
        for (size_t i = 0; i < with.size(); ++i) changed += with[i] != without[i] ? 1 : 0;
        return changed;
    }
    void ExpectSoundingsReadableAtEveryRange();

    // At each demo position, and by the tip of the spit at Hurst Narrows
    // (whose land reaches into the window at a slant from seeds far beyond
    // it), the windows finer than 0.6 miles, down to the map page's finest
    // range, are drawn from the chart there and keep the water and land of
    // the 0.6-mile window: that window's picture, enlarged about the centre
    // by the ratio of the ranges, has the boat's area (24 pixels square
    // about the centre) of the same land and water (but for its pixels
    // within two of a line, the coast's among them) and the same share of
    // land, give or take 3 in a hundred. Where the 0.6-mile window holds
    // land, the land of some also stands where the land oracle projects the
    // scene's shoreline (its map `oracleMap`), but within a band about the
    // shore that grows as the window enlarges the chart.
    void ExpectFineWindowsKeepTheWaterAndLand(uint8_t land, int32_t oracleMap)
    {
        constexpr double kCoarse = 0.6;
        // The map page's ranges, and whether the oracle checks the window
        // (a few of them: it takes a while).
        constexpr struct {
            double miles;
            bool oracle;
        } kFine[] = {{0.4, true},  {0.3, false},  {0.2, false},  {0.15, false}, {0.1, true},
                     {0.08, false}, {0.06, false}, {0.05, false}, {0.04, true}};
        constexpr int32_t kBoat = 12;  // half the side of the boat's area
        const auto upp = UnitsPerPixelOfRange;
        std::vector<tDemoPosition> positions(std::begin(kDemoPositions), std::end(kDemoPositions));
        positions.push_back({"Hurst spit's tip", 50.70378, -1.55166});
        for (const auto& p : positions) {
            SCOPED_TRACE(p.name);
            ASSERT_TRUE(Draw(p.lat, p.lon, upp(kCoarse, p.lat), 0));
            const std::vector<uint8_t> coarse = Pixels();
            const auto coarseLand = [&](int32_t x, int32_t y) { return coarse[size_t(y * kW + x)] == land; };
            const bool shoreNear = std::count(coarse.begin(), coarse.end(), land) > 0;
            for (const auto& [miles, oracle] : kFine) {
                SCOPED_TRACE(std::to_string(miles) + " miles");
                const tLandWindow w{p.lat, p.lon, upp(miles, p.lat), 0, oracleMap};
                ASSERT_TRUE(Draw(w.lat, w.lon, w.upp, 0)) << "the chart draws the window";
                const std::vector<uint8_t> fine = Pixels();
                const double k = miles / kCoarse;
                int32_t fineLand = 0, enlargedLand = 0, boatWrong = 0;
                for (int32_t y = 0; y < kH; ++y)
                    for (int32_t x = 0; x < kW; ++x) {
                        const auto cx = int32_t(std::lround(kW / 2 + (x - kW / 2) * k));
                        const auto cy = int32_t(std::lround(kH / 2 + (y - kH / 2) * k));
                        const bool isLand = fine[size_t(y * kW + x)] == land;
                        fineLand += isLand;
                        enlargedLand += coarseLand(cx, cy);
                        if (std::abs(x - kW / 2) > kBoat || std::abs(y - kH / 2) > kBoat) continue;
                        bool shore = false;
                        for (int32_t dy = -2; dy <= 2; ++dy)
                            for (int32_t dx = -2; dx <= 2; ++dx)
                                shore |= coarse[size_t((cy + dy) * kW + cx + dx)] != coarse[size_t(cy * kW + cx)];
                        boatWrong += !shore && isLand != coarseLand(cx, cy);
                    }
                EXPECT_EQ(boatWrong, 0) << "the boat's area turned between land and water";
                EXPECT_NEAR(fineLand, enlargedLand, kW * kH * 3 / 100) << "the share of land";
                if (!oracle || !shoreNear) continue;
                // The oracle's band: four pixels at 0.6 miles, enlarged.
                const std::string mask = LandMask({w.lat, w.lon, w.upp, 0, oracleMap}, int32_t(std::lround(4 / k)));
                ASSERT_EQ(mask.size(), size_t((kW + 1) * kH)) << "oracle output";
                int32_t checked = 0, wrong = 0;
                for (int32_t y = 0; y < kH; ++y)
                    for (int32_t x = 0; x < kW; ++x) {
                        const char o = mask[size_t(y * (kW + 1) + x)];
                        if (o == '?') continue;
                        ++checked;
                        wrong += (fine[size_t(y * kW + x)] == land) != (o == '1');
                    }
                EXPECT_LE(wrong, checked / 50) << wrong << " of " << checked << " pixels off the oracle's land";
            }
        }
    }

    tCountedHandle surface;
    tGraphicsContext* context = nullptr;
    tSharedRef<tView> view;
    // Whether the chart choice found the last window finer than its chart.
    bool overZoomed = false;
    // The area of the chart the last window was drawn from, engine metres.
    struct tChartArea {
        wkMetrePoint lowerLeft, upperRight;
    } drawnChart{};
    // Its chart context.
    int32_t drawnContext = 0;

    // The point objects that the second-format chart of the last window
    // drawn hands its layer renderer: those inside the window's view and
    // its range band (the walk's view and band filters), soundings apart.
    struct tPointObjects {
        int32_t soundings = 0, others = 0;
    };
    static constexpr uint16_t kTextLikeRecord = 54;
    tPointObjects PointObjectsOfTheWindow()
    {
        tPointObjects out;
        EXPECT_TRUE(InTask([&] {
            CwkMapContext map = ChartContextAt(drawnContext)->view.map;
            swkLayerContext layer;
            for (int32_t first = 1; ReadNextLayerHeader(&map, &layer, first) == kWkSuccess; first = 0) {
                FCwkFeatureContext f;
                for (int32_t n = 0; n < 100000 && NextFeature(&map, &layer, &f, kFeatureClip | kFeatureScale) ==
                                                      kWkSuccess;
                     ++n) {
                    // Points only; a text-like record (the chart's magnetic
                    // variation note) has no range band in the format.
                    if ((layer.classByte & 3) != 0 || f.recordType == kTextLikeRecord) continue;
                    (f.subType == kWkObjSOUNDG ? out.soundings : out.others) += 1;
                }
            }
            // The reads took the context's channel, as the drawing's do.
            CloseChartChannel(drawnContext);
        }));
        return out;
    }
};

TEST_F(ChartWindow, SecondFormatWindowsAsReviewed)
{
    ExpectWindowsAsReviewed({{"chart_window_general", kGeneralLat, kGeneralLon, 57, 0},
                             {"chart_window_general_30", kGeneralLat, kGeneralLon, 57, 30}},
                            1);
}

// Solent Demo Charts: its general chart serves out to 80 miles, its harbour
// chart the close ranges; no chart serves the widest ranges. At 100 to 200
// miles the general chart's two coarsest levels serve the windows it
// reaches across, and no others.
TEST_F(ChartWindow, DemoAreaWindowsLieInsideTheirChart)
{
    using enum tServed;
    ExpectDemoAreaWindowsInsideTheirChart({{1, kEverywhere},   {2, kEverywhere},   {4, kEverywhere},
                                           {6, kEverywhere},   {10, kEverywhere},  {15, kEverywhere},
                                           {20, kEverywhere},  {30, kEverywhere},  {40, kEverywhere},
                                           {50, kEverywhere},  {60, kEverywhere},  {80, kEverywhere},
                                           {100, kWhereAChartReaches}, {150, kWhereAChartReaches},
                                           {200, kWhereAChartReaches}, {300, kNowhere}, {400, kNowhere},
                                           {600, kNowhere},    {800, kNowhere}});
}

// Soundings and the harbour's details are not drawn at ranges far coarser
// than their chart's scale, where they would cover the water and the boat:
// at each demo position, north up, the general chart of "Solent Demo
// Charts" hands its drawing no light, mark, landmark or annotation at 20
// to 80 miles and, where it still serves a window, nothing at all at 100
// to 200 miles; closer in both show (the harbour chart at 6 miles, the
// general chart's soundings out to 60 miles).
TEST_F(ChartWindow, WideWindowsHoldNeitherSoundingsNorTheHarboursDetails)
{
    const struct {
        double miles;
        bool soundings, details;  // shown
    } ranges[] = {{6, true, true},    {20, true, false},   {40, true, false},   {60, true, false},
                  {80, false, false}, {100, false, false}, {150, false, false}, {200, false, false}};
    for (const auto& p : kDemoPositions)
        for (const auto& r : ranges) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(r.miles) + " miles");
            if (!Draw(p.lat, p.lon, UnitsPerPixelOfRange(r.miles, p.lat), 0)) {
                EXPECT_GE(r.miles, 100) << "a chart serves the window";
                continue;
            }
            const tPointObjects objects = PointObjectsOfTheWindow();
            if (r.soundings) {
                EXPECT_GT(objects.soundings, 0);
            } else {
                EXPECT_EQ(objects.soundings, 0);
            }
            // The lights and marks of the harbour stand by Northwood Quay.
            if (r.details && &p == &kDemoPositions[0]) {
                EXPECT_GT(objects.others, 0);
            } else if (!r.details) {
                EXPECT_EQ(objects.others, 0);
            }
        }
}

// The ranges of the map page (statute miles across the window) from the
// widest at which a demo set draws soundings in to the closest, and
// whether every demo position shows soundings there.
constexpr struct {
    const char* miles;
    bool shown;
} kSoundingRanges[] = {{"80", false}, {"60", false}, {"40", false}, {"30", false}, {"20", false},
                       {"15", false}, {"10", false}, {"8", true},   {"6", false},  {"5", false},
                       {"4", false},  {"3", true},   {"2", false},  {"1.5", false}, {"1", false},
                       {"0.8", false}, {"0.6", false}, {"0.4", false}, {"0.3", false}, {"0.2", false}};

// Soundings stay readable at every range: at each demo position, north up,
// at every range of the map page, the figures of the soundings (the pixels
// that switching "Spot Soundings" off changes) cover at most 2 percent of
// the window, so that they stand apart and the boat is found among them;
// at 8 and at 3 miles they show. A window that no chart of the set serves
// draws none.
void ChartWindow::ExpectSoundingsReadableAtEveryRange()
{
    for (const auto& p : kDemoPositions)
        for (const auto& r : kSoundingRanges) {
            SCOPED_TRACE(std::string(p.name) + " at " + r.miles + " miles");
            const int32_t ink = SoundingPixels(p.lat, p.lon, UnitsPerPixelOfRange(std::atof(r.miles), p.lat));
            EXPECT_LE(ink, kW * kH * 2 / 100);
            if (r.shown) {
                EXPECT_GT(ink, 0) << "soundings shown";
            }
        }
}

TEST_F(ChartWindow, SoundingsStayReadableAtEveryRange)
{
    ExpectSoundingsReadableAtEveryRange();
}

// Windows of the land check: the chart's land stands where the window puts
// it at every scale, north up and rotated, from over-zoomed (1 and 2
// units/px, finer than the finest chart level) out to the coarsest window
// drawn from the charts.
const std::initializer_list<tLandWindow> kSecondFormatLandWindows = {
    {50.843, -1.362, 1, 0, 1},   {50.843, -1.362, 2, 0, 1},   {50.843, -1.362, 2, 30, 1},
    {50.872, -1.390, 12, 0, 1},  {50.872, -1.390, 12, 30, 1}, {50.860, -1.380, 25, 0, 1},
    {50.850, -1.360, 60, 0, 0},  {50.850, -1.360, 60, 30, 0}, {50.720, -1.250, 90, 0, 0},
};

// Solent Demo Charts at the ranges finer than 0.6 miles: its harbour
// chart, over-zoomed where the window is finer than its finest level.
TEST_F(ChartWindow, FineWindowsKeepTheWaterAndLandOfTheCoarser)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, cs2cs, python3-pil and python3-shapely needed";
    ExpectFineWindowsKeepTheWaterAndLand(kSecondFormatLand, 1);
}

TEST_F(ChartWindow, LandStandsWhereTheWindowPutsItOutToItsCorners)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, cs2cs, python3-pil and python3-shapely needed";
    ExpectLandAsProjected(kSecondFormatLandWindows, kSecondFormatLand);
}

// ----- port and station marks ---------------------------------------------------

// The pixels a mark puts down, relative to the point it is drawn at: drawn
// on two blank surfaces of different colours, the pixels both agree on.
struct tMarkShape {
    struct tDot {
        int32_t dx, dy;
        uint8_t colour;
    };
    std::vector<tDot> dots;
};

tMarkShape ShapeOfMark(int32_t icon, bool halo)
{
    constexpr int32_t kSide = 96, kAt = 48;
    tMarkShape shape;
    std::vector<uint8_t> drawn[2];
    for (int32_t k = 0; k < 2; ++k) {
        tCountedHandle blank;
        EXPECT_EQ(CreateSurface(PackSize(kSide, kSide), false, kSurfaceOwn, blank), 0);
        auto* g = dynamic_cast<tGraphicsContext*>(blank.Object().Get());
        std::fill(g->Pixels(), g->Pixels() + kSide * kSide, uint8_t(k == 0 ? 3 : 250));
        tSharedRef<tView> v = tSharedRef<tView>::New();
        v->SetSurface(blank);
        v->SetBitmapSet(2);
        v->DrawIcon(kAt, kAt, icon, true, halo);
        drawn[k].assign(g->Pixels(), g->Pixels() + kSide * kSide);
    }
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const size_t i = size_t(y * kSide + x);
            if (drawn[0][i] == drawn[1][i] && drawn[0][i] != 3) shape.dots.push_back({x - kAt, y - kAt, drawn[0][i]});
        }
    return shape;
}

// The points within the search distance of near where the whole mark
// stands in the picture.
std::vector<std::pair<int32_t, int32_t>> FindMark(const std::vector<uint8_t>& pixels, const tMarkShape& shape,
                                                  int32_t nearX, int32_t nearY)
{
    constexpr int32_t kSearch = 30;
    std::vector<std::pair<int32_t, int32_t>> found;
    for (int32_t y = nearY - kSearch; y <= nearY + kSearch; ++y)
        for (int32_t x = nearX - kSearch; x <= nearX + kSearch; ++x) {
            bool all = !shape.dots.empty();
            for (const tMarkShape::tDot& d : shape.dots) {
                const int32_t px = x + d.dx, py = y + d.dy;
                if (px < 0 || py < 0 || px >= kW || py >= kH || pixels[size_t(py * kW + px)] != d.colour) {
                    all = false;
                    break;
                }
            }
            if (all) found.emplace_back(x, y);
        }
    return found;
}

// Where in the search distance of near most of the mark's pixels stand, and
// the share of them that stand there (a box's own text may cover some).
struct tMarkPlace {
    int32_t x = 0, y = 0;
    double share = 0;
};
tMarkPlace BestMarkPlace(const std::vector<uint8_t>& pixels, const tMarkShape& shape, int32_t nearX, int32_t nearY)
{
    constexpr int32_t kSearch = 30;
    tMarkPlace best;
    for (int32_t y = nearY - kSearch; y <= nearY + kSearch; ++y)
        for (int32_t x = nearX - kSearch; x <= nearX + kSearch; ++x) {
            size_t hits = 0;
            for (const tMarkShape::tDot& d : shape.dots) {
                const int32_t px = x + d.dx, py = y + d.dy;
                if (px >= 0 && py >= 0 && px < kW && py < kH && pixels[size_t(py * kW + px)] == d.colour) ++hits;
            }
            const double share = shape.dots.empty() ? 0 : double(hits) / double(shape.dots.size());
            if (share > best.share) best = {x, y, share};
        }
    return best;
}

// The expected window pixel of an object: an independent Mercator (PROJ,
// on the program's sphere), rotated about the window centre so that the
// view's bearing points up.
struct tExpectedPixel {
    double x = 0, y = 0;
};
std::vector<tExpectedPixel> ExpectedPixels(double lat, double lon, int32_t upp, int16_t rotation,
                                           const std::vector<std::pair<double, double>>& lonLats)
{
    const std::string sphere = "+proj=merc +R=6356752.3142";
    std::vector<std::string> input{std::to_string(lon) + " " + std::to_string(lat)};
    for (const auto& [x, y] : lonLats) input.push_back(std::to_string(x) + " " + std::to_string(y));
    const std::vector<std::string> out = RunTool("cs2cs +proj=longlat +R=6356752.3142 +to " + sphere + " -f %.3f", input);
    std::vector<tExpectedPixel> pixels;
    if (out.size() != input.size()) return pixels;
    double cx = 0, cy = 0;
    if (std::sscanf(out[0].c_str(), "%lf %lf", &cx, &cy) != 2) return pixels;
    const tMercatorPoint centre = Program(lat, lon);
    for (size_t i = 1; i < out.size(); ++i) {
        double x = 0, y = 0;
        if (std::sscanf(out[i].c_str(), "%lf %lf", &x, &y) != 2) return {};
        // The window's centre is the fixture's whole-unit centre.
        const double dx = (x - cx) + (cx - centre.x), dy = (y - cy) + (cy - centre.y);
        const double a = rotation * M_PI / 180;
        const double rx = dx * std::cos(a) - dy * std::sin(a), ry = dx * std::sin(a) + dy * std::cos(a);
        pixels.push_back({kW / 2 + rx / upp, kH / 2 - ry / upp});
    }
    return pixels;
}

// Each mark stands where an independent Mercator (PROJ, on the program's
// sphere) puts the object in the window, rotated about the window centre so
// that the view's bearing points up. A port's icon is drawn 12 pixels right
// of and above the port.
using tDrawWindow = std::function<bool(double lat, double lon, int32_t upp, int16_t rotation)>;
using tWindowPixels = std::function<std::vector<uint8_t>()>;

void ExpectMarksOnTheirPositions(const tDrawWindow& draw, const tWindowPixels& picture)
{
    // Objects of the demo set, at the degrees the scene gives them.
    const struct {
        const char* name;
        bool port;
        double lon, lat;
    } objects[] = {
        {"Northwood Marina", true, -1.395, 50.87},
        {"Northwood Quay tide", false, -1.40, 50.875},
    };
    const struct {
        double lat, lon;
        int32_t upp;
        int16_t rotation;
        bool portsShown;
    } views[] = {
        {50.872, -1.390, 12, 0, true},
        {50.872, -1.390, 12, 30, true},
        {50.860, -1.380, 25, 0, true},
        {50.868, -1.385, 60, 0, false},   // ports hidden at this extent, stations kept
        {50.868, -1.385, 60, 330, false},
    };
    RegisterMapSymbols();
    const tMarkShape portIcon = ShapeOfMark(0, true);
    const tMarkShape tideSymbol = ShapeOfMark(25, false);
    ASSERT_FALSE(portIcon.dots.empty());
    ASSERT_FALSE(tideSymbol.dots.empty());
    std::vector<std::pair<double, double>> lonLats;
    for (const auto& o : objects) lonLats.emplace_back(o.lon, o.lat);
    for (const auto& v : views) {
        const std::vector<tExpectedPixel> expected = ExpectedPixels(v.lat, v.lon, v.upp, v.rotation, lonLats);
        ASSERT_EQ(expected.size(), lonLats.size());
        ASSERT_TRUE(draw(v.lat, v.lon, v.upp, v.rotation));
        const std::vector<uint8_t> pixels = picture();
        for (size_t i = 0; i < std::size(objects); ++i) {
            const auto& o = objects[i];
            SCOPED_TRACE(std::string(o.name) + " at " + std::to_string(v.upp) + " units/px, " +
                         std::to_string(v.rotation) + " degrees");
            const double ex = expected[i].x, ey = expected[i].y;
            const int32_t shift = o.port ? 12 : 0;
            const std::vector<std::pair<int32_t, int32_t>> found =
                FindMark(pixels, o.port ? portIcon : tideSymbol, int32_t(std::lround(ex)) + shift,
                         int32_t(std::lround(ey)) - shift);
            if (o.port && !v.portsShown) {
                EXPECT_TRUE(found.empty());
                continue;
            }
            ASSERT_EQ(found.size(), 1u) << "expected near " << ex << "," << ey;
            EXPECT_NEAR(found[0].first - shift, ex, 1.0);
            EXPECT_NEAR(found[0].second + shift, ey, 1.0);
        }
    }
}

TEST_F(ChartWindow, PortAndStationMarksStandOnTheirPositions)
{
    if (!HaveTool("cs2cs")) ORACLE_MISSING() << "cs2cs (proj-bin) needed";
    ExpectMarksOnTheirPositions([&](double lat, double lon, int32_t upp, int16_t r) { return Draw(lat, lon, upp, r); },
                                [&] { return Pixels(); });
}

// The demo's chart clock: a fixed local time, so that the stations' state
// now (and so their boxes) does not change from run to run.
void SetChartClock()
{
    tGpsState& gps = tGpsState::The();
    const tMutexGuard guard(gps.lock);
    tDateTime at;
    at.year = 2026;
    at.month = 6;
    at.day = 21;
    at.hour = 10;
    at.minute = 30;
    gps.time.local = at;
}

// In a close view (an extent of at most 0.375 minutes of latitude per 256
// pixels) a tide station shows the maps' tide gauge on its position and a
// current station the maps' current arrow, in place of their symbols; a
// wider view shows the symbols. The gauge's own icon (rising or falling)
// is found in the picture within 1 px of where PROJ puts the station.
TEST_F(ChartWindow, CloseViewsShowTideAndCurrentBoxesOnTheStations)
{
    if (!HaveTool("cs2cs")) ORACLE_MISSING() << "cs2cs (proj-bin) needed";
    SetChartClock();
    RegisterMapSymbols();
    const tMarkShape tideSymbol = ShapeOfMark(25, false);
    const tMarkShape currentSymbol = ShapeOfMark(26, false);
    const tMarkShape gauges[2] = {ShapeOfMark(1, false), ShapeOfMark(2, false)};
    const struct {
        const char* golden;  // reviewed picture of the window, or null
        double lat, lon;
        int32_t upp;
        int16_t rotation;
        bool tide;    // the tide station (else the current station) is in view
        bool boxes;   // boxes expected (else symbols)
    } views[] = {
        {"chart_window_tide_box", 50.8735, -1.3975, 3, 0, true, true},
        {"chart_window_tide_box_30", 50.8735, -1.3975, 4, 30, true, true},
        {nullptr, 50.8735, -1.3975, 5, 0, true, false},  // extent 0.44: symbols
        {"chart_window_current_box", 50.7905, -1.3210, 3, 0, false, true},
        {nullptr, 50.7905, -1.3210, 6, 0, false, false},
    };
    const std::pair<double, double> quayTide{-1.40, 50.875}, midStream{-1.32, 50.79};
    for (const auto& v : views) {
        SCOPED_TRACE(std::string(v.tide ? "tide" : "current") + " station at " + std::to_string(v.upp) +
                     " units/px, " + std::to_string(v.rotation) + " degrees");
        const std::vector<tExpectedPixel> at =
            ExpectedPixels(v.lat, v.lon, v.upp, v.rotation, {v.tide ? quayTide : midStream});
        ASSERT_EQ(at.size(), 1u);
        ASSERT_TRUE(Draw(v.lat, v.lon, v.upp, v.rotation));
        const std::vector<uint8_t> pixels = Pixels();
        if (v.golden != nullptr) {
            EXPECT_EQ(CompareGoldenPicture("charts", v.golden, kW, kH, pixels.data()), "");
        }
        const int32_t ex = int32_t(std::lround(at[0].x)), ey = int32_t(std::lround(at[0].y));
        const auto symbols = FindMark(pixels, v.tide ? tideSymbol : currentSymbol, ex, ey);
        if (!v.boxes) {
            ASSERT_EQ(symbols.size(), 1u) << "symbol expected near " << at[0].x << "," << at[0].y;
            EXPECT_NEAR(symbols[0].first, at[0].x, 1.0);
            EXPECT_NEAR(symbols[0].second, at[0].y, 1.0);
            continue;
        }
        EXPECT_TRUE(symbols.empty()) << "a symbol where the box belongs";
        if (v.tide) {
            // The rising or the falling gauge, whichever stands there.
            tMarkPlace found = BestMarkPlace(pixels, gauges[0], ex, ey);
            const tMarkPlace falling = BestMarkPlace(pixels, gauges[1], ex, ey);
            if (falling.share > found.share) found = falling;
            ASSERT_GT(found.share, 0.75) << "gauge expected near " << at[0].x << "," << at[0].y;
            EXPECT_NEAR(found.x, at[0].x, 1.0);
            EXPECT_NEAR(found.y, at[0].y, 1.0);
        }
    }
}

// The cursor on a port's icon names the port wherever the icon stands in
// the window, also in a corner of a rotated window that lies outside the
// window's unrotated extent.
void ExpectCursorNamesThePortAnywhere(const tSharedRef<tView>& view, int32_t upp)
{
    const tMercatorPoint port = Program(50.87, -1.395);  // Northwood Marina
    const struct {
        int16_t rotation;
        int32_t x, y;  // where the port stands in the window
    } cases[] = {
        {0, 320, 240},
        {30, 600, 40},    // east of the unrotated extent
        {30, 40, 440},    // west of it
        {330, 40, 40},
        {90, 560, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + " degrees, port at " + std::to_string(c.x) + "," + std::to_string(c.y));
        // The window centre that puts the port there: the screen offset
        // (y up) turned back by the rotation.
        const double a = c.rotation * M_PI / 180;
        const double sx = c.x - kW / 2, sy = kH / 2 - c.y;
        const double wx = sx * std::cos(a) + sy * std::sin(a), wy = -sx * std::sin(a) + sy * std::cos(a);
        const tMercatorPoint centre{int32_t(std::lround(port.y - wy * upp)), int32_t(std::lround(port.x - wx * upp))};
        tChartFeatureData found;
        bool any = false;
        ASSERT_TRUE(InTask([&] {
            tMapDrawJob job = WindowJob(view, centre, upp, c.rotation);
            tDatabase& db = TheDatabase();
            const tMutexGuard slot(db.slotMutex[0]);
            db.drawingFlags[0][kSlotOverZoom] = 0;
            if (!ChartDrawForJob(job)) return;
            const tMercatorPoint cursor = job.view.ScreenToWorld({int16_t(c.x + 12), int16_t(c.y - 12)});
            any = ChartFeatureAtCursor(job, cursor, 15, found);
        }));
        ASSERT_TRUE(any);
        EXPECT_EQ(found.kind, kChartFeaturePort);
        EXPECT_TRUE(found.name.Equals(tString("Northwood Marina")));
    }
}

TEST_F(ChartWindow, CursorOnAPortIconNamesThePortAnywhereInARotatedWindow)
{
    ExpectCursorNamesThePortAnywhere(view, 12);
}

// A cursor query in a rotated window turns its chart the way the window's
// drawing does: about the same pivot (the window centre's view pixel) by
// the window's angle; and the cursor put on the demo's red buoy through the
// window's own projection names the buoy, whatever the rotation.
TEST_F(ChartWindow, ARotatedCursorQueryTurnsItsChartAsTheDrawingDoes)
{
    constexpr int32_t kUpp = 12;
    const tMercatorPoint buoy = Program(50.853, -1.362);  // "Red Pile"
    const tMercatorPoint centre = Program(50.856, -1.357);
    for (const int16_t rotation : {int16_t(0), int16_t(30), int16_t(90), int16_t(330)}) {
        SCOPED_TRACE(std::to_string(rotation) + " degrees");
        tChartFeatureData found;
        bool any = false;
        wkRotation drawn, queried;
        ASSERT_TRUE(InTask([&] {
            tMapDrawJob job;
            job.drawView = view;
            job.viewSlot = 0;
            job.view.Setup(centre.y - kH / 2 * kUpp, centre.x - kW / 2 * kUpp, centre.y + kH / 2 * kUpp,
                           centre.x + kW / 2 * kUpp, kW + 1, kH + 1, rotation, centre.y, centre.x, 1.0f, false, 0, 0);
            tDatabase& db = TheDatabase();
            const tMutexGuard slot(db.slotMutex[0]);
            db.drawingFlags[0][kSlotOverZoom] = 0;
            if (!ChartDrawForJob(job)) return;
            drawn = ChartContextAt(job.chartContext)->rotation;
            any = ChartFeatureAtCursor(job, buoy, 15, found);
            queried = ChartContextAt(1)->rotation;
        }));
        ASSERT_TRUE(any);
        EXPECT_TRUE(found.kind == kChartFeatureObject || found.kind == kChartFeatureNamedObject) << found.kind;
        EXPECT_EQ(found.name.FindSubstring(tString("Buoy, lateral")), 0);
        EXPECT_NEAR(std::remainder(queried.angle - rotation * M_PI / 180, 2 * M_PI), 0.0, 1e-9);
        EXPECT_EQ(queried.pivotX, drawn.pivotX);
        EXPECT_EQ(queried.pivotY, drawn.pivotY);
        EXPECT_NEAR(queried.angle, drawn.angle, 1e-12);
    }
}

// The first-format demo set: the same coast drawn by the adapter from the
// engine's view data (coastline outlined, land filled from its seeds).
class ChartWindowV1 : public ChartWindow {
protected:
    [[nodiscard]] std::string SetFile() const override { return "DEMOSET.NAV"; }
    void SetUp() override
    {
        ChartWindow::SetUp();
        // The symbols pass draws the map symbols the unit registers at start.
        RegisterMapSymbols();
    }
};

TEST_F(ChartWindowV1, FirstFormatWindowsAsReviewed)
{
    // Each window is drawn twice: the second drawing starts from the state
    // the first one left.
    ExpectWindowsAsReviewed({{"chart_window_classic", kCoastLat, kCoastLon, 57, 0},
                             {"chart_window_classic_30", kCoastLat, kCoastLon, 57, 30}},
                            2);
}

// Solent Demo Classic: closer than its general chart serves (3 miles down to
// 0.6, and closer still), its harbour chart shows every window of the demo
// area, at or above its own scale (enlarged to the window's); from 30
// miles no chart of it serves. In between, its general chart serves the
// windows it reaches across.
TEST_F(ChartWindowV1, DemoAreaWindowsCloserThanTheGeneralChartShowTheHarbourChart)
{
    using enum tServed;
    ExpectDemoAreaWindowsInsideTheirChart({{0.2, kEverywhere}, {0.3, kEverywhere}, {0.6, kEverywhere},
                                           {0.8, kEverywhere}, {1, kEverywhere}, {1.5, kEverywhere},
                                           {2, kEverywhere},   {3, kEverywhere},  {6, kWhereAChartReaches},
                                           {10, kWhereAChartReaches}, {20, kWhereAChartReaches},
                                           {30, kNowhere},     {60, kNowhere},    {100, kNowhere},
                                           {300, kNowhere}});
}

// Solent Demo Classic at the ranges finer than 0.6 miles, finer than its
// harbour chart's own scale: the harbour chart at that scale, enlarged to
// the window's.
TEST_F(ChartWindowV1, FineWindowsKeepTheWaterAndLandOfTheCoarser)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, cs2cs, python3-pil and python3-shapely needed";
    ExpectFineWindowsKeepTheWaterAndLand(kFirstFormatLand, 3);
}

// The first format's windows, north up and rotated, out to the coarsest
// window drawn from its charts.
const std::initializer_list<tLandWindow> kFirstFormatLandWindows = {
    {50.872, -1.390, 12, 0, 3}, {50.872, -1.390, 12, 30, 3}, {50.860, -1.380, 25, 0, 3},
    {50.850, -1.360, 60, 0, 2}, {50.850, -1.360, 60, 30, 2}, {50.720, -1.250, 75, 0, 2},
    {50.750, -1.250, 75, 30, 2},
};

TEST_F(ChartWindowV1, LandStandsWhereTheWindowPutsItOutToItsCorners)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, cs2cs, python3-pil and python3-shapely needed";
    ExpectLandAsProjected(kFirstFormatLandWindows, kFirstFormatLand);
}

// Windows over the harbour whose view reaches further than the engine
// bitmap: the land of the harbour's west bank has its fill seeds only out
// beyond the bitmap's left edge (the middles of its long rows), yet it
// stands as land in the window, north up and rotated.
TEST_F(ChartWindowV1, LandWhoseSeedsLieBeyondTheBitmapIsFilled)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, cs2cs, python3-pil and python3-shapely needed";
    ExpectLandAsProjected({{50.86878, -1.39265, 16, 0, 3}, {50.86878, -1.39265, 16, 30, 3},
                           {50.86878, -1.39265, 24, 0, 3}},
                          kFirstFormatLand);
}

TEST_F(ChartWindowV1, SoundingsStayReadableAtEveryRange)
{
    ExpectSoundingsReadableAtEveryRange();
}

// A first-format set whose one map is 6000 pixels of 13 m square (not 512
// pixels times a power of two), written by the demo generator for tests.
class ChartWindowEdges : public ChartWindowV1 {
protected:
    [[nodiscard]] std::string SetPath() const override { return UNITSIM_SOURCE_DIR "/tests/charts/data/EDGES.NAV"; }
};

// Its land stands where the window puts it in windows whose views show the
// whole map (at their level its 512-pixel view reaches only 4096 of the
// 6000 pixels), and in windows by its east and north edges, whose views
// are held back by the edge to origins off the 256-pixel cells of the coded
// lines. (A window wider than the map is not the map's to draw.)
TEST_F(ChartWindowEdges, LandStandsWhereTheWindowPutsItOutToItsCorners)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, cs2cs, python3-pil and python3-shapely needed";
    ExpectLandAsProjected({{50.770, -1.300, 100, 0, 4},
                           {50.770, -1.300, 90, 30, 4},
                           {50.800, -1.300, 110, 0, 4},
                           {50.790, -1.025, 25, 0, 4},
                           {50.790, -1.100, 40, 30, 4},
                           {50.800, -1.130, 60, 0, 4}},
                          kFirstFormatLand);
}

// The harbour's light and mark descriptions become the symbols their texts
// name, each at its place in the window (or within 32 pixels of it), at the
// general and at the harbour chart's level, north up and rotated; the list
// is that of the window's latest drawing. A buoy that stands on the land of
// the scene's shoreline (the land oracle's) shows as its light, or as none
// without one.
TEST_F(ChartWindowV1, HarbourDescriptionsBecomeTheSymbolsTheyName)
{
    if (!LandOracleReady()) ORACLE_MISSING() << "gmt, cs2cs, python3-pil and python3-shapely needed";
    constexpr int32_t kNone = 17, kLight = 20;
    const struct {
        const char* text;
        int32_t inWater, onLand;
    } symbols[] = {
        {"R", 14, kNone},          {"G", 12, kNone},          {"BY Q", 8, kLight},       {"MB", 16, kNone},
        {"FL(2)WRG 5s", 20, 20},   {"R FL R", 14, kLight},    {"BYB Q(3) W", 7, kLight}, {"RW MO(A)", 3, kLight},
        {"BRB FL(2)", 4, kLight},  {"!", 15, 15},             {"Y", 17, kNone},
        {"YB Q(6) 15s", 5, kLight}, {"YBY Q(9) 15s", 4, kLight}, {"F W", 20, 20},
        {"FL W 4s", 20, 20},       {"FL WRG 10s", 20, 20},
    };
    const tLandWindow windows[] = {
        {50.84, -1.35, 40, 0, 2},
        {50.84, -1.35, 40, 30, 2},
        {50.845, -1.365, 12, 0, 3},
        {50.845, -1.365, 12, 30, 3},
    };
    for (const tLandWindow& w : windows) {
        SCOPED_TRACE(Describe(w));
        const std::string mask = LandMask(w);
        ASSERT_EQ(mask.size(), size_t((kW + 1) * kH)) << "oracle output";
        ASSERT_TRUE(Draw(w.lat, w.lon, w.upp, w.rotation));
        std::vector<tChartLightLabel> labels;
        ASSERT_TRUE(InTask([&] { labels = ChartLightLabels(0); }));
        EXPECT_GE(labels.size(), 8u);
        for (const tChartLightLabel& l : labels) {
            const auto* known = std::find_if(std::begin(symbols), std::end(symbols),
                                             [&](const auto& k) { return l.text.Equals(tString(k.text)); });
            ASSERT_NE(known, std::end(symbols)) << "a description the chart does not hold, at " << l.x << "," << l.y;
            EXPECT_TRUE(l.x >= -32 && l.x <= kW + 32 && l.y >= -32 && l.y <= kH + 32) << l.x << "," << l.y;
            // Off the window or next to a shoreline the oracle leaves open
            // which of the two it is.
            const bool inWindow = l.x >= 0 && l.x < kW && l.y >= 0 && l.y < kH;
            const char o = inWindow ? mask[size_t(l.y * (kW + 1) + l.x)] : '?';
            if (o == '?')
                EXPECT_TRUE(l.icon == known->inWater || l.icon == known->onLand) << known->text << " " << l.icon;
            else
                EXPECT_EQ(l.icon, o == '1' ? known->onLand : known->inWater)
                    << known->text << " at " << l.x << "," << l.y << (o == '1' ? " on land" : " in water");
        }
    }
}

// The cursor on a light or mark of a first-format window names its
// description: the cursor is put on the description's place (where the
// chart generator lays it) through the window's own projection, on it and
// a few pixels beside it, north up and rotated, at the general and the
// harbour chart's level; the light labels are those of the window's
// latest drawing.
TEST_F(ChartWindowV1, CursorOnALightOrMarkNamesItsDescription)
{
    const struct {
        const char* text;
        double lat, lon;
    } marks[] = {
        {"R", 50.850, -1.360},        {"G", 50.850, -1.352},        {"BRB FL(2)", 50.855, -1.365},
        {"RW MO(A)", 50.862, -1.357}, {"BYB Q(3) W", 50.852, -1.372}, {"MB", 50.865, -1.385},
    };
    const tLandWindow windows[] = {
        {50.855, -1.365, 12, 0, 3},
        {50.855, -1.365, 12, 30, 3},
        {50.855, -1.365, 20, 0, 2},
    };
    const struct {
        int16_t dx, dy;
    } offsets[] = {{0, 0}, {3, -3}, {-2, 4}};
    for (const tLandWindow& w : windows) {
        SCOPED_TRACE(Describe(w));
        ASSERT_TRUE(Draw(w.lat, w.lon, w.upp, w.rotation));
        for (const auto& m : marks)
            for (const auto& o : offsets) {
                SCOPED_TRACE(std::string(m.text) + " offset " + std::to_string(o.dx) + "," + std::to_string(o.dy));
                tChartFeatureData found;
                bool any = false;
                ASSERT_TRUE(InTask([&] {
                    tMapDrawJob job = WindowJob(view, Program(w.lat, w.lon), w.upp, w.rotation);
                    const tScreenPoint at = job.view.WorldToScreen(Program(m.lat, m.lon));
                    const tMercatorPoint cursor = job.view.ScreenToWorld({int16_t(at.x + o.dx), int16_t(at.y + o.dy)});
                    any = ChartFeatureAtCursor(job, cursor, 10, found);
                }));
                ASSERT_TRUE(any);
                EXPECT_EQ(found.kind, kChartFeatureLight);
                EXPECT_TRUE(found.name.Equals(tString(m.text)));
            }
    }
}

// The first-format demo set with 121 more descriptions ("OR") crowded in
// the harbour around 50.83 N, 1.33 W (tests/charts/crowded_label_set.py),
// written once for the suite.
class ChartWindowV1Crowded : public ChartWindowV1 {
protected:
    static std::string& Folder()
    {
        static std::string folder;
        return folder;
    }
    static void SetUpTestSuite()
    {
        char path[] = "/tmp/crowdedsetXXXXXX";
        if (::mkdtemp(path) == nullptr) return;
        const std::string folder = std::string(path) + "/";
        const std::string command = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/charts/crowded_label_set.py " +
                                    folder + " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) Folder() = folder;
    }
    static void TearDownTestSuite()
    {
        if (!Folder().empty()) (void)std::system(("rm -rf " + Folder()).c_str());
        Folder().clear();
    }
    [[nodiscard]] std::string SetPath() const override { return Folder() + SetFile(); }
    void SetUp() override
    {
        if (Folder().empty()) ORACLE_MISSING() << "python3-shapely and the GSHHG shorelines needed to write the set";
        ChartWindowV1::SetUp();
    }
};

// Which descriptions a window's light label list takes: those within 32
// pixels of the window on every side (the "G" at 50.850 N put 20 pixels outside
// an edge is listed at its place, 40 pixels outside it is not), and no
// more than 100 of a drawing (the crowd of 121 in one window).
TEST_F(ChartWindowV1Crowded, LabelsNearTheWindowEdgesAndAFullList)
{
    constexpr int32_t kUpp = 12;
    const tMercatorPoint g = Program(50.850, -1.352);  // the "G" buoy
    const tMercatorPoint crowd = Program(50.83, -1.33);
    const struct {
        const char* what;
        int32_t x, y;  // where the "G" stands in the window (the crowd: -1)
        bool listed;
        size_t count;  // the list's length (0: not looked at)
    } cases[] = {
        {"40 left", -40, 240, false, 0},  {"20 left", -20, 240, true, 0},
        {"20 right", kW + 20, 240, true, 0}, {"40 right", kW + 40, 240, false, 0},
        {"40 above", 320, -40, false, 0}, {"20 above", 320, -20, true, 0},
        {"20 below", 320, kH + 20, true, 0}, {"40 below", 320, kH + 40, false, 0},
        {"inside", 320, 240, true, 0},    {"the crowd", -1, -1, false, kChartLightLabelsMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The window centre that puts the "G" at (x, y); rows count down.
        const tMercatorPoint centre =
            c.x < 0 && c.y < 0 ? crowd
                               : tMercatorPoint{g.y + (c.y - kH / 2) * kUpp, g.x - (c.x - kW / 2) * kUpp};
        const tLatLon at = MercatorToLatLon(centre);
        ASSERT_TRUE(Draw(at.latitude * 180 / M_PI, at.longitude * 180 / M_PI, kUpp, 0));
        std::vector<tChartLightLabel> labels;
        ASSERT_TRUE(InTask([&] { labels = ChartLightLabels(0); }));
        if (c.count != 0) {
            EXPECT_EQ(labels.size(), c.count);
            size_t crowded = 0;
            for (const tChartLightLabel& l : labels) crowded += l.text.Equals(tString("OR"));
            EXPECT_GE(crowded, c.count - 14) << "the crowd fills the list";
            continue;
        }
        // The "G" at 50.850 N is the one listed within 2 pixels of its place (the
        // lateral buoys of the dredged channel, "G" too, stand 100 pixels and
        // more from it).
        const auto found = std::find_if(labels.begin(), labels.end(), [&](const tChartLightLabel& l) {
            return l.text.Equals(tString("G")) && std::abs(l.x - c.x) <= 2 && std::abs(l.y - c.y) <= 2;
        });
        EXPECT_EQ(found != labels.end(), c.listed);
    }
}

// The first-format set's ports and stations are marked where they stand
// and found by the cursor, as the second format's are.
TEST_F(ChartWindowV1, PortAndStationMarksStandOnTheirPositions)
{
    if (!HaveTool("cs2cs")) ORACLE_MISSING() << "cs2cs (proj-bin) needed";
    ExpectMarksOnTheirPositions([&](double lat, double lon, int32_t upp, int16_t r) { return Draw(lat, lon, upp, r); },
                                [&] { return Pixels(); });
}

TEST_F(ChartWindowV1, CursorOnAPortIconNamesThePortAnywhereInARotatedWindow)
{
    ExpectCursorNamesThePortAnywhere(view, 25);
}

// Cursor queries of a first-format chart made by one task and then by
// another (each on a thread of its own) both answer: the first leaves no
// reader channel held that the second would wait for.
TEST_F(ChartWindowV1, CursorQueriesOfTwoTasksInTurnBothAnswer)
{
    constexpr int32_t kUpp = 25;
    const tMercatorPoint port = Program(50.87, -1.395);  // Northwood Marina
    bool answered[2] = {};
    auto query = [&](int32_t k) {
        tMapDrawJob job;
        job.drawView = view;
        job.viewSlot = 0;
        job.view.Setup(port.y - kH / 2 * kUpp, port.x - kW / 2 * kUpp, port.y + kH / 2 * kUpp, port.x + kW / 2 * kUpp,
                       kW + 1, kH + 1, 0, port.y, port.x, 1.0f, false, 0, 0);
        const tMercatorPoint cursor = job.view.ScreenToWorld({int16_t(kW / 2 + 12), int16_t(kH / 2 - 12)});
        tChartFeatureData found;
        answered[k] = ChartFeatureAtCursor(job, cursor, 15, found) && found.kind == kChartFeaturePort;
    };
    ASSERT_TRUE(Draw(50.87, -1.395, kUpp, 0));  // the window's categories
    // The second task, of a higher priority, is made ready by the first
    // after its query, so that it runs while the first is still alive.
    tTestTask* second = SpawnTask("Second", 60, [&] { query(1); }, false);
    tTestTask* first = SpawnTask("First", 50, [&] {
        query(0);
        TaskMakeReady(second);
    });
    ASSERT_TRUE(WaitForExit({first}));
    ASSERT_TRUE(WaitForExit({second}, 3000)) << "the second query waits for a channel the first kept";
    EXPECT_TRUE(answered[0]);
    EXPECT_TRUE(answered[1]);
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
