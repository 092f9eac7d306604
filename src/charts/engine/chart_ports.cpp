// The chart's service area readers. Every count, entry size, offset and
// list is checked against its section before it is read, so a malformed
// chart ends an operation with an error rather than a read past a table or
// an endless walk.
#include "charts/engine/chart_ports.h"

#include <algorithm>

#include "charts/engine/card_records.h"
#include "charts/engine/chart_choice.h"
#include "charts/tides/tide_calendar.h"

namespace {

// Length (4 bytes), type, a skipped word, entry size and entry count (2 bytes each): 12 in all.
// The entries follow directly.
constexpr int32_t kSectionHeaderBytes = 12;
// Serves twice: as the value expected in the first word of a first-format file, and as the lowest
// position its service area may start at.
constexpr int32_t kFirstFormatAreaWord = 58;
constexpr uint16_t kFirstSignature1 = 0x9753;
constexpr uint16_t kFirstSignature2 = 0x8642;
// The offset of the main object is read at byte 4 and that of the entry's own object at byte 8.
constexpr int32_t kObjectIndexEntry = 12;
// x at byte 0, y at byte 4 and the object's offset at byte 8, four bytes each.
constexpr int32_t kPositionEntry = 12;
// A listing entry number (2 bytes) and the position of the service's data (4 bytes).
constexpr int32_t kServiceItem = 6;
constexpr int32_t kObjectDataHead = 8;  // code, offset x, offset y, service count
// The x of the 180 degree meridian in engine metres; its negative is the west edge.
constexpr int32_t kEngineEastEdge = 20038300;

// The cursor is local, so reads by position do not disturb one another and can come in any order.
uint16_t U16At(uint32_t file, int32_t position)
{
    wkChartCursor c{file, position};
    return ChartReadWord(&c);
}

uint32_t U32At(uint32_t file, int32_t position)
{
    wkChartCursor c{file, position};
    return ReadFileU32(&c);
}

const wkServiceSection* Section(const wkPortContext* context, int32_t type)
{
    // The type indexes the array unchecked, so callers pass one of the section constants. A start
    // of 0 marks a section the chart does not have.
    const wkServiceSection& s = context->sections[type];
    return s.start > 0 ? &s : nullptr;
}

// Position of entry n (from 0) of a section.
int32_t EntryAt(const wkServiceSection* s, int32_t n) { return s->start + kSectionHeaderBytes + n * s->entrySize; }

// Whether [position, position + bytes) lies inside the section.
bool Inside(const wkServiceSection* s, int64_t position, int64_t bytes)
{
    // The end is exclusive, and the sum is in 64 bits, so a huge stored offset fails the test
    // instead of wrapping round. A span of zero bytes may sit right at the end.
    return position >= s->start + kSectionHeaderBytes && bytes >= 0 && position + bytes <= s->end;
}

// The service area's base of a file: first format by its header word and
// signature, second format through its data record, or by the chart data
// version when one is selected: version 1 reads only a first-format file,
// version 2 only a second-format one, at the version's base.
wkResult ServiceBase(uint32_t file, int32_t* mode, int32_t* base)
{
    *mode = 0;
    *base = 0;
    // With a version other than 1 or 2 the format is told from the file itself further down.
    const int32_t version = GetChartDataVersion();
    if (version == 2) {
        if (U32At(file, 4) != kChartMagic) return kWkPortBadSignature;
        *mode = 2;
        const int32_t at = GetChartDataBase();
        if (at == 0) return kWkPortNoTables;
        // The 64 bytes kept free below INT32_MAX let the small fixed offsets from the base be
        // added without overflow.
        if (at < 0 || at > INT32_MAX - 64) return kWkPortBadHeader;
        *base = at;
        return kWkSuccess;
    }
    const bool firstSignature = U16At(file, 4) == kFirstSignature1 && U16At(file, 6) == kFirstSignature2;
    if (version == 1 && !firstSignature) return kWkPortBadSignature;
    if (version == 1 && U16At(file, 0) != kFirstFormatAreaWord) return kWkPortBadHeader;
    // Without a selected version both marks are needed. A file with the signature but another
    // first word goes on to the second format's test.
    if (U16At(file, 0) == kFirstFormatAreaWord && firstSignature) {
        *mode = 1;
        // The area's position is the last field of the 58-byte header, at bytes 54 to 57, so a
        // position below 58 would point back into the header.
        const uint32_t at = U32At(file, 54);
        if (at < uint32_t(kFirstFormatAreaWord) || at > uint32_t(INT32_MAX) - 64) return kWkPortBadHeader;
        *base = int32_t(at);
        return kWkSuccess;
    }
    if (U32At(file, 4) != kChartMagic) return kWkPortBadSignature;
    *mode = 2;
    CwkRecordContext walker;
    OpenRecordContext(&walker, int32_t(file), 16);
    // The record's first four bytes are the base. A missing record and a base of 0 get the same
    // answer, a chart without tables.
    if (FindRecord(&walker, kRecordDataRecord) != kRecordDataRecord) return kWkPortNoTables;
    const uint32_t at = RecordU32(&walker);
    if (at == 0) return kWkPortNoTables;
    if (at > uint32_t(INT32_MAX) - 64) return kWkPortBadHeader;
    *base = int32_t(at);
    return kWkSuccess;
}

// Reads the section header at a chart position into s; false when it is
// malformed (a length below its header, entries past its length).
bool ReadSectionHeader(uint32_t file, int32_t position, int32_t areaEnd, int32_t* type, wkServiceSection* s)
{
    // The fields are taken in file order through one cursor; the word after the type has to be
    // read, though its value is dropped, to reach the entry size.
    wkChartCursor c{file, position};
    const uint32_t length = ReadFileU32(&c);
    *type = ChartReadWord(&c);
    ChartReadWord(&c);
    const int32_t size = ChartReadWord(&c);
    const int32_t count = ChartReadWord(&c);
    if (length < uint32_t(kSectionHeaderBytes) || int64_t(position) + length > areaEnd) return false;
    // 100 entries of 16 bytes need a length of at least 1612. A greater length is fine, since a
    // section may keep data behind its entries, as section 10 does.
    if (int64_t(kSectionHeaderBytes) + int64_t(size) * count > int64_t(length)) return false;
    // The section is filled in after both checks have passed, while the type is already written on
    // failure.
    s->start = position;
    s->end = position + int32_t(length);
    s->entrySize = size;
    s->count = count;
    return true;
}

// Walks the directory; calls found(type, section) for each well-formed
// section until it answers true.
template <typename Found>
wkResult WalkDirectory(uint32_t file, int32_t base, int32_t* areaEnd, Found found)
{
    const uint32_t length = U32At(file, base);
    // Testing base + length against INT32_MAX here is what lets the later 32-bit positions inside
    // the area be added without overflow.
    if (length < uint32_t(kSectionHeaderBytes) || int64_t(base) + length > INT32_MAX) return kWkPortBadHeader;
    *areaEnd = base + int32_t(length);
    const int32_t count = U16At(file, base + 10);
    // A directory of 8 sections or fewer is refused outright.
    if (count <= 8) return kWkPortFewSections;
    if (kSectionHeaderBytes + 4 * int64_t(count) > int64_t(length)) return kWkPortPastTable;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t offset = U32At(file, base + kSectionHeaderBytes + 4 * i);
        // An offset inside the area's own header, zero included, or past its end names no section
        // and is passed over without an error.
        if (offset < uint32_t(kSectionHeaderBytes) || offset >= length) continue;
        int32_t type = 0;
        wkServiceSection s;
        // One malformed section is skipped and the walk goes on, so the remaining sections stay
        // usable.
        if (!ReadSectionHeader(file, base + int32_t(offset), *areaEnd, &type, &s)) continue;
        if (found(type, s)) break;
    }
    return kWkSuccess;
}

// Runs an operation between two signature checks: a failing check's code
// replaces the operation's.
template <typename Operation>
wkResult Checked(const wkPortContext* context, Operation operation)
{
    // The operation may already have written its outputs when the second check fails, so callers
    // must go by the result and not by the outputs. Calls of this kind may nest; the inner one
    // just repeats the checks.
    const wkResult before = CheckServiceSignature(context->file);
    if (before != kWkSuccess) return before;
    const wkResult r = operation();
    const wkResult after = CheckServiceSignature(context->file);
    return after != kWkSuccess ? after : r;
}

// The quality filter's verdict on a kind: success or the mismatch warning.
wkResult FilterVerdict(const wkPortContext* context, int32_t kind)
{
    // Quality 7 accepts every kind. With quality 3 set, a port of kind 5 gives the warning and one
    // of kind 3 gives success.
    return context->quality != 7 && context->quality != kind ? kWkPortQualityMismatch : kWkSuccess;
}

// The port's object record position, after the number and tables checks.
wkResult RecordPosition(const wkPortContext* context, int32_t port, int32_t* position)
{
    const wkServiceSection* objects = Section(context, kSectionObjects);
    if (objects == nullptr) return kWkPortNoSection;
    // Ports are numbered from 1, so port 1 is entry 0 of the section.
    if (port < 1 || port > objects->count) return kWkPortNumberRange;
    // A record is four 4-byte fields: the data offset at 0, the name offset at 4, the object index
    // offset at 8 and the cell number at 12.
    if (objects->entrySize < 16) return kWkPortEntrySize;
    *position = EntryAt(objects, port - 1);
    return kWkSuccess;
}

// The chart position of a port's data (code word first), checked to hold
// the data head inside section 10 behind the records.
wkResult DataPosition(const wkPortContext* context, int32_t port, int32_t* data)
{
    int32_t record = 0;
    const wkResult r = RecordPosition(context, port, &record);
    if (r != kWkSuccess) return r;
    const wkServiceSection* objects = Section(context, kSectionObjects);
    // The offset counts from the section's start, header included.
    const int64_t at = int64_t(objects->start) + U32At(context->file, record);
    // Data must begin behind the last record; otherwise bytes of the records themselves would be
    // read as a code and a service count.
    if (at < EntryAt(objects, objects->count) || !Inside(objects, at, kObjectDataHead)) return kWkPortPastTable;
    *data = int32_t(at);
    return kWkSuccess;
}

// The port's code and kind, and its data position; an invalid code ends
// with kWkPortBadCode.
wkResult CodeAndKind(const wkPortContext* context, int32_t port, uint16_t* code, int32_t* kind, int32_t* data = nullptr)
{
    int32_t at = 0;
    const wkResult r = DataPosition(context, port, &at);
    if (r != kWkSuccess) return r;
    // Handed out before the code is looked at, so the caller has the position even when the code
    // turns out invalid.
    if (data != nullptr) *data = at;
    *code = U16At(context->file, at);
    return ObjectClassOfCode(*code, kind);
}

// The per-port readers' common access: the signature checks around it,
// the tables (section 10 and `table`), the number, the code (an invalid
// code ends it), then `read` with the record's and the data's positions;
// the filter's verdict follows a successful read.
template <typename Read>
wkResult WithPort(const wkPortContext* context, int32_t port, int32_t table, Read read)
{
    if (context == nullptr) return kWkPortNullContext;
    return Checked(context, [&]() -> wkResult {
        // The table a reader depends on is tested here, which lets the read callbacks use its
        // section pointer without a null check.
        if (Section(context, kSectionObjects) == nullptr || Section(context, table) == nullptr)
            return kWkPortNoSection;
        uint16_t code = 0;
        int32_t kind = 0, record = 0, data = 0;
        wkResult r = CodeAndKind(context, port, &code, &kind, &data);
        if (r != kWkSuccess) return r;
        // Its result needs no test: CodeAndKind has just gone through the same checks for this
        // port.
        RecordPosition(context, port, &record);
        r = read(record, data);
        // A failing read hides the filter's verdict. After a good read the outputs are filled even
        // when the answer is the mismatch warning.
        return r != kWkSuccess ? r : FilterVerdict(context, kind);
    });
}

// Copies a counted text (length byte or word) into a terminated buffer of
// `size`: at most size - 1 characters, stopping at a zero byte.
wkResult CopyCountedText(uint32_t file, int32_t position, int32_t lengthBytes, const wkServiceSection* within,
                         char* buffer, int32_t size)
{
    if (buffer == nullptr || size < 1) return kWkPortCapacity;
    buffer[0] = 0;
    // The length field must lie inside before it is read, and then the whole stored text, even if
    // the buffer will take less of it.
    if (!Inside(within, position, lengthBytes)) return kWkPortPastTable;
    wkChartCursor c{file, position};
    const int32_t length = lengthBytes == 1 ? ChartReadByte(&c) : ChartReadWord(&c);
    if (!Inside(within, c.offset, length)) return kWkPortPastTable;
    int32_t n = 0;
    // One byte is kept for the terminator: a text of 12 characters in a buffer of 8 gives 7
    // characters and the zero.
    while (n < length && n < size - 1) {
        const uint8_t ch = ChartReadByte(&c);
        if (ch == 0) break;
        buffer[n++] = char(ch);
    }
    buffer[n] = 0;
    return kWkSuccess;
}

// A section-shaped table at a chart position (text tables by kind, token
// data tables): its header checked to lie inside the service area.
bool TableAt(const wkPortContext* context, int64_t position, wkServiceSection* table)
{
    // Room for a whole header is required in the area before the header is read; ReadSectionHeader
    // then checks the length and entries it states.
    if (position < context->base || position > context->areaEnd - kSectionHeaderBytes) return false;
    int32_t type = 0;
    return ReadSectionHeader(context->file, int32_t(position), context->areaEnd, &type, table);
}

// The whole service area as one bounded span.
wkServiceSection AreaSpan(const wkPortContext* context)
{
    wkServiceSection s;
    // Inside adds the header size to a section's start, so the start is set back by as much. The
    // first position allowed is then the base itself.
    s.start = context->base - kSectionHeaderBytes;
    s.end = context->areaEnd;
    return s;
}

// Lists the children of node `parent` as pairs.
wkResult ListChildren(const swkServiceTree* tree, int32_t parent, swkServicePair* pairs, int32_t* count,
                      int32_t capacity)
{
    if (count != nullptr) *count = 0;
    // FindCategoryNode answers -1 for a category it did not find, and that arrives here as an
    // empty list.
    if (parent < 0 || tree->count < 1) return kWkPortListEmpty;
    int32_t n = 0;
    int32_t child = tree->nodes[parent].firstChild;
    if (child < 0) return kWkPortListEmpty;
    wkResult r = kWkSuccess;
    // The step count ends the walk if malformed sibling links form a ring.
    for (int32_t steps = 0; child >= 0 && child < tree->count && steps < tree->count; ++steps) {
        // Tested while a further child is at hand, so a list that fits the capacity exactly ends
        // with success and not with the list-full code.
        if (n == capacity) {
            r = kWkPortListFull;
            break;
        }
        pairs[n++] = {tree->nodes[child].listing, tree->nodes[child].value};
        child = tree->nodes[child].nextSibling;
    }
    if (count != nullptr) *count = n;
    return r;
}

// The service items of a port: position and count, checked to lie inside
// section 10.
wkResult ServiceItems(const wkPortContext* context, int32_t data, swkServiceSummary* summary)
{
    const wkServiceSection* objects = Section(context, kSectionObjects);
    // The count is the last word of the data head and the 6-byte items follow it: 5 services take
    // 30 bytes.
    summary->count = U16At(context->file, data + 6);
    summary->position = data + kObjectDataHead;
    if (!Inside(objects, summary->position, int64_t(summary->count) * kServiceItem)) return kWkPortPastTable;
    // The summary is filled in either way, so a caller that goes on after the no-services answer
    // finds a count of 0.
    return summary->count == 0 ? kWkPortNoServices : kWkSuccess;
}

// Token pair entry whose code at `field` (0 first, 2 second) equals code.
wkResult FindTokenPair(const wkPortContext* context, int32_t field, uint16_t code, int32_t* entry)
{
    const wkServiceSection* tokens = Section(context, kSectionTokens);
    if (tokens == nullptr) return kWkPortNoSection;
    // An entry holds the first code at 0, the second at 2 and the offset of its data table at 4,
    // which makes 8 bytes.
    if (tokens->entrySize < 8) return kWkPortEntrySize;
    // A linear search; with a repeated code the earliest entry wins.
    for (int32_t i = 0; i < tokens->count; ++i) {
        if (U16At(context->file, EntryAt(tokens, i) + field) == code) {
            *entry = EntryAt(tokens, i);
            return kWkSuccess;
        }
    }
    // A missing first code and a missing second code have different results, so a caller can tell
    // which lookup failed.
    return field == 0 ? kWkPortTokenNotFound : kWkPortNotFound;
}

// The record a token entry refers to: {u16 a, u32 b, u16 text length, text}.
wkResult TokenRecord(const wkPortContext* context, uint16_t second, int32_t entryOffset, int32_t* entry,
                     int32_t* record)
{
    int32_t table = 0;
    const wkResult r = FindTokenData(context, second, &table);
    if (r != kWkSuccess) return r;
    wkServiceSection t;
    if (!TableAt(context, table, &t)) return kWkPortPastTable;
    if (t.entrySize < 6) return kWkPortEntrySize;
    // The entry offset counts from the table's start, header included. With 10 entries of 6 bytes
    // this is 72, so offsets from 12 to 66 pass.
    const int32_t entries = kSectionHeaderBytes + t.entrySize * t.count;
    if (entryOffset < kSectionHeaderBytes || entryOffset > entries - t.entrySize) return kWkPortOffsetRange;
    *entry = table + entryOffset;
    // The entry starts with its value word; the 4 bytes behind it give the record's offset from
    // the area's base, not from the table.
    const int64_t at = int64_t(context->base) + U32At(context->file, *entry + 2);
    const wkServiceSection area = AreaSpan(context);
    // Covers the record's fixed head of 2 + 4 + 2 bytes. The text behind it is checked by the
    // reader that copies it.
    if (!Inside(&area, at, 8)) return kWkPortOffsetRange;
    *record = int32_t(at);
    return kWkSuccess;
}

// Copies up to capacity characters of a stored text of `length` bytes at
// `position` from *readPosition on, advancing it.
void CopyTextPart(uint32_t file, int32_t position, int32_t length, int32_t* readPosition, char* text, int32_t* count,
                  int32_t capacity)
{
    // A read position below 0 or past the text is brought into range instead of failing. A text of
    // 100 bytes read 40 at a time gives 40, 40 and 20 characters, then a count of 0.
    const int32_t from = std::clamp(*readPosition, 0, length);
    const int32_t n = std::min(capacity, length - from);
    wkChartCursor c{file, position + from};
    // No zero byte is added, so the caller has to go by the count.
    for (int32_t i = 0; i < n; ++i) text[i] = char(ChartReadByte(&c));
    *count = n;
    *readPosition = from + n;
}

}  // namespace

// ----- the service area -------------------------------------------------------------

uint32_t ReadFileU32(wkChartCursor* cursor)
{
    // The low word comes first in the file. It is read in its own statement because the two
    // operands of the or have no fixed order of evaluation.
    const uint32_t low = ChartReadWord(cursor);
    return low | uint32_t(ChartReadWord(cursor)) << 16;
}

// Bytes 4 to 7 are tested in two ways: as the first format's two words, or joined low word first
// and compared with the second format's magic.
wkResult CheckServiceSignature(uint32_t file)
{
    wkChartCursor c{file, 4};
    const uint16_t low = ChartReadWord(&c);
    const uint16_t high = ChartReadWord(&c);
    if (low == kFirstSignature1 && high == kFirstSignature2) return kWkSuccess;
    return (low | uint32_t(high) << 16) == kChartMagic ? kWkSuccess : kWkPortBadSignature;
}

wkResult FindServiceSection(int32_t type, int32_t* position, uint32_t file)
{
    if (position == nullptr) return kWkPortNullContext;
    *position = 0;
    wkResult r = CheckServiceSignature(file);
    if (r != kWkSuccess) return r;
    int32_t mode = 0, base = 0, end = 0;
    r = ServiceBase(file, &mode, &base);
    // A chart without a service area also lacks the section asked for, so both cases give the same
    // answer.
    if (r == kWkPortNoTables) r = kWkPortNoSection;
    if (r != kWkSuccess) return r;
    r = WalkDirectory(file, base, &end, [&](int32_t t, const wkServiceSection& s) {
        // Returning true ends the walk, so the first section of the type is the one reported.
        if (t != type) return false;
        *position = s.start;
        return true;
    });
    // Zero can stand for not found because a section starts at least 12 bytes behind the base.
    if (r == kWkSuccess && *position == 0) r = kWkPortNoSection;
    const wkResult after = CheckServiceSignature(file);
    return after != kWkSuccess ? after : r;
}

void SetPortTimeOffset(wkPortContext* context, int32_t hhmmss)
{
    if (context != nullptr) context->timeOffset = chart_tides::HhmmssToSeconds(hhmmss);
}

void ResetPortContext(wkPortContext* context)
{
    if (context != nullptr) *context = wkPortContext{};
}

wkResult OpenPortContext(wkPortContext* context, uint32_t file)
{
    if (context == nullptr) return kWkPortNullContext;
    // The reset also clears the time offset and the filters, so SetPortTimeOffset and the query
    // calls belong after the opening.
    ResetPortContext(context);
    context->file = file;
    wkResult r = CheckServiceSignature(file);
    if (r != kWkSuccess) return r;
    r = ServiceBase(file, &context->serviceMode, &context->base);
    if (r != kWkSuccess) return r;
    return WalkDirectory(file, context->base, &context->areaEnd, [&](int32_t type, const wkServiceSection& s) {
        // Types without a slot are left out, and a repeated type keeps its first section, in
        // agreement with FindServiceSection. Answering false makes the walk cover the whole
        // directory.
        if (type > 0 && type < kServiceSectionSlots && context->sections[type].start == 0)
            context->sections[type] = s;
        return false;
    });
}

wkResult HasServiceList(const wkPortContext* context)
{
    if (context == nullptr) return kWkPortNullContext;
    return Section(context, kSectionServices) != nullptr ? kWkSuccess : kWkPortNoServiceList;
}

wkResult ObjectClassOfCode(uint16_t code, int32_t* cls)
{
    // The kind sits in bits 5 to 11. Code 0x0120 shifted by 5 is 9, which is class 3. The class
    // order does not follow the bit values, so both sides of the table matter; an unlisted value
    // sets class 0 and gives the bad-code result.
    switch ((code >> 5) & 0x7F) {
    case 0: *cls = 1; return kWkSuccess;
    case 1: *cls = 2; return kWkSuccess;
    case 2: *cls = 4; return kWkSuccess;
    case 9: *cls = 3; return kWkSuccess;
    case 17: *cls = 5; return kWkSuccess;
    case 25: *cls = 6; return kWkSuccess;
    default: *cls = 0; return kWkPortBadCode;
    }
}

// Quality and object class share one numbering, which is why the quality filter can be compared
// directly with a class.
wkResult QualityFromCode(uint16_t code, int32_t* quality) { return ObjectClassOfCode(code, quality); }

wkResult ObjectNumberFromOffset(const wkPortContext* context, uint32_t offset, int32_t* number, int32_t* cls)
{
    const wkServiceSection* objects = Section(context, kSectionObjects);
    if (objects == nullptr) return kWkPortNoSection;
    if (objects->entrySize < 1) return kWkPortEntrySize;
    const uint32_t length = uint32_t(objects->end - objects->start);
    if (offset < uint32_t(kSectionHeaderBytes) || offset >= length) return kWkPortOffsetRange;
    // With 16-byte records, offset 44 gives (44 - 12) / 16 + 1 = 3. An offset into the middle of a
    // record counts for that record.
    const int64_t n = (int64_t(offset) - kSectionHeaderBytes) / objects->entrySize + 1;
    // An offset into the data behind the records names no object.
    if (n > objects->count) return kWkPortOffsetRange;
    *number = int32_t(n);
    if (cls == nullptr) return kWkSuccess;
    uint16_t code = 0;
    // Asking for the class makes the call read the port's data too, so it can fail where the
    // number alone would have been found.
    return CodeAndKind(context, *number, &code, cls);
}

wkResult ObjectOffsetFromNumber(const wkPortContext* context, int32_t number, uint32_t* offset)
{
    // The reverse of ObjectNumberFromOffset: number 3 with 16-byte records gives 44. The number is
    // not compared with the record count, so that is the caller's part.
    const wkServiceSection* objects = Section(context, kSectionObjects);
    const int32_t size = objects != nullptr ? objects->entrySize : 0;
    *offset = uint32_t(size * (number - 1) + kSectionHeaderBytes);
    return kWkSuccess;
}

wkResult ReadCategoryToken(const wkPortContext* context, int32_t table, int32_t entry, uint16_t* token)
{
    // Table 1 is the listings section, another value the categories section. Both keep the token
    // at byte 2 of an entry and the parent at byte 4.
    const wkServiceSection* s = Section(context, table == 1 ? kSectionListings : kSectionCategories);
    if (s == nullptr) return kWkPortNoSection;
    if (entry < 1 || entry > s->count || s->entrySize < 6) return kWkPortNoEntry;
    *token = U16At(context->file, EntryAt(s, entry - 1) + 2);
    return kWkSuccess;
}

wkResult ReadCategoryParent(const wkPortContext* context, int32_t table, int32_t entry, uint16_t* parent)
{
    const wkServiceSection* s = Section(context, table == 1 ? kSectionListings : kSectionCategories);
    if (s == nullptr) return kWkPortNoSection;
    // Entries count from 1, which leaves 0 free as the parent value that means there is none.
    if (entry < 1 || entry > s->count || s->entrySize < 6) return kWkPortNoEntry;
    *parent = U16At(context->file, EntryAt(s, entry - 1) + 4);
    return kWkSuccess;
}

wkResult FindMainPortNumber(const wkPortContext* context, int32_t number, int32_t* mainNumber)
{
    if (context == nullptr) return kWkPortNullContext;
    return Checked(context, [&]() -> wkResult {
        const wkServiceSection* index = Section(context, kSectionObjectIndex);
        if (index == nullptr || Section(context, kSectionObjects) == nullptr) return kWkPortNoSection;
        int32_t record = 0;
        // Kept apart from CodeAndKind because the record itself is needed below for its object
        // index offset.
        wkResult r = RecordPosition(context, number, &record);
        if (r != kWkSuccess) return r;
        uint16_t code = 0;
        int32_t kind = 0;
        r = CodeAndKind(context, number, &code, &kind);
        if (r != kWkSuccess) return r;
        // The record's offset leads from the start of the object index section to this port's
        // index entry.
        const int64_t entry = int64_t(index->start) + U32At(context->file, record + 8);
        if (!Inside(index, entry, kObjectIndexEntry)) return kWkPortOffsetRange;
        const uint32_t main = U32At(context->file, int32_t(entry) + 4);
        // Zero means the port has no main port. IsObjectSelected depends on this exact result to
        // tell the two groups of ports apart.
        if (main == 0) return kWkPortNoServices;
        r = ObjectNumberFromOffset(context, main, mainNumber, nullptr);
        if (r != kWkSuccess) return r;
        // The main number is already set when this gives the mismatch warning.
        return FilterVerdict(context, kind);
    });
}

wkResult IsObjectSelected(const wkPortContext* context, int32_t number, int32_t* selected)
{
    *selected = 0;
    // Mode 3 takes every port, so no lookup is made.
    if (context->mode == 3) {
        *selected = 1;
        return kWkSuccess;
    }
    int32_t main = 0;
    const wkResult r = FindMainPortNumber(context, number, &main);
    // The no-main-port result is compared after this test, so it must not count as an error. Mode
    // 1 selects the ports that give it, and the other modes the ports whose main port was found.
    if (WkIsError(r)) return r;
    *selected = context->mode == 1 ? (r == kWkPortNoServices) : (r != kWkPortNoServices && main != 0);
    return r;
}

namespace {

// Whether object index entry i matches the class and level: 1 or 0, or an
// error.
wkResult IndexEntryMatches(const wkPortContext* context, int32_t i, int32_t* matches)
{
    *matches = 0;
    const wkServiceSection* index = Section(context, kSectionObjectIndex);
    if (index->entrySize < kObjectIndexEntry) return kWkPortEntrySize;
    // The entry leads to the object through its offset at byte 8, and the object's number and
    // class are worked out from that.
    const uint32_t offset = U32At(context->file, EntryAt(index, i) + 8);
    int32_t number = 0, cls = 0;
    wkResult r = ObjectNumberFromOffset(context, offset, &number, &cls);
    if (WkIsError(r)) return r;
    // The class is compared first, which saves the main port lookup for objects of another class.
    if (context->quality != 7 && context->quality != cls) return kWkSuccess;
    r = IsObjectSelected(context, number, matches);
    // Warnings from the lookup are part of normal selection and are dropped; the answer is in
    // *matches.
    return WkIsError(r) ? r : kWkSuccess;
}

wkResult StepMatching(const wkPortContext* context, int32_t index, int32_t step, int32_t* found)
{
    *found = -1;
    const wkServiceSection* objectIndex = Section(context, kSectionObjectIndex);
    if (objectIndex == nullptr || Section(context, kSectionObjects) == nullptr) return kWkPortNoSection;
    // The start index itself is not tested. Beginning at -1 with step 1 covers the section from
    // its first entry, and beginning at the count with step -1 covers it from its last.
    for (int32_t i = index + step; i >= 0 && i < objectIndex->count; i += step) {
        int32_t matches = 0;
        const wkResult r = IndexEntryMatches(context, i, &matches);
        // One unreadable entry ends the search with its error instead of being passed over.
        if (WkIsError(r)) return r;
        if (matches) {
            *found = i;
            break;
        }
    }
    return kWkSuccess;
}

}  // namespace

wkResult NextMatchingObject(const wkPortContext* context, int32_t index, swkObjectSearch* state)
{
    int32_t found = -1;
    const wkResult r = StepMatching(context, index, 1, &found);
    if (WkIsError(r)) return r;
    // The search wraps: with nothing further on, next becomes the first match, which
    // SelectObjectClass has stored. On an error the state stays as it was.
    state->next = found >= 0 ? found : state->first;
    return r;
}

wkResult PreviousMatchingObject(const wkPortContext* context, int32_t index, swkObjectSearch* state)
{
    int32_t found = -1;
    const wkResult r = StepMatching(context, index, -1, &found);
    if (WkIsError(r)) return r;
    // Wraps the other way, to the last match.
    state->previous = found >= 0 ? found : state->last;
    return r;
}

wkResult SelectObjectClass(wkPortContext* context, int32_t cls, int32_t level, swkObjectSearch* state)
{
    if (context == nullptr) return kWkPortNullContext;
    if (cls < 1 || cls > 7) return kWkPortBadCode;
    if (level < 1 || level > 3) return kWkPortModeRange;
    const wkServiceSection* index = Section(context, kSectionObjectIndex);
    if (index == nullptr || Section(context, kSectionObjects) == nullptr) return kWkPortNoTables;
    return Checked(context, [&]() -> wkResult {
        // Both filters are stored before the searches because IndexEntryMatches reads them from
        // the context. They stay set when a search fails.
        context->quality = cls;
        context->mode = level;
        swkObjectSearch* s = state != nullptr ? state : &context->query;
        *s = swkObjectSearch{};
        // The search back from behind the last entry finds the last match. If there is none,
        // previous takes the fresh state's last, which must be negative for the test below to skip
        // the forward search.
        wkResult r = PreviousMatchingObject(context, index->count, s);
        if (WkIsError(r)) return r;
        s->last = s->previous;
        if (s->last >= 0) {
            // Starting at -1 makes entry 0 the first one tested.
            r = NextMatchingObject(context, -1, s);
            if (WkIsError(r)) return r;
            s->first = s->next;
        }
        return kWkSuccess;
    });
}

wkResult FindPositionRange(const wkPortContext* context, const wkPortBox* box, swkPositionRange* range)
{
    *range = {};
    const wkServiceSection* positions = Section(context, kSectionPositions);
    if (positions == nullptr) return kWkPortNoSection;
    if (positions->entrySize < kPositionEntry) return kWkPortEntrySize;
    // Reads the x of entry n, counted from 0, as a signed number, so positions west of the zero
    // meridian compare correctly.
    auto x = [&](int32_t n) { return int32_t(U32At(context->file, EntryAt(positions, n))); };
    // A binary search for some entry with x inside the box; it needs the section sorted by x. For
    // x values 10, 20, 30, 40 and a box from 15 to 35, the first middle is entry 2 (x 30), a hit
    // at once.
    int32_t low = 0, high = positions->count - 1, found = -1;
    while (low <= high) {
        // Half the distance is added to low because low + high could overflow.
        const int32_t m = low + (high - low + 1) / 2;
        const int32_t xm = x(m);
        if (xm > box->x1) {
            high = m - 1;
        } else if (xm >= box->x0) {
            found = m;
            break;
        } else {
            low = m + 1;
        }
    }
    if (found < 0) return kWkPortNoRange;
    // The hit may lie anywhere in the run, so the range grows from it in both directions. In the
    // example it becomes entries 1 to 2, handed out as 2 to 3 because the range counts from 1 with
    // both ends included.
    int32_t first = found, last = found;
    while (first > 0 && x(first - 1) >= box->x0) --first;
    while (last < positions->count - 1 && x(last + 1) <= box->x1) ++last;
    *range = {first + 1, last + 1};
    return kWkSuccess;
}

wkResult CollectObjectsInRange(const wkPortContext* context, const wkPortBox* box, swkPositionRange* range,
                               int32_t* numbers, int32_t* count, int32_t capacity)
{
    *count = 0;
    const wkServiceSection* positions = Section(context, kSectionPositions);
    if (positions == nullptr) return kWkPortNoSection;
    if (positions->entrySize < kPositionEntry) return kWkPortEntrySize;
    // The range is cut to the section's entries, so a range kept from an earlier call cannot lead
    // past the table.
    const int32_t last = std::min(range->last, positions->count);
    for (int32_t e = std::max(range->first, 1); e <= last; ++e) {
        const int32_t at = EntryAt(positions, e - 1);
        const auto y = int32_t(U32At(context->file, at + 4));
        // The range was chosen by x alone, so y is tested for each entry here.
        if (y < box->y0 || y > box->y1) continue;
        int32_t number = 0, cls = 0;
        wkResult r = ObjectNumberFromOffset(context, U32At(context->file, at + 8), &number, &cls);
        if (WkIsError(r)) return r;
        // The three tests run from cheap to costly: y, then class, then the selection that looks
        // up the main port.
        if (context->quality != 7 && context->quality != cls) continue;
        int32_t selected = 0;
        r = IsObjectSelected(context, number, &selected);
        if (WkIsError(r)) return r;
        if (!selected) continue;
        numbers[(*count)++] = number;
        // Tested after storing, so the capacity must be at least 1. A list that fills on the last
        // entry also reports more objects; the next call then finds none left.
        if (*count == capacity) {
            // Moves the range's start behind the stored object, so the next call with the same
            // range goes on there without repeats.
            range->first = e + 1;
            return kWkPortMoreObjects;
        }
    }
    // The range is left used up: another call with it would collect nothing.
    range->first = last + 1;
    return *count > 0 ? kWkSuccess : kWkPortNoObjects;
}

int32_t FindCategoryNode(const swkServiceTree* tree, int32_t node, int32_t listing, int32_t value)
{
    // An explicit stack: a malformed tree never recurses without end, and a
    // node is visited at most once per walk.
    int32_t stack[64];
    int32_t depth = 0;
    int32_t visited = 0;
    if (node >= 0) stack[depth++] = node;
    while (depth > 0 && visited <= tree->count) {
        // A popped node is the head of a sibling list. The inner loop follows that list to its end
        // and pushes the children it passes, so no list is entered half-way.
        int32_t n = stack[--depth];
        for (; n >= 0 && n < tree->count && visited <= tree->count; n = tree->nodes[n].nextSibling) {
            ++visited;
            const swkCategoryNode& k = tree->nodes[n];
            if (k.value == value && k.listing == listing) return n;
            // With 64 lists waiting, further children are not pushed and their subtrees stay
            // unsearched.
            if (k.firstChild >= 0 && depth < 64) stack[depth++] = k.firstChild;
        }
    }
    return -1;
}

int32_t AddCategoryChain(const wkPortContext* context, swkServiceTree* tree, int32_t entry)
{
    // Nodes are taken through this local count, and tree->count is set at the very end. Giving up
    // half-way thus leaves the tree as it was, and the slots written are used again later.
    int32_t count = tree->count;
    if (count >= tree->capacity) return 0;
    const int32_t leaf = count++;
    // The node's fields are value, listing flag, first child and next sibling. Flag 1 marks a
    // listing entry; the categories above it carry 0.
    tree->nodes[leaf] = {entry, 1, -1, -1};
    int32_t taken = leaf;
    uint16_t v = 0;
    // The leaf's parent comes from the listings table, those further up from the categories table.
    // A parent that cannot be read counts as none, so the chain ends there.
    if (ReadCategoryParent(context, 1, entry, &v) != kWkSuccess) v = 0;
    int32_t found = -1;
    // A chain is at most as long as the category table; a loop in the
    // parents ends there.
    const wkServiceSection* categories = Section(context, kSectionCategories);
    int32_t steps = categories != nullptr ? categories->count : 0;
    while (v != 0) {
        // The search starts below the root and sees linked nodes alone, not the chain under
        // construction. Finding the category lets two services share it instead of adding it
        // twice.
        found = FindCategoryNode(tree, tree->nodes[0].firstChild, 0, v);
        if (found >= 0) break;
        // No room for the next category of the chain: nothing is linked.
        if (count >= tree->capacity) return 0;
        if (steps-- <= 0) {
            v = 0;
            break;
        }
        const int32_t n = count++;
        // The chain grows upward: the new category gets the node built before it as its first
        // child.
        tree->nodes[n] = {v, 0, taken, -1};
        taken = n;
        uint16_t parent = 0;
        if (ReadCategoryParent(context, 0, v, &parent) != kWkSuccess) parent = 0;
        v = parent;
    }
    if (found < 0) {
        // New nodes go in front of their siblings, so children end up in the reverse of the order
        // they were added. Entry 7 in category 3 makes two nodes; entry 8 in category 3 then adds
        // one leaf, listed ahead of 7.
        tree->nodes[taken].nextSibling = tree->nodes[0].firstChild;
        tree->nodes[0].firstChild = taken;
    } else {
        tree->nodes[taken].nextSibling = tree->nodes[found].firstChild;
        tree->nodes[found].firstChild = taken;
    }
    tree->count = count;
    return 1;
}

wkResult BuildCategoryTree(const wkPortContext* context, int32_t number, swkServiceTree* tree)
{
    if (context == nullptr || tree == nullptr) return kWkPortNullContext;
    if (tree->capacity < 1 || tree->nodes == nullptr) return kWkPortTreeCapacity;
    if (Section(context, kSectionObjects) == nullptr || Section(context, kSectionListings) == nullptr ||
        Section(context, kSectionCategories) == nullptr)
        return kWkPortNoSection;
    return Checked(context, [&]() -> wkResult {
        // Node 0 is the root and stands for no category. Resetting it and the count drops the
        // previous tree, whose other nodes are overwritten as they are needed.
        tree->nodes[0] = {};
        tree->count = 1;
        int32_t data = 0;
        wkResult r = DataPosition(context, number, &data);
        if (r != kWkSuccess) return r;
        int32_t kind = 0;
        r = ObjectClassOfCode(U16At(context->file, data), &kind);
        if (r != kWkSuccess) return r;
        swkServiceSummary items;
        r = ServiceItems(context, data, &items);
        // The no-services result gets a code of its own here.
        if (r == kWkPortNoServices) return kWkPortNoTreeServices;
        if (r != kWkSuccess) return r;
        int32_t left = 0;
        for (int32_t i = 0; i < items.count; ++i) {
            const int32_t entry = U16At(context->file, items.position + kServiceItem * i);
            // An entry that does not fit is counted and the loop goes on, because a later one
            // whose category is already in the tree may need a single node.
            if (tree->count >= tree->capacity || !AddCategoryChain(context, tree, entry)) ++left;
        }
        // A tree with entries left out is reported ahead of the filter's verdict; the part that
        // did fit can still be listed.
        if (left > 0) return kWkPortListFull;
        return FilterVerdict(context, kind);
    });
}

wkResult ListCategoryChildren(const swkServiceTree* tree, int32_t listing, int32_t value, swkServicePair* pairs,
                              int32_t* count, int32_t capacity)
{
    if (count != nullptr) *count = 0;
    if (capacity < 1) return kWkPortCapacity;
    if (tree == nullptr || tree->nodes == nullptr) return kWkPortNullContext;
    // Only option 0, the categories, is accepted: a listing entry is a leaf and has no children.
    if (listing != 0) return kWkPortOption;
    if (tree->count < 1) return kWkPortListEmpty;
    return ListChildren(tree, FindCategoryNode(tree, tree->nodes[0].firstChild, 0, value), pairs, count, capacity);
}

// ----- port queries ------------------------------------------------------------------

wkResult StartPortQuery(wkPortContext* context, int32_t quality, int32_t mode, swkObjectSearch* state)
{
    if (context == nullptr) return kWkPortNullContext;
    if (quality < 1 || quality > 7) return kWkPortBadCode;
    if (mode < 1 || mode > 3) return kWkPortModeRange;
    // Without a state of its own the caller shares the context's query, so two such searches on
    // one context overwrite each other.
    swkObjectSearch* s = state != nullptr ? state : &context->query;
    const wkResult r = SelectObjectClass(context, quality, mode, s);
    // The first matching port becomes the current one.
    s->next = s->first;
    return r;
}

wkResult RestartPortQuery(wkPortContext* context, int32_t quality)
{
    if (context == nullptr) return kWkPortNullContext;
    // Keeps the mode stored by the last selection and changes the quality alone, working on the
    // context's own query.
    return StartPortQuery(context, quality, context->mode, nullptr);
}

wkResult FindPortsInArea(wkPortContext* context, const wkPortBox* box, int32_t restart, int32_t* ports,
                         int32_t* count, int32_t capacity)
{
    if (context == nullptr) return kWkPortNullContext;
    // The count starts again at 0 with each call, continuations included, so the caller must take
    // the ports of one call before making the next.
    if (count != nullptr) *count = 0;
    if (capacity < 1 || ports == nullptr || count == nullptr) return kWkPortCapacity;
    if (context->quality < 0 || context->quality > 7) return kWkPortBadCode;
    if (Section(context, kSectionObjects) == nullptr || Section(context, kSectionPositions) == nullptr)
        return kWkPortNoTables;
    // The box is copied into the context and progress is cleared. A continuation reads the stored
    // copy, so its box argument may be null.
    if (restart) {
        if (box == nullptr) return kWkPortNullContext;
        context->area = *box;
        context->areaHalf = 0;
        context->rangeReady = 0;
    }
    return Checked(context, [&]() -> wkResult {
        // A box across 180 degrees is two boxes, x0 to the east edge and
        // the west edge to x1: the index is sorted by unwrapped x.
        const bool crosses = context->area.x1 < context->area.x0;
        while (context->areaHalf < 2) {
            // The half box is rebuilt on each pass from the stored area; just the half's number
            // and the range are kept between calls.
            wkPortBox half = context->area;
            // A box from x 19900000 to -19900000 is searched as 19900000 to 20038300 and then as
            // -20038300 to -19900000.
            if (crosses && context->areaHalf == 0) half.x1 = kEngineEastEdge;
            if (crosses && context->areaHalf == 1) half.x0 = -kEngineEastEdge;
            wkResult r = kWkPortNoObjects;
            // A continuation with a range still open skips the search and goes on from where the
            // range was left.
            if (!context->rangeReady) {
                r = FindPositionRange(context, &half, &context->range);
                if (WkIsError(r)) return r;
                context->rangeReady = r == kWkSuccess;
            }
            if (context->rangeReady) {
                int32_t got = 0;
                // Ports of the second half are added behind those of the first, with the capacity
                // that is left.
                r = CollectObjectsInRange(context, &half, &context->range, ports + *count, &got, capacity - *count);
                if (WkIsError(r)) return r;
                *count += got;
                // Returning with rangeReady still set is what lets the next call resume inside
                // this half.
                if (r == kWkPortMoreObjects) return kWkPortMoreObjects;
            }
            context->rangeReady = 0;
            // A box that does not cross goes straight to 2, the finished state. A further call
            // without restart then finds no objects.
            context->areaHalf = crosses ? context->areaHalf + 1 : 2;
            // Leaves before the second half when the list is full, since CollectObjectsInRange
            // needs room for at least one number.
            if (context->areaHalf < 2 && *count == capacity) return kWkPortMoreObjects;
        }
        return *count > 0 ? kWkSuccess : kWkPortNoObjects;
    });
}

wkResult ReadPortCode(const wkPortContext* context, int32_t port, uint16_t* code)
{
    if (context == nullptr) return kWkPortNullContext;
    return Checked(context, [&]() -> wkResult {
        if (Section(context, kSectionObjects) == nullptr) return kWkPortNoTables;
        int32_t data = 0;
        const wkResult r = DataPosition(context, port, &data);
        if (r != kWkSuccess) return r;
        *code = U16At(context->file, data);
        // Kinds 1, 2 and 4 are told by their kind bits alone.
        const int32_t bits = (*code >> 5) & 0x7F;
        // Qualities other than 1, 2 and 4 give -1, which turns the comparison off. The code is
        // already written when the mismatch is reported.
        const int32_t wanted = context->quality == 1 ? 0 : context->quality == 2 ? 1 : context->quality == 4 ? 2 : -1;
        return wanted >= 0 && bits != wanted ? kWkPortQualityMismatch : kWkSuccess;
    });
}

wkResult GetPortQuality(const wkPortContext* context, int32_t port, int32_t* quality)
{
    uint16_t code = 0;
    const wkResult r = ReadPortCode(context, port, &code);
    // The quality mismatch is let through on purpose, because the code has been read and
    // FilterVerdict below gives the final answer. The signature failure is named on its own beside
    // the error test.
    if (WkIsError(r) || r == kWkPortBadSignature) return r;
    const wkResult q = QualityFromCode(code, quality);
    if (q != kWkSuccess) return q;
    return FilterVerdict(context, *quality);
}

wkResult ReadPortName(const wkPortContext* context, int32_t port, char* buffer, int32_t size)
{
    if (buffer == nullptr || size < 1) return kWkPortCapacity;
    // Emptied first, so the buffer holds a terminated text even when a later check fails.
    buffer[0] = 0;
    return WithPort(context, port, kSectionNames, [&](int32_t record, int32_t) {
        const wkServiceSection* names = Section(context, kSectionNames);
        // Name offsets count from behind the section's header, unlike the data offsets, which
        // count from the section's start.
        const int64_t at = int64_t(names->start) + kSectionHeaderBytes + U32At(context->file, record + 4);
        // The position is held at INT32_MAX before the narrowing, so a huge offset fails the
        // bounds check and does not turn negative.
        return CopyCountedText(context->file, int32_t(std::min<int64_t>(at, INT32_MAX)), 1, names, buffer, size);
    });
}

wkResult ReadPortCoordinates(const wkPortContext* context, int32_t port, wkMetrePoint* cell)
{
    return WithPort(context, port, kSectionCells, [&](int32_t record, int32_t) {
        const wkServiceSection* cells = Section(context, kSectionCells);
        const uint32_t n = U32At(context->file, record + 12);
        // The cell number counts from 1 and is compared unsigned, before the cast, so a value
        // above INT32_MAX is refused as well.
        if (n < 1 || n > uint32_t(cells->count) || cells->entrySize < 8) return kWkPortOffsetRange;
        const int32_t at = EntryAt(cells, int32_t(n) - 1);
        cell->x = int32_t(U32At(context->file, at));
        cell->y = int32_t(U32At(context->file, at + 4));
        return kWkSuccess;
    });
}

wkResult ReadPortPosition(const wkPortContext* context, int32_t port, wkMetrePoint* position)
{
    const wkResult r = ReadPortCoordinates(context, port, position);
    // The mismatch warning passes, since the coordinates are filled in by then. It is returned at
    // the end with the finished position.
    if (WkIsError(r) || r == kWkPortBadSignature) return r;
    int32_t data = 0;
    DataPosition(context, port, &data);
    // The port lies at its cell's point plus two signed 16-bit offsets from the data head. A cell
    // x of 1000000 with a stored word of 65036, which is -500, gives 999500.
    position->x += int16_t(U16At(context->file, data + 2));
    position->y += int16_t(U16At(context->file, data + 4));
    return r;
}

wkResult ReadServiceSummary(const wkPortContext* context, int32_t dataPosition, swkServiceSummary* summary)
{
    const wkServiceSection* objects = Section(context, kSectionObjects);
    if (objects == nullptr) return kWkPortNoSection;
    // The position comes from the caller here, so the data head is checked again before its count
    // is read.
    if (!Inside(objects, dataPosition, kObjectDataHead)) return kWkPortOffsetRange;
    return ServiceItems(context, dataPosition, summary);
}

wkResult ReadPortServices(const wkPortContext* context, int32_t port, swkServiceSummary* summary)
{
    return WithPort(context, port, kSectionServices,
                    [&](int32_t, int32_t data) { return ReadServiceSummary(context, data, summary); });
}

wkResult FindPortService(const wkPortContext* context, int32_t port, int32_t service, uint32_t* dataPosition)
{
    if (context == nullptr) return kWkPortNullContext;
    *dataPosition = 0;
    if (service < 1) return kWkPortServiceNumber;
    return WithPort(context, port, kSectionObjects, [&](int32_t, int32_t data) {
        swkServiceSummary items;
        const wkResult r = ServiceItems(context, data, &items);
        // A port without services that gets past this test has a count of 0; the loop does not run
        // and the answer is the same as for a service not found.
        if (WkIsError(r)) return r;
        for (int32_t i = 0; i < items.count; ++i) {
            const int32_t at = items.position + kServiceItem * i;
            if (U16At(context->file, at) != service) continue;
            *dataPosition = U32At(context->file, at + 2);
            // The port lists the service, but no data is stored for it.
            return *dataPosition == 0 ? kWkPortNoData : kWkSuccess;
        }
        // A service the port does not list also ends in success, with *dataPosition still 0, so
        // callers have to test the position as well as the result.
        return kWkSuccess;
    });
}

wkResult ListPortServices(const wkPortContext* context, int32_t port, swkServiceTree* tree)
{
    if (context == nullptr || tree == nullptr) return kWkPortNullContext;
    if (tree->capacity < 1) return kWkPortTreeCapacity;
    // The services section is asked for here although building the tree does not read it;
    // BuildCategoryTree tests the tables it uses itself.
    if (Section(context, kSectionServices) == nullptr || Section(context, kSectionListings) == nullptr)
        return kWkPortNoSection;
    return BuildCategoryTree(context, port, tree);
}

wkResult CopyServiceList(const swkServiceTree* tree, swkServicePair* pairs, int32_t* count, int32_t capacity)
{
    if (count != nullptr) *count = 0;
    if (capacity < 1) return kWkPortCapacity;
    if (tree == nullptr || tree->nodes == nullptr) return kWkPortNullContext;
    // Node 0 is the root, so this lists the top level. CopyServiceSubList goes one level down from
    // a category found there.
    return ListChildren(tree, 0, pairs, count, capacity);
}

wkResult CopyServiceSubList(const swkServiceTree* tree, int32_t option, int32_t category, swkServicePair* pairs,
                            int32_t* count, int32_t capacity)
{
    return ListCategoryChildren(tree, option, category, pairs, count, capacity);
}

wkResult SelectPortTable(wkPortContext* context, int32_t kind)
{
    if (context == nullptr) return kWkPortNullContext;
    if (kind < 1 || kind > 6) return kWkPortKindRange;
    return Checked(context, [&]() -> wkResult {
        const wkServiceSection* directory = Section(context, kSectionKindTexts);
        if (directory == nullptr) return kWkPortNoSection;
        if (directory->entrySize < 1) return kWkPortEntrySize;
        // A directory entry holds the kind at 0, the offset of its table at 4 and that of its
        // texts at 8, both counted from the area's base.
        if (directory->entrySize < 12) return kWkPortPastTable;
        for (int32_t i = 0; i < directory->count; ++i) {
            const int32_t at = EntryAt(directory, i);
            if (U16At(context->file, at) != kind) continue;
            wkServiceSection table;
            const int64_t tablePos = int64_t(context->base) + U32At(context->file, at + 4);
            const int64_t textPos = int64_t(context->base) + U32At(context->file, at + 8);
            // The text base may equal the area's end here, because CopyCountedText checks each
            // text again when it is read.
            if (!TableAt(context, tablePos, &table) || textPos < context->base || textPos > context->areaEnd)
                return kWkPortPastTable;
            if (table.entrySize < 8) return kWkPortEntrySize;
            // The context changes after the last check has passed, so a failed selection keeps the
            // table chosen before. ReadServiceName works on these values and needs this call
            // first.
            context->textKind = kind;
            context->textTable = table.start;
            context->textBase = int32_t(textPos);
            context->textCount = table.count;
            context->textEntrySize = table.entrySize;
            return kWkSuccess;
        }
        return kWkPortNoKindTable;
    });
}

wkResult FindServiceIndex(const wkPortContext* context, int32_t level, int32_t service, int32_t* index)
{
    for (int32_t i = 0; i < context->textCount; ++i) {
        const int32_t at = context->textTable + kSectionHeaderBytes + i * context->textEntrySize;
        // An entry of the text table starts with the level and service words, followed by the
        // text's offset. Both words must match, as the same number can occur on two levels.
        if (U16At(context->file, at) == level && U16At(context->file, at + 2) == service) {
            *index = i + 1;
            return kWkSuccess;
        }
    }
    return kWkPortNoEntry;
}

wkResult ReadServiceName(const wkPortContext* context, int32_t level, int32_t service, char* buffer, int32_t size)
{
    if (context == nullptr) return kWkPortNullContext;
    if (buffer == nullptr || size < 1) return kWkPortCapacity;
    buffer[0] = 0;
    if (level != 0 && level != 1) return kWkPortOption;
    if (Section(context, kSectionListings) == nullptr || context->textTable == 0) return kWkPortNoSection;
    return Checked(context, [&]() -> wkResult {
        int32_t index = 0;
        const wkResult r = FindServiceIndex(context, level, service, &index);
        if (r != kWkSuccess) return r;
        // FindServiceIndex counts from 1, hence the step back to reach the entry.
        const int32_t at = context->textTable + kSectionHeaderBytes + (index - 1) * context->textEntrySize;
        const int64_t text = int64_t(context->textBase) + U32At(context->file, at + 4);
        const wkServiceSection area = AreaSpan(context);
        // The text is bounded by the whole service area, since the text base need not lie in one
        // of the known sections.
        return CopyCountedText(context->file, int32_t(std::min<int64_t>(text, INT32_MAX)), 1, &area, buffer, size);
    });
}

wkResult ReadServiceData(const wkPortContext* context, uint32_t dataPosition, char* buffer, int32_t size)
{
    if (context == nullptr) return kWkPortNullContext;
    if (buffer == nullptr || size < 1) return kWkPortCapacity;
    buffer[0] = 0;
    const wkServiceSection* services = Section(context, kSectionServices);
    if (services == nullptr) return kWkPortNoSection;
    // Zero is what FindPortService leaves for a service without data, so its output can be passed
    // straight in.
    if (dataPosition == 0) return kWkPortNoData;
    return Checked(context, [&]() -> wkResult {
        const int64_t at = int64_t(context->base) + dataPosition;
        // The position counts from the area's base, yet it must fall inside the services section.
        // Two bytes are needed for the length word, where names have a length byte.
        if (!Inside(services, at, 2)) return kWkPortOffsetRange;
        return CopyCountedText(context->file, int32_t(at), 2, services, buffer, size);
    });
}

// ----- tokens and indexed texts ----------------------------------------------------------

wkResult TokenToCode(const wkPortContext* context, uint16_t first, uint16_t* second)
{
    if (context == nullptr) return kWkPortNullContext;
    return Checked(context, [&]() -> wkResult {
        int32_t entry = 0;
        const wkResult r = FindTokenPair(context, 0, first, &entry);
        if (r != kWkSuccess) return r;
        *second = U16At(context->file, entry + 2);
        return kWkSuccess;
    });
}

wkResult FindTokenData(const wkPortContext* context, uint16_t second, int32_t* tablePosition)
{
    if (context == nullptr) return kWkPortNullContext;
    *tablePosition = 0;
    return Checked(context, [&]() -> wkResult {
        int32_t entry = 0;
        const wkResult r = FindTokenPair(context, 2, second, &entry);
        if (r != kWkSuccess) return r;
        // The stored offset counts from the area's base. The table's header is checked now;
        // TokenRecord reads it again to test the entry size.
        const int64_t at = int64_t(context->base) + U32At(context->file, entry + 4);
        wkServiceSection table;
        if (!TableAt(context, at, &table)) return kWkPortPastTable;
        *tablePosition = int32_t(at);
        return kWkSuccess;
    });
}

wkResult ReadTokenEntry(const wkPortContext* context, uint16_t second, int32_t entryOffset, uint16_t* value,
                        uint16_t* a, uint32_t* b, uint16_t* c)
{
    if (context == nullptr) return kWkPortNullContext;
    int32_t entry = 0, record = 0;
    // Runs ahead of the signature checks below because FindTokenData already makes its own around
    // the lookup.
    const wkResult r = TokenRecord(context, second, entryOffset, &entry, &record);
    if (r != kWkSuccess) return r;
    return Checked(context, [&]() -> wkResult {
        *value = U16At(context->file, entry);
        *a = U16At(context->file, record);
        *b = U32At(context->file, record + 2);
        *c = U16At(context->file, record + 6);
        return kWkSuccess;
    });
}

wkResult ReadTokenTextPart(const wkPortContext* context, uint16_t second, int32_t entryOffset,
                           int32_t* readPosition, char* text, int32_t* count, int32_t capacity)
{
    if (context == nullptr) return kWkPortNullContext;
    if (count != nullptr) *count = 0;
    if (capacity < 1 || text == nullptr || count == nullptr || readPosition == nullptr) return kWkPortCapacity;
    int32_t entry = 0, record = 0;
    const wkResult r = TokenRecord(context, second, entryOffset, &entry, &record);
    if (r != kWkSuccess) return r;
    return Checked(context, [&]() -> wkResult {
        const int32_t length = U16At(context->file, record + 6);
        const wkServiceSection area = AreaSpan(context);
        // The whole stored text must lie inside the area, even when a part of it is asked for.
        if (!Inside(&area, record + 8, length)) return kWkPortPastTable;
        CopyTextPart(context->file, record + 8, length, readPosition, text, count, capacity);
        return kWkSuccess;
    });
}

wkResult ReadTokenText(const wkPortContext* context, uint16_t second, int32_t entryOffset, int32_t* readPosition,
                       char* text, int32_t* count, int32_t capacity)
{
    // Starts the text from its beginning; ReadTokenTextPart then goes on from the position left
    // here. A null position is left for that function to refuse.
    if (readPosition != nullptr) *readPosition = 0;
    return ReadTokenTextPart(context, second, entryOffset, readPosition, text, count, capacity);
}

wkResult ReadIndexedTextFrom(const wkPortContext* context, int32_t index, char* text, int32_t* count, int32_t start,
                             int32_t capacity)
{
    if (context == nullptr) return kWkPortNullContext;
    if (count != nullptr) *count = 0;
    const wkServiceSection* texts = Section(context, kSectionTexts);
    if (texts == nullptr) return kWkPortNoSection;
    // The index is a key compared with each entry's first word, not a place in the table, so 0 and
    // the count itself are both allowed.
    if (index < 0 || index > texts->count) return kWkPortTextIndex;
    if (capacity < 1 || start < 0 || text == nullptr || count == nullptr) return kWkPortCapacity;
    if (texts->entrySize < 8) return kWkPortEntrySize;
    return Checked(context, [&]() -> wkResult {
        for (int32_t i = 0; i < texts->count; ++i) {
            const int32_t at = EntryAt(texts, i);
            if (U16At(context->file, at) != index) continue;
            // Text offsets count from the section's start, and the text begins with its length as
            // a word.
            const int64_t position = int64_t(texts->start) + U32At(context->file, at + 4);
            if (!Inside(texts, position, 2)) return kWkPortPastTable;
            const int32_t length = U16At(context->file, int32_t(position));
            if (!Inside(texts, position + 2, length)) return kWkPortPastTable;
            // A local copy takes the advance, so the caller moves on by adding the count to its
            // own start. A start past the end gives success with a count of 0.
            int32_t from = start;
            CopyTextPart(context->file, int32_t(position) + 2, length, &from, text, count, capacity);
            return kWkSuccess;
        }
        return kWkPortNotFound;
    });
}

wkResult ReadIndexedText(const wkPortContext* context, int32_t index, char* text, int32_t* count, int32_t capacity)
{
    return ReadIndexedTextFrom(context, index, text, count, 0, capacity);
}
