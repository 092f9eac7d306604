// tString: the firmware's one text type.
//
// Characters are two bytes wide, {font page, code} (see collation.h). A string
// holds its characters in a reference-counted heap block of `capacity`
// characters, of which the first `length` are in use; an empty string may
// have no block at all. Strings never share a block: copying and assignment
// copy the characters, so a string is a plain value owned by one task.
//
// Narrow text (from tables, files and stored records) is bytes in which a
// change of font page is written "|d|": a bar, one decimal digit, a bar. Digit
// 1 selects page 1, any other digit page 0; text starts on page 0. Every other
// byte is one character on the current page.
//
// Lengths and capacities are 16-bit: a string holds at most kMaxStringLength
// characters. Operations that would pass that keep the first
// kMaxStringLength characters. Positions are 0-based; a range first..last
// includes both ends. Indexes outside the string are clamped to it rather
// than trusted. When the heap cannot supply a block, a growing operation
// leaves the string as it was (Assign and the constructors leave it empty).
#pragma once

#include <cstdint>

#include "foundation/collation.h"
#include "foundation/shared_ref.h"

inline constexpr int32_t kMaxStringLength = 32767;

class tString {
public:
    // ----- construction -------------------------------------------------

    // Empty: no block, length 0, capacity 0.
    tString() = default;

    // From narrow text. count -1 reads up to the NUL (a null text gives the
    // empty string); an explicit count reads exactly that many bytes and
    // drops trailing characters whose code is 0. Capacity = byte count.
    tString(const char* text, int32_t count = -1);

    // One character (length and capacity 1).
    explicit tString(tWideChar c);
    explicit tString(char c);  // a page-0 character

    // Decimal text of a number (number_text.cpp): capacity 7 for 16-bit
    // values, 14 for 32-bit ones, decimals + 15 for fixed-decimal ones.
    explicit tString(int16_t value, bool separators = false);
    explicit tString(int32_t value, bool separators = false);
    tString(double value, int32_t decimals);
    tString(float value, int32_t decimals);

    // Copy: a new block of exactly the source length.
    tString(const tString& other);
    tString(tString&& other) noexcept;
    ~tString() = default;

    tString& operator=(const tString& other)
    {
        Assign(other);
        return *this;
    }
    tString& operator=(tString&& other) noexcept;

    // Copies the characters; a new block (of exactly the new length) only
    // when the capacity is too small. An empty source releases the block.
    // On allocation failure the string becomes empty.
    void Assign(const tString& other);

    // Reallocates to exactly n characters keeping the first min(length, n);
    // n <= 0 releases the block.
    void SetCapacity(int32_t n);

    // Length 0; the block is kept.
    void Clear() { mLength = 0; }

    // Deleter of character blocks.
    static void FreeBuffer(void* block) { MemFree(block); }
    // Deleter of a heap array of strings: destroys each element, frees the
    // block.
    static void DeleteArray(void* block) { RefDeleteObjects<tString>(block); }

    // ----- access -------------------------------------------------------

    int32_t Length() const { return mLength; }
    int32_t Capacity() const { return mCapacity; }
    bool IsEmpty() const { return mLength == 0; }

    // Address of character i. An index outside 0..length-1 gives the address
    // of a (page 0, code 0) character that belongs to no string.
    const tWideChar* CharAt(int32_t i) const;
    tWideChar* CharAt(int32_t i);

    // The characters (null when the string has no block).
    const tWideChar* Chars() const { return mChars.Get(); }

    // ----- editing ------------------------------------------------------

    // New string: this followed by other (capacity exactly the sum).
    tString Concat(const tString& other) const;

    // When the capacity is short it becomes length + other length + 3.
    void Append(const tString& other);
    // When full the capacity becomes length + length / 2 + 1.
    void AppendWideChar(tWideChar c);
    void AppendChar(char c);

    // Insert at index (0..length). InsertWideChar grows a full string by
    // exactly one; Insert and InsertChars grow to exactly the new length.
    void InsertWideChar(int32_t index, tWideChar c);
    void Insert(int32_t index, const tString& other);
    void InsertChars(int32_t index, int32_t n, tWideChar c);

    // Removes first..last; nothing when last < first.
    void Erase(int32_t first, int32_t last);

    // New string of first..last; empty when last < first.
    tString Mid(int32_t first, int32_t last) const;

    // Index of the first character at or after `from` equal in page and
    // code; -1 when none.
    int32_t Find(tWideChar c, int32_t from = 0) const;
    // Index of the n-th (from 1) such character; -1 when none.
    int32_t FindNth(tWideChar c, int32_t n) const;
    // Index of the last character whose code equals `code` (any page).
    int32_t FindLast(uint8_t code) const;
    // First index at or after start where other occurs (page and code
    // compared); an empty other is found at start. -1 when none.
    int32_t FindSubstring(const tString& other, int32_t start = 0) const;
    // Number of leading characters equal in page and code.
    int32_t CommonPrefixLength(const tString& other) const;

    // Replaces the first occurrence of `from` by `to`; false when there is
    // none (or `from` is empty).
    bool Replace(const tString& from, const tString& to);
    // Replaces every occurrence of one character by another.
    void ReplaceChar(tWideChar from, tWideChar to);

    // The n-th word (from 1): leading blanks are skipped, words are runs of
    // non-blank characters, and between words blanks and "." are skipped.
    // Empty when there is no such word.
    tString Word(int32_t n) const;

    // Every character through the case tables.
    void ToLower();
    void ToUpper();
    // Upper-cases the first character and every character that follows a
    // character without case other than the apostrophe; lower-cases the rest.
    void ToTitleCase();

    // ----- numbers (see string.cpp and number_text.cpp) -----------------

    // Decimal value of the text: at most the first 14 characters are read;
    // blanks, "+" and "-" before the first digit are skipped, "," is skipped
    // anywhere; the value is negative when a "-" came before the first digit.
    // Results beyond the 32-bit range saturate. No digits give 0.
    int32_t ToInt() const;
    int32_t ToLong() const { return ToInt(); }
    // The same over at most 25 characters with one "." allowed.
    double ToDouble() const;
    // Both read any run of characters too (WideCharsToInt, WideCharsToDouble
    // below), so that a reader of fields need not copy them into a string.
    float ToFloat() const { return static_cast<float>(ToDouble()); }

    // Appends the decimal value without separators.
    void AppendInt(int32_t value);
    // Appends exactly width characters: the value right-aligned and filled on
    // the left (a "-" stays in front of the fill); a number longer than
    // width keeps its first width characters.
    void AppendIntPadded(int32_t value, int32_t width, char fill);
    // Fills a shorter string on the left up to width characters; cuts a
    // longer one to its first width characters.
    void PadLeft(int32_t width, char fill);

    // ----- narrow text and checksums ------------------------------------

    // A new narrow text block (length x 4 + 1 bytes): each character's code,
    // with a page marker before a character whose page differs from the one
    // before it (starting from page 0), then NUL. byteCount, when given,
    // receives the number of bytes before the NUL. Null when the heap is
    // exhausted.
    tSharedRef<char> ToText(int32_t* byteCount = nullptr) const;

    // CRC-16/ARC and byte sum over the characters' bytes (2 x length).
    uint16_t Crc16() const;
    int32_t Checksum() const;

    // ----- comparison ---------------------------------------------------

    // Same length and every character equal in page and code.
    bool Equals(const tString& other) const;
    bool NotEquals(const tString& other) const { return !Equals(other); }
    // Raw order: at the first differing character the page decides, then the
    // code; a proper prefix is less.
    bool Less(const tString& other) const { return CompareRaw(other) < 0; }
    bool Greater(const tString& other) const { return CompareRaw(other) > 0; }
    bool LessOrEqual(const tString& other) const { return CompareRaw(other) <= 0; }
    bool GreaterOrEqual(const tString& other) const { return CompareRaw(other) >= 0; }

    friend bool operator==(const tString& a, const tString& b) { return a.Equals(b); }
    friend bool operator<(const tString& a, const tString& b) { return a.Less(b); }
    friend bool operator>(const tString& a, const tString& b) { return a.Greater(b); }
    friend bool operator<=(const tString& a, const tString& b) { return a.LessOrEqual(b); }
    friend bool operator>=(const tString& a, const tString& b) { return a.GreaterOrEqual(b); }

    // Collation order over the first min(n, both lengths) characters; when
    // equal so far and fewer than n characters were compared, the longer
    // string is greater. -1, 0 or 1. n >= kMaxStringLength is the full
    // collation comparison.
    int CompareN(const tString& other, int32_t n) const;
    int Compare(const tString& other) const { return CompareN(other, kMaxStringLength); }

    // Collation order in which a run of blanks in one string matches a run of
    // blanks (of any length) in the other.
    int CompareIgnoringBlankRuns(const tString& other) const;

    // Natural order (number_text.cpp): digit runs compare by value, other
    // characters by collation. 'file9' < 'file10'; 'a007' equals 'a7'.
    static int CompareNatural(const tString& a, const tString& b);

private:
    int CompareRaw(const tString& other) const;

    tWideChar* Data() { return mChars.Get(); }
    const tWideChar* Data() const { return mChars.Get(); }

    // Replaces the block by a new one of exactly newCapacity characters that
    // keeps the first min(length, newCapacity) characters. False (nothing
    // changed) when the heap is exhausted.
    bool Reallocate(int32_t newCapacity);

    // Opens a gap of n characters at index (moving the tail up), growing the
    // block to grownCapacity when it is too small. Returns the number of
    // characters actually opened (less than n only at kMaxStringLength; 0
    // when the heap is exhausted).
    int32_t OpenGap(int32_t index, int32_t n, int32_t grownCapacity);

    tSharedRef<tWideChar> mChars;
    int16_t mLength = 0;
    int16_t mCapacity = 0;
};

// Decodes narrow text of n bytes into characters; returns the number of
// characters written (at most n). `out` must hold n characters.
int32_t TextToChars(const char* text, int32_t n, tWideChar* out);

// tString::ToInt and tString::ToDouble over `length` characters at `chars`.
[[nodiscard]] int32_t WideCharsToInt(const tWideChar* chars, int32_t length);
[[nodiscard]] double WideCharsToDouble(const tWideChar* chars, int32_t length);

// The text with every carriage return and line feed made a blank: a
// multi-line record name shown on one line.
[[nodiscard]] tString OneLineName(const tString& text);

// The lines with one more line after them (a line feed between).
[[nodiscard]] tString WithLine(const tString& lines, const tString& line);
