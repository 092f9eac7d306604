/*
 * Turns numbers into wide-character text, compares strings by the value of the digit runs in them,
 * and searches sorted lists that are read through a callback. The formatters reduce a value to a
 * sign and an unsigned magnitude and share one digit builder; they write no terminator and return
 * the length, from which the string constructors and padded forms build their text. The list
 * search bisects for the two neighbours of a key, and the name-entry step runs it up to three
 * times with altered keys to find the entry for the next or previous character at the cursor.
 */
#include "foundation/number_text.h"

#include <algorithm>
#include <cmath>

namespace {

// The 16-bit formatters use kThousandsOnly: five digits have room for one separator at most.
enum class tSeparators { kNone, kThousandsOnly, kEveryThree };

// Builds the digits from the right end of a scratch buffer, then moves them
// to the start of out. minDigits pads with leading zeros; a "." goes before
// the last `decimals` digits when decimals > 0.
int32_t FormatMagnitude(tWideChar* out, uint64_t magnitude, bool negative, tSeparators separators,
                        int32_t decimals = 0)
{
    tWideChar scratch[40];
    int32_t pos = 40;
    int32_t digits = 0;
    // One digit more than the decimals, so zero still prints "0" and a magnitude of 5 with two
    // decimals prints "0.05".
    int32_t minDigits = decimals + 1;
    while (magnitude != 0 || digits < minDigits) {
        if (decimals > 0 && digits == decimals) {
            scratch[--pos] = NarrowChar('.');
        }
        scratch[--pos] = NarrowChar(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++digits;
        bool more = magnitude != 0;
        bool groupEnd = digits % 3 == 0;
        // A comma needs a further digit to its left, so 123 stays "123" and 1234567 becomes
        // "1,234,567". Decimals would be counted in the groups too; callers that pass decimals use
        // kNone.
        if (more && groupEnd &&
            (separators == tSeparators::kEveryThree || (separators == tSeparators::kThousandsOnly && digits == 3))) {
            scratch[--pos] = NarrowChar(',');
        }
    }
    if (negative) {
        scratch[--pos] = NarrowChar('-');
    }
    int32_t count = 40 - pos;
    std::copy(scratch + pos, scratch + 40, out);
    return count;
}

tString StringOfChars(const tWideChar* chars, int32_t n, int32_t capacity)
{
    tString s;
    s.SetCapacity(std::max(capacity, n));
    for (int32_t i = 0; i < n; ++i) {
        s.AppendWideChar(chars[i]);
    }
    return s;
}

// Exact up to n = 19, the largest power of ten that fits 64 bits; n of 0 or less gives 1.
uint64_t Pow10(int32_t n)
{
    uint64_t p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// formatters

int32_t FormatShort(tWideChar out[kShortTextSize], int16_t value, bool separators)
{
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int32_t>(value)) : static_cast<uint64_t>(value);
    return FormatMagnitude(out, magnitude, value < 0, separators ? tSeparators::kThousandsOnly : tSeparators::kNone);
}

int32_t FormatUShort(tWideChar out[kShortTextSize], uint16_t value, bool separators)
{
    return FormatMagnitude(out, value, false, separators ? tSeparators::kThousandsOnly : tSeparators::kNone);
}

int32_t FormatInt(tWideChar out[kIntTextSize], int32_t value, bool separators)
{
    // Widened before negating, because the magnitude of INT32_MIN, 2147483648, does not fit 32
    // bits.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    return FormatMagnitude(out, magnitude, value < 0, separators ? tSeparators::kEveryThree : tSeparators::kNone);
}

int32_t FormatUInt(tWideChar out[kIntTextSize], uint32_t value, bool separators)
{
    return FormatMagnitude(out, value, false, separators ? tSeparators::kEveryThree : tSeparators::kNone);
}

// Scales the value to a whole number of last-place units and rounds half away from zero: 1.25 with
// one decimal becomes 12.5, then 13, and prints "1.3". NaN prints as zero. The sign comes from the
// value before rounding, so -0.001 with two decimals prints "-0.00".
int32_t FormatDouble(tWideChar out[kFixedTextSize], double value, int32_t decimals)
{
    decimals = std::clamp<int32_t>(decimals, 0, kMaxDecimals);
    double scaled = value * static_cast<double>(Pow10(decimals));
    double rounded = scaled < 0.0 ? scaled - 0.5 : scaled + 0.5;
    uint64_t magnitude = 0;
    if (std::isnan(rounded)) {
        magnitude = 0;
    } else if (std::fabs(rounded) >= 9223372036854775807.0) {
        // Infinities and values too large for the 64-bit conversion stop here, so that the cast
        // below is defined and negating its result cannot overflow.
        magnitude = 9223372036854775807ull;
    } else {
        int64_t whole = static_cast<int64_t>(rounded);  // toward zero
        magnitude = whole < 0 ? static_cast<uint64_t>(-whole) : static_cast<uint64_t>(whole);
    }
    return FormatMagnitude(out, magnitude, value < 0.0, tSeparators::kNone, decimals);
}

int32_t FormatFloat(tWideChar out[kFixedTextSize], float value, int32_t decimals)
{
    return FormatDouble(out, static_cast<double>(value), decimals);
}

// The fill goes in front of the sign, so -5 in width 4 with '0' gives "00-5"; AppendIntPadded
// gives "-005". Text longer than the width loses its last characters.
tString FormatIntPadded(int32_t value, int32_t width, char fill)
{
    tString s;
    s.AppendInt(value);
    s.PadLeft(width, fill);
    return s;
}

tString FormatUIntPadded(uint32_t value, int32_t width, char fill)
{
    // AppendInt takes a signed value and would show 4000000000 as negative, so the digits come
    // from FormatUInt.
    tWideChar buffer[kIntTextSize];
    int32_t n = FormatUInt(buffer, value, false);
    tString s = StringOfChars(buffer, n, n);
    s.PadLeft(width, fill);
    return s;
}

tString FormatDoublePadded(double value, int32_t width, int32_t decimals, char fill)
{
    tString s(value, decimals);
    s.PadLeft(decimals > 0 ? width + 1 : width, fill);
    // The decimal point is not counted in width: 1.5 with width 4, one decimal and fill '0' gives
    // "001.5".
    return s;
}

// Keeps the text to about widthClass digits by giving up decimals as the value grows, a minus sign
// taking the place of one digit. For class 3 and two decimals, 1.234 gives "1.23", 12.34 gives
// "12.3", 123.4 gives "123" and -12.3 gives "-12"; the value is first held to -99..999. Classes
// outside 3..6 are formatted without limits.
tString FormatNumberByMagnitude(double value, int32_t widthClass, int32_t decimals)
{
    if (widthClass >= 3 && widthClass <= 6) {
        double w = static_cast<double>(Pow10(widthClass));
        if (!std::isnan(value)) {
            value = std::clamp(value, -(w / 10.0 - 1.0), w - 1.0);
        }
        // The limits lie just under the powers of ten so that rounding cannot add a digit: in
        // class 3, 99.96 exceeds 99.9 and prints "100", not "100.0".
        if (decimals >= 1 && (value > w / 10.0 - 0.1 || value < -(w / 100.0 - 0.1))) {
            decimals = 0;
        } else if (decimals >= 2 && (value > w / 100.0 - 0.01 || value < -(w / 1000.0 - 0.01))) {
            decimals = 1;
        }
    }
    return tString(value, decimals);
}

// The comparisons are strict, so exactly 1024 bytes shows as "1,024" with the byte unit. The unit
// is appended as given, so any space before it must be part of its text.
tString FormatByteSize(uint64_t bytes, const tString& megabytes, const tString& kilobytes,
                       const tString& byteUnit)
{
    const tString* unit = &byteUnit;
    float value;
    if (bytes > 1048576) {
        value = static_cast<float>(bytes) / 1048576.0f;
        unit = &megabytes;
    } else if (bytes > 1024) {
        value = static_cast<float>(bytes) / 1024.0f;
        unit = &kilobytes;
    } else {
        value = static_cast<float>(bytes);
    }

    tString text;
    if (value >= 100.0f) {
        // Whole units with separators; 64-bit, as 2^64 bytes are about
        // 1.8e13 megabytes.
        tWideChar buffer[40];
        uint64_t whole = static_cast<uint64_t>(static_cast<double>(value) + 0.5);
        int32_t n = FormatMagnitude(buffer, whole, false, tSeparators::kEveryThree);
        text = StringOfChars(buffer, n, n);
    } else if (value >= 10.0f) {
        text = tString(value, 1);
        // With one decimal a final 0 means ".0", so the point goes with it.
        if (!text.IsEmpty() && *text.CharAt(text.Length() - 1) == NarrowChar('0')) {
            text.Erase(text.Length() - 2, text.Length() - 1);
        }
    } else {
        text = tString(value, 2);
        // Drops zeros from the right, the point going with the second: "1.50" becomes "1.5" and
        // "2.00" becomes "2".
        if (!text.IsEmpty() && *text.CharAt(text.Length() - 1) == NarrowChar('0')) {
            text.Erase(text.Length() - 1, text.Length() - 1);
            if (*text.CharAt(text.Length() - 1) == NarrowChar('0')) {
                text.Erase(text.Length() - 2, text.Length() - 1);
            }
        }
    }
    text.Append(*unit);
    return text;
}

// ---------------------------------------------------------------------------
// tString number members

tString::tString(int16_t value, bool separators)
{
    tWideChar buffer[kShortTextSize];
    int32_t n = FormatShort(buffer, value, separators);
    *this = StringOfChars(buffer, n, kShortTextSize);
}

tString::tString(int32_t value, bool separators)
{
    tWideChar buffer[kIntTextSize];
    int32_t n = FormatInt(buffer, value, separators);
    *this = StringOfChars(buffer, n, kIntTextSize);
}

// The capacity of decimals + 15 is only a reserve; StringOfChars raises it for longer text, such
// as the 16 digits of 1e15.
tString::tString(double value, int32_t decimals)
{
    tWideChar buffer[kFixedTextSize];
    int32_t n = FormatDouble(buffer, value, decimals);
    *this = StringOfChars(buffer, n, std::clamp<int32_t>(decimals, 0, kMaxDecimals) + 15);
}

tString::tString(float value, int32_t decimals)
{
    tWideChar buffer[kFixedTextSize];
    int32_t n = FormatFloat(buffer, value, decimals);
    *this = StringOfChars(buffer, n, std::clamp<int32_t>(decimals, 0, kMaxDecimals) + 15);
}

void tString::AppendInt(int32_t value)
{
    tWideChar buffer[kIntTextSize];
    int32_t n = FormatInt(buffer, value, false);
    if (mCapacity < mLength + n) {
        SetCapacity(mLength + kIntTextSize);
    }
    for (int32_t i = 0; i < n; ++i) {
        AppendWideChar(buffer[i]);
    }
}

// Adds exactly width characters: a longer number keeps only its first ones, so 12345 in width 3
// adds "123". The sign goes before the fill, and a width of 0 or less adds nothing.
void tString::AppendIntPadded(int32_t value, int32_t width, char fill)
{
    if (width <= 0) {
        return;
    }
    tWideChar digits[kIntTextSize];
    int32_t n = FormatInt(digits, value, false);
    if (mCapacity < mLength + width) {
        SetCapacity(mLength + width);
    }
    if (n >= width) {
        for (int32_t i = 0; i < width; ++i) {
            AppendWideChar(digits[i]);
        }
        return;
    }
    int32_t first = 0;
    if (value < 0) {
        AppendChar('-');
        first = 1;
    }
    for (int32_t i = n; i < width; ++i) {
        AppendChar(fill);
    }
    for (int32_t i = first; i < n; ++i) {
        AppendWideChar(digits[i]);
    }
}

// Makes the length exactly width, cutting from the right when the text is too long. A negative
// width counts as 0 and empties the string.
void tString::PadLeft(int32_t width, char fill)
{
    width = std::clamp<int32_t>(width, 0, kMaxStringLength);
    if (mLength > width) {
        Erase(width, mLength - 1);
    } else if (mLength < width) {
        InsertChars(0, width - mLength, NarrowChar(fill));
    }
}

// ---------------------------------------------------------------------------
// natural order

namespace {

bool IsDigit(tWideChar c)
{
    return c.page == 0 && c.code >= '0' && c.code <= '9';
}

// The significant digits of the run at pos: [start, end) after skipping
// leading zeros (a run of only zeros keeps one "0"); end is past the run.
struct tDigitRun {
    int32_t start;
    int32_t end;
    int32_t Length() const { return end - start; }
};

// When pos is not on a digit the run is empty, with length 0, which CompareNatural relies on.
tDigitRun ScanDigitRun(const tWideChar* s, int32_t length, int32_t pos)
{
    int32_t end = pos;
    while (end < length && IsDigit(s[end])) {
        ++end;
    }
    int32_t start = pos;
    while (start < end - 1 && s[start].code == '0') {
        ++start;
    }
    return tDigitRun{start, end};
}

}  // namespace

int tString::CompareNatural(const tString& a, const tString& b)
{
    const tWideChar* pa = a.Chars();
    const tWideChar* pb = b.Chars();
    const int32_t na = a.Length();
    const int32_t nb = b.Length();
    int32_t i = 0;
    int32_t j = 0;
    while (i < na && j < nb) {
        tWideChar ca = pa[i];
        tWideChar cb = pb[j];
        if (IsDigit(ca) || IsDigit(cb)) {
            tDigitRun ra = ScanDigitRun(pa, na, i);
            tDigitRun rb = ScanDigitRun(pb, nb, j);
            // With leading zeros gone, the longer run is the larger number, so "file9" sorts
            // before "file10" with no conversion that could overflow. A character that is not a
            // digit has length 0 here and sorts before any digit. "a07" and "a7" compare equal.
            if (ra.Length() != rb.Length()) {
                return ra.Length() < rb.Length() ? -1 : 1;
            }
            int result = ra.Length() == 0 ? 0 : CompareChars(pa + ra.start, pb + rb.start, ra.Length());
            if (result != 0) {
                return result;
            }
            i = ra.end;
            j = rb.end;
            continue;
        }
        uint16_t wa = CollationWeight(ca);
        uint16_t wb = CollationWeight(cb);
        if (wa != wb) {
            return wa < wb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    bool aLeft = i < na;
    bool bLeft = j < nb;
    if (aLeft == bLeft) {
        return 0;
    }
    return aLeft ? 1 : -1;
}

// ---------------------------------------------------------------------------
// sorted-list lookup

namespace {

// Clears first because callers reuse out; an index outside the list yields empty text and never
// reaches the reader.
void ReadEntry(int32_t index, int32_t count, void* context, tEntryReader reader, tString& out)
{
    out.Clear();
    if (index >= 0 && index < count) {
        reader(context, index, out);
    }
}

// Whether entry starts with the first n characters of text (collation).
bool StartsWith(const tString& entry, const tString& text, int32_t n)
{
    return entry.Length() >= n && entry.CompareN(text, n) == 0;
}

}  // namespace

// Bisects with every entry up to lo below the key and every entry from hi on not below it, which
// needs a list sorted in the same collation. For Ann, Bob, Cid and key "Bo", mid 1 sets hi = 1 and
// mid 0 sets lo = 0, so the key lies between 0 and 1. On an exact match both indices name the
// matching entry.
tSortedListBracket FindInSortedList(const tString& key, int32_t count, bool wrap, void* context,
                                    tEntryReader reader)
{
    tSortedListBracket result;
    if (count < 0) {
        count = 0;
    }
    int32_t lo = -1;
    int32_t hi = count;
    tString entry;
    while (hi - lo > 1) {
        int32_t mid = static_cast<int32_t>((static_cast<int64_t>(lo) + hi) / 2);
        ReadEntry(mid, count, context, reader, entry);
        // Compares the common length first; if that is equal, a shorter entry counts as below, so
        // "Ann" comes before "Anna".
        int32_t shorter = std::min(entry.Length(), key.Length());
        int c = entry.CompareN(key, shorter);
        bool below = c < 0 || (c == 0 && entry.Length() < key.Length());
        if (below) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // Joins the ends of the list: a key before the first entry gets the last as its lower
    // neighbour, and one after the last gets the first as its upper. An empty list still leaves lo
    // at -1, so callers must check the range.
    if (wrap) {
        if (lo == -1) {
            lo = count - 1;
        }
        if (hi == count) {
            hi = 0;
        }
    }
    ReadEntry(lo, count, context, reader, result.lowerText);
    if (lo >= 0 && lo < count && result.lowerText.Compare(key) == 0) {
        result.lowerIndex = lo;
        result.upperIndex = lo;
        result.upperText = result.lowerText;
        return result;
    }
    ReadEntry(hi, count, context, reader, result.upperText);
    if (hi >= 0 && hi < count && result.upperText.Compare(key) == 0) {
        result.lowerIndex = hi;
        result.upperIndex = hi;
        result.lowerText = result.upperText;
        return result;
    }
    result.lowerIndex = lo;
    result.upperIndex = hi;
    return result;
}

// Steps the character at the cursor to the next or previous one for which the list has an entry,
// keeping the text before the cursor. Returns the index of that entry, or defaultIndex when none
// shares the text before the cursor.
int32_t NameEntryStep(bool up, int32_t count, int32_t defaultIndex, const tString& text, int32_t cursor,
                      void* context, tEntryReader reader)
{
    cursor = std::clamp<int32_t>(cursor, 0, text.Length());
    // p = the text up to and including the character under the cursor (a
    // code-0 character when the cursor is past the end).
    tString p = text.Mid(0, cursor);
    if (p.Length() <= cursor) {
        p.AppendWideChar(tWideChar{0, 0});
    }
    // Points into p, so writing through it changes the key of the next search; p must not be
    // resized while it is in use.
    tWideChar* last = p.CharAt(cursor);
    int32_t chosen;

    if (up) {
        *last = NextCharInCollation(*last);
        tSortedListBracket found = FindInSortedList(p, count, true, context, reader);
        chosen = found.upperIndex;
        const tString& entry = found.upperText;
        // The entry found no longer shares the text before the cursor, so the search starts again
        // from the code-0 character to reach the first entry that does.
        if (!StartsWith(entry, p, cursor + 1) && !(entry.Length() > cursor && StartsWith(entry, p, cursor))) {
            *last = tWideChar{0, 0};
            chosen = FindInSortedList(p, count, true, context, reader).upperIndex;
        }
    } else {
        *last = PrevCharInCollation(*last);
        tSortedListBracket found = FindInSortedList(p, count, true, context, reader);
        if (StartsWith(found.upperText, p, cursor + 1)) {
            chosen = found.upperIndex;
        } else {
            if (!(found.lowerText.Length() > cursor && StartsWith(found.lowerText, p, cursor))) {
                *last = tWideChar{0, 1};
                found = FindInSortedList(p, count, true, context, reader);
            }
            chosen = found.lowerIndex;
            // The lower neighbour is the last entry with its character at the cursor, so a further
            // search finds the first. In Ann, Bea, Bob, Dan, stepping down from "Dan" at cursor 0
            // meets "Bob", and the prefix "B" then leads to "Bea".
            if (found.lowerText.Length() > cursor) {
                tString prefix = found.lowerText.Mid(0, cursor);
                chosen = FindInSortedList(prefix, count, true, context, reader).upperIndex;
            }
        }
    }

    tString entry;
    ReadEntry(chosen, count, context, reader, entry);
    // Covers an empty list and searches that wrapped to an entry with a different beginning.
    if (chosen < 0 || chosen >= count || entry.Length() <= cursor || entry.CompareN(text, cursor) != 0) {
        return defaultIndex;
    }
    return chosen;
}
