// The Map Data page's chart list filled from a card image of chart sets:
// the page's refresh (the catalogue walk, each set's title read through the
// card's file stream, the rows added) against reading the same title bytes
// of the same files straight through the file system (pc_open, pc_seek,
// pc_read) in the same run. Target: the fill within 2x of the bare reads
// ("fill_over_read"). A FAT card lists at most 1024 files and its root
// folder holds 512 entries, so the card carries 500 sets, a tenth of the
// list's 5120-row cap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_fixture.h"
#include "bench_screen.h"
#include "kernel/debug_log.h"
#include "plotter/pages/map_options_page.h"
#include "storage/drive_manager.h"
#include "storage/fat.h"
#include "userdata/data_store.h"
#include "../tests/plotter/support/raster_card.h"

namespace {

constexpr int32_t kSets = 500;
constexpr size_t kSetHeadBytes = 4096;

struct tFillBench {
    std::unique_ptr<tDataStore> store;
    tBenchScreen screen;
    tMutex mutex;
    tSharedRef<tMapOptionsPage> page;
    std::vector<std::string> paths;  // the sets' paths on the card
    std::string error;

    tFillBench()
    {
        const std::string stem = std::string("/tmp/map-data-fill-bench-") + std::to_string(::getpid());
        LogSetFilePath((stem + ".log").c_str());
        std::remove((stem + ".dat").c_str());
        store = std::make_unique<tDataStore>();
        store->StartStore((stem + ".dat").c_str());
        (void)DataStoreInstall(store.get());
        std::ifstream in(BenchFixture("tools/charts/demo/DEMOSET.NV2"), std::ios::binary);
        std::vector<uint8_t> set{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Each card file is the demo set's head, which holds its header and
        // title: whole sets would not fit the card five hundred times.
        set.resize(std::min<size_t>(set.size(), kSetHeadBytes));
        if (set.empty()) {
            error = "DEMOSET.NV2 not found";
            return;
        }
        tCardFiles files;
        for (int32_t n = 0; n < kSets; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "SET%04d.NV2", static_cast<int>(n));
            files.push_back({name, set});
            paths.push_back(std::string("B:\\") + name);
        }
        const std::string folder = (std::filesystem::temp_directory_path() / ("map_data_fill_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
        if (!MountRasterCard(folder, files, error)) return;
        tPageArgs args;
        args.pageId = tPageId{1, 2044};
        args.windowMutex = &mutex;
        args.view = screen.view;
        page = tSharedRef<tMapOptionsPage>::New(args);
        page->SetUp();
        page->Fill();
    }
};

tFillBench& Bench()
{
    static tFillBench bench;
    return bench;
}

// The title bytes of each set as the newer layout places them: the header
// offset, the count there and the 20 title characters.
int32_t ReadTitleBytes(const std::vector<std::string>& paths)
{
    int32_t sum = 0;
    for (const std::string& path : paths) {
        const int handle = pc_open(path.c_str(), kFatOpenRead, kFatModeReadOnly);
        if (handle < 0) continue;
        uint8_t head[4] = {};
        uint8_t count[2] = {};
        char title[20] = {};
        (void)pc_read(handle, head, 4);
        const int32_t offset = head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24;
        (void)pc_seek(handle, offset, 0, nullptr);
        (void)pc_read(handle, count, 2);
        (void)pc_seek(handle, offset + 34, 0, nullptr);
        sum += pc_read(handle, title, 20) + title[0];
        pc_close(handle);
    }
    return sum;
}

void BM_FillAgainstRead(benchmark::State& state)
{
    tFillBench& b = Bench();
    if (!b.error.empty() || !b.page) {
        state.SkipWithError(b.error.empty() ? "no page" : b.error.c_str());
        return;
    }
    double readUs = 0.0;
    double fillUs = 0.0;
    int64_t rounds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ReadTitleBytes(b.paths));
        const auto t1 = std::chrono::steady_clock::now();
        b.page->Refresh();
        const auto t2 = std::chrono::steady_clock::now();
        readUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
        fillUs += std::chrono::duration<double, std::micro>(t2 - t1).count();
        ++rounds;
    }
    state.counters["rows"] = static_cast<double>(b.page->chartRows);
    state.counters["read_ms"] = readUs / 1000.0 / static_cast<double>(rounds);
    state.counters["fill_ms"] = fillUs / 1000.0 / static_cast<double>(rounds);
    state.counters["fill_over_read"] = readUs > 0.0 ? fillUs / readUs : 0.0;
}
BENCHMARK(BM_FillAgainstRead)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
