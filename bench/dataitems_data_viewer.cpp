// Cost of the data viewer's rebuild on event 2 (BuildTree: the category
// headings, one heading per bus device, a row per item with its availability
// and check mark, empty headings removed) with 60 bus devices of 10 items
// each, next to filling the same tree control with the same rows directly in
// the same run. The counter "x fill" is the ratio (target: at most 3).
//
// Everything runs on the benchmark's thread before any task exists, where the
// kernel's mutexes are free.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_screen.h"
#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_text.h"
#include "dataitems/pages/data_viewer_page.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "kernel/sync.h"
#include "dataitems/n2k_device_list.h"
#include "ui/controls/tree_view.h"

namespace {

constexpr int32_t kDevices = 60;
constexpr int32_t kItemsPerDevice = 10;

using tScreen = tBenchScreen;

// 60 engine monitors on the bus, each with ten engine items.
void FillBus()
{
    tN2kDeviceList list;
    for (int32_t d = 0; d < kDevices; ++d) {
        tDeviceInfo device;
        device.source = tDataSourceId{100 + d, static_cast<uint8_t>(d)};
        device.productCode = 2000;
        for (int32_t i = 0; i < kItemsPerDevice; ++i) {
            (void)device.values.Append(tDataItemValue(41 + i, 0, true, 100.0 * i));
        }
        list.Update(device);
    }
    BusDeviceList() = list;
}

// The rows the rebuild makes, as (parent index or -1, text); parents come
// first.
struct tRow {
    int32_t parent;
    tString text;
};

std::vector<tRow> SameRows(const tTreeView& built)
{
    std::vector<tRow> rows;
    std::vector<const tTreeNode*> nodes;
    for (const tTreeNode* n = built.topLevel.first.Get(); n != nullptr; n = tTreeView::NextNode(n, true)) {
        int32_t parent = -1;
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k] == n->parent) parent = static_cast<int32_t>(k);
        }
        nodes.push_back(n);
        rows.push_back(tRow{parent, n->text});
    }
    return rows;
}

void BM_DataViewerRebuild(benchmark::State& state)
{
    FillBus();
    tScreen screen;
    tMutex mutex;
    tPageArgs args;
    args.pageId = kDataViewerPageId;
    args.view = screen.view;
    args.windowMutex = &mutex;
    tSharedRef<tWindow> page = MakeDataViewerPage(args);
    auto* viewer = static_cast<tDataViewerPage*>(page.Get());
    viewer->SetUp();
    viewer->Fill();
    const std::vector<tRow> rows = SameRows(*viewer->Tree());
    tTreeView fill(tPlacement{8, 28, 465, 445}, screen.view, 1, 8);
    fill.SetFont(13);

    double rebuild = 0.0;
    double direct = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        viewer->BuildTree();
        auto t1 = std::chrono::steady_clock::now();
        fill.Clear();
        std::vector<int16_t> ids(rows.size(), -1);
        for (size_t k = 0; k < rows.size(); ++k) {
            const int32_t p = rows[k].parent;
            ids[k] = fill.AddNode(rows[k].text, p >= 0 ? ids[static_cast<size_t>(p)] : int16_t{-1}, p < 0 ? 1 : 0,
                                  0, 0, 0, 0);
        }
        auto t2 = std::chrono::steady_clock::now();
        rebuild += std::chrono::duration<double>(t1 - t0).count();
        direct += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(fill.nodeCount);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["x fill"] = direct > 0.0 ? rebuild / direct : 0.0;
    BusDeviceList() = tN2kDeviceList();
}
BENCHMARK(BM_DataViewerRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
