// Collation comparison and natural-order sorting of name lists, the work
// behind every sorted list of waypoints, files and search results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "foundation/random.h"
#include "foundation/string.h"

namespace {

// 10,000 names in the shapes the lists hold: words with mixed case and
// accented letters, numbered waypoints and file names with digit runs.
std::vector<tString> MakeNames(int count)
{
    // Accented letters are single bytes. A hex escape runs on over any following hex digit, so the
    // letter after one must not be 0-9 or a-f. The word count must stay in step with the % 12
    // below.
    static const char* const kWords[] = {"Lake", "harbour", "\xC9tang", "Point", "marina", "\xD6sterby",
                                         "Bay",  "cove",    "Ri\xF1on", "WPT",   "log",    "Fjord"};
    tRandom random;
    std::vector<tString> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Two draws make one name. With a = 261 and b = 196620 the words are 9 and 1, the number
        // is 1620 and b >> 16 is 3, which gives "WPT harbour 1620.slg". The unsigned casts keep
        // the indexes from going negative.
        uint32_t a = static_cast<uint32_t>(random.Next());
        uint32_t b = static_cast<uint32_t>(random.Next());
        char text[64];
        std::snprintf(text, sizeof text, "%s %s %u%s", kWords[a % 12], kWords[(a >> 8) % 12], b % 5000,
                      (b >> 16) % 3 == 0 ? ".slg" : "");
        names.emplace_back(text);
    }
    return names;
}

const std::vector<tString>& Names()
{
    // Callers fetch the list before their timed loop, so building it is not measured.
    static const std::vector<tString> names = MakeNames(10000);
    return names;
}

void BM_CollationCompare(benchmark::State& state)
{
    const std::vector<tString>& names = Names();
    size_t i = 0;
    for (auto _ : state) {
        const tString& a = names[i % names.size()];
        // 7919 shares no factor with 10000, so the partner also visits each name once in 10000
        // steps: 0 meets 1, 1 meets 7920, 2 meets 5839. The two indexes always differ by an odd
        // amount, so no entry meets itself.
        const tString& b = names[(i * 7919 + 1) % names.size()];
        benchmark::DoNotOptimize(a.Compare(b));
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CollationCompare);

void BM_NaturalCompare(benchmark::State& state)
{
    const std::vector<tString>& names = Names();
    size_t i = 0;
    for (auto _ : state) {
        const tString& a = names[i % names.size()];
        // Same pairing as in BM_CollationCompare, so the two rates can be compared directly.
        const tString& b = names[(i * 7919 + 1) % names.size()];
        benchmark::DoNotOptimize(tString::CompareNatural(a, b));
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NaturalCompare);

// Sorting 10,000 names (an index permutation, so that no string is copied).
template <class Less>
void SortNames(benchmark::State& state, Less less)
{
    const std::vector<tString>& names = Names();
    std::vector<int> order(names.size());
    for (auto _ : state) {
        // Restores the unsorted order; without it, later iterations would sort a sorted list.
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return less(names[static_cast<size_t>(a)], names[static_cast<size_t>(b)]);
        });
        benchmark::DoNotOptimize(order.data());
    }
    // Items are names, not comparisons: each iteration adds 10000.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}

void BM_CollationSort10k(benchmark::State& state)
{
    // Strictly less, as std::sort requires: equal names, which the list may hold, must give false
    // both ways.
    SortNames(state, [](const tString& a, const tString& b) { return a.Compare(b) < 0; });
}
BENCHMARK(BM_CollationSort10k)->Unit(benchmark::kMillisecond);

void BM_NaturalSort10k(benchmark::State& state)
{
    SortNames(state, [](const tString& a, const tString& b) { return tString::CompareNatural(a, b) < 0; });
}
BENCHMARK(BM_NaturalSort10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
