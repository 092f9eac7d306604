// Fuzz target: a chart set file of arbitrary content, opened as a
// second-format set and read as chart data from its first byte: the record
// walker's searches, the map directory with the map choice and view set-up
// over every map read, the language table, the text index of each language
// and the texts by id. Every call must end with a result: no crash, no hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "charts/adapter/chart_card_access.h"
#include "charts/engine/card_records.h"
#include "charts/engine/chart_texts.h"
#include "charts/engine/map_context.h"

namespace {

void ReadChart(int32_t file, const swkChartFileRef& ref)
{
    for (int32_t type : {0, 4, 5, 6, 16, 17, 18, 48}) {
        CwkRecordContext r;
        OpenRecordContext(&r, file, 0);
        (void)FindRecord(&r, type);
    }
    static swkMapList list;
    ClearMapList(&list);
    int32_t count = 0;
    (void)ReadMapDirectory(&ref, &list, &count);
    for (int32_t i = 0; i < list.count; ++i) {
        const swkMapHeader& h = list.entries[i];
        const PwkMeter centre{int32_t((int64_t(h.lowerLeft.x) + h.upperRight.x) / 2),
                              int32_t((int64_t(h.lowerLeft.y) + h.upperRight.y) / 2)};
        for (double range : {0.125, 1.0, 40.0, 300.0}) {
            int32_t index = -1;
            double chosen = 0;
            (void)ChooseMapForRange(&list, &centre, 1, range, i % 3, 12, &index, &chosen);
        }
        static CwkMapContext context;
        (void)InitEmptyMapContext(&context, 1024, 768);
        (void)LoadMapHeader(&context, &h);
        int32_t level = 0;
        (void)RangeToMapLevel(&context, 2.0, &level);
        (void)SetMapLevel(&context, level, 1024, 768);
        int32_t fits = 0;
        (void)CentreMapView(&context, PwkAbsPix{h.width / 2, h.height / 2}, 0, &fits);
        (void)UpdateMapDisplayParams(&context);
    }
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t languages = 0;
    if (ReadLanguageTable(file, &texts, &languages) != kWkSuccess) return;
    for (int32_t l = 0; l < languages; ++l) {
        texts.currentLanguage = uint16_t(l);
        (void)IndexTextBlocks(&texts);
        for (uint32_t id = 0; id < 64; ++id) {
            uint8_t buffer[256];
            uint16_t length = uint16_t(id * 7 % 257);
            if (length > sizeof buffer) length = sizeof buffer;
            (void)GetChartText(id, &texts, buffer, &length);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size) + 1);
    if (bytes == nullptr) return 0;
    if (size > 0) std::memcpy(bytes.Get(), data, size);
    tChartFileEntry entry;
    entry.formatFlag = 1;
    entry.memory = bytes;
    entry.memoryLength = static_cast<int32_t>(size);
    // As a set file: the set open fills the base offset and the block.
    SetChartFileTable({entry});
    swkChartFileRef ref;
    if (OpenChartSetFile(0, &ref)) ReadChart(0, ref);
    CloseChartChannel(0);
    // As chart data from its first byte, with a window over all of it.
    SetChartFileTable({entry});
    ReadChart(0, swkChartFileRef{0, 0, uint32_t(size)});
    CloseChartChannel(0);
    SetChartFileTable({});
    return 0;
}
