/*
 * Walks the tagged records of a chart file through the single cursor held in a record context.
 * ReadRecordHeader decodes a header and stores the bounds of its data; NextRecord, SkipRecord and
 * the end tests rely on those bounds, so a header must be read first. FindRecord follows records
 * and links until a type turns up. Damage met on the way goes into one flag shared by all
 * contexts.
 */
#include "charts/engine/card_records.h"

#include <atomic>
#include <cstdint>
#include <limits>

// Sets the cursor alone, in card mode; tag, length and data bounds keep their old values until a
// header is read.
CwkRecordContext* OpenRecordContext(CwkRecordContext* context, int32_t file, int32_t position)
{
    if (context == nullptr) return nullptr;
    context->cursor.handle = uint32_t(file);
    context->cursor.offset = position;
    context->cursor.mode = 0;
    return context;
}

CwkRecordContext* SetRecordPosition(CwkRecordContext* context, int32_t position)
{
    if (context != nullptr) context->cursor.offset = position;
    return context;
}

CwkRecordContext* SetRecordSource(CwkRecordContext* context, int32_t source)
{
    if (context != nullptr) context->cursor.mode = source;
    return context;
}

namespace {

std::atomic<bool> gChartDamage{false};

// Positions past what 31 bits address are clamped: reads there give zeros.
int32_t AddClamped(int32_t position, int64_t n)
{
    // Summed in 64 bits because the 32-bit sum could overflow: 2147483000 plus 1000 gives
    // 2147483647 here.
    const int64_t sum = int64_t(position) + n;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(sum);
}

}  // namespace

CwkRecordContext* AdvanceRecord(CwkRecordContext* context, int32_t n)
{
    if (context != nullptr) context->cursor.offset = AddClamped(context->cursor.offset, n);
    return context;
}

uint8_t RecordU8(CwkRecordContext* context) { return ChartRecordReadByte(&context->cursor); }
uint16_t RecordU16(CwkRecordContext* context) { return ChartRecordReadWord(&context->cursor); }
uint32_t RecordU32(CwkRecordContext* context) { return ChartRecordReadLong(&context->cursor); }

// The count does not include its own two bytes: a count of 10 read at offset 100 leaves the cursor
// at 112.
CwkRecordContext* SkipCountedBlock(CwkRecordContext* context)
{
    if (context == nullptr) return nullptr;
    const uint16_t n = RecordU16(context);
    return AdvanceRecord(context, n);
}

// The low 6 bits of the first word are the type, the next 2 choose the width of the length field.
// With word 0x0045 at offset 100, the type is 5 and the length takes 2 bytes; a length of 20 then
// puts the data at 104 to 124.
int32_t ReadRecordHeader(CwkRecordContext* context)
{
    const uint16_t word = RecordU16(context);
    const uint32_t widthBits = (word >> 6) & 3u;
    uint32_t length = 0;
    if (widthBits == 0) {
        context->lengthWidth = 1;
        length = RecordU8(context);
    } else if (widthBits == 1) {
        context->lengthWidth = 2;
        length = RecordU16(context);
    } else {
        context->lengthWidth = 4;
        length = RecordU32(context);
    }
    context->tag = word;
    // A length beyond 31 bits cannot be addressed: the record runs to the
    // last position, where only zeros are read.
    context->length = length > uint32_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                               : int32_t(length);
    // Taken only after the length is read, since the header's size varies with its width.
    context->dataStart = context->cursor.offset;
    context->dataEnd = AddClamped(context->dataStart, context->length);
    return word & 0x3F;
}

int32_t NextRecord(CwkRecordContext* context)
{
    context->cursor.offset = context->dataEnd;
    return ReadRecordHeader(context);
}

CwkRecordContext* SkipRecord(CwkRecordContext* context)
{
    if (context != nullptr) context->cursor.offset = context->dataEnd;
    return context;
}

// An empty record is at its end as soon as its header is read.
bool IsRecordEnd(const CwkRecordContext* context) { return context->cursor.offset >= context->dataEnd; }
bool IsInRecord(const CwkRecordContext* context) { return context->cursor.offset < context->dataEnd; }
bool IsSubRecord(const CwkRecordContext* context) { return (context->tag & kRecordMark) == 0; }

// Returns the wanted type with the cursor at the record's data, 0 at the end of the chain, or
// kRecordChainBroken.
int32_t FindRecord(CwkRecordContext* context, int32_t wanted)
{
    for (;;) {
        // The header's own position: each step must land beyond it, which is what makes the loop
        // end.
        const int32_t at = context->cursor.offset;
        const int32_t type = ReadRecordHeader(context);
        if (type == wanted && (context->tag & kRecordMark) != 0) return type;
        if (type == kRecordLink) {
            const uint32_t next = RecordU32(context);
            if (next == kRecordChainEnd) return 0;
            // A link must lead strictly forward; past the file's end the
            // readers give zeros, which read as a link back to 0.
            if (next > uint32_t(std::numeric_limits<int32_t>::max()) || int32_t(next) <= at) {
                NoteChartDamage();
                return kRecordChainBroken;
            }
            context->cursor.offset = int32_t(next);
        } else {
            // A file index outside the adapter's table reads zeros without moving the cursor, so
            // dataEnd equals the start and the loop would otherwise spin forever.
            if (context->dataEnd <= at || context->dataEnd == std::numeric_limits<int32_t>::max()) {
                NoteChartDamage();
                return kRecordChainBroken;
            }
            context->cursor.offset = context->dataEnd;
        }
    }
}

void NoteChartDamage() { gChartDamage.store(true, std::memory_order_relaxed); }

// Reads and clears in one atomic step, so damage noted by another thread meanwhile is not lost.
bool TakeChartDamage() { return gChartDamage.exchange(false, std::memory_order_relaxed); }

wkResult CheckChartMagic(int32_t file)
{
    CwkRecordContext context;
    OpenRecordContext(&context, file, 4);
    return RecordU32(&context) == kChartMagic ? kWkSuccess : kWkChartBadSignature;
}
