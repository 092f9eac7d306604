// Browse Files' file table for a drive of 2000 catalogued files: the refill
// that LEFT and RIGHT run (name, size and date cells of every file of the
// drive), against a bare walk of the drive manager's catalogue in the same
// run. Target: the refill takes at most 5 times the bare walk
// ("refill_over_walk"). The refill walks the same catalogue and makes three
// cells a file (the name, the size and the date written out, each a text on
// the unit's heap, whose every call takes the kernel lock); it measures 4.2
// to 4.4 walks, about 1.4 us a file against 0.3 us for the walk alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench_screen.h"
#include "kernel/debug_log.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"
#include "system/pages/browse_files_page.h"
#include "userdata/data_store.h"

namespace {

constexpr int16_t kFiles = 2000;
constexpr int16_t kDrive = 1;

// A memory card whose 2000 files exist only as names, sizes and dates.
class tListedCard final : public tStorageDevice {
public:
    tListedCard() : tStorageDevice(0, kDrive) { kind = kDeviceMemoryCard; }

    void Mount() override
    {
        mounted = 1;
        volumeReady = 1;
        fileCount = kFiles;
        transferUnit = 512;
        blockCount = 4u * 1024u * 1024u;
        freeBytes = 1024u * 1024u * 1024u;
    }
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t file) override { return file >= 0 && file < kFiles; }
    int32_t GetFileLength(int16_t file) override { return 1000 + 37 * file; }
    int16_t GetFileAttributes(int16_t) override { return 0; }
    int32_t GetFileKind(int16_t file) override { return file % 3 == 0 ? 2 : 0; }
    void GetFileName(tString& name, int16_t file) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "Log %04d.slg", file);
        name = tString(text);
    }
    int32_t GetFileTime(int16_t file) override { return 790000000 + 3600 * file; }
    void GetDeviceName(tString& name) override { name = tString("Bench"); }
    int32_t Format(const tString&) override { return 1; }
    int32_t SetVolumeLabel(const tString&) override { return 1; }
    int32_t DeleteFile(int16_t) override { return 1; }
    int32_t RenameFile(int16_t, const tString&) override { return 1; }
    int32_t CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file) override
    {
        file = -1;
        return 7;
    }
    bool AppendBlock(int16_t) override { return false; }
    int32_t GetBlockSize() override { return 512; }
    bool HasCatalogueId(int16_t file, int32_t id) override { return IsFileValid(file) && mIds[file] == id; }
    void SetCatalogueId(int16_t file, int32_t id) override
    {
        if (IsFileValid(file)) mIds[file] = id;
    }
    int32_t GetCatalogueId(int16_t file) override { return IsFileValid(file) ? mIds[file] : -1; }
    const uint8_t* ReadBlock(int16_t, int32_t) override { return nullptr; }
    void WriteBlock(int16_t, int32_t, const uint8_t*) override {}
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 5; }

private:
    int32_t mIds[kFiles] = {};
};

struct tBrowseBench {
    std::unique_ptr<tDataStore> store;
    tBenchScreen screen;
    tMutex mutex;
    tSharedRef<tBrowseFilesPage> page;

    tBrowseBench()
    {
        const std::string stem = std::string("/tmp/browse-files-bench-") + std::to_string(::getpid());
        LogSetFilePath((stem + ".log").c_str());
        std::remove((stem + ".dat").c_str());
        store = std::make_unique<tDataStore>();
        store->StartStore((stem + ".dat").c_str());
        (void)DataStoreInstall(store.get());
        for (int drive = 0; drive < kDriveSlots; ++drive) (void)SetDriveDevice(drive, nullptr);
        (void)SetDriveDevice(kDrive, tSharedRef<tStorageDevice>(tSharedRef<tListedCard>::New()));
        TheDriveManager().PollMedia();
        tPageArgs args;
        args.pageId = tPageId{1, 9};
        args.windowMutex = &mutex;
        args.view = screen.view;
        page = tSharedRef<tBrowseFilesPage>::New(args);
        page->SetUp();
        page->Fill();
        page->RefreshDrives();
    }
};

tBrowseBench& Bench()
{
    static tBrowseBench bench;
    return bench;
}

// What every reader of the catalogue does at least: each entry once.
int32_t WalkCatalogue()
{
    tDriveManagerClient drives;
    int16_t count = 0;
    (void)drives.GetCatalogFileCount(count);
    tCatalogFile file;
    int32_t onDrive = 0;
    for (int16_t i = 0; i < count; ++i) {
        if (drives.GetCatalogFile(i, file) == kDriveOk && file.drive == kDrive) ++onDrive;
    }
    return onDrive;
}

void BM_RefillAgainstWalk(benchmark::State& state)
{
    tBrowseBench& b = Bench();
    double walkUs = 0.0;
    double refillUs = 0.0;
    int64_t rounds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(WalkCatalogue());
        const auto t1 = std::chrono::steady_clock::now();
        b.page->RefreshFiles();
        const auto t2 = std::chrono::steady_clock::now();
        walkUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
        refillUs += std::chrono::duration<double, std::micro>(t2 - t1).count();
        ++rounds;
    }
    state.counters["rows"] = static_cast<double>(b.page->rowTable.size());
    state.counters["walk_ms"] = walkUs / 1000.0 / static_cast<double>(rounds);
    state.counters["refill_ms"] = refillUs / 1000.0 / static_cast<double>(rounds);
    state.counters["refill_over_walk"] = walkUs > 0.0 ? refillUs / walkUs : 0.0;
}
BENCHMARK(BM_RefillAgainstWalk)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
