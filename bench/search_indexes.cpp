// The synchronous look-ups of the merged street-name index, on the demo
// maps and on 8 libraries of 10^5 names each (written by
// tools/maps/make_search_scene.py --names at the first run):
//   BM_SpellStep          one spell step (up, first character) from the
//                         middle of the list;
//   BM_Rank               the merged position of an entry;
//   BM_ListWindow         a window of 9 rows around an entry;
//   BM_ReadIndexWhole     every name of every name index read once, the
//                         baseline of the same run
//                         (targets: each look-up at most 20 ms and at most
//                         1/50 of the baseline);
//   BM_AddressOverflow    request 45 with 1001 matches on the search scene;
//   BM_Intersections      request 35 on the search scene, and
//   BM_TwelveCrossings    on two streets of the edge scene that cross twelve
//                         times (the first ten answer), beside
//   BM_ExitDetails        request 54 on every exit of the loaded maps in
//                         turn, reporting the string cache's hit rate;
//   BM_ReadStreetParts    every street part of the scene's libraries read
//                         once: a walk over every entry of every name index
//                         (~800k) for the records' references, beside
//   BM_NameRecordFloor    the work no such walk can leave out: the bytes of
//                         the libraries' name records read through the file
//                         stream in one sweep, and the text of every entry's
//                         name made from its bytes (already in memory) and
//                         let go again, as reading a record does on the
//                         unit's heap, whose calls take the kernel lock
//                         (targets: the walk at most 2 times the floor:
//                         what it adds per entry, finding the record and
//                         decoding it, costs no more than the floor's share;
//                         request 35 at most 1/10 of the walk on a map with
//                         many parts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "bench_map_folder.h"
#include "kernel/mail.h"
#include "maps/database/database.h"
#include "maps/database/library_list_lock.h"
#include "maps/database/map_sets.h"
#include "maps/database/map_strings.h"
#include "maps/mv7/mv7_library.h"
#include "search/data_search_mails.h"
#include "search/exit_searches.h"
#include "search/map_indexes.h"
#include "search/street_searches.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "userdata/data_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNameLibraries = 8;
constexpr int kNamesEach = 100000;

// The host map folder: the regional demo map, the search scene and 8 copies
// of a generated library of 10^5 names. Made once.
bool SetUpMaps()
{
    static const bool ready = [] {
        const fs::path names = fs::temp_directory_path() / "unitsim-bench-street-names.mv7";
        if (!BenchSearchScene(names, "--names", kNamesEach)) return false;
        std::vector<tBenchMapFile> files{{BenchFixture("tools/maps/demo/DEMO.MV7"), "DEMO.MV7"}};
        for (const char* scene : {"search_a.mv7", "search_b.mv7", "search_edge.mv7"}) {
            files.emplace_back(BenchFixture(std::string("tests/search/fixtures/") + scene), scene);
        }
        for (int k = 0; k < kNameLibraries; ++k) files.emplace_back(names, "NAMES" + std::to_string(k) + ".MV7");
        if (MakeBenchMapFolder("unitsim-bench-search-indexes", files).empty()) return false;
        TheDriveManager().CheckMediaChange();
        ReloadMaps();
        return TheDatabase().libraries.count > kNameLibraries;
    }();
    return ready;
}

tIndexPosition Middle()
{
    tIndexPosition at;
    (void)NameIndexFindText(tString("Mill Oak"), at);
    return at;
}

void BM_SpellStep(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    const tIndexPosition at = Middle();
    tIndexPosition out;
    for (auto _ : state) {
        (void)NameIndexStep(true, at, 0, out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["libraries"] = TheDatabase().libraries.count;
}
BENCHMARK(BM_SpellStep)->Unit(benchmark::kMillisecond);

void BM_Rank(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    const tIndexPosition at = Middle();
    int32_t rank = 0;
    for (auto _ : state) {
        (void)NameIndexRank(at, rank);
        benchmark::DoNotOptimize(rank);
    }
    state.counters["rank"] = rank;
}
BENCHMARK(BM_Rank)->Unit(benchmark::kMillisecond);

void BM_ListWindow(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    const tIndexPosition at = Middle();
    tCountedArray<tNameListRow> page;
    int16_t count = 0;
    int16_t row = 0;
    for (auto _ : state) {
        (void)NameListWindow(at, 9, 4, page, count, row);
        benchmark::DoNotOptimize(count);
    }
    state.counters["rows"] = count;
}
BENCHMARK(BM_ListWindow)->Unit(benchmark::kMillisecond);

// Walks every entry of every library's name index in order: visit(library
// index, library, its stream, walker, entry).
template <class Visit>
void ForEachNameEntry(Visit visit)
{
    ForEachOpenLibrary([&](int32_t l, const tMV7Library& lib, tFileStream& s) {
        tNameIndexWalker entries(lib, s);
        for (uint32_t e = 0; e < lib.NameIndexEntries(); ++e) visit(l, lib, s, entries, static_cast<int32_t>(e));
    });
}

void BM_ReadIndexWhole(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    int64_t names = 0;
    for (auto _ : state) {
        names = 0;
        ForEachNameEntry([&](int32_t, const tMV7Library&, tFileStream&, tNameIndexWalker& entries, int32_t e) {
            benchmark::DoNotOptimize(entries.ReadName(e));
            ++names;
        });
    }
    state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_ReadIndexWhole)->Unit(benchmark::kMillisecond);

template <class Request>
void RunWorker(void (*worker)(const Request&, tMailboxHandle), const Request& request)
{
    tMailbox inbox;
    worker(request, inbox.Handle());
    tSharedRef<tMail> mail;
    while (MailboxGet(inbox, mail) == eMailStatus::kOk) mail = nullptr;
}

void BM_AddressOverflow(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tAddressSearchRequest request;
    request.houseNumber = 1;
    request.street.name = tString("Grid Ave");
    for (auto _ : state) RunWorker(&FindAddresses, request);
}
BENCHMARK(BM_AddressOverflow)->Unit(benchmark::kMillisecond);

void BM_Intersections(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tIntersectionSearchRequest request;
    request.firstStreet = tString("Grid Ave");
    request.secondStreet = tString("Mill Ln");
    request.filter.anyPlace = 1;
    request.filter.anyPostalCode = 1;
    for (auto _ : state) RunWorker(&FindIntersections, request);
}
BENCHMARK(BM_Intersections)->Unit(benchmark::kMillisecond);

void BM_TwelveCrossings(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tIntersectionSearchRequest request;
    request.firstStreet = tString("Zig Rd");
    request.secondStreet = tString("Long Rd");
    request.filter.anyPlace = 1;
    request.filter.anyPostalCode = 1;
    for (auto _ : state) RunWorker(&FindIntersections, request);
}
BENCHMARK(BM_TwelveCrossings)->Unit(benchmark::kMillisecond);

// Request 54 on every exit of every highway of the loaded maps, in turn:
// the service texts come through the string cache, whose hit rate over the
// run is reported.
void BM_ExitDetails(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    std::vector<tExitReference> exits;
    {
        const tLibraryListReadGuard read;
        const tDatabase& db = TheDatabase();
        for (int32_t l = 0; l < db.libraries.count; ++l) {
            const tMV7Library& lib = *db.libraries[l];
            for (uint32_t h = 0; h < lib.HighwayCount(); ++h) {
                tCountedArray<tExitListRow> rows;
                tNameEntry highway;
                ReadHighwayEntryAt(tIndexPosition{static_cast<int16_t>(l), static_cast<int32_t>(h)}, highway);
                if (GetHighwayExits(highway, rows) != 0) continue;
                for (int32_t r = 0; r < rows.count; ++r) {
                    exits.push_back(tExitReference{rows[r].words[0], rows[r].words[1], rows[r].words[2]});
                }
            }
        }
    }
    if (exits.empty()) return state.SkipWithError("no exits");
    const tMapStringCacheCounts before = MapStringCacheCounts();
    size_t next = 0;
    for (auto _ : state) {
        tExitDetailsRequest request;
        request.exit = exits[next++ % exits.size()];
        RunWorker(&GetExitDetails, request);
    }
    const tMapStringCacheCounts after = MapStringCacheCounts();
    const auto hits = static_cast<double>(after.hits - before.hits);
    const auto looked = hits + static_cast<double>(after.misses - before.misses);
    state.counters["exits"] = static_cast<double>(exits.size());
    state.counters["string_cache_hit_rate"] = looked > 0 ? hits / looked : 0.0;
}
BENCHMARK(BM_ExitDetails)->Unit(benchmark::kMillisecond);

void BM_ReadStreetParts(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    int64_t parts = 0;
    for (auto _ : state) {
        parts = 0;
        ForEachNameEntry([&](int32_t l, const tMV7Library& lib, tFileStream& s, tNameIndexWalker& entries, int32_t e) {
            tNameEntryRecord record;
            entries.ReadRecord(e, record);
            for (int32_t r = 0; r < record.count; ++r) {
                tStreetPart part;
                (void)ReadStreetPart(lib, static_cast<int16_t>(l), s, record.references[r].definition,
                                     record.references[r].offset, part);
                ++parts;
            }
        });
    }
    state.counters["parts"] = static_cast<double>(parts);
}
BENCHMARK(BM_ReadStreetParts)->Unit(benchmark::kMillisecond);

void BM_NameRecordFloor(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    // Where each library's name records lie (from the first byte of the
    // lowest to the last of the highest), and every name's bytes.
    struct tSpan {
        int32_t fileId;
        int64_t from;
        int64_t to;
    };
    std::vector<tSpan> spans;
    std::vector<std::string> names;
    ForEachOpenLibrary([&](int32_t, const tMV7Library& lib, tFileStream& s) {
        tNameIndexWalker entries(lib, s);
        tSpan span{lib.mFileId, INT64_MAX, 0};
        for (uint32_t e = 0; e < lib.NameIndexEntries(); ++e) {
            span.from = std::min(span.from, entries.RecordPosition(static_cast<int32_t>(e)));
            tNameEntryRecord record;
            entries.ReadRecord(static_cast<int32_t>(e), record);
            span.to = std::max<int64_t>(span.to, s.Position());
            int32_t n = 0;
            const tSharedRef<char> text = record.entry.name.ToText(&n);
            names.emplace_back(text == nullptr ? "" : std::string(text.Get(), static_cast<size_t>(n)));
        }
        if (span.from < span.to) spans.push_back(span);
    });
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        const tLibraryListReadGuard read;
        for (const tSpan& span : spans) {
            tFileStream s;
            if (!s.Open(span.fileId, true)) continue;
            s.Seek(static_cast<int32_t>(span.from));
            uint8_t block[512];
            for (int64_t at = span.from; at < span.to; at += sizeof block) {
                const auto n = static_cast<int32_t>(std::min<int64_t>(sizeof block, span.to - at));
                s.ReadBytes(block, n);
                bytes += n;
            }
            benchmark::DoNotOptimize(block);
            s.Close();
        }
        for (const std::string& name : names) {
            const tString text(name.data(), static_cast<int32_t>(name.size()));
            benchmark::DoNotOptimize(text.Chars());
        }
    }
    state.counters["names"] = static_cast<double>(names.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NameRecordFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
