// Cost of large lists: building a scroll list of N rows added in natural
// order from shuffled names (5000 and 30000 rows, as file lists), and one
// paint of a table list of 10000 rows fed by a column callback (only the
// rows in view are drawn or asked for), compared with a table of 100 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "ui/controls/scroll_list.h"
#include "ui/controls/table_list.h"

namespace {

struct tBenchSurface {
    tBenchSurface()
    {
        pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        (void)handle.Bind(tSharedRef<tCountedObject>(context));
        view = tSharedRef<tView>::New();
        view->SetSurface(handle);
    }
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle handle;
    tSharedRef<tView> view;
};

std::vector<tString> ShuffledNames(int32_t n)
{
    std::vector<tString> names;
    names.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) names.push_back(tString("Track ").Concat(tString(i)).Concat(tString(".trk")));
    std::mt19937 random(12345);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

void BM_ScrollListSortedBuild(benchmark::State& state)
{
    tBenchSurface s;
    const std::vector<tString> names = ShuffledNames(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        tScrollList list(tPlacement{10, 10, 300, 400}, s.view, 0, 8);
        for (const tString& name : names) (void)list.AddItem(name, 1, 1);
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel("rows added");
}
BENCHMARK(BM_ScrollListSortedBuild)->Arg(5000)->Arg(30000)->Unit(benchmark::kMillisecond);

int64_t gCallbackRows = 0;

void NameOfRow(int32_t /*userData*/, int32_t row, tString& text, uint8_t& enabled)
{
    ++gCallbackRows;
    text = tString("Item ").Concat(tString(row));
    enabled = 1;
}

void BM_TableListPaint(benchmark::State& state)
{
    tBenchSurface s;
    tTableList table(tPlacement{10, 10, 600, 440}, s.view, 1);
    table.SetLabel(tString("Data"));
    (void)table.AddColumn(0, 0, 300, 12, NameOfRow, nullptr, 0);
    (void)table.AddColumn(0, 300, 580, 10, NameOfRow, nullptr, 1);
    table.SetRowCount(static_cast<int32_t>(state.range(0)));
    table.SetSelection(static_cast<int32_t>(state.range(0) / 2), 1);
    gCallbackRows = 0;
    for (auto _ : state) {
        s.view->SetClipRect(table.GetBounds());
        table.Draw(1);
    }
    state.counters["cells_per_paint"] =
        benchmark::Counter(static_cast<double>(gCallbackRows) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TableListPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
