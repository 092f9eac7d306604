// Text speed on a 640 x 480 surface: glyphs per second drawn upright in fonts
// 10 and 12 (plain, outlined, shadowed, both), in a highlighted box and at
// an angle, and characters per second measured, wrapped and fitted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/string.h"
#include "graphics/font.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"

namespace {

// The surface holds one byte per pixel, so a screen takes 640 * 480 = 307200 bytes. Both constants
// also place the text in the benchmarks below.
constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// A drawing surface with everything it depends on. The member order matters: context is built from
// the address of manager and the data pointer of pixels, so both must be declared before it. A
// copy would still have its context drawing into the pixels of the original, so create one per
// benchmark and leave it in place.
struct tScreen {
    tResourceManager manager;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kW * kH), 0);
    tGraphicsContext context{pixels.data(), kW, kH, &manager};

    explicit tScreen(int32_t font)
    {
        // Each register gets its own value, 1 for register 0, 2 for register 1 and so on, so
        // register 0 does not draw in the 0 that fills the surface.
        for (int i = 0; i < kColorRegisterCount; ++i) context.SetColor(i, 1 + i);
        SetFont(context, font);
    }
};

// One line of 40 characters: letters, digits, blanks and Latin-1 letters.
const char kLine[] = "Waypoint 042 \xc4rger 12.5 nm 359 deg ok";

// Counts the bytes that are not blanks, so the rates cover only characters that leave a mark.
// kLine gives 30 and "Harbour 12" gives 9. The text must end in a zero byte.
int32_t Glyphs(const char* text)
{
    int32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) n += *p != ' ' ? 1 : 0;
    return n;
}

// The line drawn on every line of the screen.
void BM_DrawText(benchmark::State& state)
{
    const int32_t font = static_cast<int32_t>(state.range(0));
    const int32_t flags = static_cast<int32_t>(state.range(1));
    tScreen s(font);
    const tString line(kLine);
    const int32_t step = LineAdvance(*FontInSlot(font));
    // The 8 is a margin of 4 pixels at the top and 4 at the bottom, and the division drops a
    // partial line. With a step of 16, 472 / 16 gives 29 lines, the last starting at y = 4 + 28 *
    // 16 = 452.
    const int32_t lines = (kH - 8) / step;
    for (auto _ : state) {
        for (int32_t i = 0; i < lines; ++i) DrawText(s.context, 4, 4 + i * step, line, flags, 0);
        benchmark::ClobberMemory();
    }
    // The value is the work of one iteration; the library multiplies it by the iterations and
    // divides by the time. With 29 lines of 30 glyphs it would be 870.
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(Glyphs(kLine)) * lines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawText)
    ->ArgNames({"font", "flags"})
    ->Args({10, 0})
    ->Args({10, kTextOutline})
    ->Args({10, kTextAlternate})
    ->Args({10, kTextAlternate | kTextOutline})
    ->Args({12, 0})
    ->Args({12, kTextOutline})
    ->Args({12, kTextAlternate})
    ->Args({12, kTextAlternate | kTextOutline});

// Uses the same line, font and line spacing as the font 12 cases of BM_DrawText, so the difference
// between the rates is the cost of the box.
void BM_DrawTextInBox(benchmark::State& state)
{
    tScreen s(12);
    const tString line(kLine);
    const int32_t step = LineAdvance(*FontInSlot(12));
    const int32_t lines = (kH - 8) / step;
    for (auto _ : state) {
        for (int32_t i = 0; i < lines; ++i) DrawTextInBox(s.context, 4, 4 + i * step, 9, 12, line, 0, 1, 1);
        benchmark::ClobberMemory();
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(Glyphs(kLine)) * lines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawTextInBox);

// Map labels: short texts at an angle (30 degrees draws upright glyphs along
// the direction, 45 degrees the diagonal images, 90 degrees quarter turns).
void BM_DrawTextAngled(benchmark::State& state)
{
    const int32_t angle = static_cast<int32_t>(state.range(0));
    tScreen s(10);
    const char label[] = "Harbour 12";
    const tString text(label);
    for (auto _ : state) {
        // Forty labels in 8 columns and 5 rows, 60 pixels apart. The last, i = 39, starts at x =
        // 520, y = 360, so every start point keeps at least 100 pixels from each edge.
        for (int32_t i = 0; i < 40; ++i) DrawText(s.context, 100 + (i % 8) * 60, 120 + (i / 8) * 60, text, 0, angle);
        benchmark::ClobberMemory();
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(Glyphs(label)) * 40, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawTextAngled)->ArgName("angle")->Arg(30)->Arg(45)->Arg(90);

const char kMessage[] =
    "The route could not be saved because the card is full. Delete some of the older tracks or routes, "
    "or insert another card, and then try again. Press ENTER to continue or MENU to return to the chart.";

void BM_MeasureText(benchmark::State& state)
{
    const tString text(kMessage);
    tTextSize size;
    for (auto _ : state) {
        MeasureText(12, text, size);
        benchmark::DoNotOptimize(size);
    }
    // Counts the whole length, blanks included, unlike the glyph rates above.
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(text.Length()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MeasureText);

void BM_WrapText(benchmark::State& state)
{
    const tString text(kMessage);
    tString out;
    tTextSize size;
    for (auto _ : state) {
        WrapText(12, text, 557, out, size);
        benchmark::DoNotOptimize(size);
    }
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(text.Length()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WrapText);

// A label too wide for its box: steps down the fonts, then wraps.
void BM_FitTextToBox(benchmark::State& state)
{
    const tString text("Cross track error alarm limit");
    tString out;
    tTextSize size;
    int32_t font = 0;
    for (auto _ : state) {
        // Starting font, text and box size are the same in every iteration. No rate is set, so the
        // result to read is the time per fit.
        FitTextToBox(12, text, static_cast<int32_t>(state.range(0)), 40, font, out, size);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_FitTextToBox)->ArgName("width")->Arg(220)->Arg(60);

}  // namespace

BENCHMARK_MAIN();
