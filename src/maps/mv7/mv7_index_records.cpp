/*
 * Decodes the records of the search indexes and tables from a stream, field by field in file
 * order. Packed and NewList serve the other readers: one reads a packed number, the other makes
 * room for a list after checking its count against the bytes left. The readers return the stream,
 * so a caller learns of a failure from its state.
 */
#include "maps/mv7/mv7_index_records.h"

#include "maps/mv7/mv7_fields.h"
#include "maps/mv7/mv7_records.h"

namespace {

int32_t Packed(tBufferedStream& s)
{
    // Stays 0 when the read fails, which the list readers then take as an empty list.
    int32_t v = 0;
    s.ReadPackedU32(v);
    return v;
}

// A list of n elements of at least minBytes each: a fresh array, or null
// (and the stream marked failed) when they cannot be in the data.
template <class T>
tSharedRef<T> NewList(tBufferedStream& s, int32_t n, int32_t minBytes)
{
    // An empty list is no failure: null comes back and the stream stays as it was.
    if (n <= 0) return {};
    // With 200 bytes left, 100 elements of 3 bytes are refused before memory is taken; the product
    // is made in 64 bits so that a large count cannot wrap.
    if (int64_t{n} * minBytes > StreamRemaining(s)) {
        s.MarkFailed();
        return {};
    }
    tSharedRef<T> items = tSharedRef<T>::NewArray(n);
    if (items == nullptr) s.MarkFailed();
    return items;
}

}  // namespace

tBufferedStream& ReadNumberedRange(tBufferedStream& s, uint16_t version, tNumberedRange& r)
{
    r.number = static_cast<int16_t>(Packed(s));
    r.value = Packed(s);
    if (version < 8) {
        // The value is not kept but must be read, or the next range of the list would start on it.
        Packed(s);
        r.start = -1;
        r.end = -1;
        return s;
    }
    int32_t x = 0;
    s.ReadI32(x);
    if (x == -1) {
        s.ReadI32(r.start).ReadI32(r.end);
    } else {
        r.start = x;
        r.end = x;
    }
    return s;
}

tBufferedStream& ReadNamedRangeList(tBufferedStream& s, uint16_t version, tNamedRangeList& list)
{
    ReadCountedText(s, list.name);
    if (version < 8) {
        ReadCountedText(s, list.secondName);
        s.ReadU8(list.byte);
    } else {
        // Clears what a reused record may still hold from an older library.
        list.secondName = tString();
        list.byte = 0;
    }
    // Only the low 16 bits count, as signed: 40000 becomes -25536 and so an empty list.
    const auto n = static_cast<int16_t>(Packed(s));
    list.ranges = NewList<tNumberedRange>(s, n, 3);
    list.count = list.ranges == nullptr ? 0 : n;
    for (int32_t i = 0; i < list.count; ++i) ReadNumberedRange(s, version, list.ranges[i]);
    return s;
}

tBufferedStream& ReadNumberedReference(tBufferedStream& s, uint16_t version, tNumberedReference& r)
{
    s.ReadU16(r.number).ReadU32(r.value);
    if (version >= 8) ReadCountedText(s, r.text);
    return s;
}

tBufferedStream& ReadOffsetTriple(tBufferedStream& s, tOffsetTriple& t)
{
    return s.ReadU32(t.offset).ReadU16(t.first).ReadU16(t.second);
}

tBufferedStream& ReadMV7U32(tBufferedStream& s, uint32_t& v)
{
    return s.ReadU32(v);
}

tBufferedStream& ReadPackedPair(tBufferedStream& s, tPackedPair& p)
{
    p.first = Packed(s);
    p.second = Packed(s);
    return s;
}

tBufferedStream& ReadPackedTriple(tBufferedStream& s, tPackedTriple& t)
{
    t.first = static_cast<int16_t>(Packed(s));
    t.second = Packed(s);
    t.third = Packed(s);
    return s;
}

tBufferedStream& ReadPackedTripleList(tBufferedStream& s, tPackedTripleList& list)
{
    const auto n = static_cast<int16_t>(Packed(s));
    list.items = NewList<tPackedTriple>(s, n, 3);
    list.count = list.items == nullptr ? 0 : n;
    for (int32_t i = 0; i < list.count; ++i) ReadPackedTriple(s, list.items[i]);
    return s;
}

tBufferedStream& ReadAreaBox(tBufferedStream& s, tAreaBox& box)
{
    ReadMV7Position(s, box.southWest);
    ReadMV7Position(s, box.northEast);
    s.ReadI16(box.words[0]).ReadI16(box.words[1]);
    const int32_t n = Packed(s);
    box.pairs = NewList<tPackedPair>(s, n, 2);
    // The count follows the array, so the loop below never runs without one.
    box.count = box.pairs == nullptr ? 0 : n;
    for (int32_t i = 0; i < box.count; ++i) ReadPackedPair(s, box.pairs[i]);
    return s;
}
