// Redrawing a chart view with DrawChartLayers into the 1024 x 768 engine
// picture: the demo harbour view, and a dense synthetic map (2,000 land
// areas of 50 vertices, 100,000 vertices in all; 1,000 contour lines of 50
// segments, 50,000 segments; 5,000 buoys) at rotation 0 and 30 degrees, and
// at zoom shift -12 with the view's vertices far outside the picture.
// Targets: the demo view under 20 ms, the dense map under 100 ms (one
// kernel tick). Each is also reported as "x_memcpy": its time as a multiple
// of one memcpy of the 393,216-byte picture measured in the same run.
// The first format's view objects (5,000 texts, 5,000 descriptions) are
// fetched and turned as a rotated view turns them, under 30 ms.
// The same 1024 x 768 view of a sounding chart and of one four times as
// wide and high (sixteen times the soundings), the soundings of each in one
// collection as chart writers store them: the larger within 1.3 times the
// smaller, since a redraw reads what falls in its view.
// Likewise the view data a first-format redraw fetches (coastline, fill
// seeds, depth contours, texts and descriptions) of the same view of a
// first-format chart and of one four times as wide and high: the larger
// within 1.3 times the smaller.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"
#include "../tests/charts/chart_bytes.h"
#include "../tests/charts/chart_memory.h"

namespace {

constexpr int32_t kPictureBytes = 1024 * 768 / 2;

double PictureMemcpyNs()
{
    static const double ns = [] {
        std::vector<uint8_t> a(kPictureBytes, 7), b(kPictureBytes);
        const int rounds = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            a[size_t(i) % a.size()] = uint8_t(i);
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
    }();
    return ns;
}

// ----- the dense synthetic map -----------------------------------------------------

constexpr int32_t kAreas = 2000;
constexpr int32_t kAreaVertices = 50;
constexpr int32_t kLines = 1000;
constexpr int32_t kLineSegments = 50;
constexpr int32_t kPoints = 5000;
constexpr int32_t kPerRow = 45;
constexpr int32_t kCell = 200;  // native pixels
constexpr int32_t kPerGroup = 100;

struct tLayerPlan {
    uint8_t classByte;
    uint8_t objectClass;
    int32_t count;
    int32_t vertices;  // 0: points
    bool closed;
};

// One box group of features, each with one part (its data written later).
struct tDenseBuilder {
    tChartBytes c;
    std::vector<size_t> partHeaders;
    std::vector<std::pair<int32_t, int32_t>> starts;
    std::vector<bool> closed;

    void Cell(int32_t n, int32_t* x, int32_t* y) const
    {
        *x = (n % kPerRow) * kCell / 4 + 2;
        *y = (n / kPerRow) * kCell / 4 + 2;
    }

    void Layer(const tLayerPlan& p)
    {
        for (int32_t g = 0; g * kPerGroup < p.count; ++g) {
            tChartBytes gb;
            gb.U16(0), gb.U16(0), gb.U16(kPerRow * kCell / 4 + 60), gb.U16((p.count / kPerRow + 1) * kCell / 4 + 60);
            gb.U32(0);
            const size_t groupAt = c.Record(19, gb.bytes);
            for (int32_t n = g * kPerGroup; n < std::min(p.count, (g + 1) * kPerGroup); ++n) {
                int32_t x = 0, y = 0;
                Cell(n, &x, &y);
                tChartBytes d;
                if (p.vertices == 0) {
                    d.U8(p.objectClass), d.U8(0x0F), d.U8(0), d.U32(uint32_t(x)), d.U32(uint32_t(y));
                    c.Record(40, d.bytes);
                    continue;
                }
                d.U16(uint32_t(x)), d.U16(uint32_t(y)), d.U16(uint32_t(x + 40)), d.U16(uint32_t(y + 40));
                d.U8(p.objectClass), d.U8(0x0F), d.U8(0), d.U8(1), d.U32(0);
                const size_t at = c.Record(24, d.bytes);
                partHeaders.push_back(at + 3 + d.Size() - 4);
                starts.emplace_back(x, y);
                closed.push_back(p.closed);
            }
            c.Patch32(groupAt + 3 + 8, uint32_t(c.Size()));
        }
        c.U16(0x8000), c.U8(0);
    }

    // Parts: a ring of 50 vertices (up 12, right 13, down 12, left 13
    // steps of 2 native pixels) or a zigzag line of 50 segments.
    void Parts()
    {
        for (size_t i = 0; i < partHeaders.size(); ++i) {
            c.Patch32(partHeaders[i], 0x80000000u | uint32_t(c.Size()));
            c.U16(uint32_t(starts[i].first)), c.U16(uint32_t(starts[i].second));
            if (closed[i]) {
                for (int32_t k = 0; k < 12; ++k) c.U8(0x02);  // dx 0, dy +2
                for (int32_t k = 0; k < 13; ++k) c.U8(0x20);  // dx +2
                for (int32_t k = 0; k < 12; ++k) c.U8(0x0A);  // dy -2
                for (int32_t k = 0; k < 13; ++k) c.U8(0xA0);  // dx -2
            } else {
                for (int32_t k = 0; k < kLineSegments; ++k) c.U8(k % 2 ? 0x1F : 0x21);
            }
            c.U8(0);
        }
    }
};

std::vector<uint8_t> DenseChart()
{
    const tLayerPlan plans[] = {
        {62, 74, kAreas, kAreaVertices, true},   // land areas
        {37, 42, kLines, kLineSegments, false},  // depth contours
        {88, 14, kPoints, 0, false},             // buoys
    };
    tDenseBuilder b;
    b.c.FileRecord();
    std::vector<size_t> layerAt;
    for (const tLayerPlan& p : plans) {
        tChartBytes h;
        h.U8(p.classByte), h.U16(0), h.U32(0), h.U32(0), h.U32(0), h.U32(0);
        layerAt.push_back(b.c.Record(18, h.bytes));
    }
    b.c.Link(0xFFFFFFFFu);
    for (size_t i = 0; i < std::size(plans); ++i) {
        b.c.Patch32(layerAt[i] + 6, uint32_t(b.c.Size()));
        b.Layer(plans[i]);
    }
    b.Parts();
    b.c.Patch32(12, uint32_t(b.c.Size()));
    return b.c.bytes;
}

std::vector<uint8_t> ReadBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ----- soundings over a small and a larger chart -----------------------------------

// A sounding every 128 m over a square `side` metres wide and high (at most
// 65536: one collection's offsets), one metre a native pixel.
constexpr int32_t kSoundingSpacing = 128;
constexpr int32_t kSmallSoundingSide = 16384;
constexpr int32_t kLargeSoundingSide = 4 * kSmallSoundingSide;

std::vector<uint8_t> SoundingChart(int32_t side)
{
    tChartBytes c;
    c.OneLayerChart(140);
    const int32_t last = side - kSoundingSpacing;
    tChartBytes d;
    d.U32(0), d.U32(0), d.U16(uint32_t(last)), d.U16(uint32_t(last));  // the box
    d.U8(129), d.U8(0x0F), d.U32(0);  // sub-type, scale byte, an empty blob
    // Members in rising x: depth code (tenths of a metre), dx, dy.
    for (int32_t x = 0; x <= last; x += kSoundingSpacing) {
        for (int32_t y = 0; y <= last; y += kSoundingSpacing)
            d.U16(uint32_t((x / kSoundingSpacing * 7 + y / kSoundingSpacing * 3) % 400 + 5)), d.U16(uint32_t(x)),
                d.U16(uint32_t(y));
    }
    c.Record(45, d.bytes, true, 4);
    c.U16(0x8000), c.U8(0);
    c.Patch32(12, uint32_t(c.Size()));
    return c.bytes;
}

// The chart files of the redraws: the demo set, the dense map, the small
// and the large sounding chart.
std::vector<std::vector<uint8_t>> RedrawCharts()
{
    return {ReadBytes(UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NV2"), DenseChart(),
            SoundingChart(kSmallSoundingSide), SoundingChart(kLargeSoundingSide)};
}

// ----- the engine set up once --------------------------------------------------------

struct tRedraw {
    std::vector<uint32_t> words = std::vector<uint32_t>(1024 * 768 / 8);
    wkBitmap picture;
    wkViewContext* view = new wkViewContext;
    std::vector<double> sines = std::vector<double>(kWkSineCount);
    std::vector<uint8_t> fillA = std::vector<uint8_t>(kWkFillWorkAreaA);
    std::vector<uint8_t> fillB = std::vector<uint8_t>(kWkFillWorkAreaB);
    wkFont fonts[9];
    bool ready = false;

    tRedraw()
    {
        UseMemoryCharts(RedrawCharts());
        swkChartFileRef ref;
        if (!OpenChartSetFile(0, &ref)) return;
        InstallWorkingStorage({sines, fillA, fillB});
        for (int32_t i = 0; i < 9; ++i) InitChartFont(&fonts[i], i), RegisterFont(&fonts[i], i);
        InitBitmap(&picture, 1024, 768, words.data());
        InstallChartSymbols(&picture);
        SetEngineBitmap(&picture);
        int32_t added = 0;
        InitMapContext(view, 1024, 768);
        LoadChartList(view, &ref, 1, &added);
        ready = DemoView() && InitChartEngine(view) == kWkSuccess;
    }

    bool DemoView()
    {
        const PwkMeter harbour{-152500, 6559500};
        int32_t changed = 0;
        InitMapContext(view, 1024, 768);
        return !WkIsError(ChooseChartsForView(view, &harbour, 1, 1, 0, 1, &changed));
    }

    void DenseView(int32_t zoomShift)
    {
        tHandView v;
        v.file = 1;
        v.layers = 16;
        v.h = zoomShift;
        const int32_t mapWidth = kPerRow * kCell / 4 + 60;
        if (zoomShift >= 0) {
            v.originX = v.originY = 0;
        } else {
            v.originX = mapWidth / 2;  // a few native pixels at the map's middle
            v.originY = mapWidth / 2;
        }
        v.innerHigh = {mapWidth, mapWidth};
        view->map = v.Make();
    }

    // The view at the middle of a sounding chart (file 2 the small one, 3
    // the large one), one metre a pixel.
    void SoundingView(int32_t file, int32_t side)
    {
        tHandView v;
        v.file = file;
        v.layers = 16;
        v.originX = side / 2 - v.widthPx / 2;
        v.originY = side / 2 - v.heightPx / 2;
        v.innerLow = {v.originX, v.originY};
        v.innerHigh = {v.originX + v.widthPx, v.originY + v.heightPx};
        view->map = v.Make();
    }
};

tRedraw& Redraw()
{
    static tRedraw r;
    return r;
}

void Draw(benchmark::State& state, double degrees)
{
    tRedraw& r = Redraw();
    wkRotation rotation;
    InitRotation(&rotation);
    SetRotationAngle(&rotation, degrees);
    SetRotationPivot(&rotation, 512, 384);
    swkDrawOptions options;
    options.projection = &rotation;
    wkResult result = kWkSuccess;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SetRasterOp(&r.picture, 0);
        SetColour(&r.picture, 15);
        FillRect(&r.picture, 0, 0, 1024, 768);
        result = DrawChartLayers(r.view, &options);
        benchmark::DoNotOptimize(r.words.data());
    }
    if (result != kWkSuccess) state.SkipWithError("drawing failed");
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) state.counters["x_memcpy"] = ns / double(state.iterations()) / PictureMemcpyNs();
    int32_t inked = 0;
    for (const uint32_t w : r.words) inked += w != 0xFFFFFFFFu;
    state.counters["inkedWords"] = inked;
}

// Argument: rotation in degrees.
void BM_DemoHarbourView(benchmark::State& state)
{
    if (!Redraw().ready || !Redraw().DemoView()) return state.SkipWithError("demo set not ready");
    Draw(state, double(state.range(0)));
}
BENCHMARK(BM_DemoHarbourView)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond);

// Arguments: rotation in degrees, zoom shift.
void BM_DenseView(benchmark::State& state)
{
    if (!Redraw().ready) return state.SkipWithError("engine not ready");
    Redraw().DenseView(int32_t(state.range(1)));
    Draw(state, double(state.range(0)));
}
BENCHMARK(BM_DenseView)->Args({0, 2})->Args({30, 2})->Args({0, -12})->Args({30, -12})->Unit(benchmark::kMillisecond);

// Argument: the chart's side in metres.
void BM_SoundingView(benchmark::State& state)
{
    if (!Redraw().ready) return state.SkipWithError("engine not ready");
    const auto side = int32_t(state.range(0));
    Redraw().SoundingView(side == kSmallSoundingSide ? 2 : 3, side);
    Draw(state, 0);
}
BENCHMARK(BM_SoundingView)->ArgName("side")->Arg(kSmallSoundingSide)->Arg(kLargeSoundingSide)
    ->Unit(benchmark::kMillisecond);

// ----- first-format view objects ----------------------------------------------------
// A first-format chart of 5,000 text objects (kind 2) and 5,000 light and
// mark descriptions (kind 3) over a 4096-pixel square: the signature, the
// file's length, the data directory at 16, the two object blocks.
std::vector<uint8_t> DenseObjectChart()
{
    tChartBytes c;
    c.U32(0), c.U16(0x9753), c.U16(0x8642), c.U32(0), c.U32(0);
    const size_t directory = c.Size();
    for (int i = 0; i < 3; ++i) c.U32(0xFF000000u);
    const char* texts[] = {"12.4", "Caution: ferry traffic", "-1.5", "Shingle bank", "7 FT"};
    const char* labels[] = {"R", "BYB Q(3) W", "FL(2)WRG 5s", "G", "RW MO(A)"};
    for (int32_t kind : {2, 3}) {
        const size_t entry = directory + 4 * size_t(kind - 2);
        const size_t at = c.Size();
        c.bytes[entry] = uint8_t(at), c.bytes[entry + 1] = uint8_t(at >> 8), c.bytes[entry + 2] = uint8_t(at >> 16);
        c.bytes[entry + 3] = uint8_t(kind);
        c.U16(0), c.U16(0);
        const size_t start = c.Size();
        for (int32_t i = 0; i < 5000; ++i) {
            std::string text = kind == 2 ? std::string(1, char(i % 3 == 0 ? 0 : 0x40)) + texts[i % 5] : labels[i % 5];
            text.back() = char(uint8_t(text.back()) | 0x80);
            while (text.size() % 4 != 0) text.push_back(0);
            for (char ch : text) c.U8(uint8_t(ch));
            c.U16(uint32_t((i * 37) % 4000 + 20)), c.U16(uint32_t((i * 53) % 4000 + 20)), c.U16(3), c.U16(uint32_t(-4));
        }
        const size_t words = (c.Size() - start) / 2;
        c.bytes[start - 2] = uint8_t(words), c.bytes[start - 1] = uint8_t(words >> 8);
    }
    // The file's length (at 12), which every block must end within.
    for (int i = 0; i < 4; ++i) c.bytes[12 + size_t(i)] = uint8_t(c.Size() >> (8 * i));
    return c.bytes;
}

// Arguments: data kind, rotation in degrees. Every object of the kind
// fetched as the adapter fetches them, 128 words a list, each list turned
// with the view when it is rotated. Target: under 30 ms.
void BM_FirstFormatViewObjects(benchmark::State& state)
{
    static const std::vector<uint8_t> chart = DenseObjectChart();
    UseMemoryCharts({chart}, 0);
    CwkMapContextV1 map;
    map.header.chartFile = 0;
    map.header.dataDirectory = 16;
    map.level = 0;
    map.header.zoomInLevels = 0;
    map.viewWidth = map.viewHeight = 4096;
    wkRotation rotation;
    InitRotation(&rotation);
    SetRotationPivot(&rotation, 2048, 2048);
    SetRotationAngle(&rotation, double(state.range(1)));
    const int32_t kind = int32_t(state.range(0));
    int32_t list[1 + 128];
    int64_t objects = 0;
    for (auto _ : state) {
        wkChartCursor cursor;
        int32_t end = 0;
        wkResult r = kWkViewDataFull;
        for (int32_t first = 1; r == kWkViewDataFull; first = 0) {
            r = FetchViewData(&map, &cursor, &end, first, kind, list, 128);
            RotateViewObjects(std::span<int32_t>(list, 1 + 128), &rotation);
            objects += list[0];
        }
        if (r != kWkSuccess) return state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(list);
    }
    state.counters["words"] = benchmark::Counter(double(objects), benchmark::Counter::kAvgIterations);
    // The redraw benchmarks read their charts again.
    UseMemoryCharts(RedrawCharts());
}
BENCHMARK(BM_FirstFormatViewObjects)->Args({2, 0})->Args({2, 30})->Args({3, 0})->Args({3, 30})
    ->Unit(benchmark::kMillisecond);

// ----- first-format view data over a small and a larger chart --------------------
// A first-format chart `side` pixels square: an island every 512 pixels (its
// outline one coded record of four sides, a fill seed at its middle), a
// depth contour record zigzagging across every 256-pixel cell, a sounding
// text every 384 pixels and a light's description every 1024.
constexpr int32_t kSmallFirstFormatSide = 8000;
constexpr int32_t kLargeFirstFormatSide = 4 * kSmallFirstFormatSide;
constexpr int32_t kFirstFormatPatterns = 3072;  // every spacing of the chart divides it

std::vector<uint8_t> FirstFormatChart(int32_t side)
{
    tChartBytes c;
    c.U32(0), c.U16(0x9753), c.U16(0x8642), c.U32(0), c.U32(0);
    const size_t directory = c.Size();  // 16
    const uint8_t kinds[] = {1, 4, 17, 2, 3};
    for (size_t i = 0; i <= std::size(kinds); ++i) c.U32(0xFF000000u);
    const auto begin = [&](size_t i) {
        const size_t at = c.Size(), entry = directory + 4 * i;
        c.bytes[entry] = uint8_t(at), c.bytes[entry + 1] = uint8_t(at >> 8), c.bytes[entry + 2] = uint8_t(at >> 16);
        c.bytes[entry + 3] = kinds[i];
    };
    const auto record = [&](int32_t x, int32_t y, const std::vector<uint8_t>& steps) {
        c.U16(uint32_t(2 + 5 + steps.size() + 1)), c.U8(136), c.U16(uint32_t(x)), c.U16(uint32_t(y));
        for (const uint8_t s : steps) c.U8(s);
        c.U8(137);
    };
    // Steps of 7 pixels: east, north, west, south (sign and magnitude).
    std::vector<uint8_t> island;
    for (const uint8_t step : {0x70, 0x07, 0xF0, 0x0F}) island.insert(island.end(), 9, step);
    begin(0);
    for (int32_t y = 100; y + 64 < side; y += 512)
        for (int32_t x = 100; x + 64 < side; x += 512) record(x, y, island);
    c.U16(0);
    begin(1);
    c.U16(0);  // the count of values, patched below
    const size_t seedCount = c.Size() - 2;
    int32_t seeds = 0;
    for (int32_t y = 100; y + 64 < side; y += 512)
        for (int32_t x = 100; x + 64 < side; x += 512) c.U16(uint32_t(y + 32)), c.U16(uint32_t(x + 32)), seeds += 2;
    c.bytes[seedCount] = uint8_t(seeds), c.bytes[seedCount + 1] = uint8_t(seeds >> 8);
    begin(2);
    c.U16(0);
    std::vector<uint8_t> zigzag;
    for (int32_t k = 0; k < 30; ++k) zigzag.push_back(k % 2 ? 0x76 : 0x7E);
    for (int32_t y = 128; y < side; y += 256)
        for (int32_t x = 10; x + 220 < side; x += 256) record(x, y, zigzag);
    c.U16(0);
    // Texts (kind 2), then descriptions (kind 3).
    for (size_t i = 3; i < 5; ++i) {
        begin(i);
        c.U16(0), c.U16(0);
        const size_t start = c.Size();
        const bool texts = kinds[i] == 2;
        const int32_t step = texts ? 384 : 1024;
        for (int32_t y = 50; y < side; y += step) {
            for (int32_t x = 50; x < side; x += step) {
                std::string text = texts ? std::string(1, '\0') + std::to_string((x / step * 7 + y / step) % 40) + ".5"
                                         : std::string("FL(2)WRG 5s");
                text.back() = char(uint8_t(text.back()) | 0x80);
                while (text.size() % 4 != 0) text.push_back(0);
                for (const char ch : text) c.U8(uint8_t(ch));
                c.U16(uint32_t(x)), c.U16(uint32_t(y)), c.U16(3), c.U16(uint32_t(-4));
            }
        }
        const size_t words = (c.Size() - start) / 2;
        c.bytes[start - 2] = uint8_t(words), c.bytes[start - 1] = uint8_t(words >> 8);
    }
    for (int i = 0; i < 4; ++i) c.bytes[12 + size_t(i)] = uint8_t(c.Size() >> (8 * i));
    return c.bytes;
}

// Argument: the chart's side in pixels. Each kind of a 1024 x 768 view
// about the chart's middle fetched as the adapter fetches it, 128 values a call.
// Counters: "values", the values fetched a redraw; "first_redraw_us", the
// time of the chart's first redraw, which indexes its kinds.
void BM_FirstFormatView(benchmark::State& state)
{
    static const std::vector<std::vector<uint8_t>> charts = {FirstFormatChart(kSmallFirstFormatSide),
                                                             FirstFormatChart(kLargeFirstFormatSide)};
    // The charts stay the table while no other benchmark replaced it.
    static uint32_t generation = ChartFileTableGeneration() - 1;
    if (generation != ChartFileTableGeneration()) {
        UseMemoryCharts(charts, 0);
        generation = ChartFileTableGeneration();
    }
    const auto side = int32_t(state.range(0));
    CwkMapContextV1 map;
    map.header.chartFile = side == kSmallFirstFormatSide ? 0 : 1;
    map.header.dataDirectory = 16;
    map.header.size = side;
    map.header.zoomInLevels = 0;
    map.level = 0;
    map.viewWidth = 1024;
    map.viewHeight = 768;
    // About the middle, where the patterns of both charts stand alike.
    const int32_t middle = side / 2 / kFirstFormatPatterns * kFirstFormatPatterns;
    map.origin = {middle, middle};
    int32_t list[1 + 128];
    int64_t values = 0;
    bool failed = false;
    const auto redraw = [&] {
        for (const int32_t kind : {1, 4, 17, 2, 3}) {
            wkChartCursor cursor;
            swkCodedRecordCursor record;
            int32_t end = 0;
            wkResult r = kWkViewDataFull;
            for (int32_t first = 1; r == kWkViewDataFull; first = 0) {
                if (kind == 4)
                    r = FetchViewShapes(&map, &cursor, &end, first, list, 128);
                else if (kind == 2 || kind == 3)
                    r = FetchViewData(&map, &cursor, &end, first, kind, list, 128);
                else
                    r = FetchViewLines(&map, &cursor, &record, first, kind, list, 128);
                values += list[0];
            }
            failed = failed || r != kWkSuccess;
        }
        benchmark::DoNotOptimize(list);
    };
    // The first redraw of a chart walks each kind's entries whole once.
    static double firstRedrawUs[2] = {-1, -1};
    double& first = firstRedrawUs[map.header.chartFile];
    if (first < 0) {
        const auto start = std::chrono::steady_clock::now();
        redraw();
        first = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        values = 0;
    }
    for (auto _ : state) redraw();
    if (failed) return state.SkipWithError("fetch failed");
    state.counters["values"] = benchmark::Counter(double(values), benchmark::Counter::kAvgIterations);
    state.counters["first_redraw_us"] = first;
}
BENCHMARK(BM_FirstFormatView)->ArgName("side")->Arg(kSmallFirstFormatSide)->Arg(kLargeFirstFormatSide)
    ->Unit(benchmark::kMicrosecond);

void BM_PictureMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> a(kPictureBytes, 7), b(kPictureBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PictureMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
