#include "charts/engine/chart_texts.h"

#include <algorithm>
#include <cstring>

#include "charts/engine/catalogue.h"

namespace {

// Copies the entry at the context's position (after its id and length):
// at most `room` of the stored bytes; two-byte texts keep whole characters.
void CopyTextEntry(CwkRecordContext* record, uint16_t stored, uint8_t kind, uint8_t* buffer, uint16_t* length)
{
    uint16_t n = std::min(stored, *length);
    if (kind == 1) {
        n = uint16_t(n & ~1u);
        for (uint16_t i = 0; i < n; i += 2) {
            const uint16_t c = RecordU16(record);
            buffer[i] = uint8_t(c & 0xFF);
            buffer[i + 1] = uint8_t(c >> 8);
        }
    } else {
        for (uint16_t i = 0; i < n; ++i) buffer[i] = RecordU8(record);
    }
    *length = n;
}

// Entries of one block (ids first..last) from the context's position to
// `end`.
wkResult SearchBlock(CwkRecordContext* record, int32_t end, uint16_t first, uint16_t last, uint32_t id, uint8_t kind,
                     uint8_t* buffer, uint16_t* length)
{
    int32_t previous = -1;
    while (record->cursor.offset < end) {
        const uint16_t entryId = RecordU16(record);
        const uint16_t stored = RecordU16(record);
        // Ids below 9 are never stored: such an entry (zeros past the end
        // of the file among them) ends the block rather than a walk of
        // four bytes a step up to a far data end.
        if (entryId < kBuiltInTextCount) return kWkTextNotFound;
        // The entries rise within the block's ids and end with it. A block
        // that breaks that is damaged: none of its texts is taken from
        // there on.
        if (int32_t(entryId) <= previous || entryId < first || entryId > last ||
            int64_t(record->cursor.offset) + stored > end) {
            NoteChartDamage();
            return kWkTextNotFound;
        }
        previous = entryId;
        if (entryId == id) {
            CopyTextEntry(record, stored, kind, buffer, length);
            return kWkSuccess;
        }
        AdvanceRecord(record, stored);
    }
    return kWkTextNotFound;
}

}  // namespace

// The texts below id 9 are the engine's own: its text table's first entries.
const char* BuiltInTextName(int32_t id)
{
    const char* text = id >= 0 && id < kBuiltInTextCount ? EngineText(id) : nullptr;
    return text != nullptr ? text : "";
}

wkResult ReadLanguageTable(int32_t file, swkTextContext* context, int32_t* count)
{
    if (context == nullptr || count == nullptr) return kWkMapNull;
    *count = 0;
    wkResult r = CheckChartMagic(file);
    if (r != kWkSuccess) return r;
    CwkRecordContext record;
    OpenRecordContext(&record, file, 0);
    const int32_t found = FindRecord(&record, kRecordLanguageTable);
    if (found == kRecordChainBroken) return kWkChartCorrupt;
    if (found != kRecordLanguageTable) return kWkChartNoLanguages;
    int32_t i = 0;
    // Entries beyond the tenth are passed over.
    while (record.cursor.offset + 7 <= record.dataEnd && i < kLanguageCapacity) {
        swkLanguageEntry& e = context->languages[i];
        e.code1 = RecordU8(&record);
        e.code2 = RecordU8(&record);
        e.characterKind = RecordU8(&record);
        e.position = RecordU32(&record);
        ++i;
    }
    context->chartFile = file;
    context->languageCount = i;
    *count = i;
    if (CheckChartMagic(file) != kWkSuccess) return kWkChartBadSignature;
    return kWkSuccess;
}

wkResult IndexTextBlocks(swkTextContext* context)
{
    if (context == nullptr) return kWkMapNull;
    if (context->currentLanguage >= context->languageCount) return kWkChartNoSuchLanguage;
    context->blockCount = 0;
    CwkRecordContext record;
    OpenRecordContext(&record, context->chartFile, int32_t(context->languages[context->currentLanguage].position));
    wkResult r = kWkSuccess;
    int32_t headerAt = record.cursor.offset;
    int32_t type = ReadRecordHeader(&record);
    // A language's run holds text blocks only and ends with a link of
    // 0xFFFFFFFF: a run that does not (a position off the run, past the
    // chart's data among them) was damaged, and its texts are not taken.
    while (type != kRecordLink) {
        if (type != kRecordTextBlock) {
            NoteChartDamage();
            context->blockCount = 0;
            break;
        }
        if (context->blockCount >= kTextBlockCapacity) {
            r = kWkTextIndexFull;
            break;
        }
        const uint16_t first = RecordU16(&record);
        const uint16_t last = RecordU16(&record);
        // A run's blocks hold rising, disjoint id ranges: a block that
        // does not ends the index (its texts are not taken).
        const int32_t b = context->blockCount;
        if (first > last || (b > 0 && first <= context->lastIds[b - 1])) {
            NoteChartDamage();
            break;
        }
        ++context->blockCount;
        context->firstIds[b] = first;
        context->lastIds[b] = last;
        context->blockPositions[b] = record.cursor.offset;
        context->blockEnds[b] = record.dataEnd;
        headerAt = record.dataEnd;
        type = NextRecord(&record);
    }
    if (type == kRecordLink && RecordU32(&record) != kRecordChainEnd) NoteChartDamage();
    // The sequential search for ids above the index starts at the record
    // that ended the indexing: the first block not indexed, or the run's
    // closing link (so it never runs on into another language's run).
    context->indexedRunEnd = headerAt;
    return r;
}

int32_t FindTextBlock(int32_t low, int32_t high, uint32_t id, const uint16_t* firstIds, const uint16_t* lastIds)
{
    while (low <= high) {
        const int32_t mid = (low + high + 1) / 2;
        if (firstIds[mid] > id)
            high = mid - 1;
        else if (lastIds[mid] < id)
            low = mid + 1;
        else
            return mid;
    }
    return -1;
}

wkResult ScanTextBlocks(int32_t file, uint32_t id, const swkLanguageEntry* window, uint8_t* buffer,
                        uint16_t* length)
{
    if (window == nullptr || buffer == nullptr || length == nullptr) return kWkMapNull;
    CwkRecordContext record;
    OpenRecordContext(&record, file, int32_t(window->position));
    for (;;) {
        const int32_t at = record.cursor.offset;
        const int32_t type = ReadRecordHeader(&record);
        if (type == kRecordLink) return kWkTextNotFound;
        if (type == kRecordTextBlock) {
            const uint16_t first = RecordU16(&record);
            const uint16_t last = RecordU16(&record);
            if (first <= id && id <= last)
                return SearchBlock(&record, record.dataEnd, first, last, id, window->characterKind, buffer, length);
        }
        if (record.dataEnd <= at) return kWkTextNotFound;
        SkipRecord(&record);
    }
}

wkResult GetIndexedText(const swkTextContext* context, uint32_t id, uint8_t* buffer, uint16_t* length)
{
    const int32_t b = FindTextBlock(0, context->blockCount - 1, id, context->firstIds, context->lastIds);
    if (b < 0) return kWkTextNotFound;
    CwkRecordContext record;
    OpenRecordContext(&record, context->chartFile, context->blockPositions[b]);
    return SearchBlock(&record, context->blockEnds[b], context->firstIds[b], context->lastIds[b], id,
                       context->languages[context->currentLanguage].characterKind, buffer, length);
}

namespace {

// GetChartText's body; *from becomes the language whose text was copied.
wkResult ChartTextOf(uint32_t id, const swkTextContext* context, uint8_t* buffer, uint16_t* length, int32_t* from)
{
    *from = context->currentLanguage;
    if (id < uint32_t(kBuiltInTextCount)) {
        // The terminator goes in only when the buffer has room for it.
        const char* text = BuiltInTextName(int32_t(id));
        const auto n = uint16_t(std::min<size_t>(*length, std::strlen(text)));
        std::memcpy(buffer, text, n);
        if (n < *length) buffer[n] = 0;
        *length = n;
        *from = -1;
        return kWkTextBuiltIn;
    }
    if (context->languageCount < 1 || context->currentLanguage >= context->languageCount) return kWkTextNotFound;
    const uint16_t room = *length;
    wkResult r;
    const swkLanguageEntry& current = context->languages[context->currentLanguage];
    if (context->blockCount == 0 || id > context->lastIds[context->blockCount - 1]) {
        swkLanguageEntry start = current;
        if (context->blockCount > 0) start.position = uint32_t(context->indexedRunEnd);
        r = ScanTextBlocks(context->chartFile, id, &start, buffer, length);
    } else {
        r = GetIndexedText(context, id, buffer, length);
    }
    if (r == kWkTextNotFound && context->currentLanguage != 0) {
        *length = room;
        *from = 0;
        r = ScanTextBlocks(context->chartFile, id, &context->languages[0], buffer, length);
    }
    return r;
}

uint8_t gWantedCode1 = 0;
uint8_t gWantedCode2 = 0;

}  // namespace

wkResult GetChartText(uint32_t id, const swkTextContext* context, uint8_t* buffer, uint16_t* length)
{
    if (context == nullptr || buffer == nullptr || length == nullptr) return kWkMapNull;
    int32_t from = 0;
    return ChartTextOf(id, context, buffer, length, &from);
}

wkResult GetChartTextNarrow(uint32_t id, const swkTextContext* context, char* out, int32_t capacity)
{
    if (out == nullptr || capacity < 1) return kWkMapNull;
    out[0] = 0;
    if (context == nullptr) return kWkMapNull;
    uint8_t bytes[2048];
    uint16_t length = uint16_t(std::min<int32_t>(int32_t(sizeof bytes), 2 * (capacity - 1)));
    int32_t from = 0;
    const wkResult r = ChartTextOf(id, context, bytes, &length, &from);
    if (WkIsError(r) || r == kWkTextNotFound) return r;
    const bool wide = from >= 0 && from < context->languageCount && context->languages[from].characterKind == 1;
    int32_t n = 0;
    for (uint16_t i = 0; i < length && n + 1 < capacity; i += wide ? 2 : 1) {
        const uint32_t c = wide && i + 1 < length ? uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8) : bytes[i];
        if (c == 0) break;
        // A character beyond the fonts' one-byte page shows as '?'.
        out[n++] = char(c <= 0xFF ? c : '?');
    }
    out[n] = 0;
    return r;
}

void SetChartTextLanguage(uint8_t code1, uint8_t code2)
{
    gWantedCode1 = code1;
    gWantedCode2 = code2;
}

wkResult OpenChartTexts(int32_t file, swkTextContext* context)
{
    if (context == nullptr) return kWkMapNull;
    *context = swkTextContext{};
    int32_t count = 0;
    const wkResult r = ReadLanguageTable(file, context, &count);
    if (WkIsError(r)) return r;
    for (int32_t i = 0; i < context->languageCount; ++i) {
        if (context->languages[i].code1 == gWantedCode1 && context->languages[i].code2 == gWantedCode2) {
            context->currentLanguage = uint16_t(i);
            break;
        }
    }
    return IndexTextBlocks(context);
}
