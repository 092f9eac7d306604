/*
 * Compares, searches, streams and formats the street and place records of the search pages. Both
 * key searches run through one template, which takes its order from the compare functions, so the
 * list behind the reader must be sorted by that same order. The stored queries nest the records'
 * own Write and Read calls, which makes the field order in each pair part of the stored form:
 * changing one side alone misreads existing data. The format functions turn the same records into
 * display text.
 */
#include "search/search_records.h"

#include "ui/framework/language_text.h"
#include "userdata/settings_records.h"

namespace {

// Indexed by tNameEntry::highNibble, so the order of the rows is fixed by stored data. Each text
// brings its own trailing blank, except "I-", which joins the name directly.
constexpr tLanguageText kPrefixes[] = {
    {{""}},    {{"N "}},  {{"NE "}}, {{"E "}},  {{"SE "}}, {{"S "}},   {{"SW "}},
    {{"W "}},  {{"NW "}}, {{"I-"}},  {{"US "}}, {{"SH "}}, {{"Hwy "}},
};
// Indexed by lowNibble; here the blank leads, so code 0 leaves no stray blank after the name.
constexpr tLanguageText kSuffixes[] = {
    {{""}}, {{" N"}}, {{" NE"}}, {{" E"}}, {{" SE"}}, {{" S"}}, {{" SW"}}, {{" W"}}, {{" NW"}},
};

void AppendPart(tString& text, const tString& part)
{
    // The separator goes in only after earlier text, so a missing first part leaves no leading
    // comma.
    if (!text.IsEmpty()) text.Append(tString(", "));
    text.Append(part);
}

int32_t Sign(int32_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int32_t Collate(const tString& a, const tString& b)
{
    // Reduced to -1, 0 or 1 because the compare functions pass this value straight on as their
    // result.
    return Sign(a.CompareN(b, kMaxStringLength));
}

void ReadFlag(tBufferedStream& in, uint8_t& flag)
{
    // v starts from the current flag, so a read that stores nothing leaves a default such as
    // anyCity = 1 in force.
    bool v = flag != 0;
    in.ReadBool(v);
    flag = v ? 1 : 0;
}

// The search shared by both key records. Order(a, b) < 0 when a lies before
// b; Same(a, b) tells a match.
template <class R, class Order, class Same>
void FindBounds(const R& key, int32_t n, bool wrap, void* context, void (*reader)(void*, int32_t, R&),
                int32_t& lowerIndex, R& lower, int32_t& upperIndex, R& upper, Order order, Same same)
{
    // Both start just outside the list and are not read there. Throughout the loop, entries up to
    // lo lie before the key and entries from hi on do not. For n = 4 and a key equal to entry 2,
    // mid 1 moves lo to 1, mid 2 moves hi to 2, and the loop ends with the match at hi. Among
    // equal entries hi thus lands on the first.
    int32_t lo = -1;
    int32_t hi = n;
    R entry;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) >> 1;
        reader(context, mid, entry);
        if (order(entry, key) < 0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // Makes the list a ring: in a list of 5, a key past the end gets lower 4 and upper 0. With n =
    // 0 the results stay -1 and 0, and the range tests below keep the reader from being called.
    if (wrap) {
        if (lo == -1) lo = n - 1;
        if (hi == n) hi = 0;
    }
    R lowRecord;
    R highRecord;
    if (lo >= 0) {
        reader(context, lo, lowRecord);
        // Before wrapping, lo lies strictly before the key, so a match here comes from a wrapped
        // lo: no entry lies before the key and the last one equals it.
        if (same(lowRecord, key)) {
            lowerIndex = upperIndex = lo;
            lower = lowRecord;
            upper = lowRecord;
            return;
        }
    }
    if (hi >= 0 && hi <= n - 1) {
        reader(context, hi, highRecord);
        if (same(highRecord, key)) {
            lowerIndex = upperIndex = hi;
            lower = highRecord;
            upper = highRecord;
            return;
        }
    }
    lowerIndex = lo;
    upperIndex = hi;
    // An index outside the list had no record read for it, so the caller's old contents are
    // replaced by an empty record.
    lower = (lo >= 0 && lo < n) ? lowRecord : R{};
    upper = (hi >= 0 && hi < n) ? highRecord : R{};
}

}  // namespace

bool tNameEntry::Equals(const tNameEntry& other) const
{
    // Stricter than CompareNameEntries: names that differ only in letter case compare as 0 there
    // but are not equal here.
    return name.Equals(other.name) && detail.Equals(other.detail) && highNibble == other.highNibble &&
           lowNibble == other.lowNibble;
}

void tNameEntry::Write(tBufferedStream& out) const
{
    out.WriteString(name).WriteString(detail);
    // One byte is kept of each number, so 0 to 255 survive, while -1 comes back as 255.
    out.WriteU8(static_cast<uint8_t>(highNibble)).WriteU8(static_cast<uint8_t>(lowNibble));
}

void tNameEntry::Read(tBufferedStream& in)
{
    in.ReadString(name).ReadString(detail);
    uint8_t high = static_cast<uint8_t>(highNibble);
    uint8_t low = static_cast<uint8_t>(lowNibble);
    in.ReadU8(high).ReadU8(low);
    highNibble = high;
    lowNibble = low;
}

bool tPlaceTexts::Equals(const tPlaceTexts& other) const
{
    return city.Equals(other.city) && second.Equals(other.second) && region.Equals(other.region) &&
           fourth.Equals(other.fourth);
}

void tPlaceTexts::Write(tBufferedStream& out) const
{
    out.WriteString(city).WriteString(second).WriteString(region).WriteString(fourth);
}

void tPlaceTexts::Read(tBufferedStream& in)
{
    in.ReadString(city).ReadString(second).ReadString(region).ReadString(fourth);
}

void tPlaceFilter::Write(tBufferedStream& out) const
{
    out.WriteBool(anyPlace != 0);
    place.Write(out);
    out.WriteBool(anyPostalCode != 0);
    out.WriteString(postalCode);
}

void tPlaceFilter::Read(tBufferedStream& in)
{
    ReadFlag(in, anyPlace);
    place.Read(in);
    ReadFlag(in, anyPostalCode);
    in.ReadString(postalCode);
}

int32_t CompareNameEntries(const tNameEntry& a, const tNameEntry& b)
{
    if (const int32_t c = Collate(a.name, b.name)) return c;
    if (const int32_t c = Collate(a.detail, b.detail)) return c;
    if (a.highNibble != b.highNibble) return a.highNibble < b.highNibble ? -1 : 1;
    if (a.lowNibble != b.lowNibble) return a.lowNibble < b.lowNibble ? -1 : 1;
    return 0;
}

int32_t ComparePlaceTexts(const tPlaceTexts& a, const tPlaceTexts& b)
{
    // Places that differ only in the second text compare as 0, so a bounds search can return
    // either one as the match, although Equals tells them apart.
    if (const int32_t c = Collate(a.city, b.city)) return c;
    if (const int32_t c = Collate(a.fourth, b.fourth)) return c;
    return Collate(a.region, b.region);
}

void FindNameEntryBounds(const tNameEntry& key, int32_t n, bool wrap, void* context, tNameEntryReader reader,
                         int32_t& lowerIndex, tNameEntry& lower, int32_t& upperIndex, tNameEntry& upper)
{
    FindBounds<tNameEntry>(key, n, wrap, context, reader, lowerIndex, lower, upperIndex, upper, CompareNameEntries,
                           [](const tNameEntry& a, const tNameEntry& b) { return CompareNameEntries(a, b) == 0; });
}

void FindPlaceTextsBounds(const tPlaceTexts& key, int32_t n, bool wrap, void* context, tPlaceTextsReader reader,
                          int32_t& lowerIndex, tPlaceTexts& lower, int32_t& upperIndex, tPlaceTexts& upper)
{
    FindBounds<tPlaceTexts>(key, n, wrap, context, reader, lowerIndex, lower, upperIndex, upper, ComparePlaceTexts,
                            [](const tPlaceTexts& a, const tPlaceTexts& b) { return ComparePlaceTexts(a, b) == 0; });
}

// ----- stored queries ----------------------------------------------------------

void tFindAddressQuery::Write(tBufferedStream& out) const
{
    out.WriteI32(houseNumber).WriteBool(streetSet != 0);
    street.Write(out);
    out.WriteBool(anyCity != 0);
    city.Write(out);
}

bool tFindAddressQuery::Read(tBufferedStream& in)
{
    // Reads into a local query with default values, so the caller's query is replaced as a whole,
    // by the stored one or by the defaults, and never by a mixture.
    tFindAddressQuery q;
    in.ReadI32(q.houseNumber);
    ReadFlag(in, q.streetSet);
    q.street.Read(in);
    ReadFlag(in, q.anyCity);
    q.city.Read(in);
    if (in.Failed() || in.EndOfData()) {
        *this = tFindAddressQuery{};
        return false;
    }
    *this = q;
    return true;
}

void tFindStreetsQuery::Write(tBufferedStream& out) const
{
    out.WriteBool(firstSet != 0);
    first.Write(out);
    out.WriteBool(secondSet != 0);
    second.Write(out);
    area.Write(out);
}

bool tFindStreetsQuery::Read(tBufferedStream& in)
{
    tFindStreetsQuery q;
    ReadFlag(in, q.firstSet);
    q.first.Read(in);
    ReadFlag(in, q.secondSet);
    q.second.Read(in);
    q.area.Read(in);
    // Tested once after the last field, before anything from q reaches the caller.
    if (in.Failed() || in.EndOfData()) {
        *this = tFindStreetsQuery{};
        return false;
    }
    *this = q;
    return true;
}

namespace {

template <class Q>
void LoadQuery(int32_t group, Q& query)
{
    // The result of Read can be dropped because a failed Read has already reset the query. The
    // second callback sets the defaults and writes them out, so the query in memory and the stored
    // bytes agree.
    LoadStreamedRecord(
        group, 0, [&](tMemoryStream& in) { (void)query.Read(in); },
        [&](tMemoryStream& out) {
            query = Q{};
            query.Write(out);
        });
}

}  // namespace

void LoadFindAddressQuery(tFindAddressQuery& query)
{
    LoadQuery(kFindAddressQueryGroup, query);
}

void StoreFindAddressQuery(const tFindAddressQuery& query)
{
    StoreStreamedRecord(kFindAddressQueryGroup, 0, [&](tMemoryStream& out) { query.Write(out); });
}

void LoadFindStreetsQuery(tFindStreetsQuery& query)
{
    LoadQuery(kFindStreetsQueryGroup, query);
}

void StoreFindStreetsQuery(const tFindStreetsQuery& query)
{
    StoreStreamedRecord(kFindStreetsQueryGroup, 0, [&](tMemoryStream& out) { query.Write(out); });
}

tString FormatStreetName(const tNameEntry& street, int32_t language)
{
    constexpr int32_t kPrefixCount = sizeof(kPrefixes) / sizeof(kPrefixes[0]);
    constexpr int32_t kSuffixCount = sizeof(kSuffixes) / sizeof(kSuffixes[0]);
    tString text;
    // The codes are signed and may come from a stored byte, so both ends are tested before
    // indexing. Codes 1 and 0 with "Main" and "St" give "N Main St"; code 9 with "80" gives
    // "I-80".
    if (street.highNibble >= 0 && street.highNibble < kPrefixCount) {
        text = LanguageText(&kPrefixes[street.highNibble], language);
    }
    text.Append(street.name);
    if (!street.detail.IsEmpty()) {
        text.AppendChar(' ');
        text.Append(street.detail);
    }
    if (street.lowNibble >= 0 && street.lowNibble < kSuffixCount) {
        text.Append(LanguageText(&kSuffixes[street.lowNibble], language));
    }
    return text;
}

tString FormatLocality(const tPlaceTexts& place)
{
    tString text;
    if (!place.city.IsEmpty()) {
        text = place.city;
    } else if (place.fourth.Equals(tString("USA")) && !place.second.IsEmpty()) {
        text = place.second;
        text.Append(tString(" County"));
    }
    if (!place.region.IsEmpty()) AppendPart(text, place.region);
    // A two-letter region is taken as enough to place the city, so the country is left out. An
    // empty region has length 0 and keeps it: "Paris, France".
    if (!place.fourth.IsEmpty() && place.region.Length() != 2) AppendPart(text, place.fourth);
    return text;
}

tString FormatCityField(const tPlaceTexts& place)
{
    tString text = place.city;
    // A longer region is dropped, not shortened; with an empty city the two letters stand alone.
    if (place.region.Length() == 2) AppendPart(text, place.region);
    return text;
}
