/*
 * Reads street name, city and highway records from the files of the loaded libraries and shows the
 * indexes of several libraries as one merged, sorted list. The plain readers work on one library
 * and a stream the caller has opened, and they move that stream. The merged operations are
 * templates over tNames, tCities or tHighways, which say how one kind is counted, read and
 * compared. Each template call builds its own tOpenLibraries, which keeps the list's read guard
 * and the open streams until the call returns, then brackets a key in each library and combines
 * the answers. A tIndexPosition is a library's place in the database list plus an entry number, so
 * it holds only while that list keeps its order.
 */
#include "search/map_indexes.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/number_text.h"
#include "maps/database/database.h"
#include "maps/database/library_list_lock.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/mv7/mv7_library.h"
#include "storage/file_stream.h"

namespace {

// Offsets come from the file: a position outside it reads as nothing.
void SeekIn(tFileStream& s, int64_t at)
{
    // Callers add bases and offsets in 64 bits, so a sum of two 32-bit values cannot wrap before
    // this test, and the narrowing cast sees only values within the file length. With a length of
    // 1000, both -4 and 5000 go to 1000, where nothing is left to read.
    s.Seek(at < 0 || at > s.FileLength() ? s.FileLength() : static_cast<int32_t>(at));
}

// The value starts at 0, so a read at the end of the file that stores nothing gives 0 and not a
// stray number.
uint32_t ReadU32At(tFileStream& s, int64_t at)
{
    SeekIn(s, at);
    uint32_t v = 0;
    s.ReadU32(v);
    return v;
}

int32_t ReadPacked(tFileStream& s)
{
    int32_t v = 0;
    s.ReadPackedU32(v);
    return v;
}

// Carriage returns and line feeds of page 0 become spaces (most names hold
// neither: they are only looked through).
void SpacesForLineBreaks(tString& text)
{
    const tWideChar* chars = text.Chars();
    const auto lineBreak = [](tWideChar c) {
        const uint16_t v = c.Value();
        return v == tWideChar{0, 13}.Value() || v == tWideChar{0, 10}.Value();
    };
    if (chars == nullptr || std::none_of(chars, chars + text.Length(), lineBreak)) return;
    text.ReplaceChar(tWideChar{0, 13}, tWideChar{0, ' '});
    text.ReplaceChar(tWideChar{0, 10}, tWideChar{0, ' '});
}

// The subtraction is done in 64 bits. The readers use the result to cap counts taken from the
// file.
int64_t Remaining(const tFileStream& s)
{
    return static_cast<int64_t>(s.FileLength()) - s.Position();
}

// Empties a text as a new one is (assigning a new one takes the kernel lock
// even when both are empty, which a walk over the index would pay for every
// entry).
void ClearText(tString& text)
{
    // A text of length 0 can still own a buffer, so pointer and capacity are tested as well. Only
    // a text that differs from a new one pays for the assignment.
    if (text.Chars() != nullptr || text.Capacity() != 0 || text.Length() != 0) text = tString();
}

// out = tNameEntry{}.
void ClearEntry(tNameEntry& out)
{
    ClearText(out.name);
    ClearText(out.detail);
    out.highNibble = 0;
    out.lowNibble = 0;
}

// Reads the name (and before version 8 the detail and kind) of the record
// at the stream's position.
void ReadEntryKey(const tMV7Library& library, tFileStream& s, tNameEntry& out)
{
    // Callers reuse one entry over many records, so the old detail and nibbles must go first: from
    // version 8 nothing below would overwrite them.
    ClearEntry(out);
    ReadCountedText(s, out.name);
    SpacesForLineBreaks(out.name);
    if (library.Header().version < 8) {
        uint8_t kind = 0;
        ReadCountedText(s, out.detail);
        s.ReadU8(kind);
        // One byte carries both values: a kind of 0x5A gives highNibble 5 and lowNibble 10.
        out.highNibble = kind >> 4;
        out.lowNibble = kind & 15;
    }
}

}  // namespace

// ----- readers ------------------------------------------------------------------

tNameIndexWalker::tNameIndexWalker(const tMV7Library& library, tFileStream& s, int32_t window)
    : mLibrary(library), mStream(s), mWindow(std::clamp(window, 1, kWalkWindow))
{
}

// Gives the file position of entry e's record, or -1 when e is out of range or the library has no
// name table. Offsets are read a window at a time into mOffsets, so a walk over neighbouring
// entries reads the table once per window. A refill moves the stream, so a caller must seek to the
// result before reading, as SeekRecord does.
int64_t tNameIndexWalker::RecordPosition(int32_t e)
{
    const uint32_t n = mLibrary.NameIndexEntries();
    if (e < 0 || static_cast<uint32_t>(e) >= n || mLibrary.mStreetNameStart == 0) return -1;
    if (e < mFirst || e >= mFirst + mCount) {
        // A walk down the index gets the window ending at e, any other the
        // one starting there.
        mFirst = e < mFirst && mCount > 0 ? std::max(e - mWindow + 1, 0) : e;
        // The last window is cut at the end of the index: with 100 entries, mWindow 8 and mFirst
        // 96, the count is 4. For a walk downwards with the same window, stepping from a window at
        // 100 to entry 99 loads 92 to 99, so the next seven steps need no read.
        mCount = static_cast<int32_t>(std::min<int64_t>(mWindow, int64_t{n} - mFirst));
        // Entry e's offset is slot e + 1 of the table.
        SeekIn(mStream, int64_t{mLibrary.mStreetNameStart} + 4 * (int64_t{mFirst} + 1));
        for (int32_t i = 0; i < mCount; ++i) {
            // Zeroed first, so that a read which stores nothing leaves 0 and not an offset of the
            // previous window.
            mOffsets[i] = 0;
            mStream.ReadU32(mOffsets[i]);
        }
    }
    const int64_t at = int64_t{mLibrary.RecordBase()} + mOffsets[e - mFirst];
    return at > mStream.FileLength() ? mStream.FileLength() : at;
}

bool tNameIndexWalker::SeekRecord(int32_t e)
{
    const int64_t at = RecordPosition(e);
    if (at < 0) return false;
    SeekIn(mStream, at);
    return true;
}

// Leaves the stream just behind the key, which is where ReadRecord finds the reference count when
// it reads the same key.
void tNameIndexWalker::ReadEntry(int32_t e, tNameEntry& out)
{
    if (SeekRecord(e)) ReadEntryKey(mLibrary, mStream, out);
    else ClearEntry(out);
}

// Stops after the first text of the record, so it costs less than ReadEntry when a search compares
// names only.
tString tNameIndexWalker::ReadName(int32_t e)
{
    tString name;
    if (!SeekRecord(e)) return name;
    ReadCountedText(mStream, name);
    SpacesForLineBreaks(name);
    return name;
}

// Reads the key and then the feature references that follow it. The references go into a fresh
// array that is handed over only after the loop, so each early return leaves count 0 and a null
// array, never a count without its data.
void tNameIndexWalker::ReadRecord(int32_t e, tNameEntryRecord& out)
{
    tFileStream& s = mStream;
    out.count = 0;
    out.references = nullptr;
    if (!SeekRecord(e)) {
        ClearEntry(out.entry);
        return;
    }
    ReadEntryKey(mLibrary, s, out.entry);
    // The version sets the shape of a reference: two packed numbers and then a third packed one,
    // or from version 8 a 4-byte place. With at least one byte per packed number that makes 1 + 1
    // + 1 = 3 or 1 + 1 + 4 = 6 bytes. The count is capped by what the rest of the file could hold,
    // so a wrong count cannot ask for a huge array.
    const bool v8 = mLibrary.Header().version >= 8;
    // A reference takes at least 3 bytes (6 from version 8).
    const int64_t n = std::min<int64_t>(ReadPacked(s), Remaining(s) / (v8 ? 6 : 3));
    if (n <= 0 || s.EndOfData()) return;
    tSharedRef<tFeatureReference> refs = tSharedRef<tFeatureReference>::NewArray(static_cast<int32_t>(n));
    if (refs == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        tFeatureReference& r = refs[i];
        r.definition = ReadPacked(s);
        r.offset = static_cast<uint32_t>(ReadPacked(s));
        if (v8) {
            int32_t v = 0;
            s.ReadI32(v);
            r.leftPlace = r.rightPlace = v;
            // A single place stands for both sides of the road. The value -1 says that separate
            // left and right places follow, and these must be read to reach the next reference.
            if (v == -1) s.ReadI32(r.leftPlace).ReadI32(r.rightPlace);
        } else {
            (void)ReadPacked(s);
        }
    }
    out.count = static_cast<int32_t>(n);
    out.references = std::move(refs);
}

// A walker with a window of 1 reads just the one table slot it needs. To read many entries in a
// row, keep one tNameIndexWalker, since each call here starts with an empty window.
void ReadNameEntry(const tMV7Library& library, tFileStream& s, int32_t e, tNameEntry& out)
{
    tNameIndexWalker(library, s, 1).ReadEntry(e, out);
}

int64_t NameEntryRecordPosition(const tMV7Library& library, tFileStream& s, int32_t e)
{
    return tNameIndexWalker(library, s, 1).RecordPosition(e);
}

tString ReadNameEntryName(const tMV7Library& library, tFileStream& s, int32_t e)
{
    return tNameIndexWalker(library, s, 1).ReadName(e);
}

void ReadNameEntryRecord(const tMV7Library& library, tFileStream& s, int32_t e, tNameEntryRecord& out)
{
    tNameIndexWalker(library, s, 1).ReadRecord(e, out);
}

// The four texts are read in file order, and the stream ends just behind the last one.
// ReadCityEntry counts on that position for the number it reads next.
void ReadCityRecordAt(const tMV7Library& library, tFileStream& s, uint32_t offset, tPlaceTexts& out)
{
    out = tPlaceTexts{};
    if (library.CityRecordBase() == 0) return;
    SeekIn(s, int64_t{library.CityRecordBase()} + offset);
    ReadCountedText(s, out.city);
    ReadCountedText(s, out.second);
    ReadCountedText(s, out.region);
    ReadCountedText(s, out.fourth);
}

void ReadCityEntry(const tMV7Library& library, tFileStream& s, int32_t e, tPlaceTexts& out, uint32_t* number)
{
    out = tPlaceTexts{};
    if (number != nullptr) *number = 0;
    if (e < 0 || static_cast<uint32_t>(e) >= library.CityCount()) return;
    // Unlike the name index, where entry e uses slot e + 1, the city table holds entry e's offset
    // in slot e.
    ReadCityRecordAt(library, s, ReadU32At(s, int64_t{library.CityOffsetTable()} + 4 * int64_t{e}), out);
    uint8_t b[3] = {};
    s.ReadU8(b[0]).ReadU8(b[1]).ReadU8(b[2]);
    // The number is stored in three bytes, lowest first: 0x34, 0x12, 0x01 gives 0x011234. The
    // bytes are read even when the caller does not want the number.
    if (number != nullptr) *number = b[0] | (b[1] << 8) | (b[2] << 16);
}

// Goes through the offset table to the record and takes the name number and the exit count. The
// exits themselves are not loaded: references is the file position at which their list begins, for
// the caller to seek to. False means that h is out of range, and out is then empty.
bool ReadHighwayRecord(const tMV7Library& library, tFileStream& s, int32_t h, tHighwayRecord& out)
{
    out = tHighwayRecord{};
    if (h < 0 || static_cast<uint32_t>(h) >= library.HighwayCount()) return false;
    const uint32_t offset = ReadU32At(s, int64_t{library.HighwayOffsetTable()} + 4 * int64_t{h});
    SeekIn(s, int64_t{library.ExitRecordBase()} + offset);
    out.nameNumber = ReadPacked(s);
    // An exit reference takes 8 bytes.
    out.exitCount = static_cast<int32_t>(std::clamp<int64_t>(ReadPacked(s), 0, std::max<int64_t>(Remaining(s) / 8, 0)));
    out.references = s.Position();
    return true;
}

void ReadHighwayEntry(const tMV7Library& library, tFileStream& s, int32_t h, tNameEntry& out)
{
    out = tNameEntry{};
    tHighwayRecord r;
    // Name numbers count from 1 and index entries from 0, hence the - 1. A name number of 0
    // becomes entry -1, which ReadNameEntry turns into an empty entry.
    if (ReadHighwayRecord(library, s, h, r)) ReadNameEntry(library, s, r.nameNumber - 1, out);
}

bool NameIndexEligible(const tMV7Library& library)
{
    return library.Usable() && library.Header().version >= 3 && library.mBackgroundMap == 0;
}

// Differs from NameIndexEligible in one case: a library that is a background map takes part here
// while detailedSearch is 0. A library can therefore show up in the highway list and not in the
// name list.
bool HighwayIndexEligible(const tMV7Library& library)
{
    return library.Usable() && library.Header().version >= 3 &&
           (library.mBackgroundMap == 0 || TheDatabase().detailedSearch == 0);
}

// Puts the character with code 2 before the last two characters when a digit stands in front of
// them and an ordinal suffix is found. "42nd" has length 4, its character 1 is '2', and the mark
// goes in at position 2, giving "42", mark, "nd". A text shorter than three characters, or without
// a digit third from the end, comes back unchanged.
tString MarkOrdinalSuffix(const tString& text)
{
    tString out = text;
    const int32_t n = text.Length();
    if (n < 3) return out;
    const uint8_t c = text.CharAt(n - 3)->code;
    if (c < '0' || c > '9') return out;
    tString lower = text;
    lower.ToLower();
    for (const char* suffix : {"st", "nd", "rd", "th"}) {
        if (lower.FindSubstring(tString(suffix)) >= 0) {
            out.InsertWideChar(n - 2, tWideChar{0, 2});
            return out;
        }
    }
    return out;
}

// ----- the merged lists ------------------------------------------------------------

namespace {

// Passed as the void* of the search callbacks. It owns nothing, so library and stream must outlive
// the search it is used in.
struct tReaderContext {
    const tMV7Library* library;
    tFileStream* s;
};

// What the three index kinds share: the readers the bound searches call back
// with a tReaderContext, over the kind's own Read and Name, the bound search
// itself, and the name read through the whole entry.
template <class Self, class K,
          void (*Find)(const K&, int32_t, bool, void*, void (*)(void*, int32_t, K&), int32_t&, K&, int32_t&, K&)>
struct tIndexAccess {
    // The searches take plain function pointers, so this static function recovers library and
    // stream from the context and forwards to the Read of the kind.
    static void ReadKey(void* context, int32_t i, K& out)
    {
        auto* c = static_cast<tReaderContext*>(context);
        Self::Read(*c->library, *c->s, i, out);
    }
    static void ReadName(void* context, int32_t i, tString& out)
    {
        auto* c = static_cast<tReaderContext*>(context);
        out = Self::Name(*c->library, *c->s, i);
    }
    static void Bounds(const K& key, int32_t n, tReaderContext& c, int32_t& lo, K& loKey, int32_t& hi, K& hiKey)
    {
        Find(key, n, false, &c, &ReadKey, lo, loKey, hi, hiKey);
    }
    // The name of entry e, for the kinds whose entries carry their name.
    static tString NameOfEntry(const tMV7Library& l, tFileStream& s, int32_t e)
    {
        K k;
        Self::Read(l, s, e, k);
        return Self::NameOf(k);
    }
};

// Street and highway names: name entries, one row per library.
struct tNameKeyed {
    using Key = tNameEntry;
    using Row = tNameListRow;
    // Equal keys of one library make one row (the city index only).
    static constexpr bool kMergeWithinLibrary = false;
    // Returns a reference into the key, which must stay alive while the name is in use.
    static const tString& NameOf(const Key& k) { return k.name; }
    static int Compare(const Key& a, const Key& b) { return CompareNameEntries(a, b); }
    static Row MakeRow(const Key& k, tIndexPosition p, int32_t occurrences) { return Row{k, p, occurrences}; }
};

// Entry numbers are those of the library's name index, and Name reads the name without the rest of
// the entry.
struct tNames : tNameKeyed, tIndexAccess<tNames, tNameEntry, FindNameEntryBounds> {
    static bool Eligible(const tMV7Library& l) { return NameIndexEligible(l); }
    static int32_t Count(const tMV7Library& l, tFileStream&) { return static_cast<int32_t>(l.NameIndexEntries()); }
    static void Read(const tMV7Library& l, tFileStream& s, int32_t e, Key& k) { ReadNameEntry(l, s, e, k); }
    static tString Name(const tMV7Library& l, tFileStream& s, int32_t e) { return ReadNameEntryName(l, s, e); }
};

// A highway record holds only a name number, so reading a key takes two steps: the highway record,
// then the name entry it points to. Name has no shorter way and reads the whole entry.
struct tHighways : tNameKeyed, tIndexAccess<tHighways, tNameEntry, FindNameEntryBounds> {
    static bool Eligible(const tMV7Library& l) { return HighwayIndexEligible(l); }
    static int32_t Count(const tMV7Library& l, tFileStream&) { return static_cast<int32_t>(l.HighwayCount()); }
    static void Read(const tMV7Library& l, tFileStream& s, int32_t e, Key& k) { ReadHighwayEntry(l, s, e, k); }
    static tString Name(const tMV7Library& l, tFileStream& s, int32_t e) { return NameOfEntry(l, s, e); }
};

struct tCities : tIndexAccess<tCities, tPlaceTexts, FindPlaceTextsBounds> {
    using Key = tPlaceTexts;
    using Row = tCityListRow;
    // One library may hold several entries with equal city texts. With this set, Walk and Window
    // fold them into one row and add them to its occurrences.
    static constexpr bool kMergeWithinLibrary = true;
    static bool Eligible(const tMV7Library& l) { return NameIndexEligible(l); }
    static int32_t Count(const tMV7Library& l, tFileStream&) { return static_cast<int32_t>(l.CityCount()); }
    static void Read(const tMV7Library& l, tFileStream& s, int32_t e, Key& k) { ReadCityEntry(l, s, e, k); }
    static tString Name(const tMV7Library& l, tFileStream& s, int32_t e) { return NameOfEntry(l, s, e); }
    static const tString& NameOf(const Key& k) { return k.city; }
    static int Compare(const Key& a, const Key& b) { return ComparePlaceTexts(a, b); }
    static Row MakeRow(const Key& k, tIndexPosition p, int32_t occurrences) { return Row{k, p, occurrences}; }
};

// The shared reference keeps the library alive as long as this object exists. The stream sits
// behind a pointer, so its address stays the same when the vector moves its elements.
struct tOpenLibrary {
    int16_t index = 0;
    tSharedRef<tMV7Library> library;
    std::unique_ptr<tFileStream> s;
    int32_t count = 0;

    tReaderContext Context() { return {library.Get(), s.get()}; }
};

// The eligible libraries with entries, each with its file open, under the
// library list's read access.
template <class F>
class tOpenLibraries {
public:
    // The body runs with the read guard already held, since that member is built before it. A
    // library that is missing, not eligible, cannot be opened or has no entries is left out, so
    // the operations can read entry 0 of each one they find. The index kept is the place in the
    // full database list, not the place in this vector.
    tOpenLibraries()
    {
        const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
        for (int32_t i = 0; i < list.count; ++i) {
            tSharedRef<tMV7Library> library = list[i];
            if (library == nullptr || !F::Eligible(*library)) continue;
            tOpenLibrary open;
            open.s = std::make_unique<tFileStream>();
            if (!OpenLibraryStream(*library, *open.s)) continue;
            open.count = F::Count(*library, *open.s);
            if (open.count <= 0) continue;
            open.index = static_cast<int16_t>(i);
            open.library = library;
            all.push_back(std::move(open));
        }
    }
    ~tOpenLibraries()
    {
        for (tOpenLibrary& l : all) l.s->Close();
    }
    tOpenLibraries(const tOpenLibraries&) = delete;
    tOpenLibraries& operator=(const tOpenLibraries&) = delete;

    // The pointer goes into the vector, which does not grow after the constructor, so it stays
    // valid until this object ends.
    tOpenLibrary* Find(int16_t index)
    {
        for (tOpenLibrary& l : all) {
            if (l.index == index) return &l;
        }
        return nullptr;
    }
    // The key at a position (empty when its library does not take part).
    typename F::Key KeyAt(const tIndexPosition& at)
    {
        typename F::Key key;
        if (tOpenLibrary* l = Find(at.library)) F::Read(*l->library, *l->s, at.entry, key);
        return key;
    }

    // Must stay declared before the vector: members are built in this order and destroyed in
    // reverse, so the list is locked before it is read, and the library references are dropped
    // before the lock is released.
    tLibraryListReadGuard read;
    std::vector<tOpenLibrary> all;
};

// Where a key lies in one library; exact when an entry equals it.
template <class F>
struct tBracket {
    // For a key that is not in the list, lower is the last entry below it and upper the first
    // above it. With entries A, C, E, the key D gives 1 and 2, Z gives 2 and 3, and C gives 1 and
    // 1, which is exact. Lower may thus be -1 and upper may equal the count, so both need a range
    // test before use.
    int32_t lower = -1;
    int32_t upper = 0;
    typename F::Key lowerKey;
    typename F::Key upperKey;
    bool exact = false;
};

template <class F>
tBracket<F> Locate(tOpenLibrary& l, const typename F::Key& key)
{
    tBracket<F> b;
    tReaderContext c = l.Context();
    F::Bounds(key, l.count, c, b.lower, b.lowerKey, b.upper, b.upperKey);
    b.exact = b.lower == b.upper && b.lower >= 0 && b.lower < l.count;
    return b;
}

// Each index is sorted, so comparing entry 0 of every library is enough. The strict comparison
// leaves a tie with the earlier library. Returns 1 with a default position when no library takes
// part.
template <class F>
int32_t First(tIndexPosition& out)
{
    out = {};
    tOpenLibraries<F> libs;
    bool found = false;
    typename F::Key best;
    for (tOpenLibrary& l : libs.all) {
        typename F::Key key;
        F::Read(*l.library, *l.s, 0, key);
        if (!found || F::Compare(key, best) < 0) {
            best = key;
            out = {l.index, 0};
            found = true;
        }
    }
    return found ? 0 : 1;
}

// Counts the entries that stand before the reference in the merged order. Equal keys are ordered
// by library, so an equal entry counts in a library before the reference's own and not in one
// after it. Example: reference at entry 10 of library 1, equal entries at 4 in library 0 and at 7
// in library 2, gives 10 + 5 + 7 = 22.
template <class F>
int32_t Rank(const tIndexPosition& at, int32_t& rank)
{
    tOpenLibraries<F> libs;
    const typename F::Key key = libs.KeyAt(at);
    rank = at.entry;
    bool passed = false;
    for (tOpenLibrary& l : libs.all) {
        if (l.index == at.library) {
            passed = true;
            continue;
        }
        const tBracket<F> b = Locate<F>(l, key);
        if (b.lower >= 0) rank += b.lower + 1 - (passed && b.exact ? 1 : 0);
    }
    return 0;
}

// The whole key must match, not the name alone, and the first library in list order that has it
// wins. Without a match, out is the default position and the result is 1.
template <class F>
int32_t FindExact(const typename F::Key& key, tIndexPosition& out)
{
    out = {};
    tOpenLibraries<F> libs;
    for (tOpenLibrary& l : libs.all) {
        const tBracket<F> b = Locate<F>(l, key);
        if (b.exact) {
            out = {l.index, b.lower};
            return 0;
        }
    }
    return 1;
}

// The entry named as the key, else the least non-empty name after it.
template <class F>
bool FindNearest(const typename F::Key& key, tIndexPosition& out)
{
    tOpenLibraries<F> libs;
    const tString& name = F::NameOf(key);
    bool kept = false;
    tString keptName;
    for (tOpenLibrary& l : libs.all) {
        const tBracket<F> b = Locate<F>(l, key);
        // The bounds compare whole keys, so an entry with the same name but another detail is not
        // an exact hit and lies beside the key. Both neighbours are therefore tested by name
        // alone, and the first library with such a name ends the search, replacing a candidate
        // kept earlier.
        if (b.upper < l.count && F::NameOf(b.upperKey).Compare(name) == 0) {
            out = {l.index, b.upper};
            return true;
        }
        if (b.lower >= 0 && F::NameOf(b.lowerKey).Compare(name) == 0) {
            out = {l.index, b.lower};
            return true;
        }
        // All entries of this library lie before the key, so it has no following name to offer.
        if (b.upper >= l.count) continue;
        const tString& candidate = F::NameOf(b.upperKey);
        if (!kept || (!candidate.IsEmpty() && candidate.Compare(keptName) < 0)) {
            out = {l.index, b.upper};
            keptName = candidate;
            kept = true;
        }
    }
    return kept;
}

// Whether proposal p replaces the best proposal b of a spell step from the
// text t at character position d.
template <class F>
bool Replaces(bool up, const typename F::Key& p, const typename F::Key& b, const tString& t, int32_t d)
{
    const tString& pn = F::NameOf(p);
    const tString& bn = F::NameOf(b);
    // Same name in two libraries: the rest of the key decides, and a full tie keeps the earlier
    // library's proposal.
    if (pn.Compare(bn) == 0) return F::Compare(p, b) < 0;
    // The prefix runs up to and including the character at the cursor, the one the step is meant
    // to change.
    const int32_t n = d + 1;
    const int pt = pn.CompareN(t, n);
    const int bt = bn.Compare(t);
    const int pb = pn.Compare(bn);
    // A proposal that leaves the prefix as it was can only beat another that does so too, never
    // one that really steps.
    if (pt == 0) return bn.CompareN(t, n) == 0 && pb < 0;
    if (up) {
        // Upwards, the least name beyond the text wins. From "MAIN" at cursor 0, "NASH" replaces
        // "NEW". A name before the text, such as "ADAMS", replaces neither and counts only while
        // nothing beyond the text has been found.
        if (pt > 0) return bt <= 0 || pb < 0;
        return bt <= 0 && pb < 0;
    }
    // Downwards, the greatest prefix is the nearest, but within one prefix the first name is
    // wanted. From "MAIN" at cursor 0, "LAKE" replaces "KING" because L is nearer than K, and it
    // also replaces "LONG" because it comes first under L.
    const int pbPrefix = pn.CompareN(bn, n);
    if (pt < 0) return bt >= 0 || pbPrefix > 0 || (pbPrefix == 0 && pb < 0);
    return bt >= 0 && (pbPrefix > 0 || (pbPrefix == 0 && pb < 0));
}

template <class F>
int32_t Step(bool up, const tIndexPosition& at, int32_t cursor, tIndexPosition& out)
{
    tOpenLibraries<F> libs;
    tString text;
    // When the reference's library does not take part, the text stays empty and the step starts
    // from there.
    if (tOpenLibrary* own = libs.Find(at.library)) text = F::Name(*own->library, *own->s, at.entry);
    bool found = false;
    typename F::Key best;
    for (tOpenLibrary& l : libs.all) {
        tReaderContext c = l.Context();
        // The entry number belongs to the reference's own library. The others get -1 and have to
        // find their place from the text.
        const int32_t current = l.index == at.library ? at.entry : -1;
        const int32_t i = NameEntryStep(up, l.count, current, text, cursor, &c, &F::ReadName);
        if (i < 0 || i >= l.count) continue;
        typename F::Key proposal;
        F::Read(*l.library, *l.s, i, proposal);
        if (!found || Replaces<F>(up, proposal, best, text, cursor)) {
            best = proposal;
            out = {l.index, i};
            found = true;
        }
    }
    return found ? 0 : 1;
}

// One library's place in a walk. A position of -1 or of the library's count means that this side
// is used up.
struct tWindowCursor {
    tOpenLibrary* library;
    int32_t position;
    bool marked = false;
};

// One walk of a window: up to `wanted` rows in direction d (+1 or -1).
template <class F>
std::vector<typename F::Row> Walk(std::vector<tWindowCursor> cursors, int32_t d, int32_t wanted)
{
    // Merges the sorted libraries: each round takes the nearest key under the cursors, makes one
    // row of it and moves each cursor that stood on it. If two libraries stand at "Elm" and one at
    // "Oak", the forward walk gives "Elm" with 2 occurrences and moves the first two. Fewer rows
    // than wanted come back when all cursors run out.
    std::vector<typename F::Row> rows;
    while (static_cast<int32_t>(rows.size()) < wanted) {
        bool found = false;
        typename F::Key best;
        tIndexPosition where;
        int32_t occurrences = 0;
        for (tWindowCursor& c : cursors) {
            c.marked = false;
            if (c.position < 0 || c.position >= c.library->count) continue;
            typename F::Key key;
            F::Read(*c.library->library, *c.library->s, c.position, key);
            // Multiplying by d turns the order round for the backward walk, so "less" means nearer
            // to the reference in both directions. The first readable cursor gets -1 and is taken
            // without a comparison.
            const int order = found ? F::Compare(key, best) * d : -1;
            if (order < 0) {
                // The cursors marked so far stood on a key that has just been beaten. They must
                // not move on, or their entries would be missing from later rows.
                for (tWindowCursor& other : cursors) other.marked = false;
                best = key;
                where = {c.library->index, c.position};
                occurrences = 1;
                c.marked = true;
                found = true;
            } else if (order == 0) {
                c.marked = true;
                ++occurrences;
            }
        }
        if (!found) break;
        // A marked cursor moves on (for cities past every entry equal to the
        // row's key).
        for (tWindowCursor& c : cursors) {
            if (!c.marked) continue;
            c.position += d;
            while (F::kMergeWithinLibrary && c.position >= 0 && c.position < c.library->count) {
                typename F::Key next;
                F::Read(*c.library->library, *c.library->s, c.position, next);
                if (F::Compare(next, best) != 0) break;
                ++occurrences;
                c.position += d;
            }
        }
        // Rows are stored in walking order, so a backward walk has the row nearest the reference
        // first.
        rows.push_back(F::MakeRow(best, where, occurrences));
    }
    return rows;
}

// Builds a page around a reference in three parts: rows before it, the reference itself and rows
// after it. The reference's key is bracketed in each library, then Walk runs once in each
// direction from those places.
template <class F>
int32_t Window(const tIndexPosition& at, int16_t rows, int16_t before, tCountedArray<typename F::Row>& page,
               int16_t& count, int16_t& referenceRow)
{
    page.Clear();
    count = 0;
    referenceRow = 0;
    if (rows <= 0) return 0;
    tOpenLibraries<F> libs;
    const typename F::Key key = libs.KeyAt(at);
    int32_t occurrences = 0;
    std::vector<tWindowCursor> back;
    std::vector<tWindowCursor> forward;
    for (tOpenLibrary& l : libs.all) {
        const tBracket<F> b = Locate<F>(l, key);
        int32_t backStart = b.lower;
        int32_t forwardStart = b.upper;
        if (b.exact) {
            // The reference's own key (and, for cities, its equals in this
            // library) is in neither walk.
            ++occurrences;
            // An exact hit at 7 sends the walks off from 6 and 8, so the reference does not appear
            // twice. Without a hit, lower 6 and upper 7 are used as they are, since neither equals
            // the key.
            backStart = b.lower - 1;
            forwardStart = b.upper + 1;
            while (F::kMergeWithinLibrary && forwardStart < l.count) {
                typename F::Key next;
                F::Read(*l.library, *l.s, forwardStart, next);
                if (F::Compare(next, key) != 0) break;
                ++occurrences;
                ++forwardStart;
            }
        }
        back.push_back({&l, backStart});
        forward.push_back({&l, forwardStart});
    }
    const int32_t c0 = rows;
    // Each side fetches up to a page less the reference row, because how the rows are shared out
    // is known only when both lengths are.
    const std::vector<typename F::Row> backRows = Walk<F>(back, -1, c0 - 1);
    const std::vector<typename F::Row> forwardRows = Walk<F>(forward, +1, c0 - 1);
    int32_t c = c0;
    int32_t b = static_cast<int32_t>(backRows.size());
    int32_t f = static_cast<int32_t>(forwardRows.size());
    // From here d is the number of rows before the reference and also its row number. With 10
    // rows, before 3 and 9 found on each side, d is 3 and f becomes 10 - 3 - 1 = 6. With only 1
    // row found before it, d drops to 1 and f rises to 8, so the page is still full.
    int32_t d = std::max<int32_t>(before, c - f - 2);
    d = std::min(d, b);
    f = std::min(f, c - d - 1);
    b = std::min(b, d);
    if (f + b + 1 < c) c = f + b + 1;
    // On failure the status is still 0, with count and referenceRow at 0, so a caller has to go by
    // count.
    if (!page.Allocate(static_cast<int16_t>(c))) return 0;
    // The backward rows come nearest first and are turned round here: with d = 3, page[0] takes
    // backRows[2] and page[2] takes backRows[0].
    for (int32_t i = 0; i < d; ++i) page[i] = backRows[static_cast<size_t>(d - 1 - i)];
    // The row keeps the position the caller gave, even if an earlier library has the same key. A
    // key found in no library still counts as one occurrence.
    page[d] = F::MakeRow(key, at, std::max(occurrences, 1));
    for (int32_t i = 0; i < c - d - 1; ++i) page[d + 1 + i] = forwardRows[static_cast<size_t>(i)];
    count = static_cast<int16_t>(c);
    referenceRow = static_cast<int16_t>(d);
    return 0;
}

// Adds up entries, not rows: a key held by three libraries counts three times, as it does in Rank.
template <class F>
int32_t CountEntries(int32_t& n)
{
    n = 0;
    tOpenLibraries<F> libs;
    for (const tOpenLibrary& l : libs.all) n += l.count;
    return 0;
}

}  // namespace

// Works on one library through the caller's open stream and takes no list guard. On false, lower
// and upper still tell where the key would stand.
bool LocateNameEntry(const tMV7Library& library, tFileStream& s, const tNameEntry& key, int32_t& lower,
                     int32_t& upper)
{
    tReaderContext c{&library, &s};
    tNameEntry lowerKey;
    tNameEntry upperKey;
    const auto n = static_cast<int32_t>(library.NameIndexEntries());
    tNames::Bounds(key, n, c, lower, lowerKey, upper, upperKey);
    return lower == upper && lower >= 0 && lower < n;
}

// Searches by name alone, so detail and kind play no part, and reads only the names on the way.
tSortedListBracket LocateName(const tMV7Library& library, tFileStream& s, const tString& name)
{
    tReaderContext c{&library, &s};
    return FindInSortedList(name, static_cast<int32_t>(library.NameIndexEntries()), false, &c, &tNames::ReadName);
}

// The highway number may be used only when this returns true. Otherwise it is the lower bound,
// which can be -1.
bool LocateHighway(const tMV7Library& library, tFileStream& s, const tNameEntry& key, int32_t& highway)
{
    tReaderContext c{&library, &s};
    tNameEntry lowerKey;
    tNameEntry upperKey;
    int32_t upper = 0;
    const auto n = static_cast<int32_t>(library.HighwayCount());
    tHighways::Bounds(key, n, c, highway, lowerKey, upper, upperKey);
    return highway == upper && highway >= 0 && highway < n;
}

int32_t NameIndexCount(int32_t& n) { return CountEntries<tNames>(n); }
int32_t NameIndexFirst(tIndexPosition& out) { return First<tNames>(out); }
int32_t NameIndexRank(const tIndexPosition& at, int32_t& rank) { return Rank<tNames>(at, rank); }
int32_t NameIndexStep(bool up, const tIndexPosition& at, int32_t cursor, tIndexPosition& out)
{
    return Step<tNames>(up, at, cursor, out);
}
int32_t NameIndexFind(const tNameEntry& key, tIndexPosition& out) { return FindExact<tNames>(key, out); }
// The text gets its ordinal mark before the search and makes a key with empty detail. A name that
// is not there leads to a following one, so 0 does not mean that the text itself was found.
int32_t NameIndexFindText(const tString& text, tIndexPosition& out)
{
    tNameEntry key;
    key.name = MarkOrdinalSuffix(text);
    return FindNearest<tNames>(key, out) ? 0 : 1;
}
int32_t NameListWindow(const tIndexPosition& at, int16_t rows, int16_t before, tCountedArray<tNameListRow>& page,
                       int16_t& count, int16_t& referenceRow)
{
    return Window<tNames>(at, rows, before, page, count, referenceRow);
}

// Sums the city counts straight from the library list, without opening files or testing
// eligibility. The total can therefore include libraries that the other city calls pass over.
int32_t CityIndexCount(int32_t& n)
{
    n = 0;
    const tLibraryListReadGuard read;
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list[i] != nullptr) n += static_cast<int32_t>(list[i]->CityCount());
    }
    return 0;
}
int32_t CityIndexFirst(tIndexPosition& out) { return First<tCities>(out); }
int32_t CityIndexRank(const tIndexPosition& at, int32_t& rank) { return Rank<tCities>(at, rank); }
int32_t CityIndexStep(bool up, const tIndexPosition& at, int32_t cursor, tIndexPosition& out)
{
    return Step<tCities>(up, at, cursor, out);
}
// Takes the nearest city by name, whereas NameIndexFind and HighwayIndexFind want the whole key to
// match.
int32_t CityIndexFind(const tPlaceTexts& key, tIndexPosition& out)
{
    out = {};
    if (FindNearest<tCities>(key, out)) return 0;
    out = {};
    return 1;
}
int32_t CityListWindow(const tIndexPosition& at, int16_t rows, int16_t before, tCountedArray<tCityListRow>& page,
                       int16_t& count, int16_t& referenceRow)
{
    return Window<tCities>(at, rows, before, page, count, referenceRow);
}

int32_t HighwayIndexCount(int32_t& n) { return CountEntries<tHighways>(n); }
int32_t HighwayIndexFirst(tIndexPosition& out) { return First<tHighways>(out); }
int32_t HighwayIndexRank(const tIndexPosition& at, int32_t& rank) { return Rank<tHighways>(at, rank); }
int32_t HighwayIndexStep(bool up, const tIndexPosition& at, int32_t cursor, tIndexPosition& out)
{
    return Step<tHighways>(up, at, cursor, out);
}
int32_t HighwayIndexFind(const tNameEntry& key, tIndexPosition& out) { return FindExact<tHighways>(key, out); }
int32_t HighwayListWindow(const tIndexPosition& at, int16_t rows, int16_t before, tCountedArray<tNameListRow>& page,
                          int16_t& count, int16_t& referenceRow)
{
    return Window<tHighways>(at, rows, before, page, count, referenceRow);
}

// Opens each eligible library to read a single entry, so it suits a single look-up better than a
// loop. A position whose library does not take part gives an empty entry.
void ReadNameEntryAt(const tIndexPosition& at, tNameEntry& out)
{
    tOpenLibraries<tNames> libs;
    out = libs.KeyAt(at);
}

void ReadCityEntryAt(const tIndexPosition& at, tPlaceTexts& out)
{
    tOpenLibraries<tCities> libs;
    out = libs.KeyAt(at);
}

void ReadHighwayEntryAt(const tIndexPosition& at, tNameEntry& out)
{
    tOpenLibraries<tHighways> libs;
    out = libs.KeyAt(at);
}
