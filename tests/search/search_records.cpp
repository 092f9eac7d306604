// Search records: the key-bounds search against a plain scan of the same
// sorted list, with the number of entries it reads; the stored forms of the
// find pages' queries and of the recent finds against bytes written by an
// independent Python struct writer; damaged records; the recent finds list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "golden_records.h"
#include "search/recent_finds.h"
#include "search/search_records.h"

namespace {

std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> t = s.ToText(&n);
    // A null result from ToText becomes an empty string, so the comparisons below cannot tell a
    // missing text from an empty one. The length is passed on, so the text is not cut at a zero
    // byte.
    return t ? std::string(t.Get(), static_cast<size_t>(n)) : std::string();
}

tNameEntry Entry(const char* name, const char* detail, int32_t high = 0, int32_t low = 0)
{
    return tNameEntry{tString(name), tString(detail), high, low};
}

// Stands in for the index being searched. It travels through the search as the untyped context
// pointer, and reads counts the callback's calls so that the cost of a search can be checked.
struct tList {
    std::vector<tNameEntry> entries;
    int reads = 0;
};

void ReadEntry(void* context, int32_t i, tNameEntry& out)
{
    auto* list = static_cast<tList*>(context);
    ++list->reads;
    // at() throws on an index outside the list, so a search that strays beyond 0 to n - 1 fails
    // the test instead of reading foreign memory.
    out = list->entries.at(static_cast<size_t>(i));
}

// The plain scan: the first entry not ordered before the key; a match there
// names it twice.
void Scan(const std::vector<tNameEntry>& list, const tNameEntry& key, bool wrap, int32_t& lower, int32_t& upper)
{
    const auto n = static_cast<int32_t>(list.size());
    int32_t first = 0;
    while (first < n && CompareNameEntries(list[static_cast<size_t>(first)], key) < 0) ++first;
    // The scan stopped at the first entry not below the key, so this one test settles whether
    // there is a match, and among equal entries the first one is named.
    if (first < n && CompareNameEntries(list[static_cast<size_t>(first)], key) == 0) {
        lower = upper = first;
        return;
    }
    // Without a match the bounds are the neighbours: lower is -1 when the key comes before every
    // entry, and upper is n when it comes after them.
    lower = first - 1;
    upper = first;
    // With ten entries and wrap, a key before all gets lower 9 and upper 0, and so does a key
    // after all. An empty list keeps -1 and 0, since n - 1 is -1 and upper already equals n.
    if (wrap && lower == -1) lower = n - 1;
    if (wrap && upper == n) upper = 0;
}

TEST(SearchRecords, KeyBoundsMatchAPlainScanAndReadLogarithmically)
{
    // The entries must stand in the order of CompareNameEntries, or a halving search and the scan
    // could disagree. Pairs that share a name, and the two Cedars that differ in one number alone,
    // make the later fields decide.
    const std::vector<tNameEntry> sorted = {
        Entry("Ash", "St"),  Entry("Birch", "Ave"), Entry("Birch", "St"), Entry("Cedar", "Rd", 1, 0),
        Entry("Cedar", "Rd", 2, 0), Entry("Elm", ""), Entry("Maple", "Dr"), Entry("Oak", "Ln", 0, 3),
        Entry("Pine", "Ct"), Entry("Walnut", "Way"),
    };
    struct tCase {
        const char* what;
        size_t n;
        tNameEntry key;
        bool wrap;
    };
    const tCase cases[] = {
        {"empty list", 0, Entry("Oak", "Ln"), false},
        {"empty list, wrap", 0, Entry("Oak", "Ln"), true},
        {"equal to an entry", sorted.size(), Entry("Elm", ""), false},
        {"equal to the first", sorted.size(), Entry("Ash", "St"), false},
        {"before all", sorted.size(), Entry("Aaa", ""), false},
        {"before all, wrap", sorted.size(), Entry("Aaa", ""), true},
        {"after all", sorted.size(), Entry("Zed", ""), false},
        {"after all, wrap", sorted.size(), Entry("Zed", ""), true},
        {"between", sorted.size(), Entry("Dogwood", ""), false},
        {"letter case only", sorted.size(), Entry("MAPLE", "dr"), false},
        {"differing second text", sorted.size(), Entry("Birch", "Blvd"), false},
        {"differing nibble", sorted.size(), Entry("Cedar", "Rd", 1, 5), false},
        {"single entry, equal", 1, Entry("Ash", "St"), false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tList list{std::vector<tNameEntry>(sorted.begin(), sorted.begin() + static_cast<long>(c.n)), 0};
        // 99 is no possible bound for at most ten entries, and the "x" entries are in no list, so
        // an output the search leaves untouched is caught.
        int32_t lowerIndex = 99;
        int32_t upperIndex = 99;
        tNameEntry lower = Entry("x", "x");
        tNameEntry upper = Entry("x", "x");
        FindNameEntryBounds(c.key, static_cast<int32_t>(c.n), c.wrap, &list, ReadEntry, lowerIndex, lower, upperIndex,
                            upper);
        int32_t wantLower = 0;
        int32_t wantUpper = 0;
        Scan(list.entries, c.key, c.wrap, wantLower, wantUpper);
        EXPECT_EQ(lowerIndex, wantLower);
        EXPECT_EQ(upperIndex, wantUpper);
        const auto n = static_cast<int32_t>(c.n);
        // For a bound outside the list, -1 or n, the search must hand back a default entry. The
        // lambda looks into the vector directly, so it adds nothing to reads.
        auto expected = [&](int32_t i) { return i >= 0 && i < n ? list.entries[static_cast<size_t>(i)] : tNameEntry{}; };
        EXPECT_TRUE(lower.Equals(expected(wantLower)));
        EXPECT_TRUE(upper.Equals(expected(wantUpper)));
        // For ten entries log2(11) is about 3.46, rounded up to 4, so at most 6 reads are allowed
        // where a scan may need 10. The extra 2 leave room for fetching the two bounds.
        EXPECT_LE(list.reads, static_cast<int>(std::ceil(std::log2(static_cast<double>(c.n) + 1))) + 2);
    }
}

TEST(SearchRecords, LetterCaseMatchesInTheSearchButNotInEquality)
{
    const tNameEntry a = Entry("Maple", "Dr");
    const tNameEntry b = Entry("MAPLE", "dr");
    // A search may therefore return an entry spelled differently from the key. Code that needs the
    // exact spelling must use Equals.
    EXPECT_EQ(CompareNameEntries(a, b), 0);
    EXPECT_FALSE(a.Equals(b));
    // The number is compared as signed, so -1 sorts before 0 when the texts are equal.
    EXPECT_EQ(CompareNameEntries(Entry("Oak", "", -1, 0), Entry("Oak", "", 0, 0)), -1);
}

void ReadPlace(void* context, int32_t i, tPlaceTexts& out)
{
    out = static_cast<std::vector<tPlaceTexts>*>(context)->at(static_cast<size_t>(i));
}

TEST(SearchRecords, PlaceTextsIgnoreTheSecondTextInOrderAndSearch)
{
    // The third entry has the lower state text yet stands last, so the list is in order only if
    // the country is weighed before the state. Its second text is also lower than the one before
    // it, which must not matter.
    std::vector<tPlaceTexts> list = {
        {tString("Albany"), tString("A"), tString("NY"), tString("USA")},
        {tString("Salem"), tString("Marion"), tString("OR"), tString("USA")},
        {tString("Salem"), tString("Essex"), tString("MA"), tString("USB")},
    };
    const tPlaceTexts key{tString("Salem"), tString("Other"), tString("OR"), tString("USA")};
    int32_t lo = 0;
    int32_t hi = 0;
    tPlaceTexts lower;
    tPlaceTexts upper;
    FindPlaceTextsBounds(key, 3, false, &list, ReadPlace, lo, lower, hi, upper);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 1);
    // The entry handed back is the stored one with its own second text, not a copy of the key with
    // "Other".
    EXPECT_EQ(Text(lower.second), "Marion");
    EXPECT_FALSE(key.Equals(list[1]));
}

template <size_t N>
std::vector<uint8_t> Bytes(const unsigned char (&a)[N])
{
    return std::vector<uint8_t>(a, a + N);
}

std::vector<uint8_t> Written(const tMemoryStream& s)
{
    // Only the bytes up to the write position belong to the record; the stream's buffer may be
    // larger.
    return std::vector<uint8_t>(s.Data(), s.Data() + s.WritePosition());
}

template <size_t N>
void Load(tMemoryStream& in, const unsigned char (&a)[N], size_t n = N)
{
    // The stream must be sized before the copy so that Data() has room for n bytes. An n below N
    // gives a truncated record, and with n at 0 there is nothing to copy.
    in.SetSize(static_cast<int16_t>(n));
    if (n > 0) std::memcpy(in.Data(), a, n);
}

TEST(SearchRecords, StoredFormsMatchTheIndependentWriter)
{
    tFindAddressQuery address;
    address.houseNumber = 1234;
    address.streetSet = 1;
    address.street = Entry("Main", "St", 300, 2);
    address.anyCity = 0;
    address.city = {tString("Springfield"), tString("Greene"), tString("MO"), tString("USA")};
    tMemoryStream out78;
    address.Write(out78);
    // Comparing with bytes from outside, rather than only reading back our own output, catches a
    // layout mistake that Write and Read share.
    EXPECT_EQ(Written(out78), Bytes(kGoldenRecord78));

    tFindStreetsQuery streets;
    streets.firstSet = 1;
    streets.first = Entry("Oak", "Ave", 3, 2);
    streets.secondSet = 1;
    streets.second = Entry("Elm", "", 0, 5);
    streets.area = {0, {tString("Salem"), tString("Marion"), tString("OR"), tString("USA")}, 0, tString("97301")};
    tMemoryStream out69;
    streets.Write(out69);
    EXPECT_EQ(Written(out69), Bytes(kGoldenRecord69));

    tRecentFindsList recent;
    // The last one added comes first in the record, so "Harbour" is written before "Fuel Dock" and
    // is read back at index 0.
    recent.AddToFront({-5, 7}, tString("Fuel Dock"));
    recent.AddToFront({123456, -654321}, tString("Harbour"));
    tMemoryStream out102;
    recent.Write(out102);
    EXPECT_EQ(Written(out102), Bytes(kGoldenRecord102));

    // Read back: a high nibble of 300 comes back as 44.
    tMemoryStream in78;
    Load(in78, kGoldenRecord78);
    tFindAddressQuery back;
    ASSERT_TRUE(back.Read(in78));
    // 300 is 256 + 44, so only the value modulo 256 survives the stored form. The other fields
    // return unchanged.
    EXPECT_EQ(back.street.highNibble, 44);
    EXPECT_EQ(back.houseNumber, 1234);
    EXPECT_EQ(Text(back.city.city), "Springfield");
    EXPECT_EQ(back.anyCity, 0);

    tMemoryStream in69;
    Load(in69, kGoldenRecord69);
    tFindStreetsQuery back69;
    ASSERT_TRUE(back69.Read(in69));
    EXPECT_TRUE(back69.second.Equals(streets.second));
    EXPECT_EQ(Text(back69.area.postalCode), "97301");

    tMemoryStream in102;
    Load(in102, kGoldenRecord102);
    tRecentFindsList list;
    list.Read(in102);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(Text(list[0].name), "Harbour");
    // The extra parentheses keep the macro from taking the comma inside the braces as a separator
    // between its arguments.
    EXPECT_EQ(list[1].position, (tMercatorPoint{-5, 7}));
}

TEST(SearchRecords, DamagedRecordsFallBackToDefaults)
{
    // Cut one byte short of the end, and a text count beyond 1024.
    for (size_t cut : {sizeof kGoldenRecord78 - 1, size_t(3), size_t(0)}) {
        tMemoryStream in;
        Load(in, kGoldenRecord78, cut);
        tFindAddressQuery q;
        // A value other than the default is set first, so the 0 checked below proves that a failed
        // Read resets the query and does not leave old or half-read fields behind.
        q.houseNumber = 77;
        EXPECT_FALSE(q.Read(in));
        EXPECT_EQ(q.houseNumber, 0);
        EXPECT_EQ(q.anyCity, 1);
    }
    unsigned char bad[sizeof kGoldenRecord69];
    std::memcpy(bad, kGoldenRecord69, sizeof bad);
    // Offset 1 follows the single byte of the firstSet flag. Both bytes are FF, so the count is
    // the same in either byte order.
    bad[1] = 0xFF;  // the first street's name count
    bad[2] = 0xFF;
    tMemoryStream in69;
    Load(in69, bad);
    tFindStreetsQuery q69;
    EXPECT_FALSE(q69.Read(in69));
    // The defaults after a failure are the widest search: any place and any postal code.
    EXPECT_EQ(q69.area.anyPlace, 1);
    EXPECT_EQ(q69.area.anyPostalCode, 1);
    EXPECT_EQ(Text(q69.area.postalCode), "00000");

    tMemoryStream in102;
    // Losing two bytes damages only the second of the two entries, yet the list must end up empty:
    // neither the intact first entry nor the "Old" one already in the list may remain.
    Load(in102, kGoldenRecord102, sizeof kGoldenRecord102 - 2);
    tRecentFindsList list;
    list.AddToFront({1, 1}, tString("Old"));
    list.Read(in102);
    EXPECT_EQ(list.Count(), 0);
}

tMercatorPoint P(int32_t i)
{
    // Gives each index its own position, for example {1000, -10} for 10, so that entries can be
    // told apart by place as well as by name.
    return {i * 100, -i};
}

TEST(RecentFinds, NewestFirstAtMostTwentyRepeatsMove)
{
    tRecentFindsList list;
    // Adding 0 to 20 makes 21 entries, one above the limit, so the oldest falls off the end and
    // the entry named i then stands at index 20 - i.
    for (int32_t i = 0; i < 21; ++i) list.AddToFront(P(i), tString(std::to_string(i).c_str()));
    ASSERT_EQ(list.Count(), 20);
    EXPECT_EQ(Text(list[0].name), "20");
    EXPECT_EQ(Text(list[19].name), "1");  // "0" dropped

    // "10" stood at index 10. Moving it to the front pushes 20 to 11 down to indexes 1 to 10,
    // while "9" and everything after it stay put. Nothing is dropped, because a repeat does not
    // add to the count.
    list.AddToFront(P(10), tString("10"));
    EXPECT_EQ(list.Count(), 20);
    EXPECT_EQ(Text(list[0].name), "10");
    EXPECT_EQ(Text(list[1].name), "20");
    EXPECT_EQ(Text(list[10].name), "11");
    EXPECT_EQ(Text(list[11].name), "9");

    // Same position, other spelling: a second entry.
    list.AddToFront(P(10), tString("Ten"));
    EXPECT_EQ(Text(list[0].name), "Ten");
    EXPECT_EQ(Text(list[1].name), "10");

    // Removing what is not there changes nothing.
    tMemoryStream before;
    list.Write(before);
    // The position matches but the spelling differs in letter case, so this must not count as the
    // same entry. Comparing the written bytes covers the order and every stored field at once.
    list.Remove(P(10), tString("TEN"));
    tMemoryStream after;
    list.Write(after);
    EXPECT_EQ(Written(before), Written(after));
    list.Remove(P(10), tString("Ten"));
    EXPECT_EQ(Text(list[0].name), "10");
}

TEST(RecentFinds, AStoredCountOfTwentyFiveLoadsTwenty)
{
    tMemoryStream out;
    // The record is written by hand because the list cannot hold 25 entries itself. The layout is
    // a 16-bit count, then for each entry the name, y and x.
    out.WriteI16(25);
    for (int32_t i = 0; i < 25; ++i) {
        out.WriteString(tString(std::to_string(i).c_str()));
        out.WriteI32(P(i).y).WriteI32(P(i).x);
    }
    tMemoryStream in;
    in.SetSize(static_cast<int16_t>(out.WritePosition()));
    std::memcpy(in.Data(), out.Data(), static_cast<size_t>(out.WritePosition()));
    tRecentFindsList list;
    list.Read(in);
    ASSERT_EQ(list.Count(), 20);
    // The first twenty stored entries are kept, and these are the newest since a record starts
    // with the front of the list. Names 20 to 24 are left out.
    EXPECT_EQ(Text(list[19].name), "19");
    tMemoryStream again;
    list.Write(again);
    int16_t count = 0;
    std::memcpy(&count, again.Data(), 2);
    // The list writes the number it holds, not the 25 it was loaded from, so saving again gives a
    // consistent record.
    EXPECT_EQ(count, 20);
}

}  // namespace

// Street and place texts, written the way every find page shows them.
TEST(SearchTexts, StreetsAndPlacesReadAsTheFindPagesShowThem)
{
    struct tStreetCase {
        tNameEntry street;
        const char* text;
    };
    // The first number selects what goes before the name and the second what goes after the type:
    // 4 and 8 turn Oak Ave into "SE Oak Ave NW". From 9 to 12 the first number gives a road class
    // such as "I-" instead of a direction.
    const tStreetCase streets[] = {
        {Entry("Main", "St"), "Main St"},
        {Entry("Main", "St", 1, 0), "N Main St"},
        {Entry("Main", "", 0, 3), "Main E"},             // no blank before the suffix without a type
        {Entry("Oak", "Ave", 4, 8), "SE Oak Ave NW"},
        {Entry("5", "", 9, 0), "I-5"},                   // joined, no blank
        {Entry("101", "", 10, 0), "US 101"},
        {Entry("12", "", 11, 0), "SH 12"},
        {Entry("9", "", 12, 0), "Hwy 9"},
        {Entry("Strandvejen", "", 0, 0), "Strandvejen"},
        {Entry("Kongevej", "", 13, 9), "Kongevej"},      // codes past the tables add nothing
        {Entry("Kongevej", "", -1, -1), "Kongevej"},
    };
    for (const tStreetCase& c : streets) {
        EXPECT_EQ(Text(FormatStreetName(c.street, 0)), c.text) << c.text;
    }

    struct tPlaceCase {
        tPlaceTexts place;  // city, county, state, country
        const char* locality;
        const char* cityField;
    };
    const auto P4 = [](const char* a, const char* b, const char* c, const char* d) {
        return tPlaceTexts{tString(a), tString(b), tString(c), tString(d)};
    };
    // A two-letter state in the USA makes the country superfluous, so "OR" gives "Salem, OR" while
    // "Oregon" keeps ", USA". The city field adds the state only in that same case; elsewhere it
    // holds just the city, which may be empty. The county appears only when the city is missing.
    const tPlaceCase places[] = {
        {P4("Salem", "Marion", "OR", "USA"), "Salem, OR", "Salem, OR"},
        {P4("", "Marion", "OR", "USA"), "Marion County, OR", "OR"},
        {P4("", "Marion", "Oregon", "USA"), "Marion County, Oregon, USA", ""},
        {P4("", "Marion", "", "USA"), "Marion County, USA", ""},
        {P4("", "Marion", "", "Canada"), "Canada", ""},  // " County" only in the USA
        {P4("", "", "", "USA"), "USA", ""},
        {P4("Koge", "", "Zealand", "Denmark"), "Koge, Zealand, Denmark", "Koge"},
        {P4("Nyborg", "", "", "Denmark"), "Nyborg, Denmark", "Nyborg"},
        {P4("Helsingor", "", "", ""), "Helsingor", "Helsingor"},
        {P4("", "", "Zealand", ""), "Zealand", ""},
        {P4("", "", "", ""), "", ""},
    };
    for (const tPlaceCase& c : places) {
        EXPECT_EQ(Text(FormatLocality(c.place)), c.locality) << c.locality;
        // The locality labels this check too, because several of the expected city fields are
        // empty and would not identify the case.
        EXPECT_EQ(Text(FormatCityField(c.place)), c.cityField) << c.locality;
    }
}

// The doubly linked result list: links, cursors and freeing.
TEST(ResultList, LinksCursorsAndFreeing)
{
    using tList = tResultList<tStreetNameRange>;
    const auto Names = [](const tList& list, bool backwards) {
        std::string out;
        // Passing null starts a walk, at the first node for Next and at the last for Prev, and a
        // null result ends it. The same call therefore serves an empty list.
        for (tList::tRef n = backwards ? list.Prev(nullptr) : list.Next(nullptr); n;
             n = backwards ? list.Prev(n) : list.Next(n)) {
            out += Text(n->payload.name);
        }
        return out;
    };
    tList list;
    EXPECT_FALSE(list.Next(nullptr));  // empty: no first node
    EXPECT_FALSE(list.Prev(nullptr));
    for (const char* name : {"a", "b", "c", "d"}) {
        ASSERT_TRUE(list.PushFront(tStreetNameRange{tString(name), {}}));
    }
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(Names(list, false), "dcba");  // reverse order of discovery
    EXPECT_EQ(Names(list, true), "abcd");

    struct tRemoveCase {
        const char* name;
        const char* forwards;
    };
    // Middle, last, first, then the only node.
    const tRemoveCase removals[] = {{"b", "dca"}, {"a", "dc"}, {"d", "c"}, {"c", ""}};
    for (const tRemoveCase& c : removals) {
        tList::tRef node = list.Next(nullptr);
        while (node && Text(node->payload.name) != c.name) node = list.Next(node);
        ASSERT_TRUE(node) << c.name;
        // The local reference keeps the node alive after removal, so its links can be examined.
        // They must be cleared, or a removed node would still lead into the list.
        list.Remove(node);
        EXPECT_FALSE(node->previous) << c.name;
        EXPECT_FALSE(node->next) << c.name;
        EXPECT_EQ(Names(list, false), c.forwards) << c.name;
        std::string back(c.forwards);
        // The backward walk must be the exact reverse of the forward one, which shows that removal
        // mended both the next and the previous links around the gap.
        EXPECT_EQ(Names(list, true), std::string(back.rbegin(), back.rend())) << c.name;
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.First());
    EXPECT_FALSE(list.Last());

    // A cursor keeps its node alive through a clear; a long list is freed
    // without recursion.
    for (int i = 0; i < 200000; ++i) ASSERT_TRUE(list.PushFront(tStreetNameRange{tString("n"), {i}}));
    // Pushing to the front leaves the first node pushed at the back, so this cursor holds the one
    // whose word is 0.
    tList::tRef cursor = list.Prev(nullptr);
    // If releasing a node released its neighbour in turn, 200,000 nodes would mean as many nested
    // calls and could exhaust the stack.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Next(nullptr));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->payload.words[0], 0);
    // Clearing also cut the link of the node still held, so a walk resumed from an old cursor ends
    // instead of reaching former neighbours.
    EXPECT_FALSE(cursor->previous);
}
