/*
 * Compares the user's records and turns them into stream fields and back, both for the transfer
 * archive and for the objects of the data file. Each writer and its reader walk the same fields in
 * the same order, so the two must change together. Single stream calls go mostly unchecked; errors
 * stay on the stream, where the data-file readers test them and the transfer readers leave that to
 * their caller. Data-file writers begin an object, fill the store's stream and then let the store
 * write it, which yields the address. Copies of a point list share arrays, so a change to points
 * or joins shows in all of them.
 */
#include "userdata/user_records.h"

#include <algorithm>
#include <cstring>

#include "userdata/object_store.h"

namespace {

constexpr tWideChar kTilde{0, '~'};

// Whether the stream read every field of a record so far.
bool ReadWhole(const tBufferedStream& s)
{
    return !s.EndOfData() && !s.Failed();
}

// Index of the n-th '~' (from 1) of text, or -1.
int32_t Tilde(const tString& text, int32_t n)
{
    return text.FindNth(kTilde, n);
}

}  // namespace

// ----- waypoints -------------------------------------------------------------

bool tWaypointRecord::Equals(const tWaypointRecord& other) const
{
    // The match is exact: a different creation time or kind alone makes two waypoints distinct.
    return position == other.position && altitude == other.altitude && name.Equals(other.name) &&
           comment.Equals(other.comment) && created == other.created && symbol == other.symbol &&
           kind == other.kind;
}

// Mid takes the first and last index, both inclusive. In "ab~c~def" the tildes are at 2 and 4, so
// field 0 is Mid(0, 1) "ab", field 1 is Mid(3, 3) "c" and field 2 is Mid(5, 7) "def". out must not
// be this record's own comment, since it is cleared before the comment is read.
void tWaypointRecord::GetCommentField(int32_t n, tString& out) const
{
    out.Clear();
    const int32_t first = Tilde(comment, 1);
    const int32_t second = first < 0 ? -1 : Tilde(comment, 2);
    switch (n) {
    case 0:
        if (first < 0) {
            out = comment;
        } else if (first > 0) {
            out = comment.Mid(0, first - 1);
        }
        break;
    case 1:
        if (second > first + 1) out = comment.Mid(first + 1, second - 1);
        break;
    case 2:
        if (second >= 0) {
            const int32_t third = Tilde(comment, 3);
            // A third tilde ends field 2, and whatever follows it belongs to no field.
            const int32_t end = third < 0 ? comment.Length() : third;
            if (end > second + 1) out = comment.Mid(second + 1, end - 1);
        }
        break;
    default:
        break;
    }
}

void tWaypointRecord::SetCommentNumber(int32_t value)
{
    comment = tString(value);
}

void WriteWaypoint(tBufferedStream& s, const tWaypointRecord& r)
{
    WriteMercatorPoint(s, r.position);
    s.WriteI32(r.altitude).WriteString(r.name).WriteString(r.comment);
    s.WriteI32(r.created).WriteI32(r.symbol).WriteI16(static_cast<int16_t>(r.kind));
}

void ReadWaypoint(tBufferedStream& s, tWaypointRecord& r)
{
    ReadMercatorPoint(s, r.position);
    s.ReadI32(r.altitude).ReadString(r.name).ReadString(r.comment);
    // kind has 32 bits in memory but 16 in the stream, so it is read through a temporary.
    int16_t kind = static_cast<int16_t>(r.kind);
    s.ReadI32(r.created).ReadI32(r.symbol).ReadI16(kind);
    r.kind = kind;
}

// The icon's data-file payload uses this form as well, so a change here alters both formats.
void WriteIcon(tBufferedStream& s, const tIconRecord& r)
{
    WriteMercatorPoint(s, r.position);
    s.WriteI32(r.symbol);
}

void ReadIcon(tBufferedStream& s, tIconRecord& r)
{
    ReadMercatorPoint(s, r.position);
    s.ReadI32(r.symbol);
}

// ----- point lists -------------------------------------------------------------

bool tPointList::Allocate(int16_t n)
{
    if (n <= 0) {
        points = nullptr;
        joins = nullptr;
        return true;
    }
    // Fresh arrays detach this list from earlier copies, which keep the old ones.
    points = tSharedRef<tMercatorPoint>::NewArray(n);
    // One word holds 32 join bits, rounded up: 32 points need 1 word, 33 need 2.
    joins = tSharedRef<uint32_t>::NewArray((n + 31) / 32);
    // Either both arrays exist or neither does.
    if (!points || !joins) {
        points = nullptr;
        joins = nullptr;
        return false;
    }
    return true;
}

void tPointList::SetCount(int16_t n)
{
    if (n <= 0 || n > kPointListLimit) return;
    // After a failed allocation the old count stays although the arrays are gone, so users of a
    // list compare count with Room().
    if (Allocate(n)) count = n;
}

int32_t tPointList::Room() const
{
    if (!points || !joins) return 0;
    // The join words round up to 32, so 33 points give min(33, 64) = 33.
    return std::min(points.Count(), joins.Count() * 32);
}

bool tPointList::IsFlagSet(int16_t i) const
{
    if (i < 0 || i >= Room()) return false;
    // Point 37 is bit 5 of word 1.
    return (joins[i / 32] >> (i % 32) & 1u) != 0;
}

void tPointList::SetFlag(int16_t i, bool joined)
{
    if (i < 0 || i >= Room()) return;
    const uint32_t bit = 1u << (i % 32);
    if (joined) {
        joins[i / 32] |= bit;
    } else {
        joins[i / 32] &= ~bit;
    }
}

void tPointList::CopyRange(int16_t dstStart, const tPointList& src, int16_t srcStart, int16_t n)
{
    if (dstStart < 0 || srcStart < 0 || n <= 0) return;
    // With 50 points asked for, start 80 and room for 100 in the target, 20 are copied. A start
    // beyond the room gives m <= 0 and copies nothing. The target's count is not changed.
    const int32_t m = std::min({int32_t{n}, Room() - dstStart, src.Room() - srcStart});
    for (int32_t i = 0; i < m; ++i) {
        points[dstStart + i] = src.points[srcStart + i];
        SetFlag(static_cast<int16_t>(dstStart + i), src.IsFlagSet(static_cast<int16_t>(srcStart + i)));
    }
}

bool tPointList::Equals(const tPointList& other) const
{
    if (count != other.count) return false;
    // A list with more points counted than it has room for equals nothing; the test also keeps the
    // loop inside the arrays.
    if (count > 0 && (Room() < count || other.Room() < count)) return false;
    for (int16_t i = 0; i < count; ++i) {
        if (!(points[i] == other.points[i]) || IsFlagSet(i) != other.IsFlagSet(i)) return false;
    }
    return true;
}

void WritePointList(tBufferedStream& s, const tPointList& list)
{
    // A copy of the references keeps the arrays alive while they are written.
    const tPointList held = list;
    // A list without enough room is written as empty, so the count always agrees with the points
    // that follow.
    const int16_t n = held.Room() >= held.count ? held.count : 0;
    s.WriteI16(n);
    for (int16_t i = 0; i < n; ++i) {
        WriteMercatorPoint(s, held.points[i]);
        s.WriteU8(held.IsFlagSet(i) ? 1 : 0);
    }
}

void ReadPointList(tBufferedStream& s, tPointList& list)
{
    int16_t n = 0;
    s.ReadI16(n);
    if (!s.LastReadOk() || n <= 0) return;
    if (n > kPointListLimit) {
        // The points stay unread, so later fields would be taken from the wrong place; the mark
        // tells the caller to give up on the stream.
        s.MarkFailed();
        return;
    }
    tPointList read;
    read.SetCount(n);
    // SetCount returns nothing, so a failed allocation shows only in the count still being 0.
    if (read.count != n) {
        s.MarkFailed();
        return;
    }
    for (int16_t i = 0; i < n; ++i) {
        ReadMercatorPoint(s, read.points[i]);
        uint8_t bit = 0;
        s.ReadU8(bit);
        read.SetFlag(i, bit != 0);
    }
    // This also happens when the stream ran out inside the loop, so the caller must check the
    // stream before using the list.
    list = read;
}

// ----- short text ------------------------------------------------------------

void WriteShortText(tBufferedStream& s, const tString& text)
{
    int32_t n = 0;
    tSharedRef<char> narrow = text.ToText(&n);
    const char* p = narrow ? narrow.Get() : "";
    if (!narrow) n = 0;
    // Cut before the character that would pass the limit; a page marker and
    // the character after it are never separated from each other.
    int32_t cut = 0;
    int32_t i = 0;
    while (i < n) {
        int32_t step = 1;
        // A marker of bar, digit, bar and the character after it count as one step of 4 bytes. If
        // one starts at byte 126, 126 + 4 passes 128 and the text is cut at 126.
        if (p[i] == '|' && i + 3 < n && p[i + 1] >= '0' && p[i + 1] <= '9' && p[i + 2] == '|') step = 4;
        if (i + step > kShortTextLimit) break;
        i += step;
        cut = i;
    }
    s.WriteU8(static_cast<uint8_t>(cut));
    for (int32_t k = 0; k < cut; ++k) s.WriteU8(static_cast<uint8_t>(p[k]));
}

void ReadShortText(tBufferedStream& s, tString& text)
{
    uint8_t count = 0;
    s.ReadU8(count);
    if (!s.LastReadOk() || count == 0) {
        text = tString();
        return;
    }
    // Any count byte fits, even one above the writer's limit of 128. The text is not terminated,
    // so its length is passed along.
    char bytes[256];
    if (!s.ReadBytes(bytes, count)) {
        text = tString();
        return;
    }
    text = tString(bytes, count);
}

// ----- data-file objects -----------------------------------------------------

int32_t WriteWaypointObject(tObjectStore& store, int16_t slot, const tWaypointRecord& r, int32_t& address)
{
    store.BeginObject(kObjectWaypoint);
    tBufferedStream& s = store.Stream();
    s.WriteI16(slot);
    WriteShortText(s, r.name);
    s.WriteI32(r.position.y).WriteI32(r.position.x).WriteI32(r.altitude).WriteI32(r.created);
    // Only a symbol of 0 to 65535 and a kind of 0 to 255 come back unchanged; the transfer form
    // keeps more bits of both.
    s.WriteU16(static_cast<uint16_t>(r.symbol)).WriteU8(static_cast<uint8_t>(r.kind));
    s.WriteString(r.comment);
    return store.StoreWriteObject(address);
}

// Fields are filled as they are read, so after false the slot and record may be partly
// overwritten.
bool ReadWaypointObject(tBufferedStream& s, int16_t& slot, tWaypointRecord& r)
{
    s.ReadI16(slot);
    ReadShortText(s, r.name);
    s.ReadI32(r.position.y).ReadI32(r.position.x).ReadI32(r.altitude).ReadI32(r.created);
    uint16_t symbol = 0;
    uint8_t kind = 0;
    s.ReadU16(symbol).ReadU8(kind);
    r.symbol = symbol;
    r.kind = kind;
    // Tested before the optional comment, so an end inside the fixed fields is an error.
    if (!ReadWhole(s)) return false;
    // Files written before comments were stored end here.
    r.comment = tString();
    if (s.Capacity() > s.ReadPosition()) s.ReadString(r.comment);
    return ReadWhole(s);
}

int32_t WriteIconObject(tObjectStore& store, const tIconRecord& r, int32_t& address)
{
    store.BeginObject(kObjectIcon);
    WriteIcon(store.Stream(), r);
    return store.StoreWriteObject(address);
}

bool ReadIconObject(tBufferedStream& s, tIconRecord& r)
{
    ReadIcon(s, r);
    return ReadWhole(s);
}

int32_t WriteRouteObject(tObjectStore& store, int16_t slot, const tRouteRecord& r, int32_t& address)
{
    store.BeginObject(kObjectRoute);
    tBufferedStream& s = store.Stream();
    // The clamp keeps the loop inside the array of 100 slots, and the written count equal to the
    // number of slots written.
    const int16_t count = std::clamp<int16_t>(r.count, 0, kRoutePointLimit);
    s.WriteI16(slot).WriteString(r.name).WriteU8(r.direction).WriteI16(count);
    for (int16_t k = 0; k < count; ++k) s.WriteI16(r.points[k]);
    s.WriteI32(r.flags);
    return store.StoreWriteObject(address);
}

bool ReadRouteObject(tBufferedStream& s, int16_t& slot, tRouteRecord& r)
{
    bool direction = false;
    int16_t count = 0;
    s.ReadI16(slot).ReadString(r.name).ReadBool(direction).ReadI16(count);
    // The count must be checked before the loop, which would otherwise write past the points
    // array.
    if (!ReadWhole(s) || count < 0 || count > kRoutePointLimit) return false;
    r.direction = direction ? 1 : 0;
    r.count = count;
    for (int16_t k = 0; k < count; ++k) s.ReadI16(r.points[k]);
    s.ReadI32(r.flags);
    return ReadWhole(s);
}

// group, entry and length are stored in 16 bits, so length must lie within 0 to 32767 to match the
// bytes written. With length 0 the bytes are not touched.
int32_t WriteRecordEntryObject(tObjectStore& store, int32_t group, int32_t entry, const uint8_t* bytes,
                               int32_t length, int32_t& address)
{
    store.BeginObject(kObjectRecordEntry);
    tBufferedStream& s = store.Stream();
    s.WriteI16(static_cast<int16_t>(group)).WriteI16(static_cast<int16_t>(entry));
    s.WriteI16(static_cast<int16_t>(length));
    for (int32_t i = 0; i < length; ++i) s.WriteU8(bytes[i]);
    return store.StoreWriteObject(address);
}

bool ReadRecordEntryObject(tBufferedStream& s, int32_t& group, int16_t& entry, tSharedRef<uint8_t>& bytes,
                           int16_t& length)
{
    int16_t g = 0;
    int16_t L = 0;
    s.ReadI16(g).ReadI16(entry).ReadI16(L);
    if (!ReadWhole(s)) return false;
    group = g;
    bytes = nullptr;
    length = 0;
    // An entry without bytes is valid and succeeds with a null block.
    if (L <= 0) return true;
    // Checked before allocating: a length of 500 with 40 bytes left is refused without asking for
    // memory.
    if (L > s.Capacity() - s.ReadPosition()) return false;
    bytes = tSharedRef<uint8_t>::NewArray(L);
    if (!bytes || !s.ReadBytes(bytes.Get(), L)) {
        bytes = nullptr;
        return false;
    }
    length = L;
    return true;
}
