// Cost of the window framework on the key and redraw paths: one focus move
// (press and release of an arrow, with the repaint request it posts), and
// one redraw of a titled page with eight controls, once for a window smaller
// than the screen (its background shade is read from the stored display
// settings on every paint and shades what lies below) and once for a
// full-screen window (no store read, a plain face).
//
// Everything runs on the benchmark's thread before any task exists, where
// the kernel's mutexes are free and mail posts do not switch. No GroupManager
// is registered, so requests are made and refused at once.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "ui/controls/control.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

namespace {

class tBenchPage : public tWindow {
public:
    tBenchPage(tPageManager& manager, const tSharedRef<tView>& view, tPageSize size)
        : tWindow({1, 500}, {0, 0}, size, 1, kMailboxNone, &manager.WindowMutex(), view, &manager, 0)
    {
        title = tString("Benchmark Page");
    }

    void SetUp() override
    {
        for (int16_t i = 0; i < 8; ++i) {
            const tPlacement p{static_cast<int16_t>(x + 10 + (i % 2) * 200), static_cast<int16_t>(y + 40 + (i / 2) * 40),
                               180, 30};
            if (i % 2 == 0) {
                auto text = tSharedRef<tStaticText>::New(p, view);
                text->SetLabel(tString("Water Temperature"));
                mControls[i] = tSharedRef<tControl>(text);
            } else {
                auto frame = tSharedRef<tGroupFrame>::New(p, view);
                frame->SetLabel(tString("Depth"));
                mControls[i] = tSharedRef<tControl>(frame);
            }
            const int16_t next = static_cast<int16_t>((i + 1) % 8);
            const int16_t previous = static_cast<int16_t>((i + 7) % 8);
            mTable[i][0] = kNoNeighbour;
            mTable[i][1] = kNoNeighbour;
            mTable[i][2] = previous;
            mTable[i][3] = next;
        }
        controls = mControls;
        controlCount = 8;
        neighbours = mTable;
        controlsBuilt = 1;
    }

private:
    tSharedRef<tControl> mControls[8];
    int16_t mTable[8][4] = {};
};

struct tBenchScreen {
    tBenchScreen()
    {
        pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        (void)handle.Bind(tSharedRef<tCountedObject>(context));
        view = tSharedRef<tView>::New();
        view->SetSurface(handle);
        for (int32_t r = 0; r < kColorRegisterCount; ++r) view->SetColorFromScheme(r, r + 1);
    }
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle handle;
    tSharedRef<tView> view;
};

void BM_FocusMove(benchmark::State& state)
{
    tPageManager manager(false);
    tBenchScreen screen;
    auto page = tSharedRef<tBenchPage>::New(manager, screen.view, tPageSize{600, 440});
    page->HandleEvent(kWindowOpen, 0, 0);
    for (auto _ : state) {
        page->HandleEvent(kWindowRightPress, 0, 0);
        page->HandleEvent(kWindowRightRelease, 0, 0);
    }
    benchmark::DoNotOptimize(page->focusIndex);
}
BENCHMARK(BM_FocusMove);

void BM_RedrawPage(benchmark::State& state)
{
    tPageManager manager(false);
    tBenchScreen screen;
    const tPageSize size = state.range(0) != 0 ? tPageSize{640, 480} : tPageSize{600, 440};
    auto page = tSharedRef<tBenchPage>::New(manager, screen.view, size);
    page->HandleEvent(kWindowOpen, 0, 0);
    for (auto _ : state) page->HandleEvent(42, 0, 0);
    state.SetLabel(state.range(0) != 0 ? "full screen" : "600 x 440: settings read, background shaded");
    benchmark::DoNotOptimize(screen.pixels.Get()[1000]);
}
BENCHMARK(BM_RedrawPage)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
