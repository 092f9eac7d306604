// Number texts, natural order and lookup in sorted name lists.
//
// Every number the firmware shows goes through these formatters. They write
// page-0 characters into a caller's buffer and return the character count;
// the tString forms (and tString's number constructors, AppendInt,
// AppendIntPadded and PadLeft in string.h) are built on them. The separator
// is ",", the sign "-", the decimal point ".". Fixed-decimal values round
// half away from zero.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// Buffer sizes in characters: 16-bit values, 32-bit values, and fixed-decimal
// numbers (which are scaled through a 64-bit integer, so any double fits).
inline constexpr int32_t kShortTextSize = 7;
inline constexpr int32_t kIntTextSize = 14;
inline constexpr int32_t kFixedTextSize = 24;

// Decimals beyond this are treated as this many (10^18 is the largest power
// of ten that a 64-bit integer holds).
inline constexpr int32_t kMaxDecimals = 18;

// Integers. With the separator flag a "," goes between groups of three
// digits (for 16-bit values only after the thousands digit).
int32_t FormatShort(tWideChar out[kShortTextSize], int16_t value, bool separators);
int32_t FormatUShort(tWideChar out[kShortTextSize], uint16_t value, bool separators);
int32_t FormatInt(tWideChar out[kIntTextSize], int32_t value, bool separators);
int32_t FormatUInt(tWideChar out[kIntTextSize], uint32_t value, bool separators);

// value x 10^decimals rounded half away from zero, with "." before the last
// `decimals` digits (none when 0), at least one digit before the point, and
// "-" in front when the value is negative (so -0.01 with one decimal reads
// "-0.0"). A scaled value beyond the 64-bit range is clamped; NaN reads as 0.
int32_t FormatDouble(tWideChar out[kFixedTextSize], double value, int32_t decimals);
int32_t FormatFloat(tWideChar out[kFixedTextSize], float value, int32_t decimals);

// The value without separators, then tString::PadLeft to width.
tString FormatIntPadded(int32_t value, int32_t width, char fill);
tString FormatUIntPadded(uint32_t value, int32_t width, char fill);
// FormatDouble, then tString::PadLeft to width + 1 when decimals > 0, else
// to width.
tString FormatDoublePadded(double value, int32_t width, int32_t decimals, char fill);

// A value for a field of `widthClass` (3 to 6) characters: clamped to
// -(10^(c-1) - 1) .. 10^c - 1, and shown with fewer than the wanted decimals
// as it grows. Other classes format the value unchanged with the wanted
// decimals.
tString FormatNumberByMagnitude(double value, int32_t widthClass, int32_t decimals);

// A byte count in megabytes (above 1,048,576), kilobytes (above 1024) or
// bytes: 100 and more without decimals and with separators, 10 and more with
// one decimal, else two, trailing zeros of the decimals removed; then the
// unit text.
tString FormatByteSize(uint64_t bytes, const tString& megabytes, const tString& kilobytes,
                       const tString& byteUnit);

// Reads entry `index` of a sorted name list into `out`.
using tEntryReader = void (*)(void* context, int32_t index, tString& out);

// The entries that bracket a key in a list sorted by collation.
struct tSortedListBracket {
    int32_t lowerIndex = -1;
    tString lowerText;
    int32_t upperIndex = 0;
    tString upperText;
};

// Binary search of `count` entries sorted by collation. An entry sorts below
// the key when it compares less over the shorter of the two lengths, or
// equal but shorter. The lower result is the last entry below the key (-1 for
// none), the upper one the first entry not below it (count for none); with
// wrap, -1 becomes count - 1 and count becomes 0. When the lower or else the
// upper entry equals the key in full, both results are that entry. Indexes
// outside the list come with empty texts.
tSortedListBracket FindInSortedList(const tString& key, int32_t count, bool wrap, void* context,
                                    tEntryReader reader);

// One press of up or down on the character under the cursor of a name being
// spelled against a sorted list: the character steps in collation order to
// the next (previous) one that some entry continues the text with, wrapping
// within the entries that share the text before the cursor. Returns the
// index of the entry to show, or defaultIndex when no entry continues the
// text before the cursor.
int32_t NameEntryStep(bool up, int32_t count, int32_t defaultIndex, const tString& text, int32_t cursor,
                      void* context, tEntryReader reader);
