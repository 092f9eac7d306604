/*
 * Checks a string of two-byte characters, each a page and a code, together with its narrow text
 * form, case mapping, collation order and stream form. Tests build strings from narrow text, in
 * which markers such as |1| switch the page, apply one operation, and usually turn the result back
 * into narrow text to compare. Capacity and block addresses are checked beside the contents, since
 * the rules for when a string reallocates or releases its block are part of what is pinned here.
 * The collation tests also walk the weight table directly, and the stream tests compare raw bytes
 * as well as the strings read back.
 */
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/collation.h"
#include "foundation/heap.h"
#include "foundation/streams.h"

namespace {

// Narrow text of a string, page markers included.
std::string Text(const tString& s)
{
    // The length comes from ToText and not from a search for a NUL, so an inner NUL character
    // survives. The reference keeps the text alive until std::string has copied it.
    int32_t n = 0;
    tSharedRef<char> text = s.ToText(&n);
    return std::string(text.Get(), static_cast<size_t>(n));
}

tString S(const char* text)
{
    return tString(text);
}

// ---------------------------------------------------------------------------
// narrow text

TEST(StringText, PageMarkersDecodeAndRoundTrip)
{
    // Ten bytes make four characters: each marker takes three bytes and yields none, but sets the
    // page for what follows. Decoding starts on page 0.
    tString s("A|1|BC|0|D");
    ASSERT_EQ(s.Length(), 4);
    EXPECT_EQ(*s.CharAt(0), (tWideChar{0, 'A'}));
    EXPECT_EQ(*s.CharAt(1), (tWideChar{1, 'B'}));
    EXPECT_EQ(*s.CharAt(2), (tWideChar{1, 'C'}));
    EXPECT_EQ(*s.CharAt(3), (tWideChar{0, 'D'}));
    EXPECT_EQ(s.Capacity(), 10);  // the byte count
    EXPECT_EQ(Text(s), "A|1|BC|0|D");
}

TEST(StringText, DecodingRules)
{
    struct Case {
        const char* text;
        // -1 reads up to the terminating NUL. Other values give the number of bytes to decode,
        // which lets a case contain NULs or stop in the middle of the text.
        int32_t count;
        std::vector<tWideChar> expected;
    };
    // A bar opens a marker only if a digit and a second bar follow within the text; otherwise it
    // is an ordinary character. With a count of 4, |1|abc is seen as |1|a and gives one page-1
    // character.
    const Case cases[] = {
        {"|7|x", -1, {{0, 'x'}}},                               // other digits give page 0
        {"|2|ab", -1, {{0, 'a'}, {0, 'b'}}},
        {"ab|", -1, {{0, 'a'}, {0, 'b'}, {0, '|'}}},            // bar too close to the end
        {"a|1", -1, {{0, 'a'}, {0, '|'}, {0, '1'}}},
        {"|1|", -1, {}},
        {"|x|", -1, {{0, '|'}, {0, 'x'}, {0, '|'}}},
        {"|1||0|", -1, {}},
        {"|1|a|9|b", -1, {{1, 'a'}, {0, 'b'}}},
        {"abc\0\0", 5, {{0, 'a'}, {0, 'b'}, {0, 'c'}}},           // trailing NULs dropped
        {"a\0b", 3, {{0, 'a'}, {0, 0}, {0, 'b'}}},               // inner NUL kept
        {"|1|abc", 4, {{1, 'a'}}},                               // count cuts the text
        {"|1", 2, {{0, '|'}, {0, '1'}}},                         // a marker cut by the count
    };
    for (const Case& c : cases) {
        tString s(c.text, c.count);
        // The length is asserted first, so that a wrong count stops the test here before
        // characters are compared one by one.
        ASSERT_EQ(s.Length(), static_cast<int32_t>(c.expected.size())) << c.text;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(*s.CharAt(static_cast<int32_t>(i)), c.expected[i]) << c.text << " at " << i;
        }
    }
}

TEST(StringText, MarkersOnlyWhereThePageChanges)
{
    tString s;
    // Encoding also starts on page 0, so a string that begins on page 1 needs a marker at once,
    // while one that begins on page 0 needs none.
    s.AppendWideChar({1, 'a'});
    s.AppendWideChar({1, 'b'});
    s.AppendWideChar({0, 'c'});
    s.AppendWideChar({0, 0xE9});
    s.AppendWideChar({1, 'd'});
    EXPECT_EQ(Text(s), "|1|ab|0|c\xE9|1|d");
    EXPECT_EQ(Text(tString()), "");
    // Decoding the text gives the same characters back.
    EXPECT_TRUE(tString(Text(s).c_str()).Equals(s));
}

TEST(StringText, NullAndEmptyTexts)
{
    // A null pointer is accepted and gives an empty string without a block.
    tString fromNull(nullptr);
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_EQ(fromNull.Capacity(), 0);
    EXPECT_EQ(fromNull.Chars(), nullptr);
    tString fromEmpty("");
    EXPECT_TRUE(fromEmpty.IsEmpty());
    EXPECT_EQ(fromEmpty.Capacity(), 0);
}

// ---------------------------------------------------------------------------
// value semantics and capacity

TEST(StringValue, CopiesNeverShareABlock)
{
    tString a("hello");
    // The copy gets its own block, sized to the text, so the write through CharAt below changes b
    // alone.
    tString b(a);
    EXPECT_NE(a.Chars(), b.Chars());
    EXPECT_EQ(b.Capacity(), 5);
    *b.CharAt(0) = NarrowChar('j');
    EXPECT_EQ(Text(a), "hello");
    EXPECT_EQ(Text(b), "jello");

    tString c;
    c = a;
    EXPECT_NE(c.Chars(), a.Chars());
    EXPECT_TRUE(c.Equals(a));
    EXPECT_EQ(RefCountWord(a.Chars()), -2);  // one holder
}

TEST(StringValue, AssignReusesTheBlockWhenItFits)
{
    tString s("a longer text");
    // The address is remembered to tell reuse of the block from a new one of equal capacity.
    const tWideChar* block = s.Chars();
    s.Assign(S("short"));
    EXPECT_EQ(s.Chars(), block);
    EXPECT_EQ(s.Capacity(), 13);
    EXPECT_EQ(Text(s), "short");

    s.Assign(S("a text longer than before"));
    EXPECT_EQ(s.Capacity(), 25);
    EXPECT_EQ(Text(s), "a text longer than before");

    s.Assign(s);  // itself: nothing happens
    EXPECT_EQ(Text(s), "a text longer than before");

    // Assigning an empty string releases the block, whereas Clear keeps it for reuse.
    s.Assign(tString());
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.Chars(), nullptr);
}

TEST(StringValue, SetCapacityAndClear)
{
    tString s("abcdef");
    // Reducing the capacity below the length cuts the text; raising it again does not bring back
    // the lost characters.
    s.SetCapacity(3);
    EXPECT_EQ(Text(s), "abc");
    EXPECT_EQ(s.Capacity(), 3);
    s.SetCapacity(10);
    EXPECT_EQ(Text(s), "abc");
    EXPECT_EQ(s.Capacity(), 10);
    const tWideChar* block = s.Chars();
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Chars(), block);
    // Capacity 0 is the way to give up the block that Clear has left in place.
    s.SetCapacity(0);
    EXPECT_EQ(s.Chars(), nullptr);
}

TEST(StringValue, GrowthSteps)
{
    tString s;
    // Capacity changes only when the block is full. Appending at length 4 gives 4 + 2 + 1 = 7,
    // which then lasts until length 7, where it becomes 7 + 3 + 1 = 11.
    const int32_t expectedCapacity[] = {1, 2, 4, 4, 7, 7, 7, 11};
    for (int32_t expected : expectedCapacity) {
        s.AppendChar('x');
        EXPECT_EQ(s.Capacity(), expected) << s.Length();  // length + length / 2 + 1
    }

    tString a("abc");
    a.Append(S("de"));
    EXPECT_EQ(a.Capacity(), 8);  // 3 + 2 + 3
    EXPECT_EQ(Text(a), "abcde");

    tString b("abc");
    // The inserting calls grow to the exact length needed, with no spare room, unlike the
    // appending ones above.
    b.InsertWideChar(1, NarrowChar('X'));
    EXPECT_EQ(b.Capacity(), 4);
    EXPECT_EQ(Text(b), "aXbc");

    tString c("abc");
    c.Insert(3, S("12"));
    EXPECT_EQ(c.Capacity(), 5);
    EXPECT_EQ(Text(c), "abc12");

    tString d("ab");
    d.InsertChars(0, 3, NarrowChar('0'));
    EXPECT_EQ(d.Capacity(), 5);
    EXPECT_EQ(Text(d), "000ab");

    tString e = S("ab").Concat(S("cde"));
    EXPECT_EQ(e.Capacity(), 5);
    EXPECT_EQ(Text(e), "abcde");
}

TEST(StringValue, AppendingToItself)
{
    tString s("ab");
    // Source and destination are the same object, so the old characters must stay readable while
    // the block is replaced.
    s.Append(s);
    EXPECT_EQ(Text(s), "abab");
    // The text abab goes in after its own first character: a, abab, bab. The inserted part must be
    // the string as it was before the tail moved.
    s.Insert(1, s);
    EXPECT_EQ(Text(s), "aababbab");
}

TEST(StringValue, LengthIsCappedAt16Bits)
{
    std::string big(kMaxStringLength + 100, 'q');
    // Text beyond the limit is dropped without an error, and the same holds for the append and the
    // concatenation below.
    tString s(big.c_str());
    EXPECT_EQ(s.Length(), kMaxStringLength);
    s.AppendChar('x');
    EXPECT_EQ(s.Length(), kMaxStringLength);
    EXPECT_EQ(*s.CharAt(kMaxStringLength - 1), NarrowChar('q'));
    tString doubled = s.Concat(s);
    EXPECT_EQ(doubled.Length(), kMaxStringLength);
}

// ---------------------------------------------------------------------------
// editing

TEST(StringEdit, EraseMidAndOutOfRangeIndexes)
{
    tString s("0123456789");
    // Both indexes are inclusive, so 2 to 4 removes three characters.
    s.Erase(2, 4);
    EXPECT_EQ(Text(s), "0156789");
    s.Erase(5, 3);  // last < first
    EXPECT_EQ(Text(s), "0156789");
    s.Erase(5, 100);  // clamped to the end
    EXPECT_EQ(Text(s), "01567");
    // A negative first index counts as 0, so this removes just the character at index 0.
    s.Erase(-3, 0);
    EXPECT_EQ(Text(s), "1567");

    tString t("0123456789");
    // Mid takes inclusive indexes too, clamped at both ends. A first index at or beyond the length
    // gives an empty string.
    EXPECT_EQ(Text(t.Mid(3, 5)), "345");
    EXPECT_TRUE(t.Mid(5, 4).IsEmpty());
    EXPECT_EQ(Text(t.Mid(8, 20)), "89");
    EXPECT_EQ(Text(t.Mid(-2, 1)), "01");
    EXPECT_TRUE(t.Mid(10, 12).IsEmpty());

    // CharAt outside the string points at a NUL character, never into the
    // heap beyond the block.
    EXPECT_EQ(*t.CharAt(10), (tWideChar{0, 0}));
    EXPECT_EQ(*t.CharAt(-1), (tWideChar{0, 0}));
    EXPECT_EQ(*tString().CharAt(0), (tWideChar{0, 0}));

    tString u("ab");
    u.InsertWideChar(99, NarrowChar('c'));  // clamped to the end
    u.Insert(-5, S("z"));                   // clamped to the start
    EXPECT_EQ(Text(u), "zabc");
}

TEST(StringEdit, Searching)
{
    tString s("a|1|a|0|bab");  // a(p0) a(p1) b a b
    EXPECT_EQ(s.Find(NarrowChar('a')), 0);
    // The search begins at index 1, where the a is on page 1. The page is part of the comparison,
    // so the match is at index 3.
    EXPECT_EQ(s.Find(NarrowChar('a'), 1), 3);
    EXPECT_EQ(s.Find(tWideChar{1, 'a'}), 1);
    EXPECT_EQ(s.Find(NarrowChar('z')), -1);
    // Occurrences are counted from 1, and asking for more than exist gives -1.
    EXPECT_EQ(s.FindNth(NarrowChar('b'), 1), 2);
    EXPECT_EQ(s.FindNth(NarrowChar('b'), 2), 4);
    EXPECT_EQ(s.FindNth(NarrowChar('b'), 3), -1);
    // FindLast takes a bare code, not a page and code pair, and therefore matches on either page.
    EXPECT_EQ(s.FindLast('a'), 3);
    tString p1("|1|xyz");
    EXPECT_EQ(p1.FindLast('y'), 1);  // any page

    tString t("abcabc");
    EXPECT_EQ(t.FindSubstring(S("bc")), 1);
    EXPECT_EQ(t.FindSubstring(S("bc"), 2), 4);
    EXPECT_EQ(t.FindSubstring(S("bc"), 5), -1);
    EXPECT_EQ(t.FindSubstring(S("abcabcd")), -1);
    // An empty search text matches right at the starting index.
    EXPECT_EQ(t.FindSubstring(tString(), 3), 3);
    EXPECT_EQ(t.FindSubstring(S("BC")), -1);  // exact characters
    EXPECT_EQ(t.CommonPrefixLength(S("abd")), 2);
    EXPECT_EQ(t.CommonPrefixLength(S("abcabcabc")), 6);
    EXPECT_EQ(t.CommonPrefixLength(tString()), 0);
}

TEST(StringEdit, ReplaceAndReplaceChar)
{
    tString s("one two one");
    // Only the first occurrence is replaced per call; the result tells whether there was one.
    EXPECT_TRUE(s.Replace(S("one"), S("three")));
    EXPECT_EQ(Text(s), "three two one");
    EXPECT_FALSE(s.Replace(S("four"), S("x")));
    // An empty search text is refused here, although FindSubstring finds it.
    EXPECT_FALSE(s.Replace(tString(), S("x")));
    EXPECT_TRUE(s.Replace(S(" two"), tString()));
    EXPECT_EQ(Text(s), "three one");
    // In contrast to Replace, this changes all matching characters. The three letters now lie on
    // page 1, so the narrow text gains markers around them.
    s.ReplaceChar(NarrowChar('e'), tWideChar{1, 'E'});
    EXPECT_EQ(Text(s), "thr|1|EE|0| on|1|E");
}

TEST(StringEdit, Words)
{
    struct Case {
        const char* text;
        int32_t n;
        const char* expected;
    };
    // Words are numbered from 1, and a number without a word gives an empty string. A period ends
    // a word and stays with it, as in Mt.; the extra periods and blanks after St. are passed over,
    // which makes Ives the second word.
    const Case cases[] = {
        {"  Mt. Hood  Lake", 1, "Mt."}, {"  Mt. Hood  Lake", 2, "Hood"}, {"  Mt. Hood  Lake", 3, "Lake"},
        {"  Mt. Hood  Lake", 4, ""},    {"St.. .Ives", 2, "Ives"},       {"", 1, ""},
        {"   ", 1, ""},                 {"one", 0, ""},                  {"a b", 2, "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(S(c.text).Word(c.n)), c.expected) << c.text << " #" << c.n;
    }
}

// ---------------------------------------------------------------------------
// case

// Page-0 case pairs other than A..Z, from Python's Latin-1 case mapping: the
// exceptions are thorn (222, 254), which maps to itself both ways, and
// y with diaeresis (255), which upper-cases to Y.
TEST(StringCase, PageZeroTablesMatchLatin1)
{
    struct Range {
        int first, last;
    };
    // Code 215 lies between the last two ranges and is left out on purpose: it is the
    // multiplication sign and has no case.
    const Range pairs[] = {{65, 90}, {192, 214}, {216, 221}};
    int lower[256];
    int upper[256];
    for (int c = 0; c < 256; ++c) {
        lower[c] = upper[c] = c;
    }
    // Capital and small letters are 32 apart, so each step sets one entry in each table: 65 gives
    // lower[65] = 97 and upper[97] = 65.
    for (const Range& r : pairs) {
        for (int c = r.first; c <= r.last; ++c) {
            lower[c] = c + 32;
            upper[c + 32] = c;
        }
    }
    // This mapping goes one way: lower-casing Y still gives y, not 255.
    upper[255] = 'Y';
    for (int c = 0; c < 256; ++c) {
        tWideChar ch{0, static_cast<uint8_t>(c)};
        EXPECT_EQ(ToLowerChar(ch).code, lower[c]) << c;
        EXPECT_EQ(ToUpperChar(ch).code, upper[c]) << c;
        EXPECT_EQ(ToLowerChar(ch).page, 0);
    }
}

TEST(StringCase, PageOneLetters)
{
    const int smallCodes[] = {49, 50, 51, 52, 53, 54, 55};
    // Entry i is the capital of entry i in the list above, so 49 pairs with 33 and 50 with 64. The
    // pairs follow no fixed distance and are listed one by one.
    const int capitalCodes[] = {33, 64, 35, 36, 37, 94, 38};
    for (int i = 0; i < 7; ++i) {
        tWideChar small{1, static_cast<uint8_t>(smallCodes[i])};
        tWideChar capital{1, static_cast<uint8_t>(capitalCodes[i])};
        EXPECT_EQ(ToUpperChar(small), capital);
        EXPECT_EQ(ToLowerChar(capital), small);
        // The same codes on page 0 are digits and punctuation without case.
        EXPECT_FALSE(CharHasCase(tWideChar{0, small.code}));
    }
    EXPECT_EQ(ToUpperChar(tWideChar{1, 'q'}), (tWideChar{1, 'Q'}));
    EXPECT_EQ(ToLowerChar(tWideChar{1, 0xC0}), (tWideChar{1, 0xC0}));  // no accented pairs on page 1

    tString s("|1|abc1!|0|abc1!");
    s.ToUpper();
    EXPECT_EQ(Text(s), "|1|ABC!!|0|ABC1!");
    s.ToLower();
    EXPECT_EQ(Text(s), "|1|abc11|0|abc1!");
}

TEST(StringCase, TitleCase)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // A letter is upper-cased at the start or after a blank, hyphen or digit, but not after an
    // apostrophe, which keeps the n of O'neil small. Letters inside a word are lower-cased. The c
    // is written as \x63 because a plain c would be taken into the preceding hex escape.
    const Case cases[] = {
        {"o'neil de la CRUZ", "O'neil De La Cruz"},
        {"ST. JOHN'S-WOOD", "St. John's-Wood"},
        {"\xE9\x63OLE \xFFVES", "\xC9\x63ole Yves"},  // y with diaeresis upper-cases to Y
        {"2nd street", "2Nd Street"},
        {"", ""},
    };
    for (const Case& c : cases) {
        tString s(c.text);
        s.ToTitleCase();
        EXPECT_EQ(Text(s), c.expected) << c.text;
    }
}

// ---------------------------------------------------------------------------
// numbers

TEST(StringNumbers, ToInt)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Commas between digits are skipped, and other characters after the first digit end the
    // number. In 3000000001 the leading 3 stands in the billions place, where it adds nothing, so
    // just the final 1 is left. The smallest value is written as -2147483647 - 1 because
    // 2147483648 does not fit a 32-bit int literal.
    const Case cases[] = {
        {"-4,200", -4200},
        {"12a3", 12},
        {" -42", -42},  // the sign before the first digit counts, wherever it is
        {"+17", 17},
        {"- 5", -5},
        {"5-3", 5},
        {"1 2", 1},
        {"", 0},
        {"-", 0},
        {"abc", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 2147483647},       // saturates
        {"2999999999", 2147483647},       // saturates
        {"-2999999999", -2147483647 - 1},
        {"3000000001", 1},                // from the billions up only 0..2 count
        {"12345678901234567", 2147483647},  // only 14 characters are looked at
        {"00000000000000123", 0},
        {"1,2,3,4", 1234},
        {"7|1|8", 7},                     // a page-1 character ends the number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(c.text).ToInt(), c.expected) << c.text;
        EXPECT_EQ(S(c.text).ToLong(), c.expected) << c.text;
    }
}

TEST(StringNumbers, ToDouble)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Commas are skipped before the decimal point, but a comma or second point after it ends the
    // number: 1.234,5 gives 1.234. An exponent is not read, so 1e5 is 1. The long case has 29
    // digits, of which the first 25 characters are used.
    const Case cases[] = {
        {"3.25", 3.25},      {"-0.5", -0.5},        {" -12.5", -12.5}, {"1,234.5", 1234.5},
        {"1.234,5", 1.234},  {"1.2.3", 1.2},        {".5", 0.5},       {"abc", 0.0},
        {"+7", 7.0},         {"10", 10.0},          {"", 0.0},         {"1e5", 1.0},
        {"12345678901234567890123456789", 1234567890123456789012345.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(S(c.text).ToDouble(), c.expected) << c.text;
    }
    EXPECT_FLOAT_EQ(S("2.5").ToFloat(), 2.5f);
}

TEST(StringNumbers, ParsingStopsAtTheEndOfAShortString)
{
    // A one-character string in a block with stale characters behind it:
    // the parse must see only the string's own character.
    tString s("9999999");
    s.Erase(1, 6);
    EXPECT_EQ(s.ToInt(), 9);
    EXPECT_DOUBLE_EQ(s.ToDouble(), 9.0);
}

// ---------------------------------------------------------------------------
// comparison and collation

TEST(StringCompare, RawOrder)
{
    // Equality and the operators compare page and code exactly, without case folding or collation
    // weights. Where one string is a prefix of the other, the shorter one is less.
    EXPECT_TRUE(S("abc").Equals(S("abc")));
    EXPECT_FALSE(S("abc").Equals(S("ABC")));
    EXPECT_FALSE(S("abc").Equals(S("|1|abc")));
    EXPECT_TRUE(S("abc").NotEquals(S("abd")));
    EXPECT_TRUE(S("ab") < S("abc"));
    EXPECT_TRUE(S("B") < S("a"));          // raw codes
    EXPECT_TRUE(S("z") < S("|1|a"));       // the page decides first
    EXPECT_TRUE(S("abc") <= S("abc"));
    EXPECT_TRUE(S("abd") > S("abc"));
    EXPECT_TRUE(S("abd") >= S("abc"));
    EXPECT_TRUE(tString() < S("a"));
    EXPECT_TRUE(tString() == tString());
}

TEST(StringCompare, CollationRules)
{
    // Compare works on collation weights and gives exactly -1, 0 or 1. Here 0 means equal weight,
    // not equal characters, so it can hold where Equals is false.
    EXPECT_EQ(S("apple").Compare(S("APPLE")), 0);
    EXPECT_EQ(S("A").Compare(S("\xC4")), -1);     // A before A-diaeresis
    EXPECT_EQ(S("\xC4").Compare(S("B")), -1);     // ... before B
    EXPECT_EQ(S("N").Compare(S("\xD1")), -1);     // N before N-tilde
    EXPECT_EQ(S("\xF1").Compare(S("O")), -1);     // ... before O
    EXPECT_EQ(S("Z").Compare(S("\xC5")), -1);     // A-ring after Z
    EXPECT_EQ(S("\xE6").Compare(S("\xF8")), -1);  // ae, o-stroke, a-ring, eth
    EXPECT_EQ(S("\xF8").Compare(S("\xE5")), -1);
    EXPECT_EQ(S("\xE5").Compare(S("\xF0")), -1);
    EXPECT_EQ(S("9").Compare(S("a")), -1);        // digits before letters
    EXPECT_EQ(S("!").Compare(S("0")), -1);
    EXPECT_EQ(S(" x").Compare(S("\nx")), 0);      // blank and line feed weigh the same
    const char* pageOne[] = {"|1|a", "|1|Z", "|1|1", "|1|!", "|1|&"};
    for (const char* t : pageOne) {
        EXPECT_EQ(S("z").Compare(S(t)), -1) << t;
        EXPECT_EQ(S("\xF0").Compare(S(t)), -1) << t;
        // Code 1 is on page 0 and still sorts behind the page-1 characters, so the page does not
        // decide the collation order by itself.
        EXPECT_EQ(S(t).Compare(S("\x01")), -1) << t;  // code 1 sorts last of all
    }
    EXPECT_EQ(S("|1|1").Compare(S("|1|!")), 0);   // a page-1 case pair
}

TEST(StringCompare, SortingByCollation)
{
    std::vector<std::string> names = {"\xC5sa", "zeta", "Alpha", "\xC4pfel", "alpha", "Bravo", "\xF1u",
                                      "nu",     "omega", "10",   "|1|bravo", "9"};
    std::vector<tString> strings;
    for (const std::string& n : names) {
        strings.emplace_back(n.c_str());
    }
    // Alpha and alpha compare as equal, so only a stable sort guarantees that they keep their
    // input order, as the expected list requires.
    std::stable_sort(strings.begin(), strings.end(),
                     [](const tString& a, const tString& b) { return a.Compare(b) < 0; });
    std::vector<std::string> sorted;
    for (const tString& s : strings) {
        sorted.push_back(Text(s));
    }
    // Digits are ordered character by character and not by value, which puts 10 before 9.
    std::vector<std::string> expected = {"10",   "9",    "Alpha", "alpha", "\xC4pfel", "Bravo",
                                         "nu",   "\xF1u", "omega", "zeta", "\xC5sa",   "|1|bravo"};
    EXPECT_EQ(sorted, expected);
}

TEST(StringCompare, CompareN)
{
    EXPECT_EQ(S("abcX").CompareN(S("ABCy"), 3), 0);
    EXPECT_EQ(S("abcX").CompareN(S("ABCy"), 4), -1);
    EXPECT_EQ(S("ab").CompareN(S("abc"), 2), 0);    // n characters compared
    EXPECT_EQ(S("ab").CompareN(S("abc"), 3), -1);   // fewer than n: longer is greater
    EXPECT_EQ(S("abc").CompareN(S("ab"), 5), 1);
    // A count far beyond both lengths must stop at the end of the strings; the longer one is then
    // greater.
    EXPECT_EQ(S("abc").CompareN(S("ab"), 0x7FFFFFFF), 1);
    EXPECT_EQ(tString().CompareN(tString(), 5), 0);
    // With no characters to compare the result is 0, however different the strings are.
    EXPECT_EQ(S("b").CompareN(S("A"), 0), 0);
}

TEST(StringCompare, BlankRunsMatch)
{
    // A run of blanks matches a single blank, and letters are still compared without regard to
    // case.
    EXPECT_EQ(S("New   York").CompareIgnoringBlankRuns(S("new york")), 0);
    EXPECT_EQ(S("New York").CompareIgnoringBlankRuns(S("NewYork")), -1);  // blank weighs less than Y
    // A run at the end has no blank to match on the other side, so the string that has it is
    // greater.
    EXPECT_EQ(S("ab").CompareIgnoringBlankRuns(S("ab  ")), -1);
}

TEST(Collation, NextAndPrevious)
{
    // The step goes to the next weight, not the next code: a weighs the same as A and is passed
    // over.
    EXPECT_EQ(NextCharInCollation({0, 'A'}), (tWideChar{0, 0xC0}));
    EXPECT_EQ(NextCharInCollation({0, 'N'}), (tWideChar{0, 0xD1}));
    EXPECT_EQ(NextCharInCollation({0, 0xD1}), (tWideChar{0, 'O'}));
    EXPECT_EQ(PrevCharInCollation({0, 'B'}), (tWideChar{0, 0xC4}));
    EXPECT_EQ(PrevCharInCollation({0, 'A'}), (tWideChar{0, '9'}));
    EXPECT_EQ(NextCharInCollation({0, 0}), (tWideChar{0, 2}));
    // Stepping back from the lowest character does not stop there but lands on {1, 38}, the one
    // just before code 1.
    EXPECT_EQ(PrevCharInCollation({0, 0}), (tWideChar{1, 38}));
    EXPECT_EQ(NextCharInCollation({1, 38}), (tWideChar{0, 1}));
    EXPECT_EQ(NextCharInCollation({0, 'Z'}), (tWideChar{0, 0xC6}));  // AE
    EXPECT_EQ(PrevCharInCollation({0, 'Z'}), (tWideChar{0, 0xFF}));  // y-diaeresis
    EXPECT_EQ(NextCharInCollation({0, 'B'}), (tWideChar{0, 'C'}));
    EXPECT_EQ(NextCharInCollation({0, 'C'}), (tWideChar{0, 0xC7}));  // C-cedilla
    EXPECT_EQ(NextCharInCollation({0, 1}), (tWideChar{0, 7}));      // first unplaced character
}

TEST(Collation, StepsVisitEveryPlacedWeightInOrder)
{
    // Stepping up from code 0 must pass through every distinct weight below
    // 32766 in increasing order and end at code 1.
    std::vector<uint16_t> weights(kCollationWeights, kCollationWeights + 512);
    std::sort(weights.begin(), weights.end());
    weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
    tWideChar c{0, 0};
    // The walk starts at i = 1 because code 0 must already hold the smallest weight, weights[0].
    for (size_t i = 1; i < weights.size() && weights[i] <= 32766; ++i) {
        c = NextCharInCollation(c);
        ASSERT_EQ(CollationWeight(c), weights[i]) << i;
    }
    EXPECT_EQ(c, (tWideChar{0, 1}));
    // At this point c holds weight 32766. Starting at size - 2 relies on exactly one distinct
    // weight lying above it; each pass then steps down to weights[i - 1], until the last reaches
    // weights[0].
    for (size_t i = weights.size() - 2; i > 0; --i) {  // back down from 32766
        c = PrevCharInCollation(c);
        ASSERT_EQ(CollationWeight(c), weights[i - 1]) << i;
    }
}

TEST(StringChecksums, OverTheCharacterBytes)
{
    // CRC-16/ARC and byte sum of the bytes 00 'A' 01 'B' (page, code pairs),
    // from a python3 CRC-16/ARC (check value 0xBB3D).
    tString s("A|1|B");
    EXPECT_EQ(s.Crc16(), 0xB5D1);
    // The sum runs over the stored pairs, 0 + 65 + 1 + 66 = 132; the bars and the digit of the
    // marker are not part of it.
    EXPECT_EQ(s.Checksum(), 0 + 'A' + 1 + 'B');
    EXPECT_EQ(tString().Crc16(), 0);
    EXPECT_EQ(tString().Checksum(), 0);
}

TEST(StringArray, DeleteArrayReleasesEveryElement)
{
    // Taken before the array exists. The temporaries from S are destroyed at the end of their
    // statements, so afterwards any difference would come from the array or from blocks its
    // elements still hold.
    int32_t before = MemBytesInUse();
    tSharedRef<tString> array = tSharedRef<tString>::NewArray(3);
    ASSERT_TRUE(array);
    // Two elements own text and the third stays empty, so releasing the array has to cope with
    // both kinds.
    array[0] = S("first");
    array[1] = S("second");
    array.Reset();
    EXPECT_EQ(MemBytesInUse(), before);
}

// ---------------------------------------------------------------------------
// stream form

std::vector<uint8_t> Bytes(const tMemoryStream& stream)
{
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.WritePosition());
}

TEST(StringStream, ByteLayout)
{
    tMemoryStream out;
    out.WriteString(S("ab")).WriteString(tString()).WriteString(S("x|1|y"));
    // A string is a 4-byte count, low byte first, followed by that many bytes of narrow text
    // without a terminator. The count covers the markers: x|1|y is 5 bytes for two characters.
    const std::vector<uint8_t> expected = {2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0,
                                           5, 0, 0, 0, 'x', '|', '1', '|', 'y'};
    EXPECT_EQ(Bytes(out), expected);
    EXPECT_FALSE(out.Failed());
}

TEST(StringStream, RoundTripKeepsPagesAndFollowingFields)
{
    tMemoryStream out;
    tString mixed("A|1|BC|0|D");
    out.WriteString(mixed).WriteI32(-7).WriteString(S("tail"));
    std::vector<uint8_t> bytes = Bytes(out);

    tMemoryStream in;
    in.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Old contents are present on purpose, to show that reading replaces them instead of
    // appending.
    tString a("previous contents");
    tString b;
    int32_t number = 0;
    in.ReadString(a).ReadI32(number).ReadString(b);
    EXPECT_TRUE(a.Equals(mixed));
    EXPECT_EQ(number, -7);
    EXPECT_EQ(Text(b), "tail");
    EXPECT_FALSE(in.Failed());
    EXPECT_FALSE(in.EndOfData());
}

TEST(StringStream, CountOutOfRangeMarksTheStreamFailed)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool failed;
        const char* text;
    };
    // Counts from 0 to 1024 are accepted, so 1025 is the first one too large, and FF FF FF FF is
    // refused as -1. The text after a refused count is not turned into characters.
    const Case cases[] = {
        {{0xD0, 0x07, 0, 0, 'a', 'b'}, true, ""},          // 2000
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, true, ""},         // -1
        {{0x01, 0x04, 0, 0}, true, ""},                    // 1025
        {{0, 0, 0, 0}, false, ""},
        {{3, 0, 0, 0, 'a', 'b', 'c'}, false, "abc"},
        {{4, 0, 0, 0, 'a', 'b', 0, 0}, false, "ab"},       // trailing NULs dropped
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        tMemoryStream in;
        in.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        tString s("old");
        in.ReadString(s);
        EXPECT_EQ(in.Failed(), c.failed) << c.text;
        // The text old must be gone in every case: a refused count empties the string as well.
        EXPECT_EQ(Text(s), c.text);
        if (s.IsEmpty()) {
            EXPECT_EQ(s.Capacity(), 0);
        }
    }
}

TEST(StringStream, ShortDataReadsOnlyWhatIsThere)
{
    std::vector<uint8_t> bytes = {5, 0, 0, 0, 'a', 'b', 'c'};
    tMemoryStream in;
    in.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    tString s;
    // The count promises 5 bytes and 3 are there. The string takes these three, and the
    // end-of-data flag tells the caller that it is incomplete.
    in.ReadString(s);
    EXPECT_EQ(Text(s), "abc");
    EXPECT_TRUE(in.EndOfData());

    // No count at all: the string keeps its value.
    std::vector<uint8_t> two = {1, 0};
    tMemoryStream none;
    none.SetBuffer(two.data(), 2);
    tString kept("kept");
    none.ReadString(kept);
    EXPECT_EQ(Text(kept), "kept");
    EXPECT_TRUE(none.EndOfData());
}

TEST(StringStream, LongTextIsCutAt1024BytesOutsideAPageMarker)
{
    std::string plain(1500, 'p');
    tMemoryStream out;
    out.WriteString(tString(plain.c_str()));
    std::vector<uint8_t> bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), 4u + 1024u);
    // The count is put together from its two low bytes: 0 and 4 give 4 << 8 = 1024.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 1024);

    // 1022 page-0 characters and then a page-1 one: its marker would straddle
    // the cut, so the text ends before the marker.
    tString mixed(std::string(1022, 'a').c_str());
    // The marker would take bytes 1023 to 1025, one more than fits. Cut at 1024, the text would
    // end in |1, which decodes as two ordinary characters.
    mixed.AppendWideChar({1, 'b'});
    tMemoryStream cut;
    cut.WriteString(mixed);
    std::vector<uint8_t> cutBytes = Bytes(cut);
    ASSERT_EQ(cutBytes.size(), 4u + 1022u);
    tMemoryStream in;
    in.SetBuffer(cutBytes.data(), static_cast<int32_t>(cutBytes.size()));
    tString back;
    in.ReadString(back);
    EXPECT_EQ(back.Length(), 1022);
    // A bar on page 0 would be the remains of a cut marker that was read back as text.
    EXPECT_EQ(back.Find(tWideChar{0, '|'}), -1);
    EXPECT_FALSE(in.Failed());
}

}  // namespace
