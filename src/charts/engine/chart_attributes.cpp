/*
 * Decodes the attribute values stored with a chart feature and provides text helpers. The values
 * lie back to back without codes or offsets: the feature's presence bits and its class's attribute
 * list tell which are there and in what order, and the type letter tells how to read or pass over
 * one. One reader finds a given code by skipping the values before it; the other steps through
 * them with a position kept in the feature. Both share one decoder, which reports special stored
 * values through its result. The helpers format numbers, copy and compare strings and collect
 * object names through a callback.
 */
#include "charts/engine/chart_attributes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "charts/engine/catalogue.h"
#include "charts/engine/wk_engine.h"

namespace {

constexpr int32_t kAttributeSource = 3;
constexpr int32_t kIndices = 64;

bool Present(const FCwkFeatureContext* f, int32_t i)
{
    if (i < 0 || i >= kIndices) return false;
    // Index 0 is the highest bit of the first word and index 63 the lowest of the second; index
    // 33, for example, is bit 63 - 33 = 30 of presenceB.
    if (i < 32) return ((f->presenceA >> (31 - i)) & 1u) != 0;
    return ((f->presenceB >> (63 - i)) & 1u) != 0;
}

int32_t BandCount(const FCwkFeatureContext* f)
{
    // Both ends count, so scales 3 to 5 make three bands; a reversed range has none.
    if (f->maxScale < f->minScale) return 0;
    return f->maxScale - f->minScale + 1;
}

char Letter(int32_t code) { return char(AttributeTypeLetter(code) & 0xFF); }

// Moves the reader past one stored value; false for a letter that cannot
// be read.
bool SkipValue(CwkRecordContext* r, const FCwkFeatureContext* f, char letter)
{
    // The bytes passed over here have to agree with what DecodeAttributeValue reads for the same
    // letter, or the later values of the feature are read from the wrong place.
    switch (letter) {
        case 'A':
        case 'S':
        case 'L': {
            const uint8_t n = RecordU8(r);
            // Lengths 254 and 255 are markers with no text behind them.
            if (n < 254) AdvanceRecord(r, n);
            return true;
        }
        case 'B': case 'G': case 'H': case 'J': case 'N': case 'O': case 'T':
            AdvanceRecord(r, 2);
            return true;
        case 'E':
            AdvanceRecord(r, 1);
            return true;
        case 'I': case 'K': case 'M': case 'P':
            AdvanceRecord(r, 4);
            return true;
        case 'D': {
            const int32_t bands = BandCount(f);
            if (bands == 0) return true;
            // The first band takes 5 bytes. A later one takes either 5 bytes or a lone 0xFF that
            // repeats the band before it, so three bands with the middle one repeated take 5 + 1 +
            // 5 = 11 bytes.
            AdvanceRecord(r, 5);
            for (int32_t i = 1; i < bands; ++i)
                if (RecordU8(r) != 0xFF) AdvanceRecord(r, 4);
            return true;
        }
        default:
            // Without a known size nothing behind this value can be located, so the caller has to
            // give up.
            return false;
    }
}

wkResult Marked(uint64_t stored, uint64_t notAvailable, uint64_t unknown)
{
    // Compares the raw stored number, before any scaling. The record holds a number even when a
    // marker is reported, so callers must look at the result first.
    if (stored == notAvailable) return kWkValueNotAvailable;
    if (stored == unknown) return kWkValueUnknown;
    return kWkSuccess;
}

}  // namespace

int32_t HasAttribute(const FCwkFeatureContext* feature, int32_t objectClass, int32_t code)
{
    // An attribute's place in its class's list is also the number of its presence bit.
    const int32_t i = AttributeIndexInClass(objectClass, code);
    return i >= 0 && Present(feature, i) ? 1 : 0;
}

int32_t AttributeCodeIfPresent(const FCwkFeatureContext* feature, int32_t objectClass, int32_t index)
{
    return Present(feature, index) ? AttributeCodeAt(objectClass, index) : 0;
}

int32_t NextPresentAttributeIndex(const FCwkFeatureContext* feature, int32_t /*objectClass*/, int32_t start)
{
    for (int32_t i = std::max(start, 0); i < kIndices; ++i)
        if (Present(feature, i)) return i;
    return kIndices;
}

namespace {

// The unit of an attribute's value: the catalogued one, but a depth (unit 2)
// in the unit the feature's chart gives.
uint8_t UnitFor(const FCwkFeatureContext* feature, uint8_t catalogued)
{
    return catalogued == 2 && feature != nullptr && feature->unitCode != 0 ? feature->unitCode : catalogued;
}

}  // namespace

bool FeatureAttributeUnit(const FCwkFeatureContext* feature, int32_t code, uint8_t* unit)
{
    int16_t scale = 0;
    uint8_t catalogued = 0;
    if (unit == nullptr || AttributeScaleAndUnit(code, &scale, &catalogued) != 0) return false;
    *unit = UnitFor(feature, catalogued);
    return true;
}

wkResult DecodeAttributeValue(CwkRecordContext* reader, const FCwkFeatureContext* feature, int32_t /*objectClass*/,
                              int32_t code, swkAttributeInfo* record)
{
    if (reader == nullptr || record == nullptr) return kWkMapNull;
    record->value = {};
    if (code == 0) {
        record->code = 0;
        record->kind = kAttrNone;
        return kWkAttributeUnreadable;
    }
    record->code = uint16_t(code);
    int16_t scale = 0;
    uint8_t unit = 0;
    if (AttributeScaleAndUnit(code, &scale, &unit) != 0) return kWkAttributeNotCatalogued;
    record->unit = UnitFor(feature, unit);
    // A scale of 0 means unscaled and must not reach the divisions below.
    const double divisor = scale != 0 ? double(scale) : 1.0;
    switch (Letter(code)) {
        case 'A':
        case 'S':
        case 'L': {
            const char letter = Letter(code);
            record->kind = letter == 'L' ? kAttrList : kAttrText;
            const uint8_t n = RecordU8(reader);
            // This is the only place the length is kept, since no terminator is written behind the
            // text.
            record->value.integer = n;
            if (n >= 254) return n == 255 ? kWkValueNotAvailable : kWkValueUnknown;
            // At most 253 bytes are kept (a length byte below 254 never
            // says more); the reader moves past all of them.
            const int32_t kept = std::min<int32_t>(n, kAttributeTextRoom);
            for (int32_t i = 0; i < kept; ++i) record->data.text[i] = RecordU8(reader);
            AdvanceRecord(reader, n - kept);
            return kWkSuccess;
        }
        case 'E': {
            record->kind = kAttrByte;
            const uint8_t v = RecordU8(reader);
            record->value.byte = v;
            return Marked(v, 255, 254);
        }
        case 'G':
        case 'B':
        case 'T': {
            record->kind = Letter(code) == 'G' ? kAttrInteger16 : kAttrWord;
            const uint16_t v = RecordU16(reader);
            record->value.integer = v;
            // These letters use the small numbers 1 and 2 as markers, while the other numeric
            // letters have theirs at the top of a signed or unsigned range.
            return Marked(v, 1, 2);
        }
        case 'H':
        case 'J': {
            record->kind = kAttrReal;
            // Both letters are read as unsigned and differ only in their markers. With scale 10 a
            // stored 125 becomes 12.5.
            const uint16_t v = RecordU16(reader);
            record->value.real = v / divisor;
            return Letter(code) == 'H' ? Marked(v, 0x7FFF, 0x7FFE) : Marked(v, 0xFFFF, 0xFFFE);
        }
        case 'K': {
            record->kind = kAttrReal;
            const uint32_t v = RecordU32(reader);
            record->value.real = v / divisor;
            return Marked(v, 0xFFFFFFFFu, 0xFFFFFFFEu);
        }
        case 'M': {
            record->kind = kAttrReal;
            const auto v = int32_t(RecordU32(reader));
            record->value.real = v / divisor;
            return Marked(uint32_t(v), 0x7FFFFFFF, 0x7FFFFFFE);
        }
        case 'I': {
            record->kind = kAttrInteger;
            const auto v = int32_t(RecordU32(reader));
            // -2^31 / -1 does not fit: the quotient saturates.
            if (scale == -1 && v == INT32_MIN)
                record->value.integer = INT32_MAX;
            else
                record->value.integer = scale != 0 ? v / scale : v;
            return Marked(uint32_t(v), 0x7FFFFFFF, 0x7FFFFFFE);
        }
        case 'N': {
            record->kind = kAttrInteger;
            const uint16_t v = RecordU16(reader);
            // Integer division drops the remainder: 127 with scale 10 gives 12.
            record->value.integer = scale != 0 ? int32_t(v) / scale : int32_t(v);
            return Marked(v, 0x7FFF, 0x7FFE);
        }
        case 'O':
        case 'P': {
            record->kind = kAttrUnsigned;
            const uint32_t v = Letter(code) == 'O' ? RecordU16(reader) : RecordU32(reader);
            // Divided as unsigned, so that stored values from 2^31 up do not turn negative.
            record->value.unsignedValue = scale != 0 ? v / uint32_t(uint16_t(scale)) : v;
            return Letter(code) == 'O' ? Marked(v, 0xFFFF, 0xFFFE) : Marked(v, 0xFFFFFFFFu, 0xFFFFFFFEu);
        }
        case 'D': {
            record->kind = kAttrBands;
            const int32_t bands = std::min(BandCount(feature), kAttributeBandRoom);
            record->value.integer = bands;
            for (int32_t i = 0; i < bands; ++i) {
                swkBandEntry& e = record->data.bands[i];
                const uint8_t b = RecordU8(reader);
                // Only a later band can repeat its predecessor. In the first one 0xFF is an
                // ordinary byte, which matches the fixed 5 bytes in SkipValue.
                if (b == 0xFF && i > 0) {
                    e = record->data.bands[i - 1];
                    continue;
                }
                e.b = b;
                e.p = RecordU16(reader);
                e.x = RecordU8(reader);
                e.y = RecordU8(reader);
            }
            return kWkSuccess;
        }
        default:
            record->kind = kAttrNone;
            return kWkAttributeUnreadable;
    }
}

wkResult GetFeatureAttribute(const CwkMapContext* map, FCwkFeatureContext* feature, swkAttributeInfo* record,
                             int32_t code)
{
    if (map == nullptr || feature == nullptr || record == nullptr || code >= 256) return kWkMapNull;
    record->code = 0;
    record->kind = kAttrNone;
    if (feature->blobLength == 0) return kWkNoBlob;
    if (HasAttribute(feature, feature->subType, code) == 0) return kWkAttributeAbsent;
    CwkRecordContext reader;
    OpenRecordContext(&reader, map->header.chartFile, feature->blobPosition);
    SetRecordSource(&reader, kAttributeSource);
    // There is no index to jump by, so the present attributes are walked in list order and their
    // values skipped until the code is met.
    for (int32_t i = 0; i < kIndices; ++i) {
        const int32_t c = AttributeCodeIfPresent(feature, feature->subType, i);
        if (c == 0) continue;
        if (c == code) return DecodeAttributeValue(&reader, feature, feature->subType, code, record);
        if (!SkipValue(&reader, feature, Letter(c))) return kWkAttributeUnreadable;
    }
    return kWkAttributeNotMet;
}

wkResult NextAttribute(const CwkMapContext* map, FCwkFeatureContext* feature, swkAttributeInfo* record,
                       int32_t restart)
{
    if (map == nullptr || feature == nullptr || record == nullptr) return kWkMapNull;
    record->code = 0;
    record->kind = kAttrNone;
    // The state of the walk lives in the feature: the last index and the file position behind the
    // last value. Pass 1 on the first call and another number to continue; two walks over the same
    // feature would disturb each other.
    if (restart == 1) {
        feature->lastAttribute = -1;
        feature->attributeCursor = feature->blobPosition;
    }
    const int32_t i = NextPresentAttributeIndex(feature, feature->subType, feature->lastAttribute + 1);
    if (i >= kIndices) return kWkNoMoreAttributes;
    feature->lastAttribute = i;
    const int32_t c = AttributeCodeAt(feature->subType, i);
    if (c == 0) return kWkAttributeNoCode;
    CwkRecordContext reader;
    OpenRecordContext(&reader, map->header.chartFile, feature->attributeCursor);
    SetRecordSource(&reader, kAttributeSource);
    const wkResult r = DecodeAttributeValue(&reader, feature, feature->subType, c, record);
    // Stored after marker results too, so a value that is unknown or not available does not stop
    // the walk. Only kWkNoMoreAttributes says that the presence bits are used up.
    feature->attributeCursor = reader.cursor.offset;
    return r;
}

// Splits the packed band fields. A byte b of 0xB5 gives level 1, low 5, bit4 1 and d 1; a word p
// of 0x0A5A gives s 5 and r 90, and its top two bits are ignored. Nothing is written when a
// pointer is null.
wkResult UnpackLevelPlacement(const swkBandEntry* e, int32_t* level, int32_t* low, int32_t* bit4, int32_t* d,
                              int32_t* s, int32_t* r, int32_t* x, int32_t* y)
{
    if (e == nullptr || level == nullptr || low == nullptr || bit4 == nullptr || d == nullptr || s == nullptr ||
        r == nullptr || x == nullptr || y == nullptr)
        return kWkMapNull;
    *level = (e->b >> 5) & 3;
    *low = e->b & 15;
    *bit4 = (e->b >> 4) & 1;
    *d = (e->b >> 7) & 1;
    *s = (e->p >> 9) & 31;
    *r = e->p & 511;
    *x = e->x;
    *y = e->y;
    return kWkSuccess;
}

// ----- text helpers -----------------------------------------------------------

int32_t FormatNumber(char* output, size_t capacity, const char* format, double value)
{
    if (output == nullptr || capacity == 0 || format == nullptr) return 0;
    auto fail = [&] {
        output[0] = 0;
        return 0;
    };
    // The format is a prefix, a percent sign, one pad character, one width digit, a point and one
    // decimals digit; what follows is ignored. With %05.1f the value 3.25 gives 003.3. A refused
    // format or value leaves an empty string and returns 0.
    const char* percent = std::strchr(format, '%');
    if (percent == nullptr) return fail();
    const std::string prefix(format, size_t(percent - format));
    const char pad = percent[1];
    if (pad == 0) return fail();
    const char widthChar = percent[2];
    if (widthChar < '0' || widthChar > '9' || percent[3] != '.') return fail();
    const char decimalsChar = percent[4];
    if (decimalsChar < '0' || decimalsChar > '9') return fail();
    const int32_t width = widthChar - '0';
    const int32_t decimals = decimalsChar - '0';
    if (!std::isfinite(value)) return fail();

    const bool negative = std::signbit(value) && value != 0;
    const double scaled = std::fabs(value) * std::pow(10.0, decimals);
    if (!std::isfinite(scaled)) return fail();
    // The number is cut to an integer first and rounded by hand below, half away from zero, so
    // snprintf has no fraction left to round.
    const double whole = std::floor(scaled);
    char digitsBuffer[512];
    const int n = std::snprintf(digitsBuffer, sizeof digitsBuffer, "%.0f", whole);
    if (n <= 0 || n >= int(sizeof digitsBuffer) || n - decimals > 400) return fail();
    std::string digits(digitsBuffer, size_t(n));
    if (scaled - whole >= 0.5) {
        int32_t i = int32_t(digits.size()) - 1;
        // Carries through trailing nines: 9.96 with one decimal has the digits 99, which become 00
        // and get a 1 in front, giving 10.0.
        for (; i >= 0 && digits[size_t(i)] == '9'; --i) digits[size_t(i)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[size_t(i)];
    }
    // Guarantees a digit before the point: 0.05 with two decimals has just the digit 5, which
    // becomes 005 and prints as 0.05.
    if (int32_t(digits.size()) < decimals + 1) digits.insert(0, size_t(decimals + 1) - digits.size(), '0');
    std::string number = negative ? "-" : "";
    if (decimals > 0) {
        number += digits.substr(0, digits.size() - size_t(decimals));
        number += '.';
        number += digits.substr(digits.size() - size_t(decimals));
    } else {
        number += digits;
    }
    if (int32_t(number.size()) < width) number.insert(0, size_t(width) - number.size(), pad);
    const std::string text = prefix + number;
    // The terminator needs room as well, and a text that is too long is refused, not cut.
    if (text.size() + 1 > capacity) return fail();
    std::memcpy(output, text.c_str(), text.size() + 1);
    return int32_t(text.size());
}

// No length is checked: the destination must have room for the source with its terminator, and the
// two must not overlap.
char* CopyText(char* destination, const char* source)
{
    char* d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

char* AppendText(char* destination, const char* source)
{
    CopyText(destination + std::strlen(destination), source);
    return destination;
}

int32_t CompareText(const char* a, const char* b)
{
    // Bytes are compared as signed, so those from 0x80 up sort before ASCII. Equal strings meet at
    // their terminators and give 0.
    for (;; ++a, ++b) {
        if (*a != *b || *a == 0) return int32_t(int8_t(*a)) - int32_t(int8_t(*b));
    }
}

int32_t CompareTextNoCase(const char* a, const char* b)
{
    // Folds only A to Z and ignores the locale, so accented letters keep their case.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (;; ++a, ++b) {
        const char x = lower(*a), y = lower(*b);
        if (x != y || x == 0) return int32_t(int8_t(x)) - int32_t(int8_t(y));
    }
}

namespace {

const char* EntryName(const swkObjectNameList* list, int32_t k, void* chart, char* buffer)
{
    const char* name = list->enumerator(list->user, k, chart);
    if (name == nullptr) name = "";
    std::strncpy(buffer, name, kObjectNameBytes - 1);
    buffer[kObjectNameBytes - 1] = 0;
    return buffer;
}

}  // namespace

wkResult ChartCollectObjectNames(void* chartContext, swkObjectNameList* list, int32_t /*unused*/, int32_t kept,
                                 int32_t count, tObjectNameEnumerator enumerator, void* user)
{
    if (list == nullptr || enumerator == nullptr) return kWkMapNull;
    // The list is filled before the loop because EntryName calls the enumerator through it.
    list->kept = kept;
    list->count = count;
    list->enumerator = enumerator;
    list->user = user;
    int32_t names = 0;
    bool coastline = false;
    char name[kObjectNameBytes];
    for (int32_t k = 0; k < count && names < kObjectNameSlots; ++k) {
        EntryName(list, k, chartContext, name);
        // The first Coastline is kept, but a later one is dropped together with the entry after
        // it. The names Coastline, A, Coastline, B, C therefore leave Coastline, A, C.
        if (CompareTextNoCase(name, "Coastline") == 0 && coastline) {
            ++k;
            continue;
        }
        if (CompareTextNoCase(name, "Coverage") == 0) {
            ++k;
            continue;
        }
        if (CompareTextNoCase(name, "Line") == 0) continue;
        // Also drops the entries directly behind it that begin with a space. The look-ahead
        // overwrites the name buffer, which does no harm because the loop reads the next name
        // afresh.
        if (CompareTextNoCase(name, "Annotation") == 0) {
            while (k + 1 < count && EntryName(list, k + 1, chartContext, name)[0] == ' ') ++k;
            continue;
        }
        if (CompareTextNoCase(name, "Coastline") == 0) coastline = true;
        CopyText(list->names[names++], name);
    }
    // Until here the count was the number of entries offered; now it becomes the number of names
    // kept.
    list->count = names;
    list->state = 2;
    return kWkSuccess;
}
