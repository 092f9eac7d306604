// The frame path of the emulated LCD: from a finished 640 x 480 frame to the
// window's picture (the 32-bit client area the window system shows), in the
// usual skin mode (only the LCD rectangle is repainted), after a full repaint
// and in stretched mode, where the whole bezel is rescaled for every frame.
// The window system's own copy to the screen is not included.
#include "host/emulator_bezel.h"
#include "host/lcd.h"
#include "host/test_frame.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct tFramePath {
    tHostCanvas bezel, client;
    tLcdWindowLink link;
    std::vector<std::uint8_t> frames[2];

    explicit tFramePath(bool stretched, int clientWidth, int clientHeight)
    {
        tEmulatorSkin skin = EmulatorSkinFor(1280, 1024);
        if (!LoadEmulatorPicture(skin.bezelPicture, bezel))
            bezel.Allocate(skin.bezelWidth, skin.bezelHeight, 0x303030);
        link.bezel = &bezel;
        link.bezelWidth = skin.bezelWidth;
        link.bezelHeight = skin.bezelHeight;
        link.lcdOriginX = skin.lcdX;
        link.lcdOriginY = skin.lcdY;
        link.lcdRect = skin.lcdRect;
        link.stretched = stretched;
        client.Allocate(clientWidth, clientHeight);
        TestFrameLoadPalette();
        LcdCreate();
        bool held[kKeyCount] = {};
        for (auto& f : frames) {
            f.assign(kLcdAreaBytes, 0);
            TestFrameDraw(f.data(), held);
            held[kKeyMenu] = true;
        }
        LcdPaint(link, client, client.Bounds());
    }
    ~tFramePath() { LcdDestroy(); }

    void Frame(std::size_t n)
    {
        std::uint8_t* pixels = frames[n & 1].data();
        LcdPresent(&pixels);
        benchmark::DoNotOptimize(LcdPaint(link, client, link.lcdRect));
        benchmark::ClobberMemory();
    }
};

void BM_PresentOnly(benchmark::State& state)
{
    tFramePath path(false, 1020, 836);
    std::size_t n = 0;
    for (auto _ : state) {
        std::uint8_t* pixels = path.frames[n++ & 1].data();
        LcdPresent(&pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kLcdFrameBytes);
}
BENCHMARK(BM_PresentOnly)->Unit(benchmark::kMillisecond);

// Skin mode, a new frame: the copy under the LCD lock, then the LCD rectangle
// painted through the colour table.
void BM_FramePathSkin(benchmark::State& state)
{
    tFramePath path(false, 1020, 836);
    std::size_t n = 0;
    for (auto _ : state)
        path.Frame(n++);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramePathSkin)->Unit(benchmark::kMillisecond);

// Skin mode, a repaint of the whole window (bezel, then frame).
void BM_FullRepaintSkin(benchmark::State& state)
{
    tFramePath path(false, 1020, 836);
    for (auto _ : state) {
        benchmark::DoNotOptimize(LcdPaint(path.link, path.client, path.client.Bounds()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullRepaintSkin)->Unit(benchmark::kMillisecond);

// Stretched mode: every frame goes into the bezel picture, which is scaled
// onto the whole client area. Argument: client width (height by the aspect).
void BM_FramePathStretched(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    tFramePath path(true, width, width * 836 / 1020);
    std::size_t n = 0;
    for (auto _ : state)
        path.Frame(n++);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramePathStretched)->Arg(1020)->Arg(1530)->Arg(2040)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
