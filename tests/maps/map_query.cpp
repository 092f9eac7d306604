// The map's answers at a point and its searches, against the generated query
// scene (tools/maps/make_query_scene.py: tests/maps/fixtures/query). Queries
// run as the DataSearch workers run them: in a task of their own, with the
// library list read-locked and the view slot's mutex held.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dataitems/data_item_units.h"
#include "foundation/unit_settings.h"
#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_points.h"
#include "maps/query/map_query.h"
#include "maps/database/library_list_lock.h"
#include "search/map_search.h"
#include "support/database_fixture.h"
#include "userdata/data_store.h"
#include "storage/file_stream.h"
#include <cstring>
#include "support/task_harness.h"

namespace {

const std::string kSceneDir = UNITSIM_SOURCE_DIR "/tests/maps/fixtures/query";

struct tSceneItem {
    std::string kind;
    std::string name;
    double latitude = 0;
    double longitude = 0;
    tMercatorPoint at;
    int32_t value = 0;
};

std::vector<tSceneItem> LoadScene()
{
    std::vector<tSceneItem> items;
    std::ifstream in(kSceneDir + "/query_scene.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        tSceneItem item;
        std::string field;
        std::getline(f, item.kind, '\t');
        std::getline(f, item.name, '\t');
        f >> item.latitude >> item.longitude >> item.at.y >> item.at.x >> item.value;
        items.push_back(item);
    }
    return items;
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

// Geodesic distance in metres from GeodSolve (WGS 84).
double GeodDistance(double lat1, double lon1, double lat2, double lon2)
{
    char command[256];
    std::snprintf(command, sizeof command, "echo '%.9f %.9f %.9f %.9f' | GeodSolve -i", lat1, lon1, lat2, lon2);
    FILE* p = popen(command, "r");
    if (p == nullptr) return -1;
    double azi1 = 0, azi2 = 0, s12 = -1;
    if (std::fscanf(p, "%lf %lf %lf", &azi1, &azi2, &s12) != 3) s12 = -1;
    pclose(p);
    return s12;
}

class MapQueryTest : public MapDatabaseTest {
protected:
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        if (IsSkipped()) return;
        UseMapFolder({kSceneDir + "/query_scene.mv7"});
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        ASSERT_EQ(TheDatabase().libraries.count, 1);
        scene = LoadScene();
        ASSERT_FALSE(scene.empty());
    }

    void TearDown() override
    {
        DataSearchAbort().store(0);
        MapDatabaseTest::TearDown();
    }

    static std::atomic<uint8_t>& DataSearchAbort()
    {
        static std::atomic<uint8_t> flag{0};
        return flag;
    }

    const tSceneItem& Item(const std::string& kind, const std::string& name) const
    {
        for (const tSceneItem& i : scene) {
            if (i.kind == kind && i.name == name) return i;
        }
        ADD_FAILURE() << kind << " " << name;
        return scene.front();
    }

    // A 640 x 480 view centred on a point, about mpp metres per pixel.
    static void CentreView(tMapDrawJob& job, const tMercatorPoint& centre, double unitsPerPixel)
    {
        const int32_t halfW = static_cast<int32_t>(320 * unitsPerPixel);
        const int32_t halfH = static_cast<int32_t>(240 * unitsPerPixel);
        job.view.Setup(centre.y - halfH, centre.x - halfW, centre.y + halfH, centre.x + halfW, 641, 481, 0, centre.y,
                       centre.x, 1.0f, false, 0, 0);
        job.viewSlot = 0;
    }

    // A worker's query: the slot prepared for the view (as the map page's
    // last redraw left it), then the query under the read lock and the
    // slot's mutex.
    // altitudeUnit: the elevation unit of the job's unit settings (the
    // stored settings' when -1).
    tMapPointAnswer QueryAt(const tMercatorPoint& at, double unitsPerPixel, tMercatorPoint viewCentre = {0, 0},
                            int32_t altitudeUnit = -1)
    {
        tMapPointAnswer answer;
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job;
            CentreView(job, viewCentre.y == 0 ? at : viewCentre, unitsPerPixel);
            if (altitudeUnit >= 0) {
                job.query.units = LoadUnitSettings();
                job.query.units.units[kSettingAltitude] = altitudeUnit;
                job.query.unitsLoaded = true;
            }
            const tLibraryListReadGuard read;
            const tMutexGuard slot(TheDatabase().slotMutex[0]);
            job.layerKey = kLayerPrepare;
            PrepareMapDraw(job);
            SelectVisibleHighlights(job);
            QueryMapAtPoint(job, at.y, at.x, tScreenPoint{0, 0}, 10, 5, answer);
        }));
        return answer;
    }

    std::vector<tSceneItem> scene;
};

// ----- query at a point ---------------------------------------------------------------------

TEST_F(MapQueryTest, AnswersByWhatLiesUnderThePoint)
{
    struct tCase {
        const char* kind;
        const char* item;
        int32_t expectKind;
        const char* expectName;
    } const cases[] = {
        {"town", "Ardmere", kFeaturePoint, "Ardmere"},
        // Prefix code 9, suffix code 2 of the street-name table.
        {"street", "0", kFeatureStreet, "I-95 NE"},
        {"street", "1", kFeatureStreet, "Quay St"},
        // A prefix code outside the table reads as no prefix.
        {"street", "2", kFeatureStreet, "Mill"},
        {"lake", "Mere", kFeatureArea, "Mere"},
        // The park inside the lake has the higher top layer.
        {"park", "Isle Park", kFeatureArea, "Isle Park"},
        {"exit", "Exit 4", kFeaturePlace, "Exit 4"},
    };
    for (const tCase& c : cases) {
        const tSceneItem& item = Item(c.kind, c.item);
        const tMapPointAnswer a = QueryAt(item.at, 10.0);
        EXPECT_TRUE(a.found) << c.item;
        EXPECT_EQ(a.kind, c.expectKind) << c.item;
        EXPECT_EQ(Narrow(a.name), c.expectName) << c.item;
        const tMapFeature* f = HeldMapFeature(a.feature);
        ASSERT_NE(f, nullptr) << c.item;
        EXPECT_EQ(f->kind, c.expectKind);
    }
}

TEST_F(MapQueryTest, NothingThereAnswersKind14)
{
    const tMapPointAnswer a = QueryAt(LatLonToMercator(tLatLon{10.95 * M_PI / 180, 20.95 * M_PI / 180}), 10.0);
    EXPECT_FALSE(a.found);
    EXPECT_EQ(a.kind, kFeatureNotFound);
    EXPECT_EQ(a.extra, 1);
    EXPECT_TRUE(a.name.IsEmpty());
    EXPECT_EQ(HeldMapFeature(a.feature), nullptr);
}

TEST_F(MapQueryTest, ATownNearAStreetWinsOverTheStreet)
{
    // Ardmere lies 0.5 nm north of the centre; a point 3 pixels from it
    // still answers the town (point radius 10 px).
    const tSceneItem& town = Item("town", "Ardmere");
    const tMapPointAnswer a = QueryAt(tMercatorPoint{town.at.y + 30, town.at.x}, 10.0, town.at);
    EXPECT_EQ(a.kind, kFeaturePoint);
    EXPECT_EQ(Narrow(a.name), "Ardmere");
}

// "Lake Rd" crosses the lake with one address range: odd numbers from 101 by
// 20 on its north side. Halfway along, just north of it, the street wins
// over the lake around it, with house number 111 below 100 units per pixel
// and without one from 100 on; just south of it the other side's range
// (102 by 20) gives 112; well clear of it the lake answers.
TEST_F(MapQueryTest, AStreetAcrossALakeWithHouseNumbers)
{
    const tSceneItem& road = Item("addressed", "Lake Rd");
    struct tCase {
        int32_t north;  // units from the street's middle
        double unitsPerPixel;
        int32_t kind;
        const char* name;
    } const cases[] = {
        {20, 10.0, kFeatureStreet, "111 Lake Rd"},
        {-20, 10.0, kFeatureStreet, "112 Lake Rd"},
        {20, 99.0, kFeatureStreet, "111 Lake Rd"},
        {20, 100.0, kFeatureStreet, "Lake Rd"},
        {300, 10.0, kFeatureArea, "Mere"},
    };
    for (const tCase& c : cases) {
        const tMapPointAnswer a = QueryAt(tMercatorPoint{road.at.y + c.north, road.at.x}, c.unitsPerPixel);
        const std::string what = std::to_string(c.north) + " at " + std::to_string(c.unitsPerPixel);
        EXPECT_TRUE(a.found) << what;
        EXPECT_EQ(a.kind, c.kind) << what;
        EXPECT_EQ(Narrow(a.name), c.name) << what;
    }
}

TEST_F(MapQueryTest, ContourElevationFromLinesOfBothGeometryForms)
{
    // The scene's 10 m and 20 m lines run east-west 2257 units (226 px at
    // 10 units per pixel) apart, once in the compact geometry form
    // ("contour") and once in the framed form ("framed"). A hit (within the
    // line radius) shows the line's own value in either form; between lines
    // and beside them only compact lines are candidates, each of the four
    // side-of-segment slots keeping its nearest segment, weighted 1 / d.
    const std::string ft = Narrow(UnitName(kUnitsAltitude, kAltitudeFeet, 0));
    const std::string m = Narrow(UnitName(kUnitsAltitude, kAltitudeMetres, 0));
    struct tCase {
        const char* form;
        double along;  // from the 10 m line (0) to the 20 m line (1), beyond them outside 0..1
        int32_t unit;
        std::string text;
    } const cases[] = {
        // On a line: 10 m = 32.8 ft, 20 m = 65.6 ft.
        {"contour", 0.0, kAltitudeFeet, "33" + ft},
        {"contour", 1.0, kAltitudeFeet, "66" + ft},
        {"contour", 0.0, kAltitudeMetres, "10" + m},
        {"framed", 0.0, kAltitudeFeet, "33" + ft},
        {"framed", 1.0, kAltitudeMetres, "20" + m},
        // Halfway: 15 m = 49.2 ft.
        {"contour", 0.5, kAltitudeFeet, "49" + ft},
        {"contour", 0.5, kAltitudeMetres, "15" + m},
        // A quarter of the way: the lines' long segments at 55 and 168 px,
        // the 10 m line's five short steps at its west end (443 px west,
        // other slots) at 436 and 464 px: 12.85 m = 42.1 ft, where plain
        // averaging would give 15 m and 1 / d^2 11.2 m.
        {"contour", 0.25, kAltitudeFeet, "42" + ft},
        // Beyond the 20 m line: every slot that looks south keeps a 20 m
        // segment, the nearer one.
        {"contour", 1.5, kAltitudeFeet, "66" + ft},
        {"contour", -0.5, kAltitudeMetres, "10" + m},
        // Framed lines with a value give no candidates: nothing between
        // or beside them.
        {"framed", 0.5, kAltitudeFeet, ""},
        {"framed", 1.5, kAltitudeFeet, ""},
    };
    for (const tCase& c : cases) {
        const tSceneItem& low = Item(c.form, "10 m");
        const tSceneItem& high = Item(c.form, "20 m");
        const tMercatorPoint at{static_cast<int32_t>(std::lround(low.at.y + (high.at.y - low.at.y) * c.along)),
                                low.at.x};
        const tMapPointAnswer a = QueryAt(at, 10.0, {0, 0}, c.unit);
        const std::string what = std::string(c.form) + " at " + std::to_string(c.along);
        EXPECT_EQ(Narrow(a.contourText), c.text) << what;
        // An elevation alone is an answer; no feature comes with it.
        EXPECT_EQ(a.found, !c.text.empty()) << what;
        EXPECT_EQ(a.kind, kFeatureNotFound) << what;
    }
}

// ----- searches ----------------------------------------------------------------------------

struct tCollected {
    std::vector<std::string> names;
    double radius = kWorldWidthNm;
    std::atomic<uint8_t>* abortOnFirst = nullptr;
};

double Collect(void* context, tSharedRef<tMapFeature> result)
{
    auto* c = static_cast<tCollected*>(context);
    c->names.push_back(Narrow(result->name));
    if (c->abortOnFirst != nullptr) c->abortOnFirst->store(1);
    return c->radius;
}

class MapSearchTest : public MapQueryTest {
protected:
    std::vector<std::string> Search(const char* category, const char* text, bool compare, bool exact,
                                    tCollected collected = {})
    {
        EXPECT_TRUE(InTask([&] {
            tMapDrawJob job;
            job.query.abortFlag = &DataSearchAbort();
            const tLibraryListReadGuard read;
            const tLatLon centre{10.5 * M_PI / 180, 20.5 * M_PI / 180};
            SearchByName(job, centre, LatLonToMercator(centre), tString(category), tString(), tString(text), compare,
                         exact, Collect, &collected, kWorldWidthNm);
        }));
        return collected.names;
    }
};

TEST_F(MapSearchTest, SearchAllReportsEachFeatureOnceNearestRingFirst)
{
    const std::vector<std::string> names = Search("Search All", "", false, false);
    std::map<std::string, int> seen;
    for (const std::string& n : names) ++seen[n];
    // A point lies in one cell and comes once, though later rings touch
    // its cell again. (An area comes once per cell it lies in; the worker's
    // list keeps one.)
    for (const tSceneItem& i : scene) {
        if (i.kind == "town" || i.kind == "exit") {
            EXPECT_EQ(seen[i.name], 1) << i.name;
        }
    }
    // The towns come in the order of their geodesic distance from the centre.
    std::vector<std::pair<double, std::string>> byDistance;
    for (const tSceneItem& i : scene) {
        if (i.kind != "town") continue;
        const double d = GeodDistance(10.5, 20.5, i.latitude, i.longitude);
        ASSERT_GT(d, 0) << "GeodSolve";
        byDistance.emplace_back(d, i.name);
    }
    std::sort(byDistance.begin(), byDistance.end());
    std::vector<std::string> towns;
    for (const std::string& n : names) {
        for (const auto& [d, name] : byDistance) {
            if (name == n) towns.push_back(n);
        }
    }
    ASSERT_EQ(towns.size(), byDistance.size());
    for (size_t i = 0; i < towns.size(); ++i) EXPECT_EQ(towns[i], byDistance[i].second);
    // Areas come as points named like the area; the exit by its label.
    EXPECT_GE(seen["Mere"], 1);
    EXPECT_GE(seen["Isle Park"], 1);
}

TEST_F(MapSearchTest, PrefixAndExactLength)
{
    struct tCase {
        const char* text;
        bool exact;
        std::vector<std::string> expect;
    } const cases[] = {
        {"Ardm", false, {"Ardmere", "Ardmore"}},
        {"Ardm", true, {}},
        {"Ardmere", true, {"Ardmere"}},
        {"ardmore", false, {"Ardmore"}},  // names compare without case
    };
    for (const tCase& c : cases) {
        std::vector<std::string> names = Search("Cities", c.text, true, c.exact);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expect) << c.text << " exact " << c.exact;
    }
}

TEST_F(MapSearchTest, ACallbackRadiusOf5NmEndsTheRings)
{
    tCollected c;
    c.radius = 5.0;
    const std::vector<std::string> names = Search("Cities", "", false, false, c);
    EXPECT_NE(std::find(names.begin(), names.end(), "Ardmere"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Belcove"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Carrow"), names.end());
}

TEST_F(MapSearchTest, AnAbortEndsTheSearchAfterTheRingItCameIn)
{
    tCollected c;
    c.abortOnFirst = &DataSearchAbort();
    const std::vector<std::string> names = Search("Cities", "", false, false, c);
    EXPECT_EQ(names, std::vector<std::string>{"Ardmere"});
}

TEST_F(MapSearchTest, ExactLookupByPositionAndName)
{
    const tSceneItem& town = Item("town", "Ardmere");
    const tSceneItem& exit = Item("exit", "Exit 4");
    struct tCase {
        tMercatorPoint at;
        const char* name;
        bool found;
        int32_t kind;
    } const cases[] = {
        {town.at, "Ardmere", true, kFeaturePoint},
        {town.at, "Ardmore", false, 0},
        {tMercatorPoint{town.at.y + 1, town.at.x}, "Ardmere", false, 0},
        {exit.at, "Exit 4", true, kFeaturePlace},
        // "I-", a route number, a space and the exit's label.
        {exit.at, "I-95 Exit 4", true, kFeaturePlace},
        {exit.at, "95 Exit 4", false, 0},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([&] {
            tCountedHandle feature;
            // The cached lookup the other subsystems call takes the read lock itself.
            const int32_t status = FindFeatureCached(c.at, tString(c.name), feature);
            EXPECT_EQ(status == 0, c.found) << c.name;
            const tMapFeature* f = HeldMapFeature(feature);
            EXPECT_EQ(f != nullptr, c.found) << c.name;
            if (f != nullptr) {
                EXPECT_EQ(f->kind, c.kind) << c.name;
            }
        }));
    }
}

TEST_F(MapSearchTest, NearestLineGivesTheStreetIndex)
{
    const tSceneItem& street = Item("street", "1");
    ASSERT_TRUE(InTask([&] {
        tMapDrawJob job;
        const tLibraryListReadGuard read;
        int16_t library = -1;
        int32_t count = 0;
        tSharedRef<int32_t> attributes;
        ASSERT_TRUE(FindNearestLine(job, tMercatorPoint{street.at.y + 40, street.at.x}, 240000, library, count,
                                    attributes));
        EXPECT_EQ(library, 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(attributes[0], 1);
        // Far from every line nothing is found.
        EXPECT_FALSE(FindNearestLine(job, tMercatorPoint{street.at.y + 400000, street.at.x}, 1000, library, count,
                                     attributes));
    }));
}

// ----- house numbers, segment distances, labels ------------------------------------------------

TEST(HouseNumbers, InterpolatedAlongTheRange)
{
    struct tCase {
        int32_t kind;
        int32_t start;
        int32_t step;
        int32_t targetY;  // + : first side (left of the street's direction)
        const char* expect;
    } const cases[] = {
        {1, 101, 20, 10, "111 "},
        {1, 101, 18, 10, "111 "},  // 110 takes the start's parity
        {1, 1, 0, 10, ""},         // start 1, step 0: no number
        {1, 101, 20, -10, ""},     // second side: start 0, step 0
    };
    for (const tCase& c : cases) {
        tGeometry g;
        g.count = 2;
        g.points = tSharedRef<tMercatorPoint>::NewArray(2);
        g.shapes = tSharedRef<tShape>::NewArray(2);
        g.points[0] = {0, 0};
        g.points[1] = {0, 1000};  // 1000 units east
        g.shapes[0].kind = static_cast<uint8_t>(c.kind);
        g.shapes[0].repeat = 1;
        g.shapes[0].values[0] = c.start;
        g.shapes[0].values[1] = c.step;
        tString out;
        InterpolateHouseNumber(out, g, 1, 1, tMercatorPoint{c.targetY, 500});
        EXPECT_EQ(Narrow(out), c.expect) << c.start << "/" << c.step << " y " << c.targetY;
    }
}

TEST(HouseNumbers, RangesAddUpAndUnknownTypesClear)
{
    tAddressRanges r;
    bool changed = false;
    tShape s;
    s.kind = 1;
    s.values[0] = 101;
    s.values[1] = 20;
    StepAddressRange(s, r, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(r.start[0], 101);
    // The next range adds each side's step first.
    StepAddressRange(s, r, changed);
    EXPECT_EQ(r.start[0], 101 + 20 + 101);
    s.kind = 9;
    StepAddressRange(s, r, changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(r.start[0], 0);
    EXPECT_EQ(r.step[1], 0);
}

TEST(SegmentDistance, AlongAndBeyondTheEnds)
{
    struct tCase {
        tScreenPoint a, b, t;
        int32_t width;
        int32_t expect;
    } const cases[] = {
        {{0, 0}, {100, 0}, {50, 7}, 1, 49},   // beside the middle
        {{0, 0}, {100, 0}, {50, 7}, 6, 16},   // minus half the pen width
        {{0, 0}, {100, 0}, {103, 4}, 1, 25},  // beyond the end: 3, 4
        {{0, 0}, {0, 100}, {5, 50}, 1, 25},   // a steep segment
        {{0, 0}, {100, 0}, {50, 1}, 4, 0},    // on the line
    };
    for (const tCase& c : cases) {
        int32_t side = 0;
        EXPECT_EQ(ScreenSegmentHitDistance(c.a, c.b, c.t, c.width, side), c.expect)
            << c.t.x << "," << c.t.y << " w " << c.width;
        EXPECT_GE(side, 0);
        EXPECT_LE(side, 3);
    }
}

TEST(PointLabels, AnglesFoldUpright)
{
    const int32_t cases[][2] = {{120, -60}, {-135, 45}, {90, 90}, {-90, -90}, {270, 90}, {0, 0}, {181, 1}};
    for (const auto& c : cases) EXPECT_EQ(FoldLabelAngle(c[0]), c[1]) << c[0];
}

TEST(RoadShields, The301stIsDropped)
{
    tMapDrawJob job;
    for (int32_t i = 0; i < kMaxRoadShields; ++i) {
        ASSERT_TRUE(AddRoadShield(job, nullptr, 0, -1, 0, tScreenPoint{1, 2}, 3, 0)) << i;
    }
    EXPECT_FALSE(AddRoadShield(job, nullptr, 0, -1, 0, tScreenPoint{1, 2}, 3, 0));
    EXPECT_EQ(job.points.shields.count, kMaxRoadShields);
    ReleaseRoadShields(job);
    EXPECT_EQ(job.points.shields.count, 0);
}

}  // namespace

namespace {

TEST(HouseNumbers, RangeTypesFourToSeven)
{
    struct tCase {
        int32_t type;
        int32_t first[2];   // start, step
        int32_t second[2];
    } const cases[] = {
        {4, {10, -4}, {9, -3}},
        {5, {10, -3}, {9, -3}},
        {6, {9, -3}, {10, -4}},
        {7, {9, -3}, {10, -3}},
    };
    for (const tCase& c : cases) {
        tAddressRanges r;
        bool changed = false;
        tShape s;
        s.kind = static_cast<uint8_t>(c.type);
        s.values[0] = 10;
        s.values[1] = -4;
        StepAddressRange(s, r, changed);
        EXPECT_EQ(r.start[0], c.first[0]) << c.type;
        EXPECT_EQ(r.step[0], c.first[1]) << c.type;
        EXPECT_EQ(r.start[1], c.second[0]) << c.type;
        EXPECT_EQ(r.step[1], c.second[1]) << c.type;
        EXPECT_TRUE(r.parity);
    }
}

}  // namespace

namespace {

// Bytes of block grids built by hand, as the map writer lays them out.
struct tGridBytes {
    std::vector<uint8_t> b;

    void PackedU32(uint32_t v)
    {
        if (v < (1u << 7)) {
            b.push_back(static_cast<uint8_t>((v << 1) | 1));
        } else if (v < (1u << 14)) {
            const uint32_t w = (v << 2) | 2;
            b.push_back(w & 0xFF);
            b.push_back((w >> 8) & 0xFF);
        } else {
            const uint32_t w = (v << 3) | 4;
            b.push_back(w & 0xFF);
            b.push_back((w >> 8) & 0xFF);
            b.push_back((w >> 16) & 0xFF);
        }
    }
    void I32(int32_t v)
    {
        for (int32_t i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    void I16(int16_t v)
    {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    void Append(const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }
};

// A one-cell grid at origin whose block lists entries (definition, record)
// over the records given.
std::vector<uint8_t> OneCellGrid(tMercatorPoint origin, int32_t cellHeight,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t recordSize,
                                 const std::vector<uint8_t>& records)
{
    tGridBytes block;
    block.PackedU32(static_cast<uint32_t>(entries.size()));
    for (const auto& [definition, offset] : entries) {
        block.PackedU32(definition);
        block.PackedU32(offset);
        block.PackedU32(recordSize);
    }
    block.Append(records);
    tGridBytes g;
    g.I32(origin.x);
    g.I32(origin.y);
    g.I32(100);  // cell width
    g.I32(cellHeight);
    g.I16(1);
    g.I16(1);
    g.PackedU32(1);
    g.PackedU32(0);
    g.PackedU32(static_cast<uint32_t>(block.b.size()));
    g.Append(block.b);
    return g.b;
}

double CountResult(void* context, tSharedRef<tMapFeature> /*result*/)
{
    ++*static_cast<int32_t*>(context);
    return kWorldWidthNm;
}

class MapSearchGridTest : public MapQueryTest {
protected:
    // Sub-block grids chained depth deep, each block naming the next grid
    // twice; the last holds one town. Returns the results of a name search.
    int32_t SearchChain(int32_t depth, int32_t cellHeight)
    {
        const tMercatorPoint at = Item("town", "Ardmere").at;
        const tMercatorPoint origin{at.y - 50, at.x - 50};
        tGridBytes town;
        const std::string name = "Ardmere";
        town.b.push_back(static_cast<uint8_t>(name.size()));
        town.b.insert(town.b.end(), name.begin(), name.end());
        town.I32(at.x);
        town.I32(at.y);
        constexpr uint32_t kCities = 4;
        constexpr uint32_t kSubBlocks = 5;
        std::vector<uint8_t> grid = OneCellGrid(origin, cellHeight, {{kCities, 0}},
                                                static_cast<uint32_t>(town.b.size()), town.b);
        for (int32_t d = 0; d < depth; ++d) {
            grid = OneCellGrid(origin, cellHeight, {{kSubBlocks, 0}, {kSubBlocks, 0}},
                               static_cast<uint32_t>(grid.size()), grid);
        }
        int32_t results = 0;
        EXPECT_TRUE(InTask([&] {
            const tLibraryListReadGuard read;
            tMapDrawJob job;
            job.walk.queryMode = 1;
            job.walk.nameSearch = 1;
            job.query.category = tString("Search All");
            job.query.callback = CountResult;
            job.query.callbackContext = &results;
            job.query.currentLibrary = 0;
            job.view.Setup(origin.y - 1000, origin.x - 1000, origin.y + 1000, origin.x + 1000, 641, 481, 0, origin.y,
                           origin.x, 1.0f, false, 0, 0);
            tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(grid.size()));
            std::memcpy(bytes.Get(), grid.data(), grid.size());
            tFileStream s;
            s.OpenMemory(bytes, static_cast<int32_t>(grid.size()));
            SearchBlockGrid(job, *TheDatabase().libraries[0], s, 0x11);
        }));
        return results;
    }
};

TEST_F(MapSearchGridTest, SubBlockGridsAreReadOnceAndAtMostEightDeep)
{
    struct tCase {
        int32_t depth;
        int32_t cellHeight;
        int32_t results;
    } const cases[] = {
        {0, 100, 1},
        // Every grid names the next twice: still one visit each, one result.
        {5, 100, 1},
        {kMaxBlockDepth, 100, 1},
        // Deeper than eight sub-block levels: not read.
        {kMaxBlockDepth + 1, 100, 0},
        // A cell height of 0 (or less) leaves the grid unread.
        {0, 0, 0},
        {2, -100, 0},
    };
    for (const tCase& c : cases) EXPECT_EQ(SearchChain(c.depth, c.cellHeight), c.results) << c.depth << " " << c.cellHeight;
}

}  // namespace

TEST(MapQueryTexts, TelephoneNumbersInThreeGroups)
{
    struct tCase {
        double value;
        int32_t title;
        const char* text;
    } const cases[] = {
        {5550123456.0, -1, "555-012-3456"}, {5550123456.0, 7, "555-012-3456"}, {123.0, 0, "000-000-0123"},
        {0.0, 0, ""},                       {5550123456.0, -2, ""},           {5550123456.0, -5, ""},
        {98765432109.0, 0, "9876-543-2109"},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(Narrow(FormatTelephoneText(c.value, c.title)), c.text) << c.value << " " << c.title;
    }
}
