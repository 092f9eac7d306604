/*
 * These tests check number-to-text formatting, padding, natural ordering and searches in sorted
 * name lists, mostly through tables of inputs and expected results. Formatters that fill a
 * caller's buffer return a length, which Chars uses to read the result back; tString results go
 * through Text. Where both forms exist, the same table often drives both, so they must agree. The
 * list searches reach their entries only through a callback, and tNameList supplies it while
 * counting reads and out-of-range indexes.
 */
#include "foundation/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// The string is built from the pointer and the reported length, so the result does not depend on a
// terminator. The local reference keeps the characters alive while they are copied.
std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> text = s.ToText(&n);
    return std::string(text.Get(), static_cast<size_t>(n));
}

// Takes the length returned by a formatter. The page must be 0 for each character, since only the
// code is kept when narrowing to plain char.
std::string Chars(const tWideChar* chars, int32_t n)
{
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(chars[i].page, 0);
        out.push_back(static_cast<char>(chars[i].code));
    }
    return out;
}

// Expected texts in the tables below were computed with python3: format(n,
// ',') for integers, and decimal.Decimal of the scaled double quantized with
// ROUND_HALF_UP for fixed-decimal numbers.

TEST(FormatInteger, SeparatorsAndSigns)
{
    // The value is wider than 32 bits so that one table can be cast to both the signed and the
    // unsigned argument type.
    struct Case {
        long long value;
        const char* withSeparators;
        const char* plain;
    };
    const Case cases[] = {
        {0, "0", "0"},
        {1, "1", "1"},
        {-1, "-1", "-1"},
        {999, "999", "999"},
        {1000, "1,000", "1000"},
        {-1000, "-1,000", "-1000"},
        {12345, "12,345", "12345"},
        {123456, "123,456", "123456"},
        {1234567, "1,234,567", "1234567"},
        {-1234567, "-1,234,567", "-1234567"},
        {1000000, "1,000,000", "1000000"},
        {2147483647LL, "2,147,483,647", "2147483647"},
        {-2147483648LL, "-2,147,483,648", "-2147483648"},
    };
    for (const Case& c : cases) {
        tWideChar buffer[kIntTextSize];
        int32_t v = static_cast<int32_t>(c.value);
        EXPECT_EQ(Chars(buffer, FormatInt(buffer, v, true)), c.withSeparators);
        EXPECT_EQ(Chars(buffer, FormatInt(buffer, v, false)), c.plain);
        EXPECT_EQ(Text(tString(v, true)), c.withSeparators);
        EXPECT_EQ(Text(tString(v)), c.plain);
        // A negative value cast to unsigned would wrap to a large number and no longer match the
        // expected text.
        if (c.value >= 0) {
            EXPECT_EQ(Chars(buffer, FormatUInt(buffer, static_cast<uint32_t>(c.value), true)), c.withSeparators);
        }
    }
    tWideChar buffer[kIntTextSize];
    EXPECT_EQ(Chars(buffer, FormatUInt(buffer, 4294967295u, true)), "4,294,967,295");
    // Fourteen is the length of "-2,147,483,648", the longest separated 32-bit text, so the
    // capacity follows the type and not the value.
    EXPECT_EQ(tString(int32_t{5}).Capacity(), 14);
}

TEST(FormatInteger, SixteenBitValuesSeparateOnlyTheThousands)
{
    struct Case {
        int16_t value;
        const char* withSeparators;
    };
    // The magnitude of -32768 does not fit in 16 bits, so the formatter has to widen before
    // dropping the sign.
    const Case cases[] = {{-32768, "-32,768"}, {32767, "32,767"}, {1000, "1,000"}, {999, "999"},
                          {0, "0"},            {-5, "-5"},         {-1000, "-1,000"}};
    for (const Case& c : cases) {
        tWideChar buffer[kShortTextSize];
        EXPECT_EQ(Chars(buffer, FormatShort(buffer, c.value, true)), c.withSeparators);
        EXPECT_EQ(Text(tString(c.value, true)), c.withSeparators);
    }
    tWideChar buffer[kShortTextSize];
    EXPECT_EQ(Chars(buffer, FormatShort(buffer, -32768, false)), "-32768");
    EXPECT_EQ(Chars(buffer, FormatUShort(buffer, 65535, true)), "65,535");
    // Seven characters hold "-32,768", the longest 16-bit text.
    EXPECT_EQ(tString(int16_t{5}).Capacity(), 7);
}

TEST(FormatFixed, HalfAwayFromZero)
{
    struct Case {
        double value;
        int32_t decimals;
        const char* expected;
    };
    // Rounding acts on the value after scaling in double arithmetic, so the product decides. 2.675
    // * 100 comes out as 267.5 and rounds away to 2.68, but 1.005 * 100 falls just below 100.5 and
    // gives 1.00. A negative input keeps its sign even when its digits round to zero, as -0.01
    // does with one decimal.
    const Case cases[] = {
        {-0.25, 1, "-0.3"},
        {0.125, 2, "0.13"},
        {2.5, 0, "3"},
        {-0.01, 1, "-0.0"},
        {3.14159, 3, "3.142"},
        {1234.5678, 2, "1234.57"},
        {-1234.5678, 2, "-1234.57"},
        {0.5, 0, "1"},
        {-0.5, 0, "-1"},
        {1e-07, 2, "0.00"},
        {99.995, 2, "100.00"},
        {30000000.0, 2, "30000000.00"},
        {1000000000000000.0, 3, "1000000000000000.000"},
        {-2.675, 2, "-2.68"},
        {0.0, 3, "0.000"},
        {123456789.123, 4, "123456789.1230"},
        {0.05, 1, "0.1"},
        {1.005, 2, "1.00"},
        {-7.0, 0, "-7"},
        {0.045, 2, "0.05"},
    };
    for (const Case& c : cases) {
        tWideChar buffer[kFixedTextSize];
        EXPECT_EQ(Chars(buffer, FormatDouble(buffer, c.value, c.decimals)), c.expected) << c.value;
        tString s(c.value, c.decimals);
        EXPECT_EQ(Text(s), c.expected) << c.value;
        // The reserved space must grow with the number of decimals, which need room beyond the
        // integer part.
        EXPECT_GE(s.Capacity(), c.decimals + 15);
    }
    tWideChar buffer[kFixedTextSize];
    EXPECT_EQ(Chars(buffer, FormatFloat(buffer, 2.5f, 0)), "3");
    EXPECT_EQ(Text(tString(-0.25f, 1)), "-0.3");
}

TEST(FormatFixed, ValuesBeyondThirtyTwoBitsStayReadable)
{
    tWideChar buffer[kFixedTextSize];
    EXPECT_EQ(Chars(buffer, FormatDouble(buffer, 3e9, 0)), "3000000000");
    // The scaled magnitude stops at 9223372036854775807, the 64-bit maximum, and the point is then
    // placed two digits from the right.
    EXPECT_EQ(Chars(buffer, FormatDouble(buffer, -1e30, 2)), "-92233720368547758.07");  // clamped
    EXPECT_EQ(Chars(buffer, FormatDouble(buffer, 1.5, 40)), "1.500000000000000000");     // 18 decimals
    EXPECT_EQ(Chars(buffer, FormatDouble(buffer, std::numeric_limits<double>::quiet_NaN(), 1)), "0.0");  // NaN
    // A negative number of decimals counts as none.
    EXPECT_EQ(Chars(buffer, FormatDouble(buffer, 2.0, -3)), "2");
}

TEST(FormatNumberByMagnitude, FewerDecimalsAsTheValueGrows)
{
    struct Case {
        double value;
        int32_t widthClass;
        int32_t decimals;
        const char* expected;
    };
    // For classes 3 to 6, decimals are dropped as the integer part grows, judged after rounding:
    // 99.96 in class 3 would become 100.0, so it is shown as 100. Values too large are held at the
    // widest number that fits, and a minus sign takes a place: 1500 gives 999 but -150 gives -99.
    // The classes 2 and 7 tried here simply keep the requested decimals.
    const Case cases[] = {
        {5.678, 3, 2, "5.68"},
        {12.34, 3, 2, "12.3"},
        {123.4, 3, 2, "123"},
        {1500, 3, 2, "999"},
        {-0.5, 3, 2, "-0.50"},
        {-5, 3, 2, "-5.0"},
        {-150, 3, 2, "-99"},
        {99.96, 3, 1, "100"},
        {9.996, 3, 2, "10.0"},
        {0.5, 3, 0, "1"},
        {1234.5, 4, 2, "1235"},
        {99.991, 4, 2, "100.0"},
        {999.95, 4, 2, "1000"},
        {-99.95, 4, 2, "-100"},
        {-12345, 4, 1, "-999"},
        {12345.678, 5, 2, "12346"},
        {-999.99, 5, 2, "-1000"},
        {123456.7, 6, 1, "123457"},
        {99999.94, 6, 1, "100000"},
        {9999999, 6, 2, "999999"},
        {12345.678, 7, 2, "12345.68"},
        {-3.14159, 2, 3, "-3.142"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(FormatNumberByMagnitude(c.value, c.widthClass, c.decimals)), c.expected)
            << c.value << " class " << c.widthClass << " decimals " << c.decimals;
    }
}

TEST(FormatByteSize, UnitsAndTrimming)
{
    struct Case {
        unsigned long long bytes;
        const char* expected;
    };
    // A unit is left only when its limit is exceeded: 1024 bytes stay "1,024B" and 1025 become
    // "1KB". A zero decimal is trimmed, so 15400 / 1024 = 15.04 reads "15KB". MB is the largest
    // unit, so the top 64-bit value, just under 17592186044416 MB, rounds up to that number with
    // separators.
    const Case cases[] = {
        {0ull, "0B"},
        {1ull, "1B"},
        {1023ull, "1,023B"},
        {1024ull, "1,024B"},
        {1025ull, "1KB"},
        {1536ull, "1.5KB"},
        {10240ull, "10KB"},
        {15360ull, "15KB"},
        {15400ull, "15KB"},
        {102400ull, "100KB"},
        {1048576ull, "1,024KB"},
        {1048577ull, "1MB"},
        {1572864ull, "1.5MB"},
        {5767168ull, "5.5MB"},
        {150000000ull, "143MB"},
        {10737418240ull, "10,240MB"},
        {1099511627776ull, "1,048,576MB"},
        {18446744073709551615ull, "17,592,186,044,416MB"},
    };
    // The caller supplies the unit texts, passed from the largest unit to the smallest.
    const tString mb("MB");
    const tString kb("KB");
    const tString b("B");
    for (const Case& c : cases) {
        EXPECT_EQ(Text(FormatByteSize(c.bytes, mb, kb, b)), c.expected) << c.bytes;
    }
}

TEST(Padding, AppendIntPadded)
{
    struct Case {
        int32_t value;
        int32_t width;
        char fill;
        const char* expected;
    };
    // The width covers the sign, and the fill goes between sign and digits: -5 in 4 places gives
    // "-005". Text that is too long keeps its leading characters, so -12345 in 3 places leaves
    // "-12", and width 0 appends nothing. The existing "N" is not counted.
    const Case cases[] = {
        {-5, 4, '0', "N-005"}, {12345, 3, '0', "N123"}, {7, 3, ' ', "N  7"}, {-12345, 3, '0', "N-12"},
        {0, 1, '0', "N0"},     {42, 0, '0', "N"},       {42, 2, '*', "N42"}, {-1, 2, '0', "N-1"},
    };
    for (const Case& c : cases) {
        tString s("N");
        s.AppendIntPadded(c.value, c.width, c.fill);
        EXPECT_EQ(Text(s), c.expected) << c.value << " in " << c.width;
    }
}

TEST(Padding, PadLeftAndPaddedFormatters)
{
    tString a("abc");
    a.PadLeft(5, '*');
    EXPECT_EQ(Text(a), "**abc");
    // The width is exact and not a minimum: longer text is cut on the right.
    tString b("abcdef");
    b.PadLeft(3, '*');
    EXPECT_EQ(Text(b), "abc");
    tString c;
    c.PadLeft(2, 'x');
    EXPECT_EQ(Text(c), "xx");

    EXPECT_EQ(Text(FormatIntPadded(7, 3, '0')), "007");
    EXPECT_EQ(Text(FormatIntPadded(12345, 3, '0')), "123");
    EXPECT_EQ(Text(FormatUIntPadded(4000000000u, 12, ' ')), "  4000000000");
    // With decimals, the point gets a place of its own, so width 6 yields seven characters: three
    // fills and "3.14".
    EXPECT_EQ(Text(FormatDoublePadded(3.14159, 6, 2, ' ')), "   3.14");  // width + 1 with decimals
    // Without decimals no place is added; 1.5 rounds to 2 and is filled to three.
    EXPECT_EQ(Text(FormatDoublePadded(1.5, 3, 0, '0')), "002");

    tString d("x");
    d.AppendInt(-42);
    d.AppendInt(1234567);
    EXPECT_EQ(Text(d), "x-421234567");
}

TEST(CompareNatural, DigitRunsCompareByValue)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // A run of digits counts as one number, so 10 is above 9 and leading zeros make no difference.
    // At the same position digits sort after letters, which puts "A1" above "AB", and a text that
    // ends first sorts lower. Letter case is ignored. The "\xC4" literal is split from "1" because
    // a hex escape would otherwise take in the following digit.
    const Case cases[] = {
        {"x2", "x10", -1},      {"B", "b1", -1},          {"A1", "AB", 1},     {"a007", "a7", 0},
        {"file9", "file10", -1}, {"a0", "a00", 0},        {"a0", "a", 1},      {"v1.10", "v1.9", 1},
        {"", "", 0},            {"", "a", -1},            {"10", "9", 1},      {"0010", "9", 1},
        {"a10b", "a10c", -1},   {"ABC", "abc", 0},        {"12", "13", -1},    {"x99y", "x100", -1},
        {"track 2", "Track 02", 0}, {"\xC4" "1", "A2", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tString::CompareNatural(tString(c.a), tString(c.b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, which sorting relies on for a consistent
        // order.
        EXPECT_EQ(tString::CompareNatural(tString(c.b), tString(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(CompareNatural, SortsFileNames)
{
    std::vector<std::string> names = {"log10.slg", "Log2.slg", "log1.slg", "log02b.slg", "log.slg", "log100.slg"};
    std::vector<tString> strings;
    for (const std::string& n : names) {
        strings.emplace_back(n.c_str());
    }
    // A stable sort keeps the input order of names that compare equal, which can happen with
    // different spellings such as "a7" and "a007".
    std::stable_sort(strings.begin(), strings.end(),
                     [](const tString& a, const tString& b) { return tString::CompareNatural(a, b) < 0; });
    std::vector<std::string> sorted;
    for (const tString& s : strings) {
        sorted.push_back(Text(s));
    }
    // "Log2.slg" and "log02b.slg" tie on the number 2, so the characters after it decide: the dot
    // comes before "b".
    std::vector<std::string> expected = {"log.slg", "log1.slg", "Log2.slg", "log02b.slg", "log10.slg", "log100.slg"};
    EXPECT_EQ(sorted, expected);
}

// A sorted list read through the entry callback, counting the reads.
struct tNameList {
    // Must be filled in ascending order, since the searches take that for granted and nothing here
    // sorts it.
    std::vector<tString> names;
    int reads = 0;
    int badReads = 0;

    explicit tNameList(std::initializer_list<const char*> list)
    {
        for (const char* n : list) {
            names.emplace_back(n);
        }
    }
    int32_t Count() const { return static_cast<int32_t>(names.size()); }

    // The context must point to a tNameList. An index outside the list is counted and leaves the
    // output untouched, so a wrong search shows up in badReads instead of reading past the vector.
    // Such calls also count as reads.
    static void Read(void* context, int32_t index, tString& out)
    {
        auto* self = static_cast<tNameList*>(context);
        ++self->reads;
        if (index < 0 || index >= self->Count()) {
            ++self->badReads;
            return;
        }
        out = self->names[static_cast<size_t>(index)];
    }
};

TEST(FindInSortedList, Brackets)
{
    tNameList list{"Alder", "Alpha", "Amber", "Ash", "Birch", "Bravo", "Cedar"};
    struct Case {
        const char* key;
        bool wrap;
        int32_t lower;
        const char* lowerText;
        int32_t upper;
        const char* upperText;
    };
    // An exact match returns the same index on both sides; otherwise the two neighbours are
    // returned, as "Birches" falls between 4 and 5. Past an end, the missing side is -1 or the
    // count, with empty text. With wrap it becomes the entry at the opposite end, so "Zulu" gets 6
    // and 0.
    const Case cases[] = {
        {"Amber", false, 2, "Amber", 2, "Amber"},
        {"amber", false, 2, "Amber", 2, "Amber"},  // collation ignores case
        {"B", false, 3, "Ash", 4, "Birch"},        // a longer entry with the key as prefix is not below
        {"Al", false, -1, "", 0, "Alder"},
        {"Al", true, 6, "Cedar", 0, "Alder"},
        {"Zulu", false, 6, "Cedar", 7, ""},
        {"Zulu", true, 6, "Cedar", 0, "Alder"},
        {"", false, -1, "", 0, "Alder"},
        {"Birches", false, 4, "Birch", 5, "Bravo"},
        {"Cedar", true, 6, "Cedar", 6, "Cedar"},
    };
    for (const Case& c : cases) {
        tSortedListBracket r = FindInSortedList(tString(c.key), list.Count(), c.wrap, &list, &tNameList::Read);
        EXPECT_EQ(r.lowerIndex, c.lower) << c.key << (c.wrap ? " wrap" : "");
        EXPECT_EQ(Text(r.lowerText), c.lowerText) << c.key;
        EXPECT_EQ(r.upperIndex, c.upper) << c.key << (c.wrap ? " wrap" : "");
        EXPECT_EQ(Text(r.upperText), c.upperText) << c.key;
    }
    EXPECT_EQ(list.badReads, 0);
}

TEST(FindInSortedList, EmptyList)
{
    tNameList list{};
    // Wrapping has no entry to go to in an empty list, so both modes give the same open bracket
    // and the callback is not used.
    for (bool wrap : {false, true}) {
        tSortedListBracket r = FindInSortedList(tString("x"), 0, wrap, &list, &tNameList::Read);
        EXPECT_EQ(r.lowerIndex, -1);
        EXPECT_EQ(r.upperIndex, 0);
        EXPECT_TRUE(r.lowerText.IsEmpty());
        EXPECT_TRUE(r.upperText.IsEmpty());
    }
    EXPECT_EQ(list.reads, 0);
}

TEST(FindInSortedList, LogarithmicReads)
{
    tNameList list{};
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        // Padding to four digits makes creation order the same as sorted order, which the search
        // requires.
        std::snprintf(name, sizeof name, "n%04d", i);
        list.names.emplace_back(name);
    }
    tSortedListBracket r = FindInSortedList(tString("n0500"), list.Count(), false, &list, &tNameList::Read);
    EXPECT_EQ(r.lowerIndex, 500);
    EXPECT_EQ(r.upperIndex, 500);
    // Halving 1000 entries takes about ten reads, since 2^10 = 1024. The limit leaves a few more
    // for fetching the bracket texts, while a linear scan would far exceed it.
    EXPECT_LE(list.reads, 14);
}

TEST(NameEntryStep, StepsThroughExistingCharacters)
{
    tNameList list{"Alder", "Alpha", "Amber", "Ash", "Birch", "Bravo", "Cedar"};
    // Lies outside the list's indexes 0 to 6, so falling back to the default cannot be confused
    // with a found entry.
    constexpr int32_t kDefault = 99;
    struct Case {
        bool up;
        const char* text;
        int32_t cursor;
        int32_t expected;
    };
    // The text before the cursor is a fixed prefix, and the character at the cursor is the one
    // being stepped. The result is the first entry having that prefix and the new character. In
    // "Am" at 1, the prefix "A" allows l, m and s, so up gives "Ash" (3) and down gives "Alder"
    // (0). With the cursor at the end there is no character to step from, so "Bi" at 2 yields
    // "Birch".
    const Case cases[] = {
        {true, "A", 0, 4},     // A -> B (Birch)
        {true, "B", 0, 6},     // B -> C (Cedar)
        {true, "C", 0, 0},     // past the last letter: wraps to A
        {true, "Al", 1, 2},    // l -> m (Amber)
        {true, "al", 1, 2},    // case does not matter
        {true, "Am", 1, 3},    // m -> s, skipping letters no entry has (Ash)
        {true, "As", 1, 0},    // past the last: wraps to the first entry with "A"
        {true, "Bi", 2, 4},    // cursor at the end: the first continuation
        {false, "Am", 1, 0},   // m -> l: the first entry of that letter
        {false, "Al", 1, 3},   // before the first: wraps to the last letter (Ash)
        {false, "As", 1, 2},   // s -> m (Amber)
        {false, "B", 0, 0},    // B -> A: the first entry of A
        {false, "A", 0, 6},    // wraps to C
        {true, "X", 1, kDefault},   // nothing continues "X"
        {false, "Xy", 1, kDefault},
        {true, "A", 7, 0},     // a cursor beyond the text is taken as its end
    };
    for (const Case& c : cases) {
        int32_t got = NameEntryStep(c.up, list.Count(), kDefault, tString(c.text), c.cursor, &list, &tNameList::Read);
        EXPECT_EQ(got, c.expected) << (c.up ? "up " : "down ") << c.text << " at " << c.cursor;
    }
    EXPECT_EQ(list.badReads, 0);

    tNameList empty{};
    // An empty list returns the caller's default in both directions without calling back, even
    // when the text is empty too.
    EXPECT_EQ(NameEntryStep(true, 0, -1, tString("A"), 0, &empty, &tNameList::Read), -1);
    EXPECT_EQ(NameEntryStep(false, 0, -1, tString(), 0, &empty, &tNameList::Read), -1);
    EXPECT_EQ(empty.reads, 0);
}

}  // namespace
