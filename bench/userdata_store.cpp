// User-data store costs: waypoint replaces and track points with and without
// forcing each object to the device, the start-up scan of a full data file,
// how long compaction holds the store mutex for one pass, and one settings
// record read through the client (the UI language every map drawing job
// reads), from the host thread and from inside a task.
//
// The data files live in a fresh folder under $TMPDIR (or /tmp): the figures
// with flushes depend on the device behind it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/group_manager_requests.h"
#include "foundation/string.h"
#include "kernel/debug_log.h"
#include "kernel/tick.h"
#include "kernel_bench_tasks.h"
#include "userdata/data_store.h"

namespace {

std::string ScratchFile(const char* name)
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/userdata-bench-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        return std::string(::mkdtemp(buf.data()) != nullptr ? buf.data() : "/tmp");
    }();
    const std::string path = folder + "/" + name;
    std::filesystem::remove(path);
    return path;
}

// Keeps the store's diagnostics out of the figures.
struct tQuietLog {
    tQuietLog() { LogSetFilePath(ScratchFile("bench.log").c_str()); }
};

std::unique_ptr<tDataStore> Fresh(const char* name, bool flush)
{
    static tQuietLog quiet;
    auto store = std::make_unique<tDataStore>();
    store->Objects().SetSyncWrites(flush);
    store->StartStore(ScratchFile(name).c_str());
    return store;
}

tWaypointRecord Waypoint(int32_t n)
{
    tWaypointRecord w;
    w.position = {n * 13, -n * 7};
    w.name = tString("Buoy 42");
    w.comment = tString("north cardinal");
    w.created = n;
    w.symbol = 7;
    w.kind = 1;
    return w;
}

// Replacing a waypoint writes its new object, reads it back, (forces it to
// the device,) and erases the old one; compaction runs as its task would.
void BM_WaypointReplace(benchmark::State& state)
{
    const bool flush = state.range(0) != 0;
    auto store = Fresh("replace.dat", flush);
    for (int16_t slot = 0; slot < 100; ++slot) store->SetWaypoint(slot, Waypoint(slot), true);
    int32_t n = 0;
    for (auto _ : state) {
        const int16_t slot = static_cast<int16_t>(n % 100);
        if (store->SetWaypoint(slot, Waypoint(++n), true) != 0) state.SkipWithError("replace refused");
        if (store->Objects().Reclaimable() >= kCompactionThreshold) store->CompactNow();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(flush ? "with fdatasync" : "without fdatasync");
}
BENCHMARK(BM_WaypointReplace)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Track points appended 50 at a time and saved after every 400 points (a
// full chunk is stored every 200 points at once).
void BM_TrackPoints(benchmark::State& state)
{
    const bool flush = state.range(0) != 0;
    auto store = Fresh("track.dat", flush);
    int16_t slot = -1;
    store->NewTrack(slot);
    store->SetTrackPointLimit(slot, 10000);
    tPointList batch;
    batch.SetCount(50);
    int32_t next = 0;
    for (auto _ : state) {
        for (int16_t i = 0; i < 50; ++i) {
            batch.points[i] = {next * 11, (next * 7919) % 40000};
            batch.SetFlag(i, true);
            ++next;
        }
        if (store->AppendTrackPoints(slot, batch) != 0) state.SkipWithError("append refused");
        if (next % 400 == 0) store->SaveTrack(slot);
        if (store->Objects().Reclaimable() >= kCompactionThreshold) store->CompactNow();
    }
    state.SetItemsProcessed(state.iterations() * 50);
    state.SetLabel(flush ? "points, with fdatasync" : "points, without fdatasync");
}
BENCHMARK(BM_TrackPoints)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The start-up load of a data file filled to its reserves with about 20,000
// small objects (waypoints and icons).
void BM_StartUpScan(benchmark::State& state)
{
    const std::string path = ScratchFile("full.dat");
    int32_t objects = 0;
    {
        static tQuietLog quiet;
        auto store = std::make_unique<tDataStore>();
        store->Objects().SetSyncWrites(false);
        store->StartStore(path.c_str());
        for (int16_t slot = 0; slot < kMaxWaypoints; ++slot) objects += store->SetWaypoint(slot, Waypoint(slot), true) == 0;
        int16_t n = 0;
        for (int32_t i = 0; i < kMaxIcons; ++i) objects += store->AddIcon(tIconRecord{{i, i}, i}, n, true) == 0;
        // Small records: live ones, then rewritten ones (dead copies) until
        // the file is full to the records' reserve.
        for (int32_t group = 0; group < kMaxRecordGroups; ++group) {
            for (int16_t entry = 0; entry < kMaxRecordEntries; ++entry) {
                const uint8_t bytes[40] = {static_cast<uint8_t>(group), static_cast<uint8_t>(entry)};
                store->WriteRecord(group, entry, bytes, 40);
                objects += store->CommitRecord(group, entry) == 0;
            }
        }
        for (uint8_t round = 1; store->Objects().Free() > 0x2A000; ++round) {
            const uint8_t bytes[40] = {round};
            store->WriteRecord(0, 0, bytes, 40);
            if (store->CommitRecord(0, 0) != 0) break;
        }
    }
    for (auto _ : state) {
        auto store = std::make_unique<tDataStore>();
        store->StartStore(path.c_str());
        benchmark::DoNotOptimize(store->Budget());
    }
    state.counters["objects"] = objects;
}
BENCHMARK(BM_StartUpScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compaction passes over a ring that is half full of live objects: the time
// of each pass is the time the store mutex is held.
void BM_CompactionPass(benchmark::State& state)
{
    auto store = Fresh("compact.dat", state.range(0) != 0);
    double longest = 0;
    double total = 0;
    int64_t passes = 0;
    int32_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Dead space up to the threshold and beyond, among live waypoints.
        while (store->Objects().Reclaimable() < kCompactionThreshold + 4 * kDataBlockSize) {
            store->SetWaypoint(static_cast<int16_t>(n % 600), Waypoint(n), true);
            ++n;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        store->CompactStep();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
        total += ms;
        ++passes;
    }
    state.counters["longest_hold_ms"] = longest;
    state.counters["mean_hold_ms"] = passes > 0 ? total / static_cast<double>(passes) : 0;
    state.SetLabel(state.range(0) != 0 ? "with fdatasync" : "without fdatasync");
}
BENCHMARK(BM_CompactionPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// ----- one settings record read ---------------------------------------------

// The store every client call reaches, with the language record in it.
tDataStore& InstalledStore()
{
    static std::unique_ptr<tDataStore> store = [] {
        auto s = Fresh("records.dat", false);
        (void)DataStoreInstall(s.get());
        (void)LoadLanguage();  // stores the default record
        return s;
    }();
    return *store;
}

void BM_SettingsRecordRead(benchmark::State& state)
{
    (void)InstalledStore();
    int32_t language = 0;
    for (auto _ : state) {
        language += LoadLanguage();
        benchmark::DoNotOptimize(language);
    }
}
BENCHMARK(BM_SettingsRecordRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

namespace in_task {
constexpr int kReads = 2000;
std::vector<int64_t>* samples = nullptr;

void Reader()
{
    for (int i = 0; i < kReads; ++i) {
        const int64_t start = HostMonotonicNs();
        benchmark::DoNotOptimize(LoadLanguage());
        samples->push_back(HostMonotonicNs() - start);
    }
    gBenchDone.store(true);
}
}  // namespace in_task

// The same read from a task, as the drawing task makes it: the store mutex
// and the client's reply mailbox are the kernel's.
void BM_SettingsRecordReadInTask(benchmark::State& state)
{
    if (!TickThreadStart()) {
        state.SkipWithError("no tick thread");
        return;
    }
    (void)InstalledStore();
    std::vector<int64_t> reads;
    for (auto _ : state) {
        in_task::samples = &reads;
        StartBenchTask("Reader", 30, in_task::Reader);
        WaitBenchDone();
    }
    ReportPercentiles(state, reads);
}
BENCHMARK(BM_SettingsRecordReadInTask)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
