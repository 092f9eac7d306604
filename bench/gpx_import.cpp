// GPX import of a 10 MB file holding one track of 100,000 points (with
// altitude and time, as logging tools write them, one point a line), from the card image as
// the unit reads it: drive B: is the second partition of a card image file
// made in a scratch folder, read through the FAT file system. Each iteration
// imports into a fresh store; the track keeps its first 10,000 points (the
// import answers 3 for the points it had to drop).
//
// Beside it, the floors: reading the same file with pc_read in blocks (the
// I/O alone), what one pc_read per byte costs, and importing the same bytes
// from memory (parsing and store work without the card). The import runs
// with the store's data-file writes forced to disk (argument 1, as the unit
// runs) and without (0), which leaves the import's own cost. Counters:
// medium reads (raw transfers of the card image) and sectors per import.
//
// Apart: a file of 20,000 waypoints without times (from memory), where every
// waypoint is looked for among the stored ones before it is added; the store
// takes 1,000, the rest are refused after the look-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "kernel/debug_log.h"
#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "userdata/data_store.h"
#include "userdata/gpx_import.h"
#include "userdata/transfer.h"
#include "userdata/xml_reader.h"

namespace {

constexpr int kDrive = 1;
constexpr int32_t kPoints = 100000;

class tCountingCard final : public tDriveImageDevice {
public:
    using tDriveImageDevice::tDriveImageDevice;
    bool RawReadSectors(uint32_t first, int32_t count, uint8_t* destination) override
    {
        ++reads;
        sectors += count;
        return tDriveImageDevice::RawReadSectors(first, count, destination);
    }
    int64_t reads = 0;
    int64_t sectors = 0;
};

std::string MakeGpx()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                       "  <trk>\n    <name>Long passage</name>\n    <trkseg>\n";
    char line[192];
    for (int32_t i = 0; i < kPoints; ++i) {
        const int32_t t = i * 2;
        std::snprintf(line, sizeof(line),
                      "      <trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%.1f</ele>"
                      "<time>2024-06-%02dT%02d:%02d:%02dZ</time></trkpt>\n",
                      57.0 + i * 1e-5, 11.0 + (i % 1000) * 1e-5, (i % 50) * 0.5, 1 + t / 86400, (t / 3600) % 24,
                      (t / 60) % 60, t % 60);
        text += line;
    }
    text += "    </trkseg>\n  </trk>\n</gpx>\n";
    return text;
}

struct tBench {
    std::filesystem::path folder;
    tSharedRef<tCountingCard> card;
    std::string gpx;
    bool ready = false;
};

tBench& Bench()
{
    static tBench bench = [] {
        tBench b;
        b.folder = std::filesystem::temp_directory_path() / ("unitsim-bench-gpx-" + std::to_string(::getpid()));
        std::filesystem::create_directories(b.folder);
        static const std::filesystem::path made = b.folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        SetFlashImageName((b.folder / "unit.fl0").c_str());
        SetCardImagePath((b.folder / "DriveImage.bin").c_str());
        SetCardRawDevice("");
        SetLookAheadEnabled(false);
        static const std::string log = (b.folder / "debug.txt").string();
        LogSetFilePath(log.c_str());
        b.card = tSharedRef<tCountingCard>::New(int16_t(1), int16_t(kDrive));
        SetDriveDevice(kDrive, b.card);
        if (!b.card->IsMediaPresent()) return b;
        b.card->Mount();
        b.gpx = MakeGpx();
        const int h = pc_open("B:\\TRACK.GPX", kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
        if (h < 0) return b;
        const bool written = pc_write(h, b.gpx.data(), int32_t(b.gpx.size())) == int32_t(b.gpx.size());
        b.ready = pc_close(h) == 0 && written;
        return b;
    }();
    return bench;
}

// A store on a fresh data file, installed as the program's store.
// Argument 1: every data-file write is forced to the disk (the unit's
// setting); 0: not, which leaves the import's own cost.
std::unique_ptr<tDataStore> FreshStore(int n, bool sync = true)
{
    const std::filesystem::path path = Bench().folder / ("store" + std::to_string(n) + ".dat");
    std::filesystem::remove(path);
    auto store = std::make_unique<tDataStore>();
    store->StartStore(path.c_str());
    store->Objects().SetSyncWrites(sync);
    (void)DataStoreInstall(store.get());
    return store;
}

void Report(benchmark::State& state, int64_t reads, int64_t sectors)
{
    const double n = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bench().gpx.size()));
    state.counters["points/s"] = benchmark::Counter(double(kPoints) * n, benchmark::Counter::kIsRate);
    state.counters["medium_reads"] = double(reads) / n;
    state.counters["sectors"] = double(sectors) / n;
}

void BM_GpxImportFromCard(benchmark::State& state)
{
    tBench& b = Bench();
    if (!b.ready) {
        state.SkipWithError("the card image could not be made");
        return;
    }
    int64_t reads = 0, sectors = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<tDataStore> store = FreshStore(n++, state.range(0) != 0);
        const int64_t r0 = b.card->reads, s0 = b.card->sectors;
        state.ResumeTiming();
        const int32_t result = GpxImport(kDrive, tString("TRACK.GPX"), kMailboxNone);
        state.PauseTiming();
        reads += b.card->reads - r0;
        sectors += b.card->sectors - s0;
        int16_t slot = -1, count = 0;
        if (result != kTransferRefused || store->GetTrackIndexAt(0, slot) != 0 ||
            store->GetTrackPointCount(slot, count) != 0 || count != 10000) {
            state.SkipWithError("the import did not store the track");
        }
        (void)DataStoreInstall(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    Report(state, reads, sectors);
}
BENCHMARK(BM_GpxImportFromCard)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReadFileOnly(benchmark::State& state)
{
    tBench& b = Bench();
    if (!b.ready) {
        state.SkipWithError("the card image could not be made");
        return;
    }
    std::vector<uint8_t> block(kXmlReadBlock);
    int64_t reads = 0, sectors = 0;
    for (auto _ : state) {
        const int64_t r0 = b.card->reads, s0 = b.card->sectors;
        const int h = pc_open("B:\\TRACK.GPX", kFatOpenRead, 0);
        int64_t total = 0;
        for (int32_t got; (got = pc_read(h, block.data(), int32_t(block.size()))) > 0;) total += got;
        pc_close(h);
        if (total != int64_t(b.gpx.size())) state.SkipWithError("short read");
        reads += b.card->reads - r0;
        sectors += b.card->sectors - s0;
    }
    Report(state, reads, sectors);
}
BENCHMARK(BM_ReadFileOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What one pc_read per byte (the reader's first design) costs: the first
// 256 KB of the file, a byte per call.
void BM_ReadOneBytePerCall(benchmark::State& state)
{
    tBench& b = Bench();
    if (!b.ready) {
        state.SkipWithError("the card image could not be made");
        return;
    }
    constexpr int32_t kSpan = 256 * 1024;
    int64_t reads = 0, sectors = 0;
    for (auto _ : state) {
        const int64_t r0 = b.card->reads, s0 = b.card->sectors;
        const int h = pc_open("B:\\TRACK.GPX", kFatOpenRead, 0);
        uint8_t byte = 0;
        for (int32_t i = 0; i < kSpan && pc_read(h, &byte, 1) == 1; ++i) {
        }
        pc_close(h);
        reads += b.card->reads - r0;
        sectors += b.card->sectors - s0;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSpan);
    state.counters["medium_reads"] = double(reads) / double(state.iterations());
}
BENCHMARK(BM_ReadOneBytePerCall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GpxImportFromMemory(benchmark::State& state)
{
    tBench& b = Bench();
    if (!b.ready) {
        state.SkipWithError("the card image could not be made");
        return;
    }
    int n = 100;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<tDataStore> store = FreshStore(n++, false);
        state.ResumeTiming();
        const int32_t result = GpxImportMemory(reinterpret_cast<const uint8_t*>(b.gpx.data()), int32_t(b.gpx.size()),
                                               kMailboxNone);
        state.PauseTiming();
        if (result != kTransferRefused) state.SkipWithError("the import failed");
        (void)DataStoreInstall(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    Report(state, 0, 0);
}
BENCHMARK(BM_GpxImportFromMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr int32_t kWaypoints = 20000;

std::string MakeWaypointGpx()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    char line[192];
    for (int32_t i = 0; i < kWaypoints; ++i) {
        std::snprintf(line, sizeof(line),
                      "  <wpt lat=\"%.6f\" lon=\"%.6f\"><name>WPT%05d</name><sym>Anchor</sym></wpt>\n",
                      57.0 + (i / 200) * 1e-3, 11.0 + (i % 200) * 1e-3, static_cast<int>(i));
        text += line;
    }
    return text + "</gpx>\n";
}

void BM_GpxImportWaypointsWithoutTimes(benchmark::State& state)
{
    static const std::string gpx = MakeWaypointGpx();
    if (!Bench().ready) {
        state.SkipWithError("the scratch folder could not be made");
        return;
    }
    int n = 200;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<tDataStore> store = FreshStore(n++, false);
        state.ResumeTiming();
        const int32_t result =
            GpxImportMemory(reinterpret_cast<const uint8_t*>(gpx.data()), int32_t(gpx.size()), kMailboxNone);
        state.PauseTiming();
        int16_t count = 0;
        (void)store->GetWaypointCount(count);
        if (result != kTransferRefused || count != 1000) state.SkipWithError("the import did not fill the store");
        (void)DataStoreInstall(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gpx.size()));
    state.counters["waypoints/s"] =
        benchmark::Counter(double(kWaypoints) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpxImportWaypointsWithoutTimes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
