// The chart picture's primitives on the 1024 x 768 engine picture:
// - FillSpanH over every row of the picture against a memset of its 393,216
//   bytes (target: within 2x of the memset);
// - 10,000 random lines, most of them clipped;
// - glyphs per second of DrawGlyphFast, and of DrawGlyph at scale 2 and 45
//   degrees;
// - the fill mask filling 2,000 polygons with 100,000 vertices in all, also
//   with vertices ten million pixels away (target: under 20 ms);
// - a full repaint: sea fill, 2,000 lines, 300 labels and 200 symbols
//   (target: under 15 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_fill_mask.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"

namespace {

// Eight pixels share a 32-bit word, so a row takes 128 words and the picture 98,304, or 393,216
// bytes.
constexpr int32_t kW = 1024, kH = 768;

// Each benchmark makes its own, so colour, font and fill settings made on one bitmap don't reach
// the next benchmark. The bitmap draws into the vector's buffer, which must therefore not be
// resized.
struct Picture {
    std::vector<uint32_t> words = std::vector<uint32_t>(kW / 8 * kH);
    wkBitmap bm;
    Picture() { InitBitmap(&bm, kW, kH, words.data()); }
};

// Sets up font numbers 0 to 8, matching the nine array elements, and the dash patterns.
// RegisterFont receives the address of each element, so the object must stay in place as long as
// text is drawn.
struct Art {
    wkFont fonts[9];
    Art()
    {
        InitEngineFonts(0, 9);
        for (int i = 0; i < 9; ++i) {
            InitChartFont(&fonts[i], i);
            RegisterFont(&fonts[i], i);
        }
        DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
    }
};

// Called for its effect; the callers ignore the result. The library may run a benchmark function
// several times, and the static makes the setup happen only at the first call.
const Art& ChartArt()
{
    static const Art art;
    return art;
}

void BM_FillSpanHWholePicture(benchmark::State& state)
{
    Picture p;
    SetColour(&p.bm, static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        // One call per row, 768 in an iteration, so the cost of starting a span is part of what is
        // compared with the single memset.
        for (int32_t r = 0; r < kH; ++r) FillSpanH(&p.bm, 0, r, kW);
        benchmark::DoNotOptimize(p.words.data());
        benchmark::ClobberMemory();
    }
    // Two pixels a byte: 1024 * 768 / 2 = 393,216 bytes an iteration, the same count as the memset
    // run, which makes the two rates comparable.
    state.SetBytesProcessed(state.iterations() * kW * kH / 2);
}
BENCHMARK(BM_FillSpanHWholePicture)->Arg(0)->Arg(6)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_MemsetPicture(benchmark::State& state)
{
    Picture p;
    for (auto _ : state) {
        std::memset(p.words.data(), 0x66, p.words.size() * 4);
        benchmark::DoNotOptimize(p.words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kW * kH / 2);
}
BENCHMARK(BM_MemsetPicture)->Unit(benchmark::kMicrosecond);

void BM_RandomClippedLines(benchmark::State& state)
{
    Picture p;
    std::mt19937 rng(1);
    std::vector<int32_t> pts(4 * 10000);
    for (size_t i = 0; i < pts.size(); i += 2) {
        // The ends fall in x -512 to 1535 and y -384 to 1151, half a picture beyond each edge.
        // About one end in four lies on the picture, so only about one line in sixteen needs no
        // clipping. The cast comes before the subtraction because the generator's values are
        // unsigned.
        pts[i] = static_cast<int32_t>(rng() % 2048) - 512;
        pts[i + 1] = static_cast<int32_t>(rng() % 1536) - 384;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < pts.size(); i += 4) {
            // i advances by 4, so the colours used are 0, 4, 8 and 12.
            SetColour(&p.bm, static_cast<int32_t>(i & 15));
            DrawPlainLine(&p.bm, pts[i], pts[i + 1], pts[i + 2], pts[i + 3]);
        }
        benchmark::DoNotOptimize(p.words.data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RandomClippedLines)->Unit(benchmark::kMillisecond);

void BM_Glyphs(benchmark::State& state)
{
    ChartArt();
    Picture p;
    SelectFont(&p.bm, 3);
    // Argument 0 measures DrawGlyphFast with the bitmap's text settings untouched; argument 1 sets
    // scale, angle and pattern fill once before the loop and measures DrawGlyph.
    const bool general = state.range(0) != 0;
    if (general) {
        SetTextScale(&p.bm, 2, 2);
        SetTextAngle(&p.bm, 45);
        SetPatternFill(&p.bm, 1, 0);
    }
    const char text[] = "Harbour entrance 12.5 m";
    int64_t glyphs = 0;
    for (auto _ : state) {
        for (int32_t line = 0; line < 20; ++line) {
            // The glyph calls take no position and draw at the pen, so each line has to put it
            // back. The fast lines start at rows 40 to 610 in steps of 30; the slanted ones all
            // start at the same point and overdraw each other.
            p.bm.penX = 20;
            p.bm.penRow = general ? 700 : 40 + line * 30;
            for (const char* c = text; *c != '\0'; ++c) {
                // Plain char may be signed, and the cast keeps codes above 127 from turning
                // negative.
                if (general) DrawGlyph(&p.bm, static_cast<uint8_t>(*c));
                else DrawGlyphFast(&p.bm, static_cast<uint8_t>(*c));
                ++glyphs;
            }
        }
    }
    // glyphs has already added up over all iterations (23 characters * 20 lines = 460 in each), so
    // it isn't multiplied by them again.
    state.SetItemsProcessed(glyphs);
    state.SetLabel(general ? "DrawGlyph scale 2, 45 degrees" : "DrawGlyphFast");
}
BENCHMARK(BM_Glyphs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 2,000 polygons of 50 vertices each, jittered circles over the picture;
// with far = 1 every tenth polygon is stretched ten million pixels out.
std::vector<std::vector<int32_t>> MaskPolygons(bool far)
{
    std::mt19937 rng(3);
    std::vector<std::vector<int32_t>> polys(2000);
    for (size_t k = 0; k < polys.size(); ++k) {
        const double cx = rng() % kW, cy = rng() % kH, r = 10 + rng() % 120;
        // The radius is 10 to 129 and the jitter 0.7 to 0.997, so stretched vertices lie some 0.7
        // to 12.9 million pixels from the centre, well inside int32_t. The scale draws no random
        // number, so both arguments get the same centres and shapes.
        const double scale = far && k % 10 == 0 ? 1.0e5 : 1.0;
        auto& pts = polys[k];
        for (int i = 0; i < 50; ++i) {
            const double a = 2 * std::numbers::pi * i / 50;
            const double rr = r * (0.7 + 0.3 * ((rng() % 100) / 100.0)) * scale;
            pts.push_back(static_cast<int32_t>(cx + rr * std::cos(a)));
            pts.push_back(static_cast<int32_t>(cy + rr * std::sin(a)));
        }
        // The first vertex is repeated to close the outline, so each polyline has 51 points, or
        // 102 values.
        pts.push_back(pts[0]);
        pts.push_back(pts[1]);
    }
    return polys;
}

void BM_FillMaskPolygons(benchmark::State& state)
{
    Picture p;
    auto mask = std::make_unique<swkFillMask>();
    std::vector<uint32_t> bits(FillMaskWords(kW, kH));
    // The mask works on the caller's bits, which must be sized by FillMaskWords for the same width
    // and height and must outlive it.
    FillMaskInit(mask.get(), kW, kH, bits.data());
    const auto polys = MaskPolygons(state.range(0) != 0);
    for (auto _ : state) {
        for (size_t k = 0; k < polys.size(); ++k) {
            // Each polygon goes through the whole sequence by itself: begin, add the outline,
            // scan, paint. Scanning needs the outline and painting needs the scan, so the order is
            // fixed.
            FillMaskBegin(mask.get(), nullptr, 1);
            FillMaskAddPolyline(mask.get(), polys[k].data(), static_cast<int32_t>(polys[k].size() / 2));
            FillMaskScan(mask.get());
            FillMaskPaint(mask.get(), &p.bm, static_cast<int32_t>(k & 15));
        }
        benchmark::DoNotOptimize(p.words.data());
    }
    state.SetLabel(state.range(0) != 0 ? "a tenth of them ten million pixels across" : "on the picture");
}
BENCHMARK(BM_FillMaskPolygons)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state)
{
    ChartArt();
    Picture p;
    InstallChartSymbols(&p.bm);
    std::mt19937 rng(5);
    std::vector<int32_t> lines(4 * 2000), labels(2 * 300), symbols(3 * 200);
    // The values go up to 1023 for x and y alike. The drawing loop takes the rows modulo kH, so
    // 768 to 1023 fold back onto rows 0 to 255.
    for (auto& v : lines) v = static_cast<int32_t>(rng() % 1024);
    for (size_t i = 0; i < labels.size(); i += 2) labels[i] = rng() % 900, labels[i + 1] = rng() % 740;
    for (size_t i = 0; i < symbols.size(); i += 3)
        symbols[i] = rng() % 990, symbols[i + 1] = 28 + rng() % 740, symbols[i + 2] = 141 + rng() % 10;
    for (auto _ : state) {
        // The fill covers what the iteration before left behind, so it has to come first. Colour 0
        // is then set once for the lines, and the labels set none of their own.
        SetColour(&p.bm, 14);
        FillRect(&p.bm, 0, 0, kW, kH);
        SetColour(&p.bm, 0);
        for (size_t i = 0; i < lines.size(); i += 4) {
            MoveTo(&p.bm, lines[i], lines[i + 1] % kH);
            LineTo(&p.bm, lines[i + 2], lines[i + 3] % kH);
        }
        SelectFont(&p.bm, 1);
        for (size_t i = 0; i < labels.size(); i += 2) {
            MoveTo(&p.bm, labels[i], labels[i + 1]);
            DrawText(&p.bm, "12.4");
        }
        SetPatternFill(&p.bm, 1, kWkSymbolTransparentKey);
        for (size_t i = 0; i < symbols.size(); i += 3) {
            MoveTo(&p.bm, symbols[i], symbols[i + 1]);
            DrawSymbolBitmap(&p.bm, 20, symbols[i + 2]);
        }
        // Undoes the pattern setting made for the symbols; otherwise the next iteration's fill,
        // lines and labels would run under it and differ from the first.
        SetPatternFill(&p.bm, 0, 0);
        benchmark::DoNotOptimize(p.words.data());
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
