// The text of a control label, menu row or alarm in a language slot: a page
// paint and a language switch read every label of the page through the
// catalogue lookup. Target: a lookup well under a microsecond, so a page of
// some fifty labels reads its texts in a few microseconds.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/ui_text_catalogue.h"
#include "foundation/ui_texts.h"

namespace {

// Tables like the pages' own: the English text only, one per catalogue entry.
std::vector<tLanguageText> PageTables()
{
    std::vector<tLanguageText> tables;
    for (int32_t n = 0; n < kUiTextEntryCount; ++n) {
        tLanguageText t{};
        t.text[0] = kUiTextEntries[n].english;
        t.context = kUiTextEntries[n].context;
        tables.push_back(t);
    }
    return tables;
}

void BM_SlotText(benchmark::State& state)
{
    const std::vector<tLanguageText> tables = PageTables();
    const auto slot = static_cast<int32_t>(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SlotText(tables[i], slot));
        i = i + 1 == tables.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
// English (no lookup), German and the Cyrillic slot.
BENCHMARK(BM_SlotText)->Arg(0)->Arg(2)->Arg(7);

}  // namespace

BENCHMARK_MAIN();
