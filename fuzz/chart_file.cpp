// Fuzz target: a chart set file of arbitrary content, opened as a
// second-format set and read as chart data from its first byte: the record
// walker's searches, the map directory with the map choice and view set-up
// over every map read, the language table, the text index of each language
// and the texts by id; the chart information, a chart choice around each
// map's centre, every layer header, feature, outline chunk and attribute of
// each map (with and without the view filters), the objects at each map's
// centre and the three picks there; each view chosen drawn, every layer of
// it, into a 1024 x 768 picture at rotation 0 and 30 degrees, within a
// bounded number of feature steps and with guard words around the picture
// that must stay untouched; the bytes read as a first-format object block
// and as its view data (seeds, coded lines); then the service area: a port
// query over every port (kind, name, position, services with their data,
// the service tree and its lists, service names), area searches (one across
// 180 degrees) in small pieces, the object index both ways, tokens and
// indexed texts; the tide and current stations through the station source
// over the service area: the stations in a box, each object's day answers
// and state now. Then the chart adapter: the set entered as the unit's chart
// set and a 640 x 480 map window drawn from it (chart choice, background,
// area pass, copy to the screen, outlines) north up and rotated, around the
// first map's centre; and slices of the bytes read as depth labels and light
// descriptions. Every call must end with a result: no crash, no hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_host.h"
#include "charts/adapter/chart_labels.h"
#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_stations.h"
#include "charts/adapter/chart_view.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/map_drawing_task.h"
#include "charts/engine/card_records.h"
#include "charts/engine/chart_attributes.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_details.h"
#include "charts/engine/chart_features.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/chart_headers.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/chart_picks.h"
#include "charts/engine/chart_ports.h"
#include "charts/engine/chart_texts.h"
#include "charts/engine/map_context.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "kernel/mail.h"
#include "tides/harmonics.h"

namespace {

// Every feature of every layer of the map, with its outline and attributes.
void WalkFeatures(CwkMapContext* map, int32_t options)
{
    static swkLayerContext layer;
    static FCwkFeatureContext feature;
    static VCwkVectorContext vector;
    static MapData data;
    swkAttributeInfo attribute;
    int32_t layers = 0;
    for (int32_t first = 1; layers < 300 && ReadNextLayerHeader(map, &layer, first) == kWkSuccess; first = 0, ++layers) {
        feature = FCwkFeatureContext{};
        for (int32_t n = 0; n < 2000 && NextFeature(map, &layer, &feature, options) == kWkSuccess; ++n) {
            for (int32_t restart = 1, k = 0; k < 70; restart = 0, ++k)
                if (NextAttribute(map, &feature, &attribute, restart) == kWkNoMoreAttributes) break;
            for (int32_t code : {82, 109, 164, 191}) (void)GetFeatureAttribute(map, &feature, &attribute, code);
            for (int32_t chunk = 0; chunk < 2000; ++chunk) {
                const wkResult r = ReadGeometry(map, &layer, &feature, &vector, &data);
                if (WkIsError(r) || data.count == 0 || (r == kWkSuccess && layer.state == kLayerGeometryDone)) break;
            }
        }
    }
    (void)CollectDepthLevels(map);
}

// The engine picture between guard words, and the engine's working storage.
constexpr int32_t kGuardWords = 1024;
constexpr uint32_t kGuard = 0xA5A5A5A5u;
uint32_t gPictureWords[kGuardWords + 1024 * 768 / 8 + kGuardWords];
wkBitmap gPicture;
int32_t gDrawSteps = 0;

void SetUpDrawing()
{
    static bool done = false;
    if (done) return;
    done = true;
    static double sines[kWkSineCount];
    static uint8_t fillA[kWkFillWorkAreaA];
    static uint8_t fillB[kWkFillWorkAreaB];
    InstallWorkingStorage({sines, fillA, fillB});
    static wkFont fonts[9];
    for (int32_t i = 0; i < 9; ++i) {
        InitChartFont(&fonts[i], i);
        RegisterFont(&fonts[i], i);
    }
    InitBitmap(&gPicture, 1024, 768, gPictureWords + kGuardWords);
    InstallChartSymbols(&gPicture);
    SetEngineBitmap(&gPicture);
    // A bounded drawing: the job is cancelled after so many feature steps.
    SetDrawAbortHook([] { return ++gDrawSteps > 20000; });
}

// Draws every layer of the chosen view at rotation 0 and 30 degrees.
void DrawView(wkViewContext* view)
{
    SetUpDrawing();
    for (int32_t i = 0; i < kGuardWords; ++i) gPictureWords[i] = gPictureWords[kGuardWords + 1024 * 768 / 8 + i] = kGuard;
    if (InitChartEngine(view) != kWkSuccess) return;
    for (const double degrees : {0.0, 30.0}) {
        static wkRotation rotation;
        InitRotation(&rotation);
        SetRotationAngle(&rotation, degrees);
        SetRotationPivot(&rotation, 512, 384);
        swkDrawOptions options;
        options.projection = &rotation;
        gDrawSteps = 0;
        (void)RedrawChartView(view, 1, &options);
    }
    for (int32_t i = 0; i < kGuardWords; ++i)
        if (gPictureWords[i] != kGuard || gPictureWords[kGuardWords + 1024 * 768 / 8 + i] != kGuard) __builtin_trap();
}

// What lies at a point of the view: the cursor's object list, and each of
// the three picks run to their end (lines by vertices, areas in mode 1).
void PickAt(wkViewContext* view, PwkMeter at)
{
    static swkCursorResult result;
    result = swkCursorResult{};
    result.details.listMode = 1;
    (void)ListObjectsAtCursor(view, &result, at, 15);
    static swkPickQuery query;
    static FCwkFeatureContext f;
    for (int32_t kind = 0; kind < 3; ++kind) {
        query = swkPickQuery{};
        query.referenceX = at.x;
        query.referenceY = at.y;
        query.kindFilter = kPickAnyKind;
        for (int32_t restart = 1, n = 0; n < 300; restart = 0, ++n) {
            const wkResult r = kind == 0   ? PickPoint(&view->map, 0, &f, &query, restart, 0, 1)
                               : kind == 1 ? PickLine(&view->map, 0, &f, &query, restart, 0, 1, 1)
                                           : PickArea(&view->map, 0, &f, &query, restart, 0, 1, 1);
            if (r != kWkSuccess) break;
        }
    }
}

// The map list's maps through a view: a choice around each map's centre,
// then the walk and what lies at the centre.
void ViewMaps(const swkChartFileRef& ref)
{
    static wkViewContext view;
    if (InitMapContext(&view, 1024, 768) != kWkSuccess) return;
    int32_t added = 0;
    (void)LoadChartList(&view, &ref, 1, &added);
    swkChartInfo info;
    (void)ReadChartInfo(ref.file, &info);
    for (int32_t i = 0; i < view.charts.count && i < 4; ++i) {
        const swkMapHeader& h = view.charts.entries[i];
        const PwkMeter centre{int32_t((int64_t(h.lowerLeft.x) + h.upperRight.x) / 2),
                              int32_t((int64_t(h.lowerLeft.y) + h.upperRight.y) / 2)};
        int32_t changed = 0;
        const wkResult choice = ChooseChartsForView(&view, &centre, 1, 0.5 + i, i % 3, i % 3, &changed);
        if (!WkIsError(choice) && view.map.header.chartFile >= 0) DrawView(&view);
        static CwkMapContext map;
        map = view.map;
        map.header = h;
        WalkFeatures(&map, 0);
        map = view.map;
        WalkFeatures(&map, kFeatureClip | kFeatureScale);
        PickAt(&view, centre);
    }
}

// The bytes as a first-format object block: the directory at 0.
void ReadObjects(int32_t file)
{
    CwkMapContextV1 map;
    map.header.chartFile = file;
    swkChartView view{0, 0, 0, 4096, 4096};
    for (int32_t kind : {2, 3}) {
        wkChartCursor cursor;
        if (FindObjectBlockV1(&cursor, &map, kind) != kWkSuccess) continue;
        swkCellState cell;
        static int32_t out[257];
        for (int32_t call = 0; call < 1000; ++call)
            if (ReadCellObjectsV1(&view, &cursor, &cell, call == 0 ? 1 : 0, out, 256) != kWkObjectsFullV1) break;
    }
    // The view data: the data directory at 16, seeds and coded lines of a
    // view at each kind of zoom shift, in chunks of 128 values.
    map.header.dataDirectory = 16;
    map.viewWidth = map.viewHeight = 4096;
    for (const int32_t zoom : {-3, 0, 2}) {
        map.level = zoom;
        static int32_t chunk[129];
        wkChartCursor cursor;
        int32_t end = 0;
        for (int32_t call = 0; call < 1000; ++call)
            if (FetchViewShapes(&map, &cursor, &end, call == 0 ? 1 : 0, chunk, 128) != kWkViewDataFull) break;
        for (const int32_t kind : {1, 17}) {
            swkCodedRecordCursor record;
            for (int32_t call = 0; call < 1000; ++call)
                if (FetchViewLines(&map, &cursor, &record, call == 0 ? 1 : 0, kind, chunk, 128) != kWkViewDataFull)
                    break;
        }
        // View objects, each list turned as a rotated view turns it; a
        // guard word behind the list must stay.
        wkRotation rotation;
        (void)InitRotation(&rotation);
        (void)SetRotationPivot(&rotation, 500, 400);
        (void)SetRotationAngle(&rotation, 30.0);
        for (const int32_t kind : {2, 3}) {
            static int32_t objects[1 + 128 + 1];
            objects[129] = 0x5A5A5A5A;
            for (int32_t call = 0; call < 1000; ++call) {
                const wkResult r = FetchViewData(&map, &cursor, &end, call == 0 ? 1 : 0, kind, objects, 128);
                if (r != kWkSuccess && r != kWkViewDataFull) break;
                if (objects[0] < 0 || objects[0] > 128) __builtin_trap();
                if (RotateViewObjects(std::span<int32_t>(objects, 129), &rotation) != kWkSuccess) __builtin_trap();
                if (r != kWkViewDataFull) break;
            }
            if (objects[129] != 0x5A5A5A5A) __builtin_trap();
        }
    }
}

void ReadChart(int32_t file, const swkChartFileRef& ref)
{
    for (int32_t type : {0, 4, 5, 6, 16, 17, 18, 48}) {
        CwkRecordContext r;
        OpenRecordContext(&r, file, 0);
        (void)FindRecord(&r, type);
    }
    static swkMapList list;
    ClearMapList(&list);
    int32_t count = 0;
    (void)ReadMapDirectory(&ref, &list, &count);
    for (int32_t i = 0; i < list.count; ++i) {
        const swkMapHeader& h = list.entries[i];
        const PwkMeter centre{int32_t((int64_t(h.lowerLeft.x) + h.upperRight.x) / 2),
                              int32_t((int64_t(h.lowerLeft.y) + h.upperRight.y) / 2)};
        for (double range : {0.125, 1.0, 40.0, 300.0}) {
            int32_t index = -1;
            double chosen = 0;
            (void)ChooseMapForRange(&list, &centre, 1, range, i % 3, 12, &index, &chosen);
        }
        static CwkMapContext context;
        (void)InitEmptyMapContext(&context, 1024, 768);
        (void)LoadMapHeader(&context, &h);
        int32_t level = 0;
        (void)RangeToMapLevel(&context, 2.0, &level);
        (void)SetMapLevel(&context, level, 1024, 768);
        int32_t fits = 0;
        (void)CentreMapView(&context, PwkAbsPix{h.width / 2, h.height / 2}, 0, &fits);
        (void)UpdateMapDisplayParams(&context);
    }
    ViewMaps(ref);
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t languages = 0;
    if (ReadLanguageTable(file, &texts, &languages) != kWkSuccess) return;
    for (int32_t l = 0; l < languages; ++l) {
        texts.currentLanguage = uint16_t(l);
        (void)IndexTextBlocks(&texts);
        for (uint32_t id = 0; id < 64; ++id) {
            uint8_t buffer[256];
            uint16_t length = uint16_t(id * 7 % 257);
            if (length > sizeof buffer) length = sizeof buffer;
            (void)GetChartText(id, &texts, buffer, &length);
            // The one-byte form, into buffers of every size up to 64.
            char narrow[64];
            (void)GetChartTextNarrow(id, &texts, narrow, int32_t(1 + id % sizeof narrow));
        }
    }
}

// A mutated count may name thousands of ports; the first ones are enough.
constexpr int32_t kPortLimit = 300;

void ReadPorts(int32_t file)
{
    static wkPortContext context;
    if (WkIsError(OpenPortContext(&context, uint32_t(file)))) return;
    (void)HasServiceList(&context);
    (void)StartPortQuery(&context, 7, 3, nullptr);
    const int32_t ports = std::min(context.sections[kSectionObjects].count, kPortLimit);
    static swkCategoryNode nodes[64];
    for (int32_t port = 0; port <= ports + 1; ++port) {
        uint16_t code = 0;
        int32_t quality = 0, main = 0;
        char text[300];
        wkMetrePoint at;
        swkServiceSummary summary;
        (void)ReadPortCode(&context, port, &code);
        (void)GetPortQuality(&context, port, &quality);
        (void)ReadPortName(&context, port, text, int32_t(sizeof text));
        (void)ReadPortPosition(&context, port, &at);
        (void)FindMainPortNumber(&context, port, &main);
        if (ReadPortServices(&context, port, &summary) == kWkSuccess) {
            for (int32_t i = 0; i < std::min(summary.count, 64); ++i) {
                wkChartCursor item{uint32_t(file), summary.position + 6 * i};
                uint32_t position = 0;
                if (FindPortService(&context, port, ChartReadWord(&item), &position) == kWkSuccess)
                    (void)ReadServiceData(&context, position, text, int32_t(sizeof text));
            }
        }
        swkServiceTree tree{nodes, 64, 0};
        if (WkIsError(ListPortServices(&context, port, &tree))) continue;
        swkServicePair pairs[16];
        int32_t n = 0;
        (void)CopyServiceList(&tree, pairs, &n, 16);
        for (int32_t i = 0; i < n; ++i) {
            swkServicePair sub[16];
            int32_t m = 0;
            (void)CopyServiceSubList(&tree, 0, pairs[i].value, sub, &m, 16);
            (void)SelectPortTable(&context, 1 + i % 6);
            (void)ReadServiceName(&context, pairs[i].listing, pairs[i].value, text, int32_t(sizeof text));
        }
    }
    const wkPortBox boxes[] = {{-20038300, -15433199, 20038300, 15433199}, {19000000, -2000000, -19000000, 2000000}};
    for (const wkPortBox& box : boxes) {
        int32_t found[7];
        int32_t count = 0;
        wkResult r = FindPortsInArea(&context, &box, 1, found, &count, 7);
        for (int32_t piece = 0; r == kWkPortMoreObjects && piece < 50; ++piece)
            r = FindPortsInArea(&context, nullptr, 0, found, &count, 7);
    }
    swkObjectSearch state;
    for (int32_t level = 1; level <= 3; ++level)
        if (SelectObjectClass(&context, 7, level, &state) == kWkSuccess && state.first >= 0) {
            (void)NextMatchingObject(&context, state.last, &state);
            (void)PreviousMatchingObject(&context, state.first, &state);
        }
    for (uint16_t first : {0x2001, 0x2002, 0}) {
        uint16_t second = 0, v = 0, a = 0, c = 0;
        uint32_t b = 0;
        if (TokenToCode(&context, first, &second) != kWkSuccess) continue;
        for (int32_t offset = 12; offset < 40; offset += 2) {
            char text[16];
            int32_t position = 0, got = 0;
            (void)ReadTokenEntry(&context, second, offset, &v, &a, &b, &c);
            if (ReadTokenText(&context, second, offset, &position, text, &got, 16) != kWkSuccess) continue;
            for (int32_t piece = 0; got > 0 && piece < 20; ++piece)
                (void)ReadTokenTextPart(&context, second, offset, &position, text, &got, 16);
        }
    }
    for (int32_t id = 0; id < 20; ++id) {
        char text[64];
        int32_t got = 0;
        (void)ReadIndexedTextFrom(&context, id, text, &got, id % 3, 64);
    }
    static swkMapListV1 headers;
    int32_t count = 0;
    (void)OpenChartSets(&headers, &file, 1, &count);
    // Each chart's layout, as the set-up checks it.
    for (int32_t c = 0; c < count && c < 8; ++c) {
        swkChartHeaderV1 header;
        if (ReadChartHeaderV1(uint32_t(file), c, &header) == kWkSuccess)
            (void)CheckChartLayoutV1(uint32_t(file), header);
    }
}

// The chart's stations as the day requests and the cursor ask for them
// (chart file 0, through the query channel).
void ReadStations()
{
    static std::vector<double> sines(kWkSineCount, 0.0);
    if (!SineTableReady()) {
        InstallSineTable(sines);
        BuildSineTable();
    }
    const tMercatorPoint low{-2000000000, -2000000000}, high{2000000000, 2000000000};
    std::vector<uint32_t> ports = {0, 1, 0xFFFFFFFFu};
    for (const bool tide : {true, false}) {
        for (const tChartStationPlace& place : ChartStationsInBox(tide, low, high)) {
            if (ports.size() < 12) ports.push_back(place.port);
        }
    }
    tMailbox box;
    for (const uint32_t port : ports) {
        for (const int32_t samples : {332, 30}) {
            tChartDayRequest request;
            request.port = port;
            request.day = 835660800 + int64_t{port % 3} * 86400;
            request.samples = samples;
            request.reply = box.Handle();
            (void)ChartTideDay(request);
            (void)ChartCurrentDay(request);
        }
        int32_t kinds[3];
        float values[3];
        (void)ChartStationNow(uint32_t(kChartQueryChannel) << 16, port, true, kinds, values);
        (void)ChartStationNow(uint32_t(kChartQueryChannel) << 16, port, false, kinds, values);
        CloseChartChannel(kChartQueryChannel);
    }
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) {
    }
}

// The adapter's host: the workspace and a window's state of its own.
struct tFuzzHost {
    std::vector<double> sines = std::vector<double>(15709);
    std::vector<uint8_t> areaA = std::vector<uint8_t>(163840);
    std::vector<uint8_t> areaB = std::vector<uint8_t>(160068);
    uint8_t overZoomed = 0;
    uint8_t categories[kChartCategoryCount] = {1, 1, 1, 1, 1, 1, 1, 1};
    tCountedHandle surface;
    tSharedRef<tView> view;
};
tFuzzHost& FuzzHost()
{
    static tFuzzHost host;
    return host;
}

void InstallFuzzHost()
{
    tChartHost host;
    host.windowOptions = [](int32_t, tChartWindowOptions& out) {
        out.mapSource = 4;
        return true;
    };
    host.makeWorkspace = [] { return true; };
    host.workspaceHeld = [] { return true; };
    host.workspaceBlocks = [](double*& s, uint8_t*& a, uint8_t*& b) {
        s = FuzzHost().sines.data();
        a = FuzzHost().areaA.data();
        b = FuzzHost().areaB.data();
    };
    host.describeJob = [](tMapDrawJob& job, tChartJob& out) {
        out.window = 0;
        out.context = job.chartContext;
        out.viewport = &job.view;
        out.surface = FuzzHost().surface;
        out.view = job.drawView.Get();
        out.cancelled = &job.cancelled;
        out.overZoomed = &FuzzHost().overZoomed;
        out.categories = FuzzHost().categories;
        return true;
    };
    InstallChartHost(host);
    tFuzzHost& h = FuzzHost();
    if (h.view == nullptr) {
        (void)CreateSurface(PackSize(640, 480), false, kSurfaceOwn, h.surface);
        h.view = tSharedRef<tView>::New();
        h.view->SetSurface(h.surface);
    }
}

// The set as the unit's chart set, and a window drawn from it.
void DrawWindows(const tChartFileEntry& entry)
{
    InstallFuzzHost();
    if (!EnterChartSet(entry)) return;
    tChartContext* context = ChartContextAt(2);
    tMercatorPoint centre{6559500, -152500};
    if (context != nullptr && context->view.charts.count > 0) {
        const swkMapHeader& h = context->view.charts.entries[0];
        const wkMetrePoint mid{int32_t((int64_t(h.lowerLeft.x) + h.upperRight.x) / 2),
                               int32_t((int64_t(h.lowerLeft.y) + h.upperRight.y) / 2)};
        centre = EngineToProgramMercator(mid);
    }
    // A first-format set: the middle of its first chart.
    if (context != nullptr && context->formatFlag == 0 && context->view.chartsV1.count > 0) {
        const swkMapHeaderV1& h = context->view.chartsV1.entries[0];
        const wkMetrePoint mid{int32_t((int64_t(h.lowerLeft.x) + h.upperRight.x) / 2),
                               int32_t((int64_t(h.lowerLeft.y) + h.upperRight.y) / 2)};
        centre = EngineToProgramMercator(mid);
    }
    for (const auto& [upp, rotation] : {std::pair<int32_t, int16_t>{57, 0}, {24, 30}, {2, 0}}) {
        tMapDrawJob job;
        job.drawView = FuzzHost().view;
        job.view.Setup(centre.y - 240 * upp, centre.x - 320 * upp, centre.y + 240 * upp, centre.x + 320 * upp, 641,
                       481, rotation, centre.y, centre.x, 1.0f, false, 0, 0);
        FuzzHost().overZoomed = 0;
        if (PrepareChartView(job)) {
            if (ChartContextFormat(job)) {
                DrawChartAreas(job);
                DrawChartTexts(job);
            } else {
                // The first-format passes, as the database runs them.
                DrawChartCoastline(job);
                DrawChartDepthContours(job);
                DrawChartTexts(job);
                DrawChartSymbols(job);
            }
        }
        DrawChartOutlines(job);
    }
}

// Slices of the bytes as texts of a first-format chart.
void ReadLabels(const uint8_t* data, size_t size)
{
    char text[24];
    for (size_t at = 0; at < size && at < 4096; at += 7) {
        const size_t n = std::min<size_t>(sizeof text - 1, size - at);
        std::memcpy(text, data + at, n);
        text[n] = '\0';
        tDepthLabel depth;
        for (int32_t unit = 0; unit < 3; ++unit) (void)ParseDepthLabel(text, unit, depth);
        tLightLabel light;
        (void)ParseLightLabel(nullptr, text, 0, 0, light);
        (void)SymbolForLabel(light);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size) + 1);
    if (bytes == nullptr) return 0;
    if (size > 0) std::memcpy(bytes.Get(), data, size);
    tChartFileEntry entry;
    entry.formatFlag = 1;
    entry.memory = bytes;
    entry.memoryLength = static_cast<int32_t>(size);
    // As a set file: the set open fills the base offset and the block.
    SetChartFileTable({entry});
    swkChartFileRef ref;
    if (OpenChartSetFile(0, &ref)) {
        ReadChart(0, ref);
        ReadPorts(0);
        CloseChartChannel(0);
        ReadStations();
    }
    CloseChartChannel(0);
    // As chart data from its first byte, with a window over all of it.
    SetChartFileTable({entry});
    ReadChart(0, swkChartFileRef{0, 0, uint32_t(size)});
    ReadObjects(0);
    ReadPorts(0);
    CloseChartChannel(0);
    DrawWindows(entry);
    // The same bytes as a first-format set.
    tChartFileEntry first = entry;
    first.formatFlag = 0;
    DrawWindows(first);
    ReadLabels(data, size);
    for (int32_t n = 0; n < kChartChannelCount; ++n) CloseChartChannel(n);
    SetChartFileTable({});
    return 0;
}
