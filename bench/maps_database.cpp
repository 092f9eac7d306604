// The map database service:
//   BM_ReloadWriterHold      a full reload (map sets, layer table, category
//                            tables) of the demo maps, the town index and 20
//                            generated libraries in the host map folder;
//                            reports the longest time the writer held the
//                            library list;
//   BM_CountIndexedNames     a '*' prefix counted over the "Cities" indexes
//                            of every loaded library: the demo maps, a
//                            generated library of 4000 town names and the
//                            20 generated ones (binary search), beside
//   BM_CountNamesLinearScan  the same count by reading every name of the
//                            same indexes the same way (the name a library
//                            before version 8 keeps in the feature's record)
//                            and comparing it with the same ends of the
//                            range (target: at least 5 times slower; the
//                            two counts must agree). The 20 generated
//                            libraries hold a few names an index, where a
//                            binary search reads as much as the scan: each
//                            costs both counts about the same 11 us, most of
//                            it block cache misses (their index heads lie
//                            at the same lines, and a cache bucket keeps
//                            eight). The search saves its time on the
//                            4000-name index; over the demo maps and that
//                            index alone the scan is about 29 times slower,
//                            with the 20 about 6.5 times;
//   BM_DrawRoundTrip         a layer request (mail 9) to the Database task
//                            until its answer (mail 11), empty layer, beside
//                            a relay of mails along the same path with no
//                            work: a sender of the Plotter's priority, a task
//                            of the Database task's that passes a new mail on
//                            to one of the drawing task's, which answers the
//                            sender (four task switches, as the request's);
//                            and the kernel's mail ping-pong (two switches),
//                            all three alternating in runs of 20
//                            (target: p50 at most 2.5 times the relay's: the
//                            ping-pong's 5 times, for the same ten switches'
//                            worth of time, with the switches the path needs
//                            on both sides, so that the ratio measures the
//                            request's work. Against the ping-pong a request
//                            has twice the switches, and the p50 of four
//                            switches runs into the host's slow wake-ups of
//                            a loaded machine long before that of two: the
//                            ratio grew with the load, not with the work).
// The drawing task sleeps 100 ms after every second emptying of its queue
// (it gives lower tasks time after bursts); requests that meet that sleep,
// such as the first of a run after the others, show in p99, not in p50.
// Files are read from the source tree.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "bench_map_folder.h"
#include "kernel/service_registry.h"
#include "kernel/tick.h"
#include "kernel_bench_tasks.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_sets.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/query/map_query.h"
#include "plotter/plotter_layers.h"
#include "maps/database/library_list_lock.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "userdata/data_store.h"

namespace {

namespace fs = std::filesystem;

// A flash image folder with the world map beside it and a host map folder
// holding the regional demo map, the benchmark's town index and 20 generated
// libraries; a store for the category choices. Made once.
bool SetUpMaps()
{
    static const bool ready = [] {
        const fs::path demo = BenchFixture("tools/maps/demo");
        const fs::path fixtures = BenchFixture("tests/maps/fixtures");
        // 4000 indexed town names (tools/maps/make_bench_index.py): the demo
        // indexes alone are too small to show the search.
        std::vector<tBenchMapFile> files{{BenchRequiredFile(demo / "DEMO.MV7"), "DEMO.MV7"},
                                         {BenchFixture("bench/fixtures/CITIES.MV7"), "CITIES.MV7"}};
        const char* generated[] = {"scene_v2.mv7", "scene_v3.mv7", "scene_v4.mv7", "scene_v5.mv7", "scene_v6.mv7",
                                   "scene_v7.mv7", "scene_v8.mv7", "scene_v9.mv7", "display_800.mv7", "tables_v2.mv7"};
        for (int copy = 0; copy < 2; ++copy) {
            for (const char* name : generated) {
                files.emplace_back(BenchRequiredFile(fixtures / name), std::to_string(copy) + name);
            }
        }
        const fs::path folder = MakeBenchMapFolder("unitsim-bench-database", files);
        if (folder.empty()) return false;
        std::error_code error;
        fs::copy_file(BenchRequiredFile(demo / "BackGroundMap16.sp0"), folder / "BackGroundMap16.sp0", error);
        SetDriveDevice(3, tSharedRef<tBackgroundMapDevice>::New(0, 3));
        TheDriveManager().CheckMediaChange();
        return true;
    }();
    return ready;
}

void BM_ReloadWriterHold(benchmark::State& state)
{
    if (!SetUpMaps()) {
        state.SkipWithError("maps not set up");
        return;
    }
    ResetLibraryListWriteHold();
    for (auto _ : state) ReloadMaps();
    state.counters["libraries"] = TheDatabase().libraries.count;
    state.counters["layers"] = TheDatabase().layers.count;
    state.counters["writer_hold_max_ms"] = static_cast<double>(LibraryListLongestWriteHoldUs()) / 1000.0;
}
BENCHMARK(BM_ReloadWriterHold)->Unit(benchmark::kMillisecond);

const tString kPrefix("K*");
// The ends of the range "K*" stands for: from "K" up to the end of its
// page-0 continuations.
const tString kRangeLow("K");

int32_t IndexedCount()
{
    int32_t count = 0;
    (void)CountIndexedNames(tString("Cities"), tString(), false, kPrefix, count);
    return count;
}

void BM_CountIndexedNames(benchmark::State& state)
{
    if (!SetUpMaps()) {
        state.SkipWithError("maps not set up");
        return;
    }
    if (TheDatabase().libraries.count == 0) ReloadMaps();
    int32_t count = 0;
    for (auto _ : state) {
        count = IndexedCount();
        benchmark::DoNotOptimize(count);
    }
    state.counters["names"] = count;
    state.counters["libraries"] = TheDatabase().libraries.count;
}
BENCHMARK(BM_CountIndexedNames)->Unit(benchmark::kMicrosecond);

// Every name of every listed "Cities" index read and compared with both ends.
void BM_CountNamesLinearScan(benchmark::State& state)
{
    if (!SetUpMaps()) {
        state.SkipWithError("maps not set up");
        return;
    }
    if (TheDatabase().libraries.count == 0) ReloadMaps();
    tString rangeHigh = kRangeLow;
    rangeHigh.AppendWideChar(tWideChar{1, 0});
    const tString category("Cities");
    int32_t count = 0;
    for (auto _ : state) {
        count = 0;
        ForEachOpenLibrary([&](int32_t l, const tMV7Library& lib, tFileStream& s) {
            const tDatabase& db = TheDatabase();
            const tFeatureEnableTable* table = l < db.enableTables.count ? &db.enableTables[l] : nullptr;
            if (lib.mSearchRecordSize <= 0) return;
            for (uint32_t i = 0; i < lib.mSearchIndexCount; ++i) {
                const tSearchIndexEntry& e = lib.mSearchIndexes[int32_t(i)];
                if (!SearchIndexEntryListed(e, table, category, tString(), false)) continue;
                for (int32_t k = 0; k < e.itemCount; ++k) {
                    s.Seek(e.dataPosition + k * lib.mSearchRecordSize);
                    tNumberedReference item;
                    ReadNumberedReference(s, lib.Header().version, item);
                    const tString name = IndexItemName(lib, s, item);
                    if (name.Compare(kRangeLow) >= 0 && name.Compare(rangeHigh) < 0) ++count;
                }
            }
        });
        benchmark::DoNotOptimize(count);
    }
    state.counters["names"] = count;
    if (count != IndexedCount()) state.SkipWithError("the scan and the indexed count differ");
}
BENCHMARK(BM_CountNamesLinearScan)->Unit(benchmark::kMicrosecond);

// ----- drawing round trip ----------------------------------------------------------

namespace drawing {
tMailbox* answers = nullptr;
std::vector<int64_t>* samples = nullptr;
int requests = 0;

void Plotter()
{
    const tMailboxHandle database = ServiceFirstHandle(kServiceDatabase);
    for (int i = 0; i < requests; ++i) {
        tSharedRef<tDrawLayerMail> request = tSharedRef<tDrawLayerMail>::New();
        request->jobNumber = uint16_t(i);
        request->layer = 300;
        request->replyMailbox = answers->Handle();
        const int64_t start = HostMonotonicNs();
        (void)MailboxSend(database, request, -1);
        (void)MailboxWait(*answers, -1);
        tSharedRef<tMail> back;
        (void)MailboxGet(*answers, back);
        samples->push_back(HostMonotonicNs() - start);
    }
    gBenchDone.store(true);
}

void DatabaseEntry()
{
    DatabaseTask(0);
}

// The relay: the request's path of mails without its work.
tMailbox* relayHigh = nullptr;
tMailbox* relayLow = nullptr;

// Passes every mail of *from on to *to as a new one.
template <tMailbox** from, tMailbox** to>
void Relay()
{
    for (;;) {
        (void)MailboxWait(**from, -1);
        tSharedRef<tMail> mail;
        (void)MailboxGet(**from, mail);
        (void)MailboxSend((*to)->Handle(), tSharedRef<tMail>::New(kServiceDatabase, 2), -1);
    }
}

void RelaySender()
{
    for (int i = 0; i < requests; ++i) {
        const int64_t start = HostMonotonicNs();
        (void)MailboxSend(relayHigh->Handle(), tSharedRef<tMail>::New(kServicePlotter, 1), -1);
        (void)MailboxWait(*answers, -1);
        tSharedRef<tMail> back;
        (void)MailboxGet(*answers, back);
        samples->push_back(HostMonotonicNs() - start);
    }
    gBenchDone.store(true);
}

void DrawingEntry()
{
    DatabaseDrawingTask(0);
}
}  // namespace drawing

void BM_DrawRoundTrip(benchmark::State& state)
{
    constexpr int kRuns = 10;
    constexpr int kRunLength = 20;
    if (!TickThreadStart()) {
        state.SkipWithError("no tick thread");
        return;
    }
    if (drawing::answers == nullptr) {
        drawing::answers = new tMailbox;
        StartBenchTask("Database", 55, drawing::DatabaseEntry);
        StartBenchTask("DatabaseDrawing", 30, drawing::DrawingEntry);
        drawing::relayHigh = new tMailbox;
        drawing::relayLow = new tMailbox;
        StartBenchTask("RelayHigh", 55, drawing::Relay<&drawing::relayHigh, &drawing::relayLow>);
        StartBenchTask("RelayLow", 30, drawing::Relay<&drawing::relayLow, &drawing::answers>);
        while (ServiceFirstHandle(kServiceDatabase).slot < 0 || TheDatabase().drawMailbox.slot < 0) HostSleepMs(1);
    }
    std::vector<int64_t> draw;
    std::vector<int64_t> relay;
    std::vector<int64_t> ping;
    for (auto _ : state) {
        // Drawing requests, relays and ping-pongs alternate in short runs, so
        // all see the same load of the host: on a busy machine a long run of
        // one then the other compares two different machines.
        for (int run = 0; run < kRuns; ++run) {
            drawing::requests = kRunLength;
            drawing::samples = &draw;
            StartBenchTask("Plotter", 50, drawing::Plotter);
            WaitBenchDone();
            drawing::samples = &relay;
            StartBenchTask("RelaySender", 50, drawing::RelaySender);
            WaitBenchDone();
            RunMailPingPong(ping, kRunLength, 17);
        }
    }
    ReportPercentiles(state, draw);
    const auto p50 = [](std::vector<int64_t>& ns) {
        std::sort(ns.begin(), ns.end());
        return static_cast<double>(ns[ns.size() / 2]);
    };
    const double drawP50 = p50(draw);
    const double relayP50 = p50(relay);
    const double pingP50 = p50(ping);
    state.counters["relay_p50_us"] = relayP50 / 1000.0;
    state.counters["pingpong_p50_us"] = pingP50 / 1000.0;
    state.counters["p50_over_relay"] = drawP50 / relayP50;
    state.counters["p50_over_pingpong"] = drawP50 / pingP50;
}
BENCHMARK(BM_DrawRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
