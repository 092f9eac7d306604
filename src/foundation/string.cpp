/*
 * Implements a counted string of two-byte characters, each a page and a code, held in a block that
 * the string replaces when it needs more room. Edits that lengthen a string in place go through
 * OpenGap, which calls Reallocate when the block is too small; lengths are limited to
 * kMaxStringLength, so an addition that is too long is cut, not refused. Running out of memory
 * raises no error: a new string stays empty, and a growing edit leaves the string as it was.
 * Narrow text enters through TextToChars and leaves through ToText, which share the page markers.
 * The number parsers take a plain character array, so they also work without a string object.
 */
#include "foundation/string.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/checksums.h"


namespace {

constexpr tWideChar kNulChar{0, 0};
constexpr tWideChar kBlank{0, ' '};
constexpr tWideChar kApostrophe{0, '\''};

// Where CharAt points for an index outside the string.
thread_local tWideChar tOutsideChar;

// The reference is empty when no memory could be had. Callers test it before they set a length or
// capacity, so these never describe a block that is not there.
tSharedRef<tWideChar> AllocChars(int32_t n)
{
    void* block = MemAlloc(static_cast<uint32_t>(n) * sizeof(tWideChar));
    return tSharedRef<tWideChar>(static_cast<tWideChar*>(block));
}

// Takes 64 bits so that the sum of two lengths can be passed in before it is limited. Results are
// later narrowed to int16_t members.
int32_t ClampLength(int64_t n)
{
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, kMaxStringLength));
}

// A digit code on another page is a different character and does not count.
bool IsDigitChar(tWideChar c)
{
    return c.page == 0 && c.code >= '0' && c.code <= '9';
}

}  // namespace

// A marker of the form |digit| sets the page for the bytes after it and yields no character, so
// out needs room for at most n characters. For example the 9 bytes a|1|b|0|c give three
// characters: a on page 0, b on page 1 and c on page 0. Each call starts on page 0.
int32_t TextToChars(const char* text, int32_t n, tWideChar* out)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    uint8_t page = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        // A bar that does not begin a complete marker within the n bytes is kept as an ordinary
        // character.
        if (b == '|' && i + 2 < n && bytes[i + 1] >= '0' && bytes[i + 1] <= '9' && bytes[i + 2] == '|') {
            // Digit 1 selects page 1; any other digit selects page 0.
            page = bytes[i + 1] == '1' ? 1 : 0;
            // Skips two bytes of the marker; the loop's own step skips the third.
            i += 2;
            continue;
        }
        out[count++] = tWideChar{page, b};
    }
    return count;
}

// ---------------------------------------------------------------------------
// construction and assignment

tString::tString(const char* text, int32_t count)
{
    if (text == nullptr) {
        return;
    }
    // A negative count means the text ends at its first zero byte; otherwise exactly count bytes
    // are taken, zeros included.
    size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    int32_t bytes = ClampLength(static_cast<int64_t>(n));
    if (bytes == 0) {
        return;
    }
    mChars = AllocChars(bytes);
    if (!mChars) {
        return;
    }
    int32_t length = TextToChars(text, bytes, Data());
    // With a given count the text may be a fixed-size field padded with zeros: 8 bytes holding ab
    // and six zeros give length 2. Zeros before the last non-zero code stay.
    if (count >= 0) {
        while (length > 0 && Data()[length - 1].code == 0) {
            --length;
        }
    }
    // The block was sized by bytes, so capacity exceeds length when markers or trailing zeros were
    // dropped.
    mCapacity = static_cast<int16_t>(bytes);
    mLength = static_cast<int16_t>(length);
}

tString::tString(tWideChar c)
{
    mChars = AllocChars(1);
    if (mChars) {
        Data()[0] = c;
        mLength = 1;
        mCapacity = 1;
    }
}

tString::tString(char c) : tString(NarrowChar(c)) {}

// Copies only the characters in use, so spare capacity is not carried over.
tString::tString(const tString& other)
{
    if (other.mLength == 0) {
        return;
    }
    mChars = AllocChars(other.mLength);
    if (mChars) {
        std::memcpy(Data(), other.Data(), sizeof(tWideChar) * static_cast<size_t>(other.mLength));
        mLength = other.mLength;
        mCapacity = other.mLength;
    }
}

tString::tString(tString&& other) noexcept
    : mChars(std::move(other.mChars)), mLength(other.mLength), mCapacity(other.mCapacity)
{
    // The block has moved away, so the source must become a valid empty string with no room of its
    // own.
    other.mLength = 0;
    other.mCapacity = 0;
}

tString& tString::operator=(tString&& other) noexcept
{
    if (this != &other) {
        mChars = std::move(other.mChars);
        mLength = other.mLength;
        mCapacity = other.mCapacity;
        other.mLength = 0;
        other.mCapacity = 0;
    }
    return *this;
}

// Reuses the present block when it is large enough and then keeps its capacity. If a larger block
// cannot be had, the string ends up empty rather than keeping its old text.
void tString::Assign(const tString& other)
{
    if (this == &other) {
        return;
    }
    if (other.mLength == 0) {
        mChars.Reset();
        mLength = 0;
        mCapacity = 0;
        return;
    }
    if (mCapacity < other.mLength) {
        mChars = AllocChars(other.mLength);
        if (!mChars) {
            mLength = 0;
            mCapacity = 0;
            return;
        }
        mCapacity = other.mLength;
    }
    std::memcpy(Data(), other.Data(), sizeof(tWideChar) * static_cast<size_t>(other.mLength));
    mLength = other.mLength;
}

// Moves the text to a block of the new capacity, cutting it if it no longer fits: length 10 with
// capacity 4 keeps the first 4 characters. The old block is given up only after the new one is
// filled, so a failure changes nothing.
bool tString::Reallocate(int32_t newCapacity)
{
    newCapacity = ClampLength(newCapacity);
    tSharedRef<tWideChar> block = AllocChars(newCapacity);
    if (!block) {
        return false;
    }
    int32_t keep = std::min<int32_t>(mLength, newCapacity);
    if (keep > 0) {
        std::memcpy(block.Get(), Data(), sizeof(tWideChar) * static_cast<size_t>(keep));
    }
    mChars = std::move(block);
    mCapacity = static_cast<int16_t>(newCapacity);
    mLength = static_cast<int16_t>(keep);
    return true;
}

// Zero or less frees the block and empties the string; a value below the length shortens the text.
void tString::SetCapacity(int32_t n)
{
    if (n <= 0) {
        mChars.Reset();
        mLength = 0;
        mCapacity = 0;
        return;
    }
    Reallocate(n);
}

// Makes room for n characters before index and returns how many places were really opened: fewer
// than n near the length limit, 0 on failure. The length already includes the gap, so the caller
// must fill exactly that many. With length 5, index 2 and n 3, characters 2 to 4 move to 5 to 7
// and the length becomes 8.
int32_t tString::OpenGap(int32_t index, int32_t n, int32_t grownCapacity)
{
    index = std::clamp<int32_t>(index, 0, mLength);
    n = std::min<int32_t>(n, kMaxStringLength - mLength);
    if (n <= 0) {
        return 0;
    }
    int32_t newLength = mLength + n;
    if (newLength > mCapacity) {
        // The wanted capacity matters only when the block must grow, and is raised to the new
        // length if smaller; callers pass 0 to get an exact fit.
        if (!Reallocate(std::max(grownCapacity, newLength))) {
            return 0;
        }
    }
    tWideChar* chars = Data();
    // Source and destination can overlap, which memmove allows and memcpy does not.
    std::memmove(chars + index + n, chars + index, sizeof(tWideChar) * static_cast<size_t>(mLength - index));
    mLength = static_cast<int16_t>(newLength);
    return n;
}

// ---------------------------------------------------------------------------
// access and editing

const tWideChar* tString::CharAt(int32_t i) const
{
    if (i < 0 || i >= mLength) {
        // Cleared on each call, because a caller may have written to it through the pointer the
        // non-const CharAt returns.
        tOutsideChar = kNulChar;
        return &tOutsideChar;
    }
    return Data() + i;
}

// A write to an index outside the string lands in the thread's spare character and leaves the text
// alone. The next outside access on that thread clears it again.
tWideChar* tString::CharAt(int32_t i)
{
    if (i < 0 || i >= mLength) {
        tOutsideChar = kNulChar;
        return &tOutsideChar;
    }
    return Data() + i;
}

tString tString::Concat(const tString& other) const
{
    tString result;
    // When both texts together exceed the limit, the end of the second is cut.
    int32_t total = ClampLength(static_cast<int64_t>(mLength) + other.mLength);
    if (total == 0) {
        return result;
    }
    result.mChars = AllocChars(total);
    if (!result.mChars) {
        return result;
    }
    int32_t first = std::min<int32_t>(mLength, total);
    if (first > 0) {
        std::memcpy(result.Data(), Data(), sizeof(tWideChar) * static_cast<size_t>(first));
    }
    if (total > first) {
        std::memcpy(result.Data() + first, other.Data(), sizeof(tWideChar) * static_cast<size_t>(total - first));
    }
    result.mLength = static_cast<int16_t>(total);
    result.mCapacity = static_cast<int16_t>(total);
    return result;
}

void tString::Append(const tString& other)
{
    if (&other == this) {
        // Opening the gap changes this string's length and perhaps its block, so appending a
        // string to itself needs a separate source.
        tString copy(other);
        Append(copy);
        return;
    }
    int32_t at = mLength;
    // Growth leaves up to three spare places: length 10 plus 5 asks for capacity 18.
    int32_t n = OpenGap(at, other.mLength, ClampLength(static_cast<int64_t>(mLength) + other.mLength + 3));
    if (n > 0) {
        std::memcpy(Data() + at, other.Data(), sizeof(tWideChar) * static_cast<size_t>(n));
    }
}

void tString::AppendWideChar(tWideChar c)
{
    int32_t at = mLength;
    // Grows by about half, so that adding characters one by one seldom reallocates: a full string
    // of 8 goes to capacity 13.
    if (OpenGap(at, 1, ClampLength(mLength + mLength / 2 + 1)) == 1) {
        Data()[at] = c;
    }
}

void tString::AppendChar(char c)
{
    AppendWideChar(NarrowChar(c));
}

void tString::InsertWideChar(int32_t index, tWideChar c)
{
    // OpenGap limits the index only for itself, so it is limited here too; otherwise the character
    // would be stored outside the gap.
    index = std::clamp<int32_t>(index, 0, mLength);
    if (OpenGap(index, 1, mCapacity + 1) == 1) {
        Data()[index] = c;
    }
}

void tString::Insert(int32_t index, const tString& other)
{
    if (&other == this) {
        // The gap would split the source text when a string is inserted into itself, so a copy is
        // used.
        tString copy(other);
        Insert(index, copy);
        return;
    }
    index = std::clamp<int32_t>(index, 0, mLength);
    int32_t n = OpenGap(index, other.mLength, 0);
    if (n > 0) {
        std::memcpy(Data() + index, other.Data(), sizeof(tWideChar) * static_cast<size_t>(n));
    }
}

void tString::InsertChars(int32_t index, int32_t n, tWideChar c)
{
    index = std::clamp<int32_t>(index, 0, mLength);
    // A count of zero or less opens nothing, and the loop then does not run.
    n = OpenGap(index, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        Data()[index + i] = c;
    }
}

// Both ends are inclusive and are limited to the string. Erasing 1 to 2 from abcdef moves def to
// index 1 and leaves length 4. The capacity is kept.
void tString::Erase(int32_t first, int32_t last)
{
    first = std::max<int32_t>(first, 0);
    last = std::min<int32_t>(last, mLength - 1);
    if (last < first) {
        return;
    }
    tWideChar* chars = Data();
    std::memmove(chars + first, chars + last + 1, sizeof(tWideChar) * static_cast<size_t>(mLength - last - 1));
    mLength = static_cast<int16_t>(mLength - (last - first + 1));
}

// Both ends are inclusive and are limited to the string. A last before first gives an empty
// string, which Replace relies on when the match is at index 0.
tString tString::Mid(int32_t first, int32_t last) const
{
    tString result;
    first = std::max<int32_t>(first, 0);
    last = std::min<int32_t>(last, mLength - 1);
    if (last < first) {
        return result;
    }
    int32_t n = last - first + 1;
    result.mChars = AllocChars(n);
    if (result.mChars) {
        std::memcpy(result.Data(), Data() + first, sizeof(tWideChar) * static_cast<size_t>(n));
        result.mLength = static_cast<int16_t>(n);
        result.mCapacity = static_cast<int16_t>(n);
    }
    return result;
}

int32_t tString::Find(tWideChar c, int32_t from) const
{
    for (int32_t i = std::max<int32_t>(from, 0); i < mLength; ++i) {
        if (Data()[i] == c) {
            return i;
        }
    }
    return -1;
}

// n counts from 1: the second point in a.b.c is at index 3. An n of 0 finds nothing.
int32_t tString::FindNth(tWideChar c, int32_t n) const
{
    for (int32_t i = 0; i < mLength; ++i) {
        if (Data()[i] == c && --n == 0) {
            return i;
        }
    }
    return -1;
}

// Compares the code alone, so unlike Find it matches the character on any page.
int32_t tString::FindLast(uint8_t code) const
{
    for (int32_t i = mLength - 1; i >= 0; --i) {
        if (Data()[i].code == code) {
            return i;
        }
    }
    return -1;
}

int32_t tString::FindSubstring(const tString& other, int32_t start) const
{
    start = std::max<int32_t>(start, 0);
    int32_t n = other.mLength;
    for (int32_t i = start; i + n <= mLength; ++i) {
        // An empty search text matches at start, as long as start is not past the end. Testing n
        // first also keeps memcmp from being called for it.
        if (n == 0 || std::memcmp(Data() + i, other.Data(), sizeof(tWideChar) * static_cast<size_t>(n)) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t tString::CommonPrefixLength(const tString& other) const
{
    int32_t n = std::min(mLength, other.mLength);
    int32_t i = 0;
    while (i < n && Data()[i] == other.Data()[i]) {
        ++i;
    }
    return i;
}

// Replaces only the first occurrence. The result is built in a separate string before it is
// assigned, so from and to may be this string itself.
bool tString::Replace(const tString& from, const tString& to)
{
    if (from.IsEmpty()) {
        return false;
    }
    int32_t at = FindSubstring(from, 0);
    if (at < 0) {
        return false;
    }
    tString result = Mid(0, at - 1);
    result.Append(to);
    result.Append(Mid(at + from.mLength, mLength - 1));
    Assign(result);
    return true;
}

void tString::ReplaceChar(tWideChar from, tWideChar to)
{
    for (int32_t i = 0; i < mLength; ++i) {
        if (Data()[i] == from) {
            Data()[i] = to;
        }
    }
}

// Words are numbered from 1, and a missing word gives an empty string. Only a blank ends a word,
// so a point inside or at the end belongs to it: "St. 12" has the words "St." and "12".
tString tString::Word(int32_t n) const
{
    int32_t i = 0;
    while (i < mLength && Data()[i] == kBlank) {
        ++i;
    }
    for (int32_t word = 1; i < mLength; ++word) {
        int32_t start = i;
        while (i < mLength && !(Data()[i] == kBlank)) {
            ++i;
        }
        if (word == n) {
            return Mid(start, i - 1);
        }
        // Points after the blank are skipped with it, so in "a . b" the second word is b. The next
        // turn therefore starts on a character that is not a blank, and each turn moves forward.
        while (i < mLength && (Data()[i] == kBlank || Data()[i] == NarrowChar('.'))) {
            ++i;
        }
    }
    return tString();
}

void tString::ToLower()
{
    for (int32_t i = 0; i < mLength; ++i) {
        Data()[i] = ToLowerChar(Data()[i]);
    }
}

void tString::ToUpper()
{
    for (int32_t i = 0; i < mLength; ++i) {
        Data()[i] = ToUpperChar(Data()[i]);
    }
}

void tString::ToTitleCase()
{
    bool startsWord = true;
    for (int32_t i = 0; i < mLength; ++i) {
        tWideChar c = startsWord ? ToUpperChar(Data()[i]) : ToLowerChar(Data()[i]);
        Data()[i] = c;
        // A character without case makes the next one start a word, except the apostrophe: DON'T
        // STOP becomes Don't Stop.
        startsWord = !CharHasCase(c) && !(c == kApostrophe);
    }
}

// ---------------------------------------------------------------------------
// numbers

int32_t tString::ToInt() const
{
    return WideCharsToInt(Data(), mLength);
}

double tString::ToDouble() const
{
    return WideCharsToDouble(Data(), mLength);
}

// Commas are skipped wherever they stand, and the first character that does not fit ends the
// number, so "-1,234 m" gives -1234. Without digits the result is 0.
int32_t WideCharsToInt(const tWideChar* chars, int32_t length)
{
    // Collect the digits first (at most 14 characters are looked at), then
    // add them from the right with growing place values.
    int32_t n = std::min<int32_t>(length, 14);
    uint8_t digits[14];
    int32_t digitCount = 0;
    // The plain decimal value while there are at most nine digits: below
    // the billions every digit counts.
    int64_t upToNine = 0;
    bool negative = false;
    for (int32_t i = 0; i < n; ++i) {
        tWideChar c = chars[i];
        if (IsDigitChar(c)) {
            digits[digitCount++] = static_cast<uint8_t>(c.code - '0');
            upToNine = upToNine * 10 + (c.code - '0');
            continue;
        }
        if (c.page != 0) {
            break;
        }
        if (c.code == ',') {
            continue;
        }
        // Blanks and signs are accepted only before the first digit. A single minus among them
        // makes the number negative, whatever else is there.
        if (digitCount == 0 && (c.code == ' ' || c.code == '+' || c.code == '-')) {
            negative = negative || c.code == '-';
            continue;
        }
        break;
    }
    // Nine digits give at most 999999999, which fits in 32 bits without limiting.
    if (digitCount <= 9) return static_cast<int32_t>(negative ? -upToNine : upToNine);
    int64_t value = 0;
    int64_t place = 1;
    for (int32_t i = digitCount - 1; i >= 0; --i, place *= 10) {
        // From the billions up only the digits 0 to 2 count.
        if (place >= 1000000000 && digits[i] > 2) {
            // The digit is dropped but its place still counts: 4123456789 gives 123456789, while
            // 2999999999 keeps its 2 and is then limited to 2147483647.
            continue;
        }
        value += digits[i] * place;
    }
    if (negative) {
        value = -value;
    }
    // Limiting comes after the sign is applied, so the lowest negative value can be reached as
    // well.
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

namespace {

// The place values of the fraction digits: 0.1, then each the one before
// divided by ten, as the sum of the digits divides them.
struct tFractionPlaces {
    // One entry for each character the scan looks at, so the count of fraction digits cannot run
    // past the table.
    double place[25] = {};
    constexpr tFractionPlaces()
    {
        double p = 0.1;
        for (double& v : place) {
            v = p;
            p /= 10.0;
        }
    }
};
constexpr tFractionPlaces kFractionPlaces;

}  // namespace

double WideCharsToDouble(const tWideChar* chars, int32_t length)
{
    // The limit counts characters, not digits, and matches the size of both digit arrays, so
    // neither can overflow.
    int32_t n = std::min<int32_t>(length, 25);
    uint8_t integerDigits[25];
    uint8_t fractionDigits[25];
    int32_t integerCount = 0;
    int32_t fractionCount = 0;
    bool negative = false;
    bool seenPoint = false;
    // Up to 15 digits the whole part is exact as an integer and as a double,
    // so it is the sum of its digits' place values; the fraction digits are
    // added to it in their order as they come. A longer whole part is summed
    // from its digits after the scan.
    int64_t whole = 0;
    double shortValue = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        tWideChar c = chars[i];
        if (IsDigitChar(c)) {
            uint8_t d = static_cast<uint8_t>(c.code - '0');
            if (seenPoint) {
                shortValue += d * kFractionPlaces.place[fractionCount];
                fractionDigits[fractionCount++] = d;
            } else {
                // Stops at 15 digits, as up to 25 would overflow 64 bits. The array still receives
                // every digit for the longer sum.
                if (integerCount < 15) whole = whole * 10 + d;
                integerDigits[integerCount++] = d;
            }
            continue;
        }
        if (c.page != 0) {
            break;
        }
        // Commas are skipped only in the whole part; after the point a comma ends the number, so
        // "1,234.5,6" gives 1234.5.
        if (c.code == ',' && !seenPoint) {
            continue;
        }
        if (c.code == '.' && !seenPoint) {
            seenPoint = true;
            // The whole part is complete here, and the fraction digits are added on top of it. A
            // second point ends the scan.
            shortValue = static_cast<double>(whole);
            continue;
        }
        if (integerCount == 0 && !seenPoint && (c.code == ' ' || c.code == '+' || c.code == '-')) {
            negative = negative || c.code == '-';
            continue;
        }
        break;
    }
    double value = 0.0;
    if (integerCount <= 15) {
        // Without a point shortValue was never set from the whole part, so the integer is used
        // directly.
        value = seenPoint ? shortValue : static_cast<double>(whole);
    } else {
        // With 16 digits or more, whole holds only the first 15, so the value is summed from the
        // lowest digit upwards and the fraction follows.
        double place = 1.0;
        for (int32_t i = integerCount - 1; i >= 0; --i, place *= 10.0) {
            value += integerDigits[i] * place;
        }
        for (int32_t i = 0; i < fractionCount; ++i) {
            value += fractionDigits[i] * kFractionPlaces.place[i];
        }
    }
    return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// narrow text and checksums

tSharedRef<char> tString::ToText(int32_t* byteCount) const
{
    // In the worst case each character changes the page and takes a three-byte marker and its
    // code; one more byte holds the final zero. Two characters thus need at most 9 bytes.
    int32_t size = mLength * 4 + 1;
    tSharedRef<char> text(static_cast<char*>(MemAlloc(static_cast<uint32_t>(size))));
    if (!text) {
        if (byteCount != nullptr) {
            *byteCount = 0;
        }
        return text;
    }
    char* out = text.Get();
    int32_t pos = 0;
    uint8_t page = 0;
    for (int32_t i = 0; i < mLength; ++i) {
        tWideChar c = Data()[i];
        // Starts on page 0 just as TextToChars does, so text wholly on page 0 has no markers, and
        // a run on one page has a single marker before it.
        if (c.page != page) {
            page = c.page;
            out[pos++] = '|';
            // A marker has room for one digit, so a page above 9 is written as 0.
            out[pos++] = static_cast<char>('0' + (page > 9 ? 0 : page));
            out[pos++] = '|';
        }
        out[pos++] = static_cast<char>(c.code);
    }
    // The final zero is not included in byteCount.
    out[pos] = '\0';
    if (byteCount != nullptr) {
        *byteCount = pos;
    }
    return text;
}

// Covers two bytes for each character in use, page as well as code; spare capacity does not affect
// it.
uint16_t tString::Crc16() const
{
    return ::Crc16(Data(), mLength * 2);
}

int32_t tString::Checksum() const
{
    return ::ByteSum(Data(), mLength * 2);
}

// ---------------------------------------------------------------------------
// comparison

bool tString::Equals(const tString& other) const
{
    // Spare capacity is ignored, and pages and case must match exactly. The length test spares
    // empty strings the memcmp call.
    return mLength == other.mLength &&
           (mLength == 0 || std::memcmp(Data(), other.Data(), sizeof(tWideChar) * static_cast<size_t>(mLength)) == 0);
}

// Orders by page first and then by code, so any character on page 0 comes before any on page 1.
// When one text begins the other, the shorter comes first.
int tString::CompareRaw(const tString& other) const
{
    int32_t n = std::min(mLength, other.mLength);
    for (int32_t i = 0; i < n; ++i) {
        tWideChar a = Data()[i];
        tWideChar b = other.Data()[i];
        if (a.page != b.page) {
            return a.page < b.page ? -1 : 1;
        }
        if (a.code != b.code) {
            return a.code < b.code ? -1 : 1;
        }
    }
    if (mLength == other.mLength) {
        return 0;
    }
    return mLength < other.mLength ? -1 : 1;
}

int tString::CompareN(const tString& other, int32_t n) const
{
    int32_t compared = std::min({n, static_cast<int32_t>(mLength), static_cast<int32_t>(other.mLength)});
    if (compared > 0) {
        int result = CompareChars(Data(), other.Data(), compared);
        if (result != 0) {
            return result;
        }
    }
    // Lengths matter only if a string ended before n characters: abc and abcd are equal for n 3,
    // but for n 4 abc comes first.
    if (compared < n && mLength != other.mLength) {
        return mLength < other.mLength ? -1 : 1;
    }
    return 0;
}

int tString::CompareIgnoringBlankRuns(const tString& other) const
{
    int32_t i = 0;
    int32_t j = 0;
    while (i < mLength && j < other.mLength) {
        tWideChar a = Data()[i];
        tWideChar b = other.Data()[j];
        // Where both texts have blanks, each run is skipped whole whatever its length, so "a  b"
        // equals "a b". A blank against another character is compared by weight.
        if (a == kBlank && b == kBlank) {
            while (i < mLength && Data()[i] == kBlank) {
                ++i;
            }
            while (j < other.mLength && other.Data()[j] == kBlank) {
                ++j;
            }
            continue;
        }
        uint16_t wa = CollationWeight(a);
        uint16_t wb = CollationWeight(b);
        // Different characters with the same collation weight count as equal here.
        if (wa != wb) {
            return wa < wb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // At most one text has characters left, and that one comes later. Blanks at the end count too:
    // "a " comes after "a".
    bool aLeft = i < mLength;
    bool bLeft = j < other.mLength;
    if (aLeft == bLeft) {
        return 0;
    }
    return aLeft ? 1 : -1;
}

// The line break goes only between lines, so the first line added to an empty text has none before
// it.
tString WithLine(const tString& lines, const tString& line)
{
    return lines.IsEmpty() ? line : lines.Concat(tString("\n")).Concat(line);
}

tString OneLineName(const tString& text)
{
    constexpr tWideChar kSpace{0, ' '};
    tString out(text);
    // Each control character becomes one blank, so the length stays the same and a carriage return
    // with a line feed gives two blanks.
    out.ReplaceChar(tWideChar{0, '\r'}, kSpace);
    out.ReplaceChar(tWideChar{0, '\n'}, kSpace);
    return out;
}
