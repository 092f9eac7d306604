// The feature walk, outlines and attributes of second-format maps: the demo
// set read by the engine and by the independent dumper (chartdump.py), and
// hand-made layers for the walk's filters, its ends and its outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/chart_bytes.h"
#include "charts/chart_layer_bytes.h"
#include "charts/chart_memory.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/chart_layers.h"
#include "support/oracle.h"

namespace {

const std::string kDemoFolder = UNITSIM_SOURCE_DIR "/tools/charts/demo/";

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> DumperFeatureLines(const std::string& path)
{
    return SplitLines(RunWithInput("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tools/charts/chartdump.py --features " + path,
                                   ""));
}

std::string Trimmed(const char* s)
{
    std::string t(s);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...)
{
    char line[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}

std::string AttributeLine(const std::string& head, wkResult r, const swkAttributeInfo& a)
{
    const wkAttributeEntry* e = AttributeCatalogueEntry(a.code);
    std::string line = "attr " + head + " " + (e ? e->acronym : "?") + Format(" kind=%d unit=%d", a.kind, a.unit);
    if (r == kWkValueNotAvailable) return line + " na";
    if (r == kWkValueUnknown) return line + " unknown";
    if (r != kWkSuccess) return line + " bad";
    line += " ok ";
    switch (a.kind) {
        case kAttrByte: return line + Format("%u", unsigned(a.value.byte));
        case kAttrList:
        case kAttrText: {
            line += Format("%d:", a.value.integer);
            for (int32_t i = 0; i < a.value.integer; ++i) line += Format("%02x", a.data.text[i]);
            return line;
        }
        case kAttrInteger16:
        case kAttrWord:
        case kAttrInteger: return line + Format("%d", a.value.integer);
        case kAttrReal: return line + Format("%.6g", a.value.real);
        case kAttrUnsigned: return line + Format("%u", a.value.unsignedValue);
        case kAttrBands: {
            for (int32_t i = 0; i < a.value.integer; ++i) {
                const swkBandEntry& b = a.data.bands[i];
                line += Format(i ? ",%d/%d/%d/%d" : "%d/%d/%d/%d", b.b, b.p, b.x, b.y);
            }
            return line;
        }
        default: return line;
    }
}

struct tPart {
    int32_t group = 0;
    int32_t flag = 0;
    std::vector<std::pair<int32_t, int32_t>> points;
};

bool IsOutlineRecord(int32_t type) { return (type >= 24 && type <= 26) || (type >= 32 && type <= 34); }

// Reads the feature's outline chunk by chunk and joins the chunks: a chunk
// after a full one repeats its last point.
std::vector<tPart> EngineOutline(CwkMapContext& map, swkLayerContext& layer, FCwkFeatureContext& f,
                                 std::string* error = nullptr)
{
    std::vector<tPart> parts;
    VCwkVectorContext v;
    static MapData d;
    bool continues = false;
    bool newGroup = true;
    int32_t group = 0;
    for (int32_t calls = 0; calls < 100000; ++calls) {
        const wkResult r = ReadGeometry(&map, &layer, &f, &v, &d);
        if (WkIsError(r)) {
            if (error) *error = Format("geometry error %08x", r);
            return parts;
        }
        if (d.count == 0) break;
        if (!continues) {
            if (newGroup) ++group;
            parts.push_back({group, v.partFlag, {}});
        }
        for (int32_t i = continues ? 2 : 0; i < d.count; i += 2) parts.back().points.emplace_back(d.values[i], d.values[i + 1]);
        continues = r == kWkChunkFull;
        if (r == kWkPartInGroup) newGroup = false;
        if (r == kWkSuccess) {
            newGroup = true;
            if (layer.state == kLayerGeometryDone) break;
        }
    }
    return parts;
}

std::string PartLine(const std::string& head, const tPart& p)
{
    std::string line = "part " + head + Format(" group=%d flag=%d", p.group, p.flag);
    for (auto [x, y] : p.points) line += Format(" %d,%d", x, y);
    return line;
}

std::string LayerLine(const std::string& head, const swkLayerContext& layer)
{
    return Format("layer %s class=%d unit=%d run=%d depth=%d,%d first=%d", head.c_str(), layer.classByte,
                  layer.unitCode, layer.depthAreaRun, layer.depth1, layer.depth2, layer.firstRecord);
}

// A feature as the dumper's "feature" line shows it (a text-like feature
// has no scale byte).
std::string FeatureLine(const std::string& head, const FCwkFeatureContext& f)
{
    const wkObjectEntry* o = ObjectCatalogueEntry(f.subType);
    const bool text = f.recordType == 54;
    std::string line = Format("feature %s %d %s scale=%d-%d", head.c_str(), f.recordType,
                              Trimmed(o ? o->acronym : "?").c_str(), text ? 0 : f.minScale, text ? 0 : f.maxScale);
    if (f.recordType >= 40 && f.recordType <= 45) line += Format(" at=%d,%d", f.pointX, f.pointY);
    if (f.recordType == 44 || f.recordType == 45) line += Format(" depth=%.6g", f.value);
    return line;
}

// The engine's reading of every map's layers and features, in the dumper's
// lines; outlines at relative zoom h from native origin 0 (parts only when
// partsOnly).
std::vector<std::string> EngineFeatureLines(const swkMapList& list, int32_t h, bool partsOnly)
{
    std::vector<std::string> lines;
    for (int32_t mi = 0; mi < list.count; ++mi) {
        static CwkMapContext map;
        InitEmptyMapContext(&map, 1024, 768);
        LoadMapHeader(&map, &list.entries[mi]);
        map.relativeZoom = h;
        map.nativeOriginX = map.nativeOriginY = 0;
        map.nativeViewWidth = map.nativeViewHeight = 1 << 20;  // every box in view
        static swkLayerContext layer;
        int32_t li = 0;
        for (int32_t first = 1; ReadNextLayerHeader(&map, &layer, first) == kWkSuccess; first = 0) {
            ++li;
            const std::string head = Format("%d %d", mi, li);
            if (!partsOnly) lines.push_back(LayerLine(head, layer));
            FCwkFeatureContext f;
            wkResult r;
            while ((r = NextFeature(&map, &layer, &f, 0)) == kWkSuccess) {
                if (!partsOnly) {
                    lines.push_back(FeatureLine(head, f));
                    swkAttributeInfo a;
                    for (int32_t restart = 1;; restart = 0) {
                        const wkResult ar = NextAttribute(&map, &f, &a, restart);
                        if (ar == kWkNoMoreAttributes) break;
                        lines.push_back(AttributeLine(head, ar, a));
                        if (ar == kWkAttributeUnreadable || ar == kWkAttributeNoCode) break;
                    }
                }
                if (IsOutlineRecord(f.recordType))
                    for (const tPart& p : EngineOutline(map, layer, f)) lines.push_back(PartLine(head, p));
            }
            EXPECT_EQ(r, kWkNoMoreFeatures) << head;
        }
    }
    return lines;
}

// The dumper's outline points at relative zoom h: floor(offset / 2^h) with
// points that do not move dropped (absolute points always kept) for h >= 0,
// offset * 2^-h for h < 0.
std::vector<std::string> ExpectedOutlines(const std::vector<std::string>& dump, int32_t h)
{
    std::vector<std::string> out;
    for (const std::string& line : dump) {
        if (line.rfind("part ", 0) != 0) continue;
        std::istringstream in(line);
        std::string word, m, l, g, fl;
        in >> word >> m >> l >> g >> fl;
        tPart p;
        std::sscanf(g.c_str(), "group=%d", &p.group);
        std::sscanf(fl.c_str(), "flag=%d", &p.flag);
        for (std::string pt; in >> pt;) {
            const bool absolute = pt[0] == '*';
            int32_t x = 0, y = 0;
            std::sscanf(pt.c_str() + (absolute ? 1 : 0), "%d,%d", &x, &y);
            std::pair<int32_t, int32_t> v =
                h >= 0 ? std::pair{x >> h, y >> h} : std::pair{x * (1 << -h), y * (1 << -h)};
            if (h >= 0 && !absolute && !p.points.empty() && p.points.back() == v) continue;
            p.points.push_back(v);
        }
        out.push_back(PartLine(m + " " + l, p));
    }
    return out;
}

class DemoFeatures : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseMemoryCharts({ReadWhole(kDemoFolder + "DEMOSET.NV2")});
        ASSERT_TRUE(OpenChartSetFile(0, &ref));
        static swkMapList maps;
        ClearMapList(&maps);
        int32_t count = 0;
        ASSERT_EQ(ReadMapDirectory(&ref, &maps, &count), kWkSuccess);
        ASSERT_EQ(count, 2);
        list = &maps;
    }
    void TearDown() override
    {
        CloseChartChannel(0);
        SetChartFileTable({});
    }
    swkChartFileRef ref;
    swkMapList* list = nullptr;
};

// Every layer, feature, attribute and outline of both demo maps as the
// dumper reads them from the format's description alone.
TEST_F(DemoFeatures, EngineReadsEveryFeatureAsTheIndependentDumperDoes)
{
    if (!ToolPresent("/usr/bin/python3")) ORACLE_MISSING() << "python3 needed";
    std::vector<std::string> dump = DumperFeatureLines(kDemoFolder + "DEMOSET.NV2");
    ASSERT_GT(dump.size(), 100u);
    for (std::string& line : dump)
        for (size_t at; (at = line.find('*')) != std::string::npos;) line.erase(at, 1);
    const std::vector<std::string> engine = EngineFeatureLines(*list, 0, false);
    ASSERT_EQ(engine.size(), dump.size());
    for (size_t i = 0; i < dump.size(); ++i) EXPECT_EQ(engine[i], dump[i]) << "line " << i;
}

// Outlines at coarser and finer levels keep the exact offsets: no drift
// along long coasts, every code a point when zoomed in.
TEST_F(DemoFeatures, OutlinesAreExactAtEveryZoomShift)
{
    if (!ToolPresent("/usr/bin/python3")) ORACLE_MISSING() << "python3 needed";
    const std::vector<std::string> dump = DumperFeatureLines(kDemoFolder + "DEMOSET.NV2");
    for (const int32_t h : {-3, 0, 2, 5}) {
        SCOPED_TRACE(h);
        const std::vector<std::string> expected = ExpectedOutlines(dump, h);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(EngineFeatureLines(*list, h, true), expected);
    }
}

// ----- the walk's filters over views ---------------------------------------------

// A view of one map for the walk's filters: relative zoom h, the native
// rectangle (origin and size), the inner box in engine metres and the range
// code; the view's pixel size follows from h.
struct tFilterView {
    int32_t h = 0;
    int32_t originX = 0, originY = 0, nativeWidth = 0, nativeHeight = 0;
    wkMetrePoint innerLow, innerHigh;
    int32_t rangeCode = 0;

    int32_t Pixels(int32_t native) const { return h >= 0 ? native >> h : native << -h; }
    std::string Text() const
    {
        return Format("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", h, originX, originY, Pixels(nativeWidth), Pixels(nativeHeight),
                      innerLow.x, innerLow.y, innerHigh.x, innerHigh.y, rangeCode);
    }
};

// The view of the native rectangle (x, y, width, height) of the map: its
// inner box covers the same pixels in engine metres; `turns` moves the
// box's left edge whole turns round the earth (the box then crosses the
// date line as a view across it holds it).
tFilterView ViewOfMap(const swkMapHeader& m, const int32_t rect[4], int32_t h, int32_t rangeCode, int32_t turns)
{
    tFilterView v;
    v.h = h;
    v.rangeCode = rangeCode;
    v.originX = rect[0], v.originY = rect[1], v.nativeWidth = rect[2], v.nativeHeight = rect[3];
    const double mx = double(m.upperRight.x - m.lowerLeft.x) / (m.width >> 12);
    const double my = double(m.upperRight.y - m.lowerLeft.y) / (m.height >> 12);
    auto x = [&](int32_t px) { return m.lowerLeft.x + int32_t(std::lround(px * mx)); };
    auto y = [&](int32_t px) { return m.lowerLeft.y + int32_t(std::lround(px * my)); };
    v.innerLow = {x(rect[0]) + turns * int32_t(kWkEquatorMetres), y(rect[1])};
    v.innerHigh = {x(rect[0] + rect[2] - 1), y(rect[1] + rect[3] - 1)};
    return v;
}

// The layers and features the engine hands out over the view with the
// options, in the dumper's lines.
std::vector<std::string> EngineViewLines(const swkMapList& list, int32_t mi, const tFilterView& v, int32_t options)
{
    static CwkMapContext map;
    InitEmptyMapContext(&map, v.Pixels(v.nativeWidth), v.Pixels(v.nativeHeight));
    LoadMapHeader(&map, &list.entries[mi]);
    map.relativeZoom = v.h;
    map.nativeOriginX = v.originX;
    map.nativeOriginY = v.originY;
    map.nativeViewWidth = v.nativeWidth;
    map.nativeViewHeight = v.nativeHeight;
    map.viewPixelWidth = v.Pixels(v.nativeWidth);
    map.viewPixelHeight = v.Pixels(v.nativeHeight);
    map.rangeCode = v.rangeCode;
    map.innerLowerLeftMetres = v.innerLow;
    map.innerUpperRightMetres = v.innerHigh;
    std::vector<std::string> lines;
    static swkLayerContext layer;
    int32_t li = 0;
    for (int32_t first = 1; ReadNextLayerHeader(&map, &layer, first) == kWkSuccess; first = 0) {
        const std::string head = Format("%d %d", mi, ++li);
        lines.push_back(LayerLine(head, layer));
        FCwkFeatureContext f;
        wkResult r;
        for (int32_t calls = 0; calls < 100000 && (r = NextFeature(&map, &layer, &f, options)) == kWkSuccess; ++calls)
            lines.push_back(FeatureLine(head, f) + Format(" blob=%d", f.blobPosition));
        EXPECT_EQ(r, kWkNoMoreFeatures) << head;
    }
    return lines;
}

// Each option of the walk (none, the view filters, the range band, both)
// over views of the demo maps and of the filter chart, whose features sit
// inside, across, on and beyond each edge of its views and in bands
// around their range codes: the features handed out, in order, are those
// the dumper predicts from the view alone.
TEST(FeatureFilters, EachOptionHandsOutWhatTheDumperPredictsForTheView)
{
    if (!ToolPresent("/usr/bin/python3")) ORACLE_MISSING() << "python3 needed";
    const std::string filters = UNITSIM_SOURCE_DIR "/tests/charts/fixtures/FILTERS.NV2";
    const struct {
        std::string file;
        int32_t map;
        const char* name;
        int32_t rect[4];  // native x, y, width, height
        int32_t h;
        int32_t rangeCode;
        int32_t turns = 0;
    } cases[] = {
        {kDemoFolder + "DEMOSET.NV2", 0, "general, middle, h 1", {974, 877, 1948, 1754}, 1, 4},
        {kDemoFolder + "DEMOSET.NV2", 0, "general, south-west, h 0", {0, 0, 1024, 768}, 0, 3},
        {kDemoFolder + "DEMOSET.NV2", 0, "general, whole, h 2", {0, 0, 4096, 3584}, 2, 6},
        {kDemoFolder + "DEMOSET.NV2", 0, "general, north-east, h -1", {2800, 2400, 512, 384}, -1, 2},
        {kDemoFolder + "DEMOSET.NV2", 1, "harbour, middle, h 0", {2800, 3800, 1024, 768}, 0, 1},
        {kDemoFolder + "DEMOSET.NV2", 1, "harbour, west half, h 3", {0, 0, 3340, 8792}, 3, 5},
        {kDemoFolder + "HARBOUR.NV2", 0, "dense marks, middle, h 1", {2000, 3000, 2048, 1536}, 1, 2},
        {kDemoFolder + "HARBOUR.NV2", 0, "dense marks, east, h 0", {4500, 4000, 1024, 768}, 0, 8},
        {filters, 0, "filters, h 0", {1000, 1000, 1000, 1000}, 0, 3},
        {filters, 0, "filters, h 1", {1000, 1000, 1000, 1000}, 1, 5},
        {filters, 0, "filters, h -1", {1000, 1000, 1000, 1000}, -1, 0},
        {filters, 0, "filters, h 2", {1000, 1000, 1000, 1000}, 2, 9},
        {filters, 0, "filters, whole map, h 2", {0, 0, 4096, 4096}, 2, 4},
        {filters, 0, "filters, shifted, h 0", {1500, 500, 1000, 1000}, 0, 15},
        {filters, 0, "filters, box across the date line", {1000, 1000, 1000, 1000}, 0, 3, 1},
    };
    for (const auto& c : cases) {
        UseMemoryCharts({ReadWhole(c.file)});
        swkChartFileRef ref;
        ASSERT_TRUE(OpenChartSetFile(0, &ref)) << c.file;
        static swkMapList maps;
        ClearMapList(&maps);
        int32_t count = 0;
        ASSERT_EQ(ReadMapDirectory(&ref, &maps, &count), kWkSuccess) << c.file;
        ASSERT_LT(c.map, count);
        const tFilterView view = ViewOfMap(maps.entries[c.map], c.rect, c.h, c.rangeCode, c.turns);
        // The dumper's lines of this map, by option.
        std::map<int32_t, std::vector<std::string>> predicted;
        int32_t options = -1;
        for (const std::string& line :
             SplitLines(RunWithInput("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tools/charts/chartdump.py --features " + c.file +
                                         " --view " + view.Text() + " --options 0,1,2,3",
                                     ""))) {
            if (std::sscanf(line.c_str(), "options %d", &options) == 1) continue;
            if (line.rfind(Format("layer %d ", c.map), 0) == 0 || line.rfind(Format("feature %d ", c.map), 0) == 0)
                predicted[options].push_back(line);
        }
        for (const int32_t o : {0, kFeatureClip, kFeatureScale, kFeatureClip | kFeatureScale}) {
            SCOPED_TRACE(Format("%s, options %d, view %s", c.name, o, view.Text().c_str()));
            ASSERT_FALSE(predicted[o].empty());
            EXPECT_EQ(EngineViewLines(maps, c.map, view, o), predicted[o]);
        }
        CloseChartChannel(0);
        SetChartFileTable({});
    }
}

// The cell objects of every chart of the first-format set in the file
// table that the view shows, read with a small output (so the reads
// continue), in the dumper's lines.
std::vector<std::string> EngineObjectLines(const swkChartView& view)
{
    std::vector<std::string> engine;
    for (int32_t c = 0;; ++c) {
        wkChartCursor at{0, 58 + 4 + 4 * c};
        const uint32_t p = ChartReadWord(&at) | uint32_t(ChartReadByte(&at)) << 16;
        if (ChartReadByte(&at) == 255) break;
        wkChartCursor info{0, int32_t(p) + 29 + 24};
        const uint32_t lo = ChartReadWord(&info);
        CwkMapContextV1 map;
        map.header.chartFile = 0;
        map.header.objectDirectory = int32_t(lo | uint32_t(ChartReadWord(&info)) << 16);
        for (const int32_t kind : {2, 3}) {
            wkChartCursor cursor;
            EXPECT_EQ(FindObjectBlockV1(&cursor, &map, kind), kWkSuccess);
            swkCellState cell;
            int32_t out[40];
            wkResult r = kWkObjectsFullV1;
            for (int32_t call = 0; r == kWkObjectsFullV1 && call < 100; ++call) {
                r = ReadCellObjectsV1(&view, &cursor, &cell, call == 0 ? 1 : 0, out, 39);
                for (int32_t i = 1; i <= out[0];) {
                    std::string text;
                    for (bool last = false; !last; ++i)
                        for (int32_t k = 0; k < 4 && !last; ++k) {
                            const uint8_t b = uint8_t(uint32_t(out[i]) >> (8 * k));
                            text += Format("%02x", b);
                            last = (b & 0x80) != 0;
                        }
                    engine.push_back(Format("object %d %d %d %d %d %d %d %s", c, kind, out[i], out[i + 1], out[i + 2],
                                            out[i + 3], out[i + 4], text.c_str()));
                    i += 5;
                }
            }
            EXPECT_EQ(r, kWkSuccess);
        }
    }
    return engine;
}

std::vector<std::string> DumperObjectLines(const std::string& view)
{
    return SplitLines(RunWithInput("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tools/charts/chartdump.py --objects " +
                                       kDemoFolder + "DEMOSET.NAV" + (view.empty() ? "" : " --view " + view),
                                   ""));
}

// The cell objects of both first-format demo charts, read at zoom 0 over
// the whole chart, as the dumper reads them.
TEST(DemoObjectsV1, CellObjectsAsTheIndependentDumperReadsThem)
{
    if (!ToolPresent("/usr/bin/python3")) ORACLE_MISSING() << "python3 needed";
    const std::vector<std::string> dump = DumperObjectLines("");
    ASSERT_GT(dump.size(), 8u);
    UseMemoryCharts({ReadWhole(kDemoFolder + "DEMOSET.NAV")}, 0);
    EXPECT_EQ(EngineObjectLines(swkChartView{0, 0, 0, 1 << 20, 1 << 20}), dump);
    SetChartFileTable({});
}

// The objects a view of the first-format charts shows: the cells whose
// origin lies in the view (a view edge on a cell origin, one just past
// it), the objects whose zoom mask holds the view's zoom, at every zoom
// shift the charts use and beyond, as the dumper predicts from the view.
TEST(DemoObjectsV1, AViewShowsTheObjectsTheDumperPredicts)
{
    if (!ToolPresent("/usr/bin/python3")) ORACLE_MISSING() << "python3 needed";
    const swkChartView views[] = {
        {0, 1280, 1792, 1024, 1024}, {1, 1280, 1792, 1024, 1024}, {2, 0, 0, 4096, 4096},
        {3, 0, 0, 8192, 8192},       {-1, 1536, 1792, 512, 512},   {-2, 1537, 1793, 512, 1024},
        {1, 1279, 1791, 1025, 1025}, {8, 0, 0, 1 << 16, 1 << 16}, {0, 1536, 2304, 256, 256},
    };
    UseMemoryCharts({ReadWhole(kDemoFolder + "DEMOSET.NAV")}, 0);
    bool anyObject = false;
    for (const swkChartView& v : views) {
        const std::string text = Format("%d,%d,%d,%d,%d", v.zoom, v.originX, v.originY, v.width, v.height);
        SCOPED_TRACE(text);
        const std::vector<std::string> dump = DumperObjectLines(text);
        anyObject = anyObject || !dump.empty();
        EXPECT_EQ(EngineObjectLines(v), dump);
    }
    EXPECT_TRUE(anyObject);
    SetChartFileTable({});
}

// ----- hand-made layers ---------------------------------------------------------

// Walks the layer; the sub-types of the features returned (or the error).
std::vector<int32_t> Walk(CwkMapContext& map, int32_t options, wkResult* last = nullptr,
                          std::vector<FCwkFeatureContext>* features = nullptr)
{
    static swkLayerContext layer;
    layer = swkLayerContext{};
    EXPECT_EQ(ReadNextLayerHeader(&map, &layer, 1), kWkSuccess);
    std::vector<int32_t> out;
    FCwkFeatureContext f;
    wkResult r = kWkSuccess;
    for (int32_t calls = 0; calls < 200 && (r = NextFeature(&map, &layer, &f, options)) == kWkSuccess; ++calls) {
        out.push_back(f.subType);
        if (features) features->push_back(f);
    }
    if (last) *last = r;
    return out;
}

class HandLayers : public ::testing::Test {
protected:
    void TearDown() override { SetChartFileTable({}); }
};

TEST(FeatureValues, DepthCodes)
{
    const struct {
        uint16_t code;
        double depth;
    } cases[] = {{0x0005, 0.5}, {0x4005, 5}, {0x8005, 50}, {0xC005, 500}, {0x2005, -409.1}, {0x1005, 0.5}};
    for (const auto& c : cases) EXPECT_NEAR(DecodeDepthCode(c.code), c.depth, 1e-9) << std::hex << c.code;
}

// A point feature of scale codes (3, 5): with the range-band option only at
// range codes 3 to 5; without it always.
TEST_F(HandLayers, ScaleBandFilterTakesTheMapsRangeCode)
{
    tLayerChart chart;
    chart.Add(40, PointData(7, 100, 100, 0x35));
    chart.End();
    UseMemoryCharts({chart.Finish()});
    for (int32_t code = 0; code <= 8; ++code) {
        tHandView v;
        v.layers = tLayerChart::kSection;
        v.rangeCode = code;
        CwkMapContext map = v.Make();
        EXPECT_EQ(Walk(map, kFeatureScale).size(), code >= 3 && code <= 5 ? 1u : 0u) << code;
        EXPECT_EQ(Walk(map, 0).size(), 1u) << code;
    }
}

// Groups: a pixel group outside the view is passed over to its trailer, one
// inside is entered; the same for a Mercator group against the inner box.
TEST_F(HandLayers, GroupsOutsideTheViewAreSkippedWhole)
{
    struct tCase {
        bool mercator;
        int32_t box[4];
        size_t expected;  // features of the walk with the clip option
    };
    const tCase cases[] = {
        {false, {2000, 2000, 2100, 2100}, 1}, {false, {10, 10, 50, 50}, 2}, {false, {-0, 700, 50, 900}, 2},
        {true, {5000, 5000, 6000, 6000}, 1},  {true, {10, 10, 20, 20}, 2},
    };
    for (const tCase& c : cases) {
        tLayerChart chart;
        tChartBytes g;
        for (int32_t v : c.box) c.mercator ? g.U32(uint32_t(v)) : g.U16(uint32_t(v));
        g.U32(0);
        const size_t groupAt = chart.Add(19, g.bytes, c.mercator ? 0x100 : 0);
        chart.Add(40, PointData(5, 15, 15));  // inside the group
        chart.c.Patch32(groupAt + 3 + g.Size() - 4, uint32_t(chart.c.Size()));
        chart.Add(40, PointData(6, 16, 16));  // after the group
        chart.End();
        UseMemoryCharts({chart.Finish()});
        tHandView v;
        v.layers = tLayerChart::kSection;
        v.innerHigh = {100, 100};
        CwkMapContext map = v.Make();
        EXPECT_EQ(Walk(map, kFeatureClip).size(), c.expected) << c.box[0];
        EXPECT_EQ(Walk(map, 0).size(), 2u);
    }
}

// Point collections: wholly inside the inner box every member; partly
// inside the members inside, the scan ending at the first beyond the right
// edge (members lie in rising x).
TEST_F(HandLayers, PointCollectionsAgainstTheView)
{
    const struct {
        int32_t right;
        std::vector<int32_t> expected;  // member sub-types (their x)
    } cases[] = {{1000, {10, 20, 30, 40}}, {25, {10, 20}}, {5, {}}};
    for (const auto& c : cases) {
        tLayerChart chart;
        tChartBytes d;
        d.U32(100), d.U32(100), d.U16(40), d.U16(0), d.U8(0x0F);  // box x 100..140
        for (int32_t x : {10, 20, 30, 40}) d.U8(uint32_t(x)), d.U8(0), d.U16(uint32_t(x)), d.U16(0);
        chart.Add(41, d.bytes);
        chart.Add(40, PointData(99, 101, 100));  // after the collection, inside
        chart.End();
        UseMemoryCharts({chart.Finish()});
        tHandView v;
        v.layers = tLayerChart::kSection;
        v.innerLow = {100, 0};
        v.innerHigh = {100 + c.right, 200};
        CwkMapContext map = v.Make();
        std::vector<int32_t> expected = c.expected;
        expected.push_back(99);
        EXPECT_EQ(Walk(map, kFeatureClip), expected) << c.right;
    }
}

// A sounding collection (12 x 12 soundings 10 m apart, in rising x) against
// inner boxes that cut it on every side, lie beyond it or hold it whole, the
// box edges on members and between them: the walk returns the members in
// the box, in their order, as a look at every member finds them.
TEST_F(HandLayers, SoundingCollectionsReturnTheMembersInTheView)
{
    constexpr int32_t kOrigin = 100, kStep = 10, kSide = 12;
    tLayerChart chart;
    tChartBytes d;
    d.U32(kOrigin), d.U32(kOrigin), d.U16(kStep * (kSide - 1)), d.U16(kStep * (kSide - 1));
    d.U8(7), d.U8(0x0F), d.U16(0);  // sub-type, scale byte, an empty blob (the record's length is a u16)
    std::vector<std::pair<int32_t, int32_t>> members;
    for (int32_t i = 0; i < kSide; ++i) {
        for (int32_t j = 0; j < kSide; ++j) {
            d.U16(uint32_t(i * kSide + j)), d.U16(uint32_t(i * kStep)), d.U16(uint32_t(j * kStep));
            members.emplace_back(kOrigin + i * kStep, kOrigin + j * kStep);
        }
    }
    chart.Add(45, d.bytes);
    chart.Add(40, PointData(99, 1000, 1000));  // after the collection
    chart.End();
    UseMemoryCharts({chart.Finish()});
    const struct {
        const char* name;
        wkMetrePoint low, high;
    } views[] = {
        {"the whole collection", {0, 0}, {1000, 1000}},
        {"the middle, edges on members", {130, 140}, {170, 180}},
        {"the middle, edges between members", {125, 135}, {175, 185}},
        {"the west column", {0, 0}, {100, 1000}},
        {"the east column", {210, 0}, {1000, 1000}},
        {"the south row", {0, 0}, {1000, 100}},
        {"the north row", {0, 210}, {1000, 1000}},
        {"one member", {150, 150}, {150, 150}},
        {"west of it", {0, 0}, {99, 1000}},
        {"east of it", {211, 0}, {1000, 1000}},
        {"north of it", {0, 211}, {1000, 1000}},
        {"between two columns", {151, 0}, {159, 1000}},
    };
    for (const auto& view : views) {
        tHandView v;
        v.layers = tLayerChart::kSection;
        v.innerLow = view.low;
        v.innerHigh = view.high;
        CwkMapContext map = v.Make();
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (const auto& [x, y] : members) {
            if (x >= view.low.x && x <= view.high.x && y >= view.low.y && y <= view.high.y) expected.emplace_back(x, y);
        }
        if (view.low.x <= 1000 && view.high.x >= 1000 && view.low.y <= 1000 && view.high.y >= 1000)
            expected.emplace_back(1000, 1000);
        std::vector<FCwkFeatureContext> fs;
        wkResult last = kWkSuccess;
        (void)Walk(map, kFeatureClip, &last, &fs);
        EXPECT_EQ(last, kWkNoMoreFeatures) << view.name;
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const FCwkFeatureContext& f : fs) got.emplace_back(f.pointX, f.pointY);
        EXPECT_EQ(got, expected) << view.name;
    }
}

// A sounding outside the view is not returned and the walk goes on with the
// next start record.
TEST_F(HandLayers, SoundingOutsideTheViewIsPassedOver)
{
    tLayerChart chart;
    for (auto [sub, x] : {std::pair{1, 5000}, std::pair{2, 50}}) {
        tChartBytes d;
        d.U8(uint32_t(sub)), d.U8(0x0F), d.U8(0), d.U16(0x4005), d.U32(uint32_t(x)), d.U32(50);
        chart.Add(44, d.bytes);
    }
    chart.End();
    UseMemoryCharts({chart.Finish()});
    tHandView v;
    v.layers = tLayerChart::kSection;
    v.innerHigh = {100, 100};
    CwkMapContext map = v.Make();
    std::vector<FCwkFeatureContext> fs;
    EXPECT_EQ(Walk(map, kFeatureClip, nullptr, &fs), std::vector<int32_t>{2});
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].value, 5);
    EXPECT_EQ(Walk(map, 0).size(), 2u);
}

// A layer whose first start record ends it: no feature, state 4.
TEST_F(HandLayers, EmptyLayerEndsAtOnce)
{
    tLayerChart chart;
    chart.End();
    UseMemoryCharts({chart.Finish()});
    tHandView v;
    v.layers = tLayerChart::kSection;
    CwkMapContext map = v.Make();
    swkLayerContext layer;
    FCwkFeatureContext f;
    EXPECT_EQ(NextFeature(&map, &layer, &f, 0), kWkLayerNotOpened);
    ASSERT_EQ(ReadNextLayerHeader(&map, &layer, 1), kWkSuccess);
    EXPECT_EQ(NextFeature(&map, &layer, &f, 0), kWkNoMoreFeatures);
    EXPECT_EQ(layer.state, kLayerExhausted);
    EXPECT_EQ(NextFeature(nullptr, &layer, &f, 0), kWkMapNull);
}

// Walks that cannot go on end with an error instead of looping or reading
// backwards: group trailers that go back, point at the group itself, leave
// the chart or the group around them; a layer without its end record (the
// zeros past the data); a record whose length does not move the walk on.
TEST_F(HandLayers, BrokenWalksEndWithAnError)
{
    enum class tBreak { TrailerBack, TrailerSelf, TrailerPastData, TrailerLeavesGroup, NoEndRecord };
    for (const tBreak b : {tBreak::TrailerBack, tBreak::TrailerSelf, tBreak::TrailerPastData,
                           tBreak::TrailerLeavesGroup, tBreak::NoEndRecord}) {
        SCOPED_TRACE(int(b));
        tLayerChart chart;
        tChartBytes g;
        g.U16(0), g.U16(0), g.U16(10), g.U16(10), g.U32(0);
        const size_t outer = chart.Add(19, g.bytes);
        const size_t inner = chart.Add(19, g.bytes);
        chart.Add(40, PointData(5, 1, 1));
        const size_t after = chart.c.Size();
        chart.c.Patch32(outer + 3 + 8, uint32_t(after));
        uint32_t innerEnd = uint32_t(after);
        if (b == tBreak::TrailerBack) innerEnd = uint32_t(outer);
        if (b == tBreak::TrailerSelf) innerEnd = uint32_t(inner);
        if (b == tBreak::TrailerPastData) innerEnd = 0x00FFFFFFu;
        if (b == tBreak::TrailerLeavesGroup) innerEnd = uint32_t(after + 3);
        chart.c.Patch32(inner + 3 + 8, innerEnd);
        chart.Add(40, PointData(5, 1, 1));
        if (b != tBreak::NoEndRecord) chart.End();
        std::vector<uint8_t> bytes = chart.Finish();
        UseMemoryCharts({bytes});
        tHandView v;
        v.layers = tLayerChart::kSection;
        CwkMapContext map = v.Make();
        wkResult last = 0;
        const size_t n = Walk(map, 0, &last).size();
        if (b == tBreak::TrailerBack || b == tBreak::TrailerSelf || b == tBreak::TrailerPastData ||
            b == tBreak::TrailerLeavesGroup) {
            EXPECT_EQ(n, 0u);
        } else {
            EXPECT_EQ(n, 2u);
        }
        EXPECT_EQ(last, kWkChartCorrupt);
    }
}

// ----- outlines -------------------------------------------------------------------

// A line feature of the parts given (each {header flags, coordinate bytes})
// and its outline read at relative zoom h.
struct tOutlineCase {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> parts;
};

std::vector<uint8_t> OutlineChart(const tOutlineCase& c, int32_t recordType = 32)
{
    tLayerChart chart;
    tChartBytes d;
    // The pixel box holds every point of the cases' parts.
    d.U16(0), d.U16(0), d.U16(1000), d.U16(1000), d.U8(3), d.U8(0x0F), d.U8(0);
    d.U8(uint32_t(c.parts.size()));
    const size_t headersAt = d.Size();
    for (size_t i = 0; i < c.parts.size(); ++i) d.U32(0);
    const size_t at = chart.c.Record(uint32_t(recordType), d.bytes, true, 1);
    chart.End();
    for (size_t i = 0; i < c.parts.size(); ++i) {
        chart.c.Patch32(at + 3 + headersAt + 4 * i, uint32_t(chart.c.Size()) | c.parts[i].first);
        chart.c.bytes.insert(chart.c.bytes.end(), c.parts[i].second.begin(), c.parts[i].second.end());
    }
    return chart.Finish();
}

struct tOutlineRun {
    std::vector<wkResult> results;
    std::vector<std::vector<int32_t>> chunks;  // values
    std::vector<int32_t> states;
};

tOutlineRun ReadOutline(const std::vector<uint8_t>& bytes, int32_t h, int32_t origin = 0)
{
    UseMemoryCharts({bytes});
    tHandView v;
    v.layers = tLayerChart::kSection;
    v.h = h;
    v.originX = v.originY = origin;
    CwkMapContext map = v.Make();
    static swkLayerContext layer;
    layer = swkLayerContext{};
    EXPECT_EQ(ReadNextLayerHeader(&map, &layer, 1), kWkSuccess);
    FCwkFeatureContext f;
    EXPECT_EQ(NextFeature(&map, &layer, &f, 0), kWkSuccess);
    VCwkVectorContext vc;
    MapData d;
    tOutlineRun run;
    for (int32_t i = 0; i < 50; ++i) {
        const wkResult r = ReadGeometry(&map, &layer, &f, &vc, &d);
        run.results.push_back(r);
        run.chunks.emplace_back(d.values, d.values + d.count);
        run.states.push_back(layer.state);
        if (WkIsError(r) || (r == kWkSuccess && layer.state == kLayerGeometryDone)) break;
    }
    return run;
}

TEST_F(HandLayers, DeltaCodesAtEachZoomShift)
{
    const struct {
        const char* name;
        int32_t h;
        std::vector<uint8_t> codes;
        std::vector<int32_t> values;
    } cases[] = {
        // Four steps of +1 at h = 2 make one view pixel, on the fourth.
        {"h2 four ones", 2, {0x10, 0x10, 0x10, 0x10}, {2, 2, 3, 2}},
        // -1 from a remainder of 0 moves one pixel left at once.
        {"h2 minus one", 2, {0xF0}, {2, 2, 1, 2}},
        // Both deltas 0 (0x80 with a zero byte) add no point at h = 0.
        {"h0 zero delta", 0, {0x80, 0x00, 0x11}, {8, 8, 9, 9}},
        // At h < 0 every code adds a point, a zero one too.
        {"h-1 zero delta", -1, {0x80, 0x00, 0x11}, {16, 16, 16, 16, 18, 18}},
        // An absolute point is always added.
        {"h5 absolute", 5, {0x88, 8, 0, 8, 0}, {0, 0, 0, 0}},
        // Extra bytes: x from a byte, y from a byte, both (0x89), as far as
        // a signed byte reaches either way.
        {"h0 extra bytes", 0, {0x83, 0x7F, 0x38, 0x7F, 0x89, 0x80, 0x80}, {8, 8, 135, 11, 138, 138, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tOutlineRun run = ReadOutline(OutlineChart({{{0x80000000u, Part(8, 8, c.codes)}}}), c.h);
        ASSERT_FALSE(run.chunks.empty());
        EXPECT_EQ(run.results[0], kWkSuccess);
        EXPECT_EQ(run.chunks[0], c.values);
        EXPECT_EQ(run.states[0], kLayerGeometryDone);
    }
}

// 64 points fill a chunk; the next chunk repeats the last point and ends the
// part.
TEST_F(HandLayers, SixtyFourPointsFillAChunk)
{
    const std::vector<uint8_t> codes(63, 0x10);
    const tOutlineRun run = ReadOutline(OutlineChart({{{0x80000000u, Part(0, 0, codes)}}}), 0);
    ASSERT_EQ(run.results.size(), 2u);
    EXPECT_EQ(run.results[0], kWkChunkFull);
    EXPECT_EQ(run.chunks[0].size(), 128u);
    EXPECT_EQ(run.states[0], kLayerPartOpen);
    EXPECT_EQ(run.results[1], kWkSuccess);
    EXPECT_EQ(run.chunks[1], (std::vector<int32_t>{63, 0}));
    EXPECT_EQ(run.states[1], kLayerGeometryDone);
}

// Three parts, the second beginning a new group: part 1 ends its group,
// part 2 continues into part 3's, part 3 ends the geometry.
TEST_F(HandLayers, PartsAndOutlineGroups)
{
    const tOutlineRun run = ReadOutline(OutlineChart({{{0x80000000u, Part(1, 1, {0x11})},
                                                       {0x80000000u, Part(5, 5, {0x10})},
                                                       {0x40000000u, Part(9, 9, {0x01})}}}),
                                        0);
    ASSERT_EQ(run.results.size(), 3u);
    EXPECT_EQ(run.results, (std::vector<wkResult>{kWkSuccess, kWkPartInGroup, kWkSuccess}));
    EXPECT_EQ(run.states, (std::vector<int32_t>{kLayerBetweenParts, kLayerBetweenParts, kLayerGeometryDone}));
    EXPECT_EQ(run.chunks[2], (std::vector<int32_t>{9, 9, 9, 10}));
}

// A part whose data lies outside the chart ends the feature's outline with
// an error.
TEST_F(HandLayers, PartOutsideTheChartIsRefused)
{
    std::vector<uint8_t> bytes = OutlineChart({{{0x80000000u, Part(1, 1, {0x11})}}});
    const size_t size = bytes.size();
    // The part header is the last u32 before the end record; point it past
    // the chart.
    for (size_t i = 0; i + 4 <= size; ++i) {
        const uint32_t v = uint32_t(bytes[i]) | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24;
        if (v == (0x80000000u | uint32_t(size - 6))) {
            const uint32_t w = 0x80000000u | 0x00100000u;
            for (int k = 0; k < 4; ++k) bytes[i + size_t(k)] = uint8_t(w >> (8 * k));
        }
    }
    const tOutlineRun run = ReadOutline(bytes, 0);
    ASSERT_FALSE(run.results.empty());
    EXPECT_EQ(run.results.back(), kWkChartCorrupt);
}

// Markers (0, 0, value) of a delta-coded list are copied whole; anything
// else, or a marker cut by the list's end, is left alone.
TEST(FeatureGeometry, AbsoluteMarkersAreCopied)
{
    const struct {
        std::vector<int32_t> in;
        size_t end;
        int32_t copied;
    } cases[] = {{{0, 0, 77, 5}, 4, 1}, {{0, 1, 77}, 3, 0}, {{0, 0, 77}, 2, 0}, {{3, 0, 0}, 3, 0}};
    for (const auto& c : cases) {
        const int32_t* read = c.in.data();
        std::vector<int32_t> out(4, -1);
        int32_t* write = out.data();
        EXPECT_EQ(CopyAbsoluteMarker(&read, &write, c.in.data() + c.end), c.copied);
        EXPECT_EQ(read - c.in.data(), c.copied ? 3 : 0);
        EXPECT_EQ(write - out.data(), c.copied ? 3 : 0);
        if (c.copied) {
            EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 77, -1}));
        }
    }
}

TEST(FeatureGeometry, RotateOffsetRoundsHalfAwayFromZero)
{
    const struct {
        int32_t sin, cos, dx, dy, x, y;
    } cases[] = {
        {1024, 0, 10, 0, 0, 10}, {0, 512, 1, 0, 1, 0}, {0, 512, -1, 0, -1, 0}, {0, 511, 1, 0, 0, 0},
        {0, 511, -1, 0, 0, 0},   {0, 1536, 1, 0, 2, 0},
    };
    for (const auto& c : cases) {
        wkRotation r;
        r.sin1024 = c.sin;
        r.cos1024 = c.cos;
        int32_t x = 0, y = 0;
        EXPECT_EQ(RotateOffset(&r, c.dx, c.dy, &x, &y), kWkSuccess);
        EXPECT_EQ(x, c.x) << c.cos << " " << c.dx;
        EXPECT_EQ(y, c.y) << c.sin << " " << c.dx;
    }
}

}  // namespace
