// The place searches and the alphabetical name list over the sorted search
// indexes, on the demo maps and on 8 libraries of places of interest along
// the world's shores (10^5 places each, a run of 10^4 of them under one
// name; written by tools/maps/make_search_scene.py --places at the first
// run), searched from the Danish straits:
//   BM_PrefixSearch        request 24 for a three-letter prefix ("Ald*"),
//                          20 places nearest first;
//   BM_ReadEveryPlace      every place record of the same indexes read once
//                          through its index record, the baseline of the
//                          same run (target: the prefix search at least 10
//                          times faster);
//   BM_WholeList           request 24 for every name of the category, the
//                          200 nearest, start to final reply (the first
//                          partial reply leaves at 250 ms when the search
//                          runs that long);
//   BM_FirstPartialReply   the same whole-list search, from the request to
//                          the arrival of its first reply (target: 250 ms
//                          plus 10 %);
//   BM_PageInEqualRun      a name-list page of 10 rows inside the run of
//                          equal names, beside
//   BM_PageOfDistinct      a page among distinct names (target: the first
//                          at most twice the second);
//   BM_ScrollOneName       the Find By Name page's one-name scroll over the
//                          8 libraries;
//   BM_FindByNameKeyToList the Find By Name page over the same category: a
//                          DOWN key press on the list's last visible row
//                          (the list's window moves one name over the 8
//                          libraries) and the page's repaint (target: at
//                          most 50 ms), reported as a multiple of one
//                          full-screen repaint of the page measured in the
//                          same run (counter "x_full_paint").
//
// Everything runs on the benchmark's thread, where no task exists and the
// kernel's mutexes are free; the page's requests to other tasks find no
// task and are dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_fixture.h"
#include "bench_map_folder.h"
#include "events/search_front_end.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "maps/database/database.h"
#include "maps/database/library_list_lock.h"
#include "maps/database/map_sets.h"
#include "maps/mv7/mv7_library.h"
#include "search/data_search_mails.h"
#include "search/name_index_queries.h"
#include "search/name_list.h"
#include "search/pages/find_by_name_page.h"
#include "search/pages/find_pages.h"
#include "search/place_search.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/framework/blank_page.h"
#include "userdata/data_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlaceLibraries = 8;
constexpr int kPlacesEach = 100000;
const char* const kGroup = "Marinas";
const char* const kCategory = "Harbour services";

bool SetUpMaps()
{
    static const bool ready = [] {
        const fs::path places = fs::temp_directory_path() / "unitsim-bench-shore-places.mv7";
        if (!BenchSearchScene(places, "--places", kPlacesEach)) return false;
        std::vector<tBenchMapFile> files{{BenchFixture("tools/maps/demo/DEMO.MV7"), "DEMO.MV7"}};
        for (int k = 0; k < kPlaceLibraries; ++k) files.emplace_back(places, "PLACES" + std::to_string(k) + ".MV7");
        if (MakeBenchMapFolder("unitsim-bench-place-search", files).empty()) return false;
        TheDriveManager().CheckMediaChange();
        ReloadMaps();
        return TheDatabase().libraries.count > kPlaceLibraries;
    }();
    return ready;
}

void Fill(tPlaceSearchRequest& request, const char* text, int16_t most)
{
    request.fields.serial = static_cast<uint32_t>(NextSequenceNumber());
    request.fields.groupName = tString(kGroup);
    request.fields.categoryName = tString(kCategory);
    request.fields.categoryFlag = 1;
    request.fields.text = tString(text);
    request.fields.maxResults = most;
    request.fields.reference = tLatLon{55.7 * 3.14159265358979 / 180, 12.6 * 3.14159265358979 / 180};
}

int32_t Drain(tMailbox& inbox)
{
    int32_t count = 0;
    tSharedRef<tMail> mail;
    while (MailboxGet(inbox, mail) == eMailStatus::kOk) {
        if (const auto* reply = dynamic_cast<const tPlacesReply*>(mail.Get())) count = reply->places.count;
        mail = nullptr;
    }
    return count;
}

void BM_PrefixSearch(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tPlaceSearchRequest request(kSearchPlacesByName);
    Fill(request, "Ald*", 20);
    int32_t found = 0;
    for (auto _ : state) {
        tMailbox inbox;
        SearchPlacesByName(request, inbox.Handle());
        found = Drain(inbox);
    }
    state.counters["places"] = found;
}
BENCHMARK(BM_PrefixSearch)->Unit(benchmark::kMillisecond);

void BM_ReadEveryPlace(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    int64_t places = 0;
    for (auto _ : state) {
        places = 0;
        ForEachOpenLibrary([&](int32_t l, const tMV7Library& lib, tFileStream& s) {
            for (uint32_t i = 0; i < lib.mSearchIndexCount; ++i) {
                const tSearchIndexEntry& entry = lib.mSearchIndexes[static_cast<int32_t>(i)];
                if (entry.name != tString(kGroup)) continue;
                for (int32_t k = 0; k < entry.itemCount; ++k) {
                    tMercatorPoint at;
                    const tIndexLocation location{static_cast<int16_t>(l), 0,
                                                  static_cast<uint32_t>(entry.dataPosition), k};
                    benchmark::DoNotOptimize(CheckIndexCandidate(location, s, false, tString(), at));
                    ++places;
                }
            }
        });
    }
    state.counters["places"] = static_cast<double>(places);
}
BENCHMARK(BM_ReadEveryPlace)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WholeList(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tPlaceSearchRequest request(kSearchPlacesByName);
    Fill(request, "", 200);
    int32_t found = 0;
    for (auto _ : state) {
        tMailbox inbox;
        SearchPlacesByName(request, inbox.Handle());
        found = Drain(inbox);
    }
    state.counters["places"] = found;
}
BENCHMARK(BM_WholeList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstPartialReply(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tPlaceSearchRequest request(kSearchPlacesByName);
    Fill(request, "", 200);
    double partial = 1;
    for (auto _ : state) {
        tMailbox inbox;
        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&request, &inbox] { SearchPlacesByName(request, inbox.Handle()); });
        // Polled: waiting on a mailbox is for tasks only.
        tSharedRef<tMail> mail;
        bool got = false;
        while (!(got = MailboxGet(inbox, mail) == eMailStatus::kOk) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto first = std::chrono::steady_clock::now();
        if (got) {
            if (const auto* reply = dynamic_cast<const tPlacesReply*>(mail.Get())) {
                partial = std::min(partial, reply->final == 0 ? 1.0 : 0.0);
            }
        }
        mail = nullptr;
        worker.join();
        (void)Drain(inbox);
        if (!got) return state.SkipWithError("no reply");
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    }
    // 1 when every first reply was a partial one (the search ran longer).
    state.counters["partial"] = partial;
}
BENCHMARK(BM_FirstPartialReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void Fill(tNameListRequest& request, const char* text)
{
    request.serial = static_cast<uint32_t>(NextSequenceNumber());
    request.query.groupName = tString(kGroup);
    request.query.categoryName = tString(kCategory);
    request.query.categoryFlag = 1;
    request.query.text = tString(text);
    request.query.pageSize = 10;
    request.query.rowsBefore = 4;
}

void RunPage(benchmark::State& state, const char* text)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tNameListRequest request;
    Fill(request, text);
    for (auto _ : state) {
        tMailbox inbox;
        GetNameListPage(request, inbox.Handle());
        tSharedRef<tMail> mail;
        while (MailboxGet(inbox, mail) == eMailStatus::kOk) mail = nullptr;
    }
}

void BM_PageInEqualRun(benchmark::State& state) { RunPage(state, "Harbour Light"); }
BENCHMARK(BM_PageInEqualRun)->Unit(benchmark::kMillisecond);

void BM_PageOfDistinct(benchmark::State& state) { RunPage(state, "Mill Oak"); }
BENCHMARK(BM_PageOfDistinct)->Unit(benchmark::kMillisecond);

void BM_ScrollOneName(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tNameListRequest request;
    Fill(request, "Mill Oak");
    tCountedArray<tNameListEntry> page;
    {
        tMailbox inbox;
        GetNameListPage(request, inbox.Handle());
        tSharedRef<tMail> mail;
        while (MailboxGet(inbox, mail) == eMailStatus::kOk) {
            if (const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get())) page.Assign(reply->entries);
            mail = nullptr;
        }
    }
    int32_t direction = 1;
    for (auto _ : state) {
        int32_t moved = 0;
        (void)NameListShift(request.query, page, direction, moved);
        direction = -direction;
        benchmark::DoNotOptimize(moved);
    }
    state.counters["rows"] = page.count;
}
BENCHMARK(BM_ScrollOneName)->Unit(benchmark::kMillisecond);

// The Find By Name page of the places' category, opened as the unit opens
// it, its list filled from a name-list page around "Mill Oak" as the front
// end hands it over, the focus on the list.
struct tBenchFindByName {
    tCountedHandle screen;
    tSharedRef<tView> view;
    tMutex mutex{0, "BenchFind"};
    tSharedRef<tWindow> opener;
    tSharedRef<tFindByNamePage> page;

    tBenchFindByName()
    {
        RegisterBuiltinBitmaps();
        (void)CreateSurface(PackSize(640, 480), false, kSurfaceOwn, screen);
        view = tSharedRef<tView>::New();
        view->SetSurface(screen);
        tPageArgs pageArgs;
        pageArgs.pageId = {0, 0};
        pageArgs.size = {640, 480};
        pageArgs.windowMutex = &mutex;
        pageArgs.view = view;
        opener = tSharedRef<tWindow>(tSharedRef<tBlankPage>::New(pageArgs));
        tFindByNameArgs args;
        args.source = FindMapNames;
        args.category = tString(kGroup);
        args.subcategory = tString(kCategory);
        args.useSubcategory = 1;
        page = tSharedRef<tFindByNamePage>::New(opener, args);
        page->HandleEvent(kWindowOpen, 0, 0);
        if (tEntryField* field = page->NameField()) field->SetText(tString("Mill Oak"));
        Refill();
        page->focusIndex = tFindByNamePage::kList;
    }
    ~tBenchFindByName()
    {
        page->Deactivate();
        page.Reset();
        opener.Reset();
    }
    // A fresh first page, as the front end hands over reply 63.
    void Refill()
    {
        tNameListRequest request;
        Fill(request, "Mill Oak");
        request.query.pageSize = page->visibleRows;
        request.query.rowsBefore = kFindByNameRowsBefore;
        tMailbox inbox;
        GetNameListPage(request, inbox.Handle());
        tSharedRef<tMail> mail;
        tSearchFrontEnd& fe = tSearchFrontEnd::The();
        while (MailboxGet(inbox, mail) == eMailStatus::kOk) {
            if (const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get())) {
                fe.nameList.Assign(reply->entries);
                fe.nameCount = reply->count;
                fe.nameSelectedRow = reply->selectedRow;
            }
            mail = nullptr;
        }
        page->TakeNameResult();
    }
};

void BM_FindByNameKeyToList(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    tBenchFindByName find;
    tFindByNamePage& page = *find.page;
    tTableList* list = page.List();
    if (list == nullptr || page.matches.count <= 0) return state.SkipWithError("no list");
    // One full-screen repaint of the page, the yardstick.
    constexpr int kPaints = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kPaints; ++k) page.Paint();
    const double paint = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kPaints;
    // Down until the window of names first moves: the selection is then on
    // the last visible row, where each further key moves it.
    const auto toTheEdge = [&] {
        const tString first = page.matches[0].name;
        for (int k = 0; page.matches[0].name.Equals(first) && k < 100; ++k) page.OnDownKey(1);
    };
    toTheEdge();
    double keys = 0;
    int64_t shifts = 0;
    for (auto _ : state) {
        if (list->selected >= page.virtualRows - 2) {
            state.PauseTiming();
            find.Refill();
            toTheEdge();
            state.ResumeTiming();
        }
        const tString first = page.matches[0].name;
        const auto t0 = std::chrono::steady_clock::now();
        page.HandleEvent(kWindowDownPress, 0, 0);
        page.HandleEvent(kWindowDownPress + 1, 0, 0);
        page.Paint();
        keys += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        shifts += page.matches[0].name.Equals(first) ? 0 : 1;
    }
    state.counters["x_full_paint"] = paint > 0 ? keys / static_cast<double>(state.iterations()) / paint : 0;
    state.counters["paint_ms"] = paint * 1000;
    state.counters["window_moves"] = static_cast<double>(shifts);
}
BENCHMARK(BM_FindByNameKeyToList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
