// What lies at a point of a second-format map: the paged nearest-first
// picks over hand-made layers, the cursor object list and its detail
// texts, the names the cursor gives a chart object and the object list of
// the information page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_object_info.h"
#include "charts/chart_layer_bytes.h"
#include "charts/chart_memory.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/chart_details.h"
#include "charts/engine/chart_picks.h"
#include "support/oracle.h"

namespace {

// Engine metres of one nautical mile at the equator of the engine's sphere.
constexpr double kMetresPerNm = 6378388.0 * 3.14159265358979323846 / (180.0 * 60.0);
constexpr int32_t kRef = 100;  // the reference: (100, 100) metres = view pixels

class Picks : public ::testing::Test {
protected:
    void TearDown() override { SetChartFileTable({}); }

    // The map of one layer: native pixels are metres and view pixels.
    CwkMapContext Map(const std::vector<uint8_t>& bytes)
    {
        UseMemoryCharts({bytes});
        tHandView v;
        v.layers = tLayerChart::kSection;
        v.innerLow = {-1000000, -1000000};
        v.innerHigh = {1000000, 1000000};
        CwkMapContext map = v.Make();
        map.header.width = map.header.height = 1 << 30;
        return map;
    }

    static swkPickQuery Query(int32_t x = kRef, int32_t y = kRef)
    {
        swkPickQuery q;
        q.referenceX = x;
        q.referenceY = y;
        return q;
    }
};

// A square ring from (x, y) with sides of 7 pixels.
std::vector<uint8_t> Square(uint32_t x, uint32_t y) { return Part(x, y, {0x70, 0x07, 0x90, 0x09}); }

// The sub-types handed out by repeated calls, and the last result.
template <typename Call>
std::vector<int32_t> Drain(Call call, wkResult* last)
{
    std::vector<int32_t> out;
    FCwkFeatureContext f;
    wkResult r = call(f, 1);
    for (int32_t n = 0; n < 60 && r == kWkSuccess; ++n) {
        out.push_back(f.subType);
        r = call(f, 0);
    }
    *last = r;
    return out;
}

TEST_F(Picks, PointsComeNearestFirst)
{
    tLayerChart chart(88);
    const struct {
        uint32_t subType;
        double nm;
    } points[] = {{1, 0.2}, {2, 0.05}, {3, 1.3}};
    for (const auto& p : points)
        chart.Add(40, PointData(p.subType, kRef, uint32_t(std::lround(kRef + p.nm * kMetresPerNm))));
    chart.End();
    CwkMapContext map = Map(chart.Finish());
    swkPickQuery q = Query();
    wkResult last = 0;
    std::vector<double> distances;
    const std::vector<int32_t> order = Drain(
        [&](FCwkFeatureContext& f, int32_t restart) {
            const wkResult r = PickPoint(&map, 0, &f, &q, restart, 0, 1);
            if (r == kWkSuccess) distances.push_back(q.distances[q.next - 1]);
            return r;
        },
        &last);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3}));
    EXPECT_EQ(last, kWkNoMoreFeatures);
    ASSERT_EQ(distances.size(), 3u);
    EXPECT_NEAR(distances[0], 0.05, 0.0005);
    EXPECT_NEAR(distances[1], 0.2, 0.002);
    EXPECT_NEAR(distances[2], 1.3, 0.013);
    // Once exhausted it keeps saying so.
    FCwkFeatureContext f;
    EXPECT_EQ(PickPoint(&map, 0, &f, &q, 0, 0, 1), kWkNoMoreFeatures);
}

TEST_F(Picks, KindFilterAndClassFilter)
{
    tLayerChart chart(88);
    chart.Add(40, PointData(5, kRef, kRef + 10));
    tChartBytes sounding;
    sounding.U8(6), sounding.U8(0x0F), sounding.U8(0), sounding.U16(0x4005), sounding.U32(kRef), sounding.U32(kRef + 20);
    chart.Add(44, sounding.bytes);
    chart.End();
    CwkMapContext map = Map(chart.Finish());
    const struct {
        const char* name;
        int32_t kindFilter;
        uint8_t classFilter;
        std::vector<int32_t> expected;
    } cases[] = {
        {"soundings left out", kPickNoSoundings, 0, {5}},
        {"points left out", kPickNoPoints, 0, {6}},
        {"both kinds", kPickAnyKind, 0, {5, 6}},
        {"class filter", kPickAnyKind, 6, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swkPickQuery q = Query();
        q.kindFilter = c.kindFilter;
        q.classFilter = c.classFilter;
        wkResult last = 0;
        EXPECT_EQ(Drain([&](FCwkFeatureContext& f, int32_t restart) { return PickPoint(&map, 0, &f, &q, restart, 0, 1); },
                        &last),
                  c.expected);
        EXPECT_EQ(last, kWkNoMoreFeatures);
    }
}

// Twelve lines 3 pixels away: ten on the first page, the other two on the
// second, each once.
TEST_F(Picks, TwelveLinesAtOneDistancePageTenAndTwo)
{
    tLayerChart chart(89);
    std::vector<tOutlineRecord> lines(12);
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].subType = uint32_t(10 + i);
        lines[i].box[0] = lines[i].box[1] = 90;
        lines[i].box[2] = lines[i].box[3] = 110;
        lines[i].parts = {{0x80000000u, Part(96, kRef + 3, {0x40, 0x40})}};
        AddOutlineRecord(chart, lines[i]);
    }
    chart.End();
    for (const tOutlineRecord& r : lines) AddOutlineParts(chart, r);
    CwkMapContext map = Map(chart.Finish());
    swkPickQuery q = Query();
    wkResult last = 0;
    std::vector<int32_t> pixels;
    const std::vector<int32_t> order = Drain(
        [&](FCwkFeatureContext& f, int32_t restart) {
            const wkResult r = PickLine(&map, 0, &f, &q, restart, 0, 1, 0);
            if (r == kWkSuccess) pixels.push_back(f.pixelX * 1000 + f.pixelY);
            return r;
        },
        &last);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 12; ++i) expected.push_back(10 + i);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(last, kWkNoMoreFeatures);
    EXPECT_EQ(q.skipCount, 10);
    // The nearest point is the segment's foot, straight above the reference.
    for (const int32_t p : pixels) EXPECT_EQ(p, kRef * 1000 + kRef + 3);
}

TEST_F(Picks, LinesAwayFromTheirBoxAndVerticesOnly)
{
    tLayerChart chart(89);
    tOutlineRecord near, away;
    near.subType = 1;
    near.box[0] = near.box[1] = 90;
    near.box[2] = near.box[3] = 110;
    near.parts = {{0x80000000u, Part(90, kRef + 2, {0x70, 0x70, 0x60})}};
    away.subType = 2;
    away.box[0] = away.box[1] = 200;
    away.box[2] = away.box[3] = 210;
    away.parts = {{0x80000000u, Part(200, 200, {0x11})}};
    AddOutlineRecord(chart, near);
    AddOutlineRecord(chart, away);
    chart.End();
    AddOutlineParts(chart, near);
    AddOutlineParts(chart, away);
    CwkMapContext map = Map(chart.Finish());
    const struct {
        const char* name;
        int32_t verticesOnly;
        std::vector<int32_t> expected;
        double first;
    } cases[] = {
        // The foot at (100, 102) is 2 pixels away.
        {"segments", 0, {1}, 2.0},
        // Vertices only: (97, 102) is the nearest vertex; the far line counts.
        {"vertices only", 1, {1, 2}, std::sqrt(9.0 + 4.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swkPickQuery q = Query();
        wkResult last = 0;
        std::vector<double> d;
        EXPECT_EQ(Drain(
                      [&](FCwkFeatureContext& f, int32_t restart) {
                          const wkResult r = PickLine(&map, 0, &f, &q, restart, 0, 1, c.verticesOnly);
                          if (r == kWkSuccess) d.push_back(q.distances[q.next - 1]);
                          return r;
                      },
                      &last),
                  c.expected);
        ASSERT_FALSE(d.empty());
        EXPECT_DOUBLE_EQ(d[0], c.first);
    }
}

// Twenty-five areas holding the reference: pages of 10, 10 and 5 in the
// order met; a hole, mode 1, and a continuation never started.
TEST_F(Picks, AreasPagedHolesAndModeOne)
{
    tLayerChart chart(90);
    std::vector<tOutlineRecord> areas(27);
    // Each box holds its area's points.
    for (tOutlineRecord& a : areas) a.box[2] = a.box[3] = 120;
    for (size_t i = 0; i < 25; ++i) {
        areas[i].subType = uint32_t(20 + i);
        areas[i].parts = {{0x80000000u, Square(97, 97)}};
    }
    // Outside the reference; and a ring whose second group (a hole) holds it.
    areas[25].subType = 50;
    areas[25].parts = {{0x80000000u, Square(10, 10)}};
    areas[26].subType = 51;
    areas[26].parts = {{0x80000000u, Part(90, 90, {0x70, 0x70, 0x70, 0x07, 0x07, 0x07, 0x90, 0x90, 0x90, 0x09, 0x09, 0x09})},
                       {0x80000000u, Square(97, 97)}};
    for (tOutlineRecord& r : areas) AddOutlineRecord(chart, r);
    chart.End();
    for (const tOutlineRecord& r : areas) AddOutlineParts(chart, r);
    CwkMapContext map = Map(chart.Finish());

    swkPickQuery q = Query();
    wkResult last = 0;
    std::vector<int32_t> pageSizes;
    const std::vector<int32_t> order = Drain(
        [&](FCwkFeatureContext& f, int32_t restart) {
            const wkResult r = PickArea(&map, 0, &f, &q, restart, 0, 1, 0);
            if (r == kWkSuccess && q.next == 1) pageSizes.push_back(q.count);
            return r;
        },
        &last);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 25; ++i) expected.push_back(20 + i);
    EXPECT_EQ(order, expected);  // 50 lies elsewhere, 51 holds the reference in its hole
    EXPECT_EQ(pageSizes, (std::vector<int32_t>{10, 10, 5}));
    EXPECT_EQ(last, kWkNoMoreFeatures);

    // Mode 1 answers the first area met only.
    swkPickQuery one = Query();
    EXPECT_EQ(Drain([&](FCwkFeatureContext& f, int32_t restart) { return PickArea(&map, 0, &f, &one, restart, 0, 1, 1); },
                    &last),
              (std::vector<int32_t>{20}));
    EXPECT_EQ(last, kWkNoMoreFeatures);

    swkPickQuery never = Query();
    FCwkFeatureContext f;
    EXPECT_EQ(PickArea(&map, 0, &f, &never, 0, 0, 1, 0), kWkPickNotStarted);
    EXPECT_EQ(PickPoint(nullptr, 0, &f, &never, 1, 0, 1), kWkMapNull);
    EXPECT_EQ(PickLine(&map, 0, nullptr, &never, 1, 0, 1, 0), kWkMapNull);
}

TEST(PickPieces, SegmentFeetAndPageBookkeeping)
{
    const struct {
        PwkRelPix q, a, b, foot;
        int32_t inside;
    } feet[] = {
        {{5, 3}, {0, 0}, {10, 0}, {5, 0}, 1},
        {{-4, 3}, {0, 0}, {10, 0}, {-4, 0}, 0},   // beyond the segment's end
        {{3, 0}, {0, 0}, {5, 5}, {2, 2}, 1},      // 1.5 rounds half away from zero
        {{1, 1}, {2, 2}, {2, 2}, {0, 0}, 0},      // no length, no foot
    };
    for (const auto& c : feet) {
        PwkRelPix foot{0, 0};
        EXPECT_EQ(ProjectOntoSegment(c.q, c.a, c.b, &foot), c.inside);
        if (c.inside == 1) {
            EXPECT_EQ(foot.x * 100 + foot.y, c.foot.x * 100 + c.foot.y);
        }
    }
    // Equal distances keep the order met; a full page drops its last.
    swkPickQuery q;
    PreparePickPage(&q, 1);
    FCwkFeatureContext f;
    for (int32_t i = 0; i < 11; ++i) {
        f.subType = uint8_t(i);
        InsertPickResult(&q, 1, i == 10 ? 0.5 : 1.0, &f);
    }
    EXPECT_EQ(q.count, kPickPage);
    EXPECT_EQ(q.results[0].subType, 10);
    EXPECT_EQ(q.results[1].subType, 0);
    EXPECT_EQ(q.results[9].subType, 8);
    // The next page starts past 1.0 and skips the nine delivered at it.
    PreparePickPage(&q, 0);
    EXPECT_DOUBLE_EQ(q.pageThreshold, 1.0);
    EXPECT_EQ(q.skipCount, 9);
}

// ----- detail texts -----------------------------------------------------------------

swkAttributeInfo Attribute(const char* acronym, uint8_t kind)
{
    swkAttributeInfo a;
    for (int32_t i = 1; i < kWkAttributeCount; ++i)
        if (std::strcmp(kWkAttributeCatalogue[i].acronym, acronym) == 0) a.code = kWkAttributeCatalogue[i].code;
    a.kind = kind;
    return a;
}

std::string OnlyLine(swkDetailList& list, const swkAttributeInfo& a, wkResult result = kWkSuccess, int32_t level = 12)
{
    list.count = 0;
    EXPECT_EQ(FormatObjectDetail(nullptr, &list, &a, result, level), kWkSuccess);
    EXPECT_GE(list.count, 1);
    return FormatDetailLine(&list, 0, nullptr);
}

TEST(DetailTexts, LinesByAttributeKind)
{
    static swkDetailList list;
    list.displayUnit = kUnitFeet;
    swkAttributeInfo depth = Attribute("DRVAL1", kAttrReal);
    depth.value.real = 10.0;
    depth.unit = kUnitMetres;
    EXPECT_EQ(OnlyLine(list, depth), " [DRVAL1]:  32.81 Feet");
    list.displayUnit = kUnitMetres;
    EXPECT_EQ(OnlyLine(list, depth), " [DRVAL1]:  10.00 Meters");
    // Minutes and miles keep their own unit.
    depth.unit = kUnitMiles;
    list.displayUnit = kUnitFathoms;
    EXPECT_EQ(OnlyLine(list, depth), " [DRVAL1]:  10.00 NM");

    swkAttributeInfo shape = Attribute("BOYSHP", kAttrByte);
    shape.value.byte = 2;
    const char* name = AttributeValueName(shape.code, 2);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(OnlyLine(list, shape), std::string(" [BOYSHP]: ") + name);
    shape.value.byte = 200;
    EXPECT_EQ(OnlyLine(list, shape), " [BOYSHP]: UNAVAILABLE");
    // The reader's reserved values of a single value, and inside a list the
    // value names the other way round.
    EXPECT_EQ(OnlyLine(list, shape, kWkValueNotAvailable), " [BOYSHP]: Data not available");
    EXPECT_EQ(OnlyLine(list, shape, kWkValueUnknown), " [BOYSHP]: Unknown");
    swkAttributeInfo colours = Attribute("COLOUR", kAttrList);
    colours.value.integer = 2;
    colours.data.text[0] = 255;
    colours.data.text[1] = 254;
    list.count = 0;
    ASSERT_EQ(FormatObjectDetail(nullptr, &list, &colours, kWkSuccess, 12), kWkSuccess);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(std::string(FormatDetailLine(&list, 0, nullptr)), " [COLOUR]: Unknown");
    EXPECT_EQ(std::string(FormatDetailLine(&list, 1, nullptr)), " [COLOUR]: Data not available");

    // A zoom-level record read at level 12 (D bit 7, S bits 9-13, R bits 0-8).
    swkAttributeInfo bands = Attribute("dspcnt", kAttrBands);
    ASSERT_NE(bands.code, 0);
    bands.value.integer = 1;
    bands.data.bands[0] = swkBandEntry{0x80, 5 | (1 << 9), 3, 4};
    EXPECT_EQ(OnlyLine(list, bands), " [zlvl12]: R:5,S:1,D:1,X:3,Y:4");

    // A number of kind I and the kind letters without a text.
    swkDetailList& l = list;
    l.count = 1;
    l.entries[0] = swkDetailEntry{};
    l.entries[0].kind = kDetailValue;
    l.entries[0].code = 0;  // no catalogue entry: no letter
    EXPECT_EQ(std::string(FormatDetailLine(&l, 0, nullptr)), " []: INVALID ATTRIBUTE TYPE");
    for (int32_t i = 1; i < kWkAttributeCount; ++i)
        if (kWkAttributeCatalogue[i].type == 'A') {
            l.entries[0].code = kWkAttributeCatalogue[i].code;
            EXPECT_EQ(std::string(FormatDetailLine(&l, 0, nullptr)),
                      std::string(" [") + kWkAttributeCatalogue[i].acronym + "]: NOT IMPLEMENTED");
            break;
        }
}

TEST(DetailTexts, ListsNearTheHundredEntries)
{
    static swkDetailList list;
    swkAttributeInfo colours = Attribute("COLOUR", kAttrList);
    colours.value.integer = 3;
    colours.data.text[0] = colours.data.text[1] = colours.data.text[2] = 1;
    const struct {
        int32_t held;
        wkResult result;
        int32_t after;
    } cases[] = {{96, kWkSuccess, 99}, {97, kWkDetailFull, 97}, {100, kWkDetailFull, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        list.count = c.held;
        EXPECT_EQ(FormatObjectDetail(nullptr, &list, &colours, kWkSuccess, 12), c.result);
        EXPECT_EQ(list.count, c.after);
    }
    // A line that does not fit its buffer is empty; the text is cut to fit.
    char buffer[12];
    ComposeDetailLine("NAME", "x", 8, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    ComposeDetailLine("AB", "abcdefghij", 1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, " [AB]: abcd");
    EXPECT_EQ(DetailLineWidth("AB", "abc", 1), 1 + 4 + 2 + 3);
}

// ----- the cursor's names and the object list ---------------------------------------

TEST(CursorNames, NamesByTheLinesUnderTheCursor)
{
    const struct {
        const char* name;
        std::vector<const char*> lines;
        const char* expected;
        int32_t kind;
        int32_t lineCount;
    } cases[] = {
        {"depth range only", {"Depth area", " [DRVAL1]:  2.00 Meters", " [DRVAL2]:  5.00 Meters"},
         "Depth area\n 2.00 Meters -  5.00 Meters", kChartFeatureNamedObject, 0},
        {"DRVAL2 alone", {"Depth area", " [DRVAL2]:  5.00 Meters"}, "Depth area\n 5.00 Meters",
         kChartFeatureNamedObject, 0},
        {"VALDCO and VERDAT", {"Depth contour", " [VALDCO]:  10.00 Meters", " [VERDAT]: Mean sea level"},
         "Depth contour\n 10.00 Meters\nMean sea level", kChartFeatureNamedObject, 0},
        {"function, character and more",
         {"Building", " [CATBUI]: Tower", " [functn]: Harbour-master's office", " [abrchr]: HM", "Coastline"},
         "Building\nHarbour-master's office\nHM...", kChartFeatureObject, 5},
        {"functn too short for a value", {"Building", " [functn]:", " [OBJNAM]: Tower"}, "Building...",
         kChartFeatureObject, 3},
        {"functn only under the first object", {"Buoy", " [OBJNAM]: A", "Building", " [functn]: Church"},
         "Buoy...", kChartFeatureObject, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        static char lines[kObjectNameSlots][kObjectNameBytes];
        for (size_t i = 0; i < c.lines.size(); ++i) std::snprintf(lines[i], kObjectNameBytes, "%s", c.lines[i]);
        tChartFeatureData f;
        NameCursorObjects(lines, int32_t(c.lines.size()), f);
        EXPECT_EQ(f.name, tString(c.expected));
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.lineCount, c.lineCount);
    }
}

TEST(CursorNames, ObjectListOfTheInformationPage)
{
    static char lines[kObjectNameSlots][kObjectNameBytes] = {
        "BUOY, LATERAL", " [BOYSHP]: PILLAR", " [COLOUR]: RED", "LIGHT", " [LITCHR]: FLASHING", " [VALNMR]:  11.00",
        " [zlvl12]: R:5,S:1,D:0,X:4,Y:250"};
    tChartFeatureData f;
    NameCursorObjects(lines, 7, f);
    f.chartHandle = 1 << 16;
    tChartDetailRecord record;
    ASSERT_TRUE(BuildPointObjectList(f, record));
    EXPECT_EQ(record.title, tString("Point Objects"));
    ASSERT_EQ(record.entries.Count(), 2);
    const tChartDetailEntry& buoy = record.entries.Get()[0];
    EXPECT_EQ(buoy.title, tString("Buoy, Lateral"));
    ASSERT_EQ(buoy.lineCount, 2);
    // Each value keeps the attribute's name the detail texts give it; the
    // zoom-level text keeps its "[zlvlNN]: " start.
    EXPECT_EQ(buoy.lines.Get()[0], tString("[BOYSHP]: Pillar"));
    EXPECT_EQ(buoy.lines.Get()[1], tString("[COLOUR]: Red"));
    const tChartDetailEntry& light = record.entries.Get()[1];
    ASSERT_EQ(light.lineCount, 3);
    EXPECT_EQ(light.lines.Get()[0], tString("[LITCHR]: Flashing"));
    EXPECT_EQ(light.lines.Get()[1], tString("[VALNMR]:  11.00"));
    EXPECT_EQ(light.lines.Get()[2], tString("[zlvl12]: R:5,S:1,D:0,X:4,Y:250"));
    // A port's list is not an object list, and an object without lines has none.
    tChartFeatureData port;
    port.kind = kChartFeaturePort;
    EXPECT_FALSE(BuildPointObjectList(port, record));
    tChartFeatureData named;
    NameCursorObjects(lines, 1, named);
    EXPECT_FALSE(BuildPointObjectList(named, record));
    EXPECT_FALSE(BuildPortServiceList(f, record));
}

// ----- the demo set against the independent dumper ---------------------------------

struct tDumpPoint {
    int32_t map = 0;
    int32_t type = 0;  // record type
    std::string objectClass;
    int32_t x = 0, y = 0;
    int32_t values = 0;  // attribute lines with a value (a list counts each)
    double depth = 0;    // a sounding's
};

std::vector<tDumpPoint> DumperPoints(const std::string& set = "DEMOSET.NV2")
{
    const std::string out = RunWithInput("/usr/bin/python3 " UNITSIM_SOURCE_DIR
                                         "/tools/charts/chartdump.py --features " UNITSIM_SOURCE_DIR
                                         "/tools/charts/demo/" + set,
                                         "");
    std::vector<tDumpPoint> points;
    std::istringstream in(out);
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "feature") {
            tDumpPoint p;
            int32_t layer = 0, type = 0;
            words >> p.map >> layer >> type >> p.objectClass;
            p.type = type;
            const size_t at = line.find(" at=");
            open = at != std::string::npos;
            if (const size_t d = line.find(" depth="); d != std::string::npos) p.depth = std::atof(line.c_str() + d + 7);
            if (open && std::sscanf(line.c_str() + at, " at=%d,%d", &p.x, &p.y) == 2) points.push_back(p);
        } else if (word == "attr" && open && line.find(" ok ") != std::string::npos) {
            const size_t ok = line.find(" ok ");
            const bool list = line.find("kind=2") != std::string::npos;
            points.back().values += list ? std::atoi(line.c_str() + ok + 4) : 1;
        } else if (word != "attr") {
            open = false;
        }
    }
    return points;
}

// The dumper's records of point layers that hold no position (the texts
// of record type 54, such as a magnetic variation): map and object class.
std::vector<std::pair<int32_t, std::string>> DumperRecordsWithoutPosition()
{
    const std::string out = RunWithInput("/usr/bin/python3 " UNITSIM_SOURCE_DIR
                                         "/tools/charts/chartdump.py --features " UNITSIM_SOURCE_DIR
                                         "/tools/charts/demo/DEMOSET.NV2",
                                         "");
    std::vector<std::pair<int32_t, std::string>> records;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, objectClass;
        int32_t map = 0, layer = 0, type = 0;
        if (words >> word >> map >> layer >> type >> objectClass && word == "feature" && type == 54)
            records.emplace_back(map, objectClass);
    }
    return records;
}

// Engine metres to degrees by the engine sphere's own formula.
void Degrees(int32_t x, int32_t y, double& latitude, double& longitude)
{
    constexpr double kDeg = 57.29577951308;
    latitude = std::atan(std::tan(2 * std::atan(std::exp(y / 6378388.0)) - 1.570796327) * 1.0067642927) * kDeg;
    longitude = x / 6378388.0 * kDeg;
}

class DemoPicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NV2", std::ios::binary);
        UseMemoryCharts({{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
        ASSERT_TRUE(OpenChartSetFile(0, &ref));
        view = new wkViewContext;
        ASSERT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        int32_t added = 0;
        ASSERT_EQ(LoadChartList(view, &ref, 1, &added), kWkSuccess);
        int32_t changed = 0;
        ASSERT_FALSE(WkIsError(ChooseChartsForView(view, &kCursor, 1, 0.5, 2, 1, &changed)));
    }
    void TearDown() override
    {
        delete view;
        CloseChartChannel(0);
        SetChartFileTable({});
    }
    static constexpr PwkMeter kCursor{-151523, 6562365};  // beside the red lateral buoy
    swkChartFileRef ref;
    wkViewContext* view = nullptr;
};

// Every point answer is the next nearest of the dumper's point features of
// the chosen map (soundings left out, as the query's kind filter asks), at
// the rhumb-line distance GeographicLib gives; the records of point layers
// that hold no position are answered too, each once.
TEST_F(DemoPicks, PointAnswersAreTheDumpersNearestInTurn)
{
    if (!ToolPresent("RhumbSolve")) ORACLE_MISSING() << "GeographicLib's RhumbSolve needed";
    std::vector<tDumpPoint> expected;
    for (const tDumpPoint& p : DumperPoints())
        if (p.map == view->map.header.mapIndex && p.type != 44 && p.type != 45) expected.push_back(p);
    ASSERT_GE(expected.size(), 4u);
    const auto d2 = [](const tDumpPoint& p) {
        const double dx = double(p.x) - kCursor.x, dy = double(p.y) - kCursor.y;
        return dx * dx + dy * dy;
    };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const tDumpPoint& a, const tDumpPoint& b) { return d2(a) < d2(b); });

    swkPickQuery q;
    q.referenceX = kCursor.x;
    q.referenceY = kCursor.y;
    FCwkFeatureContext f;
    std::string rhumbInput;
    std::vector<double> distances;
    std::vector<std::string> got, want, gotUnplaced, wantUnplaced;
    for (wkResult r = PickPoint(&view->map, 0, &f, &q, 1, 0, 1); r == kWkSuccess;
         r = PickPoint(&view->map, 0, &f, &q, 0, 0, 1)) {
        if (f.recordType == 54) {
            gotUnplaced.emplace_back(kWkObjectCatalogue[f.subType].acronym, 6);
            continue;
        }
        got.push_back(std::to_string(f.pointX) + "," + std::to_string(f.pointY));
        distances.push_back(q.distances[q.next - 1]);
        double la = 0, lo = 0, lb = 0, lob = 0;
        Degrees(kCursor.x, kCursor.y, la, lo);
        Degrees(f.pointX, f.pointY, lb, lob);
        char line[160];
        std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f\n", la, lo, lb, lob);
        rhumbInput += line;
    }
    for (const tDumpPoint& p : expected) want.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(got, want);
    for (const auto& [map, objectClass] : DumperRecordsWithoutPosition())
        if (map == view->map.header.mapIndex) wantUnplaced.push_back(objectClass);
    std::sort(gotUnplaced.begin(), gotUnplaced.end());
    std::sort(wantUnplaced.begin(), wantUnplaced.end());
    EXPECT_EQ(gotUnplaced, wantUnplaced);
    std::istringstream rhumb(RunWithInput("RhumbSolve -i -p 3", rhumbInput));
    for (const double nm : distances) {
        double azimuth = 0, metres = 0, area = 0;
        ASSERT_TRUE(rhumb >> azimuth >> metres >> area);
        EXPECT_NEAR(nm * 1852.0, metres, metres * 0.005);
    }
}

// The cursor on the demo buoy lists the buoy first, one line per attribute
// value the dumper reads; a point 10 pixels off is not listed.
TEST_F(DemoPicks, CursorOnTheBuoyListsItsAttributes)
{
    tDumpPoint buoy;
    for (const tDumpPoint& p : DumperPoints())
        if (p.map == view->map.header.mapIndex && p.objectClass == "BOYLAT" && p.x == -151623) buoy = p;  // "Red Pile"
    ASSERT_EQ(buoy.objectClass, "BOYLAT");
    static swkCursorResult result;
    result = swkCursorResult{};
    ASSERT_EQ(ListObjectsAtCursor(view, &result, PwkMeter{buoy.x, buoy.y}, 1), kWkSuccess);
    ASSERT_GE(result.lines.count, 1 + buoy.values);
    int32_t code = -1;
    for (int32_t c = 0; c < kWkObjectCount; ++c)
        if (std::strncmp(kWkObjectCatalogue[c].acronym, "BOYLAT", 6) == 0) code = c;
    ASSERT_GE(code, 0);
    EXPECT_STREQ(result.lines.names[0], ObjectClassName(code));
    int32_t values = 0;
    while (1 + values < result.lines.count && result.lines.names[1 + values][0] == ' ') ++values;
    EXPECT_EQ(values, buoy.values);

    // 9 view pixels off on both axes still lists it; 10 does not.
    PwkAbsPix abs;
    PwkRelPix pixel;
    MercatorToAbs(&view->map, PwkMeter{buoy.x, buoy.y}, &abs);
    AbsToRel(&view->map, abs, &pixel);
    for (const int32_t off : {9, 10}) {
        SCOPED_TRACE(off);
        PwkRelPix moved{pixel.x + off, pixel.y + off};
        PwkAbsPix movedAbs;
        RelToAbs(&view->map, moved, &movedAbs);
        // The middle of that pixel.
        const int32_t half = 1 << std::clamp(view->map.level - 1, 0, 30);
        movedAbs.x += half;
        movedAbs.y += half;
        PwkMeter m;
        AbsToMercator(&view->map, movedAbs, &m);
        result = swkCursorResult{};
        const wkResult r = ListObjectsAtCursor(view, &result, m, 1);
        const bool listed = r == kWkSuccess && std::strcmp(result.lines.names[0], ObjectClassName(code)) == 0;
        EXPECT_EQ(listed, off == 9);
    }
}

// The cursor on a sounding lists it with its depth, the one the dumper
// reads from its geometry, as a measured value in the chart's metres or
// converted to the view's feet, written as printf writes "% 4.2f".
TEST_F(DemoPicks, CursorOnASoundingListsItsDepth)
{
    std::vector<tDumpPoint> soundings;
    for (const tDumpPoint& p : DumperPoints())
        if (p.map == view->map.header.mapIndex && (p.type == 44 || p.type == 45)) soundings.push_back(p);
    ASSERT_FALSE(soundings.empty());
    const auto d2 = [](const tDumpPoint& p) {
        const double dx = double(p.x) - kCursor.x, dy = double(p.y) - kCursor.y;
        return dx * dx + dy * dy;
    };
    const tDumpPoint sounding = *std::min_element(
        soundings.begin(), soundings.end(), [&](const tDumpPoint& a, const tDumpPoint& b) { return d2(a) < d2(b); });
    ASSERT_GT(sounding.depth, 0.0);
    const struct {
        uint8_t unit;
        double factor;
        const char* name;
    } units[] = {{kUnitMetres, 1.0, "Meters"}, {kUnitFeet, 3.2808399200439453, "Feet"}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.name);
        static swkCursorResult result;
        result = swkCursorResult{};
        result.details.displayUnit = u.unit;
        ASSERT_EQ(ListObjectsAtCursor(view, &result, PwkMeter{sounding.x, sounding.y}, 15), kWkSuccess);
        ASSERT_GE(result.lines.count, 2);
        EXPECT_STREQ(result.lines.names[0], ObjectClassName(kWkObjSOUNDG));
        char expected[64];
        std::snprintf(expected, sizeof expected, " [VALSOU]: % 4.2f %s", sounding.depth * u.factor, u.name);
        EXPECT_STREQ(result.lines.names[1], expected);
    }
}

// Among the dense harbour's marks (some 50 within reach of the cursor,
// many at equal distances) the point picks come page after page with no
// mark twice, and the first n answers are, for every n up to six pages,
// n of the dumper's points nearest to the cursor (their distances those of
// the n nearest, by the Mercator plane's own metres, to within a tie).
TEST(HarbourPicks, PagesAmongTheMarksAreTheDumpersNearest)
{
    std::ifstream in(UNITSIM_SOURCE_DIR "/tools/charts/demo/HARBOUR.NV2", std::ios::binary);
    UseMemoryCharts({{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    swkChartFileRef ref;
    ASSERT_TRUE(OpenChartSetFile(0, &ref));
    auto view = std::make_unique<wkViewContext>();
    ASSERT_EQ(InitMapContext(view.get(), 1024, 768), kWkSuccess);
    int32_t added = 0, changed = 0;
    ASSERT_EQ(LoadChartList(view.get(), &ref, 1, &added), kWkSuccess);
    static constexpr PwkMeter kCursor{-155601, 6560677};
    ASSERT_FALSE(WkIsError(ChooseChartsForView(view.get(), &kCursor, 1, 0.5, 2, 1, &changed)));
    const auto distance = [](int32_t x, int32_t y) {
        return std::hypot(double(x) - kCursor.x, double(y) - kCursor.y);
    };
    std::vector<double> nearest;
    for (const tDumpPoint& p : DumperPoints("HARBOUR.NV2"))
        if (p.map == view->map.header.mapIndex) nearest.push_back(distance(p.x, p.y));
    std::sort(nearest.begin(), nearest.end());
    // Distances a tie apart (0.0001 nm) rank alike: in these plane metres,
    // at the harbour's latitude.
    const double kTie = kPickTie * 1852.0 / std::cos(50.84 * M_PI / 180);
    constexpr size_t kPages = 6;
    ASSERT_GE(nearest.size(), kPages * kPickPage);

    swkPickQuery q;
    q.referenceX = kCursor.x;
    q.referenceY = kCursor.y;
    q.kindFilter = kPickAnyKind;
    FCwkFeatureContext f;
    std::set<std::pair<int32_t, int32_t>> seen;
    std::vector<double> answered;
    for (int32_t restart = 1; answered.size() < kPages * kPickPage &&
                              PickPoint(&view->map, 0, &f, &q, restart, 1, 0) == kWkSuccess;
         restart = 0) {
        EXPECT_TRUE(seen.insert({f.pointX, f.pointY}).second) << "answered twice: " << f.pointX << "," << f.pointY;
        answered.push_back(distance(f.pointX, f.pointY));
    }
    ASSERT_EQ(answered.size(), kPages * kPickPage);
    for (size_t n = kPickPage; n <= answered.size(); n += kPickPage) {
        SCOPED_TRACE("first " + std::to_string(n) + " answers");
        std::vector<double> first(answered.begin(), answered.begin() + std::ptrdiff_t(n));
        std::sort(first.begin(), first.end());
        for (size_t i = 0; i < n; ++i) EXPECT_NEAR(first[i], nearest[i], kTie) << i;
    }
    CloseChartChannel(0);
    SetChartFileTable({});
}

}  // namespace
