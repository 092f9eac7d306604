// The texts of a second-format chart: its language table and the text
// blocks of each language, looked up by text id with a fall-back to the
// chart's first language. Ids 0 to 8 are the engine's own texts.
//
// Other names: ReadLanguageTable = OpenChartRecord, IndexTextBlocks =
// ReadChartRecordHeader, GetChartText = ReadTextByReference.
#pragma once

#include <cstdint>

#include "charts/engine/card_records.h"
#include "charts/engine/wk_result.h"

struct swkLanguageEntry {
    uint8_t code1 = 0;
    uint8_t code2 = 0;
    uint8_t characterKind = 0;  // 1: two-byte characters, low byte first
    uint32_t position = 0;      // of the language's first text block
};

inline constexpr int32_t kLanguageCapacity = 10;
inline constexpr int32_t kTextBlockCapacity = 1500;
inline constexpr int32_t kBuiltInTextCount = 9;

struct swkTextContext {
    int32_t chartFile = -1;
    uint16_t currentLanguage = 0;
    int32_t languageCount = 0;
    swkLanguageEntry languages[kLanguageCapacity];
    int32_t blockCount = 0;
    int32_t indexedRunEnd = 0;
    int32_t blockPositions[kTextBlockCapacity] = {};
    uint16_t firstIds[kTextBlockCapacity] = {};
    uint16_t lastIds[kTextBlockCapacity] = {};
    // Where each indexed block's data ends, so that an id inside a block's
    // range that the block does not hold stops at the block.
    int32_t blockEnds[kTextBlockCapacity] = {};
};

// The engine's own text of id 0 to 8.
[[nodiscard]] const char* BuiltInTextName(int32_t id);

// Reads the language table (the first 10 entries) into the context.
wkResult ReadLanguageTable(int32_t file, swkTextContext* context, int32_t* count);
// Indexes the text blocks of the current language.
wkResult IndexTextBlocks(swkTextContext* context);
// Copies text `id` into the buffer (at most *length bytes); *length becomes
// the bytes stored. Engine texts get a terminator only when it fits.
wkResult GetChartText(uint32_t id, const swkTextContext* context, uint8_t* buffer, uint16_t* length);
// The same as one-byte characters with a terminator (two-byte characters
// of the language that answered keep their low byte; beyond 255 '?'), at
// most capacity - 1 of them.
wkResult GetChartTextNarrow(uint32_t id, const swkTextContext* context, char* out, int32_t capacity);
// The language chart texts are wanted in, by the two code bytes of a
// language table entry (the unit's UI language); a chart without it shows
// its first language.
void SetChartTextLanguage(uint8_t code1, uint8_t code2);
// A chart's texts: its language table read, the wanted language chosen
// (language 0 when the chart has none with its code bytes) and indexed.
wkResult OpenChartTexts(int32_t file, swkTextContext* context);
// Sequential search of the run of text blocks from a position.
wkResult ScanTextBlocks(int32_t file, uint32_t id, const swkLanguageEntry* window, uint8_t* buffer,
                        uint16_t* length);
wkResult GetIndexedText(const swkTextContext* context, uint32_t id, uint8_t* buffer, uint16_t* length);
// Binary search of the indexed id ranges; the block index or -1.
[[nodiscard]] int32_t FindTextBlock(int32_t low, int32_t high, uint32_t id, const uint16_t* firstIds,
                                    const uint16_t* lastIds);
