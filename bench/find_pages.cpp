// The find pages' own work:
//   BM_AddressesFill      the Addresses page's fill for 1,000 matches: whole
//                         sea miles from the boat, the exchange sort in place
//                         and the two-line row texts; beside
//   BM_StdSort            std::sort of the same 1,000 distances in the same
//                         run (target: the fill at most 20 ms);
//   BM_ExitFinderSearch   the exit finder's searches of its first paint on
//                         the demo map set: the nearest highway, the next
//                         exit and the 21 exits around it (target: at most
//                         100 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "bench_map_folder.h"
#include "maps/database/database.h"
#include "maps/database/map_sets.h"
#include "search/exit_searches.h"
#include "search/pages/highway_exit_pages.h"
#include "search/pages/street_find_pages.h"
#include "storage/drive_manager.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "userdata/data_store.h"

namespace {

namespace fs = std::filesystem;
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int kMatches = 1000;

// 1,000 addresses scattered within 40 sea miles of Copenhagen.
tCountedArray<tAddressResult> Matches()
{
    tCountedArray<tAddressResult> matches;
    (void)matches.Allocate(kMatches);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-0.6, 0.6);
    for (int i = 0; i < kMatches; ++i) {
        tAddressResult& m = matches[i];
        m.houseNumber = i + 1;
        m.street = tNameEntry{tString("Harbour"), tString("St"), 0, 0};
        m.place = tPlaceTexts{tString("Copenhagen"), tString(), tString(), tString("Denmark")};
        m.postalCode = tString("1050");
        m.reference = LatLonToMercator({(55.68 + offset(random)) * kDegree, (12.57 + offset(random)) * kDegree});
        m.position = m.reference;
    }
    return matches;
}

const tLatLon kBoat{55.68 * kDegree, 12.57 * kDegree};

void BM_AddressesFill(benchmark::State& state)
{
    const tCountedArray<tAddressResult> source = Matches();
    std::vector<int32_t> distances;
    for (auto _ : state) {
        state.PauseTiming();
        tCountedArray<tAddressResult> matches;
        (void)matches.Allocate(kMatches);
        for (int i = 0; i < kMatches; ++i) matches[i] = source[i];
        state.ResumeTiming();
        SortAddressesByDistance(matches, kBoat, distances);
        for (int i = 0; i < kMatches; ++i) benchmark::DoNotOptimize(AddressRowText(matches[i], 0));
    }
}
BENCHMARK(BM_AddressesFill)->Unit(benchmark::kMillisecond);

void BM_StdSort(benchmark::State& state)
{
    tCountedArray<tAddressResult> matches = Matches();
    std::vector<int32_t> distances;
    SortAddressesByDistance(matches, kBoat, distances);
    std::mt19937 random(3);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int32_t> copy = distances;
        std::shuffle(copy.begin(), copy.end(), random);
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);

// The host map folder with the demo card's regional map. Made once.
bool SetUpMaps()
{
    static const bool ready = [] {
        if (MakeBenchMapFolder("unitsim-bench-find-pages", {{BenchFixture("tools/maps/demo/DEMO.MV7"), "DEMO.MV7"}}).empty()) return false;
        TheDriveManager().CheckMediaChange();
        ReloadMaps();
        return TheDatabase().libraries.count > 0;
    }();
    return ready;
}

void BM_ExitFinderSearch(benchmark::State& state)
{
    if (!SetUpMaps()) return state.SkipWithError("maps not set up");
    const tMercatorPoint boat = LatLonToMercator(kBoat);
    int32_t rows = 0;
    for (auto _ : state) {
        tNameEntry highway;
        if (FindNearbyHighwayName(boat, highway) != 0) return state.SkipWithError("no highway");
        tExitReference exit;
        tString texts[3];
        int32_t direction = 0;
        if (FindNextExit(highway, boat, 0.0, true, exit, texts, direction) != 0) return state.SkipWithError("no exit");
        tCountedArray<tExitListRow> list;
        int32_t nearest = 0;
        int32_t total = 0;
        (void)GetExitsAround(exit, 10, 10, list, nearest, total);
        rows = list.count;
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ExitFinderSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
