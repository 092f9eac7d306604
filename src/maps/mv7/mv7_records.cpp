/*
 * Decodes map style and feature records from a buffered stream, and builds the names and line
 * values shown for them. A record is read in two passes through ReadFramedRecord: the first takes
 * a flags word and a mask from the data and reads the fields the mask selects, the second reads
 * over a filled record with the stored flags as its mask. Bit 0x8000 marks that the first pass is
 * done, and geometry and rings carry the same mark in their header flags. Counts taken from the
 * data go through Bounded or a similar size check before memory is allocated, and failures are
 * reported by marking the stream failed.
 */
#include "maps/mv7/mv7_records.h"

#include <algorithm>
#include <cmath>

#include "maps/database/map_strings.h"
#include "storage/file_stream.h"

namespace {

// Stands for "no value" in the float fields: a stored 0.0 is turned into it by FloatAt and
// tGeometryHeader::ReadFields.
constexpr float kNoFloat = -10000.0f;
// Both block limits are exclusive: the size tests use n < limit, so 65535 is the largest first
// block accepted.
constexpr int32_t kMaxFirstBlock = 65536;
constexpr int32_t kMaxBlock = 524288;

uint32_t Packed(tBufferedStream& s)
{
    // The stream call wants a signed variable, so the bits are cast back to unsigned here. Callers
    // reading a count cast to int32_t again, which turns a count above INT32_MAX negative, and
    // Bounded then answers 0.
    int32_t v = 0;
    s.ReadPackedU32(v);
    return static_cast<uint32_t>(v);
}

// A count read from the data that must fit n elements of minBytes each in
// what the stream still holds; otherwise the stream is marked failed and 0
// is returned.
int32_t Bounded(tBufferedStream& s, int64_t n, int64_t minBytes)
{
    if (n <= 0) return 0;
    // The product is formed in 64 bits, so a huge count cannot wrap round and pass. With 40 bytes
    // left and minBytes 8, n = 5 passes and n = 6 marks the stream failed.
    if (n * minBytes > StreamRemaining(s) || n > INT32_MAX) {
        s.MarkFailed();
        return 0;
    }
    return static_cast<int32_t>(n);
}

// Reads n bytes into a new block; false (block null) when they cannot fit.
bool ReadBlock(tBufferedStream& s, int32_t n, tSharedRef<uint8_t>& block)
{
    block = nullptr;
    if (Bounded(s, n, 1) != n) return false;
    block = tSharedRef<uint8_t>::NewArray(n);
    if (block == nullptr) {
        s.MarkFailed();
        return false;
    }
    return s.ReadBytes(block.Get(), n);
}

void SkipBytes(tBufferedStream& s, int64_t n)
{
    // Goes through a small scratch buffer, so 600 bytes are skipped as 256, 256 and 88. The test
    // for end of data stops the loop early when the stream runs out before n does.
    uint8_t skip[256];
    while (n > 0 && !s.EndOfData()) {
        const int32_t step = static_cast<int32_t>(std::min<int64_t>(n, 256));
        s.ReadBytes(skip, step);
        n -= step;
    }
}

// Packed count, then that many framed records into a fresh array; the
// elements of the old array (a style's, when a feature is read over it)
// are copied first, so the style itself is never written.
template <class T>
void ReadRecordList(tBufferedStream& s, int32_t& count, tSharedRef<T>& items)
{
    // One byte is the least an element is assumed to take, so the count can never exceed the bytes
    // left in the stream.
    const int32_t n = Bounded(s, static_cast<int32_t>(Packed(s)), 1);
    tSharedRef<T> fresh;
    if (n > 0) {
        fresh = tSharedRef<T>::NewArray(n);
        if (fresh == nullptr) s.MarkFailed();
    }
    // Elements copied from the old array keep their stored flags, so an already framed one is read
    // with them and takes no new frame. With 2 old elements and n = 3, the first two are read over
    // their copies and the third reads its own flags and mask.
    const int32_t kept = std::min(count, n);
    for (int32_t i = 0; fresh != nullptr && i < n; ++i) {
        if (i < kept) fresh[i] = items[i];
        ReadFramedRecord(s, fresh[i]);
    }
    // Count and array change together: after a zero count or a refused allocation the list is null
    // with count 0, never a count without an array.
    items = fresh;
    count = fresh == nullptr ? 0 : n;
}

// Reads one point's fields in the order of the mask bits. Every selected field is taken from the
// stream even when its array is null, because skipping the read would put all later fields out of
// step. The caller keeps previous and repeat from one point to the next, starting both at 0.
void ReadGeometryPoint(tBufferedStream& s, uint32_t mask, tGeometry& g, int32_t i, bool more, float& previous,
                       int32_t& repeat)
{
    tMercatorPoint p;
    float f = 0.0f;
    if (i == 0) {
        ReadMV7Position(s, p);
        if ((mask & 0x02u) != 0) ReadFixed24_8(s, f);
    } else {
        // Later points come as a pair of packed 16-bit values and are stored just as read, not
        // added to the point before. Code that uses points must therefore treat entry 0
        // differently from the rest.
        int16_t x = 0;
        int16_t y = 0;
        s.ReadPackedI16(x).ReadPackedI16(y);
        p.x = x;
        p.y = y;
        if ((mask & 0x02u) != 0) {
            ReadPackedFixed24_8(s, f);
            // Unlike the points, the floats are summed here: a first value of 10.0 followed by 0.5
            // and -0.25 is stored as 10.0, 10.5 and 10.25.
            f += previous;
        }
    }
    if (g.points != nullptr) g.points[i] = p;
    if (g.floats != nullptr) {
        g.floats[i] = f;
        previous = f;
    }
    if ((mask & 0x04u) != 0) {
        int8_t v = 0;
        s.ReadI8(v);
        if (g.signedValues != nullptr) g.signedValues[i] = v;
    }
    if ((mask & 0x08u) != 0) {
        uint8_t v = 0;
        s.ReadU8(v);
        if (g.byteValues != nullptr) g.byteValues[i] = v;
    }
    if ((mask & 0x20u) != 0) {
        // A shape is read at point 0, and its repeat tells how many points further on the next one
        // comes. With repeat 3, points 1 and 2 count it down to 1 and point 3 reads a new shape. A
        // repeat of 0 means no more shapes follow, and the last point of a longer list never reads
        // one.
        bool read = i == 0;
        if (i > 0 && more && repeat > 0) read = --repeat == 0;
        if (read) {
            tShape shape;
            ReadShape(s, shape);
            repeat = shape.repeat;
            if (g.shapes != nullptr) g.shapes[i] = shape;
        }
    }
    // There is one lastByte for the whole geometry, so each point overwrites it and the value of
    // the last point stays.
    if ((mask & 0x40u) != 0) s.ReadU8(g.lastByte);
}

}  // namespace

int64_t StreamRemaining(tBufferedStream& s)
{
    // A file stream is measured by its file length, any other stream by its capacity. The size
    // checks before allocations rest on this result.
    if (auto* file = dynamic_cast<tFileStream*>(&s)) return static_cast<int64_t>(file->FileLength()) - file->Position();
    return s.Capacity() - s.ReadPosition();
}

tBufferedStream& ReadFramedRecord(tBufferedStream& s, tMV7Record& record)
{
    // Second pass: the stream holds no frame here, and the flags saved by the first pass serve as
    // the mask. Fields they don't select keep the values already in the record.
    if (record.IsFramed()) {
        record.ReadFields(s, record.flags);
        return s;
    }
    uint32_t flags = 0;
    uint32_t mask = 0;
    s.ReadU32(flags).ReadU32(mask);
    // Bit 0x8000 is cleared before ReadFields and set only after it, so the fields can tell the
    // first pass from the second. With flags 0x0012 and mask 0x0005, this pass reads fields 0x01
    // and 0x04, flags becomes 0x8012, and the next pass reads fields 0x02 and 0x10.
    record.flags = static_cast<uint16_t>(flags & 0x7FFFu);
    record.ReadFields(s, mask);
    record.flags = static_cast<uint16_t>(record.flags | 0x8000u);
    return s;
}

tBufferedStream& ReadU32List(tBufferedStream& s, tU32List& list)
{
    const int32_t n = Bounded(s, static_cast<int32_t>(Packed(s)), 1);
    list = tU32List{};
    if (n == 0) return s;
    list.items = tSharedRef<uint32_t>::NewArray(n);
    if (list.items == nullptr) {
        s.MarkFailed();
        return s;
    }
    for (int32_t i = 0; i < n; ++i) list.items[i] = Packed(s);
    // The count is set last, so a list whose allocation was refused stays empty. The old list was
    // already dropped above, even when the new count is 0.
    list.count = n;
    return s;
}

tBufferedStream& ReadI16List(tBufferedStream& s, tI16List& list)
{
    const int32_t n = Bounded(s, static_cast<int32_t>(Packed(s)), 1);
    list = tI16List{};
    if (n == 0) return s;
    list.items = tSharedRef<int16_t>::NewArray(n);
    if (list.items == nullptr) {
        s.MarkFailed();
        return s;
    }
    // Only the low 16 bits of each packed value are kept, so 65535 becomes -1.
    for (int32_t i = 0; i < n; ++i) list.items[i] = static_cast<int16_t>(Packed(s));
    list.count = n;
    return s;
}

tBufferedStream& ReadSingleU32List(tBufferedStream& s, tU32List& list)
{
    // The data has no count here. The lone value becomes a list of length 1, so name parts are
    // handled the same way whether one or many were stored.
    list = tU32List{};
    list.items = tSharedRef<uint32_t>::NewArray(1);
    if (list.items == nullptr) {
        s.MarkFailed();
        return s;
    }
    list.items[0] = Packed(s);
    list.count = 1;
    return s;
}

tBufferedStream& ReadShape(tBufferedStream& s, tShape& shape)
{
    uint8_t first = 0;
    s.ReadU8(first);
    // The high four bits give the kind and the low four the repeat, with 15 meaning that the real
    // repeat is in the next byte. The byte 0x23 is kind 2, repeat 3 and four values; 0x5F is kind
    // 5, a repeat byte and two values.
    shape.kind = static_cast<uint8_t>(first >> 4);
    shape.repeat = static_cast<uint8_t>(first & 0x0F);
    if (shape.repeat == 15) s.ReadU8(shape.repeat);
    int32_t values = 0;
    if (shape.kind >= 4 && shape.kind <= 7) values = 2;
    else if ((shape.kind >= 1 && shape.kind <= 3) || shape.kind == 8) values = 4;
    for (int32_t i = 0; i < values; ++i) s.ReadPackedI32(shape.values[i]);
    return s;
}

void tGeometry::ClearPoints()
{
    // The header value, header flags and lastByte are left alone, since ReadPointList calls this
    // before reading points that depend on them.
    points = nullptr;
    floats = nullptr;
    signedValues = nullptr;
    byteValues = nullptr;
    shapes = nullptr;
    count = 0;
    compact = false;
}

float tGeometry::FloatAt(int32_t n) const
{
    // A stored 0.0 counts as missing, so callers get the same answer for it as for a bad index or
    // an absent array.
    if (floats == nullptr || n < 0 || n >= count || floats[n] == 0.0f) return kNoFloat;
    return floats[n];
}

int32_t tGeometry::SignedAt(int32_t n) const
{
    if (signedValues == nullptr || n < 0 || n >= count) return 0;
    return signedValues[n];
}

void tGeometryHeader::ReadFields(tBufferedStream& s, uint32_t mask)
{
    if ((mask & 0x01u) != 0) ReadMV7Position(s, position);
    if ((mask & 0x02u) != 0) {
        ReadFixed24_8(s, value);
        if (value == 0.0f) value = kNoFloat;
    }
    if ((mask & 0x04u) != 0) s.ReadI8(signedValue);
    if ((mask & 0x08u) != 0) s.ReadU8(byteValue);
    if ((mask & 0x10u) != 0) s.ReadU16(word);
    if ((mask & 0x20u) != 0) ReadShape(s, shape);
    if ((mask & 0x40u) != 0) s.ReadU8(lastByte);
}

tBufferedStream& ReadGeometry(tBufferedStream& s, tGeometry& g)
{
    // The first call reads a header and no points. ReadFramedRecord leaves 0x8000 in the header's
    // flags, so the next call on this geometry or a copy goes to ReadPointList with these flags as
    // its mask. Only the word, the flags and lastByte are kept; the header's other fields are read
    // just to move the stream on.
    if ((g.headerFlags & 0x8000u) == 0) {
        tGeometryHeader header;
        ReadFramedRecord(s, header);
        g.headerValue = header.word;
        g.headerFlags = header.flags;
        g.lastByte = header.lastByte;
        return s;
    }
    return ReadPointList(s, g.headerFlags, g, true);
}

tBufferedStream& ReadPointList(tBufferedStream& s, uint32_t mask, tGeometry& g, bool counted)
{
    // Without a count in the data exactly one point is read, as tPointStyle does for its 0x0010
    // field.
    const int64_t raw = counted ? static_cast<int32_t>(Packed(s)) : 1;
    g.ClearPoints();
    if (raw <= 0 || mask == 0) return s;
    // The first point takes 8 bytes, every later one at least 2.
    if (8 + (raw - 1) * 2 > StreamRemaining(s)) {
        s.MarkFailed();
        return s;
    }
    const auto n = static_cast<int32_t>(raw);
    g.count = n;
    // With bit 0x100 no arrays are made: the points are still read to keep the stream in step, and
    // count is set, but nothing is stored. Bit 0x80 does the same for the shapes alone. Users of a
    // geometry must therefore test an array for null, not just count.
    if ((mask & 0x100u) == 0) {
        if ((mask & 0x01u) != 0) g.points = tSharedRef<tMercatorPoint>::NewArray(n);
        if ((mask & 0x02u) != 0) g.floats = tSharedRef<float>::NewArray(n);
        if ((mask & 0x04u) != 0) g.signedValues = tSharedRef<int8_t>::NewArray(n);
        if ((mask & 0x08u) != 0) g.byteValues = tSharedRef<uint8_t>::NewArray(n);
        if ((mask & 0x20u) != 0 && (mask & 0x80u) == 0) g.shapes = tSharedRef<tShape>::NewArray(n);
        const bool refused = ((mask & 0x01u) != 0 && g.points == nullptr) ||
                             ((mask & 0x02u) != 0 && g.floats == nullptr) ||
                             ((mask & 0x04u) != 0 && g.signedValues == nullptr) ||
                             ((mask & 0x08u) != 0 && g.byteValues == nullptr) ||
                             ((mask & 0x20u) != 0 && (mask & 0x80u) == 0 && g.shapes == nullptr);
        if (refused) {
            // One refused array drops them all, so a partly filled geometry never remains. The
            // three header fields are put back because the reset would clear them too.
            const tGeometry header = g;
            g = tGeometry{};
            g.lastByte = header.lastByte;
            g.headerValue = header.headerValue;
            g.headerFlags = header.headerFlags;
            s.MarkFailed();
            return s;
        }
    }
    float previous = 0.0f;
    int32_t repeat = 0;
    for (int32_t i = 0; i < n && !s.EndOfData(); ++i) ReadGeometryPoint(s, mask, g, i, i + 1 < n, previous, repeat);
    return s;
}

tBufferedStream& ReadAreaRings(tBufferedStream& s, tAreaRings& rings)
{
    // Works like ReadGeometry: the first call stores only a header in rings.shape, and later calls
    // read a count and that many rings.
    if ((rings.shape.headerFlags & 0x8000u) == 0) return ReadGeometry(s, rings.shape);
    const int32_t n = Bounded(s, static_cast<int32_t>(Packed(s)), 1);
    rings.count = 0;
    rings.rings = nullptr;
    if (n == 0) return s;
    rings.rings = tSharedRef<tGeometry>::NewArray(n);
    if (rings.rings == nullptr) {
        s.MarkFailed();
        return s;
    }
    for (int32_t i = 0; i < n; ++i) {
        tGeometry& g = rings.rings[i];
        // Each new ring gets the stored header first. Its 0x8000 bit makes ReadGeometry read
        // points at once instead of expecting a header for every ring.
        g.headerValue = rings.shape.headerValue;
        g.headerFlags = rings.shape.headerFlags;
        g.lastByte = rings.shape.lastByte;
        ReadGeometry(s, g);
    }
    rings.count = n;
    return s;
}

void tLineAppearance::ReadFields(tBufferedStream& s, uint32_t m)
{
    const bool framed = IsFramed();
    if ((m & 0x001u) != 0) s.ReadU8(byte1);
    if ((m & 0x002u) != 0) s.ReadU16(words[0]);
    if ((m & 0x004u) != 0) s.ReadU16(words[1]);
    if ((m & 0x008u) != 0) s.ReadU16(words[2]);
    if ((m & 0x010u) != 0) s.ReadU8(byte2);
    if ((m & 0x020u) != 0) s.ReadU32(longWord);
    if ((m & 0x040u) != 0) s.ReadU8(byte3);
    if ((m & 0x080u) != 0) s.ReadU8(byte4);
    if ((m & 0x100u) != 0) s.ReadU8(byte5);
    if ((m & 0x200u) != 0) s.ReadI32(value);
    // Keeps the mask of the first pass only; the second pass leaves it as it was, so it still
    // tells which fields the style supplied.
    if (!framed) mask = static_cast<uint16_t>(m);
}

void tPointAppearance::ReadFields(tBufferedStream& s, uint32_t m)
{
    const bool framed = IsFramed();
    if ((m & 0x001u) != 0) s.ReadU8(byte1);
    if ((m & 0x002u) != 0) s.ReadU16(word1);
    for (int32_t i = 0; i < 4; ++i) {
        if ((m & (0x004u << i)) != 0) s.ReadU8(bytes2to5[i]);
    }
    if ((m & 0x040u) != 0) s.ReadI16(pixelOffset1[0]).ReadI16(pixelOffset1[1]);
    if ((m & 0x080u) != 0) s.ReadI16(pixelOffset2[0]).ReadI16(pixelOffset2[1]);
    if ((m & 0x100u) != 0) {
        uint16_t number = 0;
        s.ReadU16(number);
        // A number read in the second pass is marked with bit 0x8000, which makes symbol negative:
        // 0x0012 becomes 0x8012, stored as -32750. Numbers below 0x8000 from the first pass stay
        // positive.
        if (framed) number = static_cast<uint16_t>(number | 0x8000u);
        symbol = static_cast<int16_t>(number);
    }
    if ((m & 0x200u) != 0) s.ReadU8(byte6);
    if ((m & 0x400u) != 0) ReadMV7Position(s, mapOffset1);
    if ((m & 0x800u) != 0) ReadMV7Position(s, mapOffset2);
    if ((m & 0x1000u) != 0) s.ReadU8(byte7);
}

template <class Appearance>
void tStyleEntry<Appearance>::ReadFields(tBufferedStream& s, uint32_t m)
{
    if ((m & 0x01u) != 0) ReadFixed24_8(s, upperScale);
    if ((m & 0x02u) != 0) ReadFixed24_8(s, lowerScale);
    if ((m & 0x04u) != 0) s.ReadU8(pass);
    if ((m & 0x08u) != 0) ReadFramedRecord(s, appearance);
}

// The template's body is in this source file, so both versions must be instantiated here for other
// files to link against them.
template class tStyleEntry<tPointAppearance>;
template class tStyleEntry<tLineAppearance>;

namespace {

void ReadNumberRange(tBufferedStream& s, tNumberRange& r)
{
    ReadU32List(s, r.first);
    s.ReadI8(r.side);
    r.value = Packed(s);
    ReadU32List(s, r.second);
    r.last = Packed(s);
}

}  // namespace

// The bits are tested in the order the fields lie in the data, which is not always numeric: 0x1000
// comes after 0x4000. Moving a test would make the fields after it read the wrong bytes. Bits
// 0x0200 and 0x0400 both fill nameParts, and the later one wins.
void tPointStyle::ReadFields(tBufferedStream& s, uint32_t m)
{
    const bool framed = IsFramed();
    if ((m & 0x0001u) != 0) ReadCountedText(s, label);
    if ((m & 0x0002u) != 0) {
        const uint32_t number = Packed(s);
        // As in tPointAppearance, 0x8000 marks a number from the second pass, but this field has
        // 32 bits, so the result stays positive: 0x0012 becomes 32786.
        symbol = static_cast<int32_t>(framed ? number | 0x8000u : number);
    }
    if ((m & 0x0004u) != 0) {
        int32_t count = entryCount;
        ReadRecordList(s, count, entries);
        // entryCount has 16 bits, so a longer list is cut to its first 32767 entries as far as the
        // count shows.
        entryCount = static_cast<int16_t>(std::min<int32_t>(count, INT16_MAX));
    }
    if ((m & 0x0008u) != 0) ReadGeometry(s, geometry);
    if ((m & 0x0010u) != 0) {
        // The first pass keeps the header for a single point. The second reads that point with the
        // kept flags and without a count.
        if (!framed) {
            tGeometryHeader header;
            ReadFramedRecord(s, header);
            geometry.headerValue = header.word;
            geometry.headerFlags = header.flags;
        } else {
            ReadPointList(s, geometry.headerFlags, geometry, false);
        }
    }
    if ((m & 0x0020u) != 0) addressReference = Packed(s);
    if ((m & 0x0040u) != 0) value = Packed(s);
    if ((m & 0x0080u) != 0) {
        phone1 = Packed(s);
        ReadU40(s, phone2);
        phone3 = Packed(s);
        s.ReadPackedI32(phone4);
        phone5 = Packed(s);
    }
    if ((m & 0x0100u) != 0) {
        ReadCountedText(s, exitText1);
        ReadCountedText(s, exitText2);
        exitValue1 = Packed(s);
        exitValue2 = Packed(s);
        // A range takes at least five bytes.
        const int32_t n = Bounded(s, static_cast<int32_t>(Packed(s)), 5);
        tSharedRef<tNumberRange> fresh = n > 0 ? tSharedRef<tNumberRange>::NewArray(n) : nullptr;
        if (n > 0 && fresh == nullptr) s.MarkFailed();
        for (int32_t i = 0; fresh != nullptr && i < n; ++i) {
            ReadNumberRange(s, fresh[i]);
            if (framed) fresh[i].last |= 0x8000u;
        }
        ranges = fresh;
        rangeCount = fresh == nullptr ? 0 : n;
    }
    if ((m & 0x0200u) != 0) ReadSingleU32List(s, nameParts);
    if ((m & 0x0400u) != 0) ReadU32List(s, nameParts);
    if ((m & 0x2000u) != 0) tideStation = Packed(s);
    if ((m & 0x4000u) != 0) currentStation = Packed(s);
    if ((m & 0x1000u) != 0) ReadU32List(s, secondNameParts);
}

void tLineStyle::ReadFields(tBufferedStream& s, uint32_t m)
{
    if ((m & 0x0001u) != 0) ReadCountedText(s, label);
    if ((m & 0x0002u) != 0) firstValue = Packed(s);
    if ((m & 0x0004u) != 0) ReadU32List(s, values);
    if ((m & 0x0008u) != 0) {
        ReadFixed16_8(s, lineValue);
        // A zero in the data means that no value is given, so it is replaced by the marker
        // kNoValue.
        if (lineValue.integer == 0 && lineValue.fraction == 0) lineValue = {tFixed16_8::kNoValue, 0};
    }
    if ((m & 0x0010u) != 0) ReadRecordList(s, entryCount, entries);
    if ((m & 0x0020u) != 0) ReadGeometry(s, geometry);
    // Bit 0x0080 wins over 0x0040: when both are set, only the pair is in the data and oneValue is
    // not read.
    if ((m & 0x0080u) != 0) {
        pairValues[0] = Packed(s);
        pairValues[1] = Packed(s);
    } else if ((m & 0x0040u) != 0) {
        oneValue = Packed(s);
    }
    if ((m & 0x0100u) != 0) ReadSingleU32List(s, nameParts);
    if ((m & 0x0200u) != 0) ReadU32List(s, nameParts);
    if ((m & 0x0400u) != 0) s.ReadU16(word);
    // Unlike the other fields, the list does not carry over from an earlier pass: without the bit
    // it is emptied.
    if ((m & 0x0800u) != 0) ReadI16List(s, wordList);
    else wordList = tI16List{};
    if ((m & 0x1000u) != 0) {
        uint16_t dropped = 0;
        // The value is not used, but its two bytes must be taken so that whatever follows starts
        // in the right place.
        s.ReadU16(dropped);
    }
}

void tFillColour::ReadFields(tBufferedStream& s, uint32_t m)
{
    const bool framed = IsFramed();
    if ((m & 0x01u) != 0) s.ReadU8(colour);
    if ((m & 0x02u) != 0) ReadFramedRecord(s, border);
    if ((m & 0x04u) != 0) {
        const uint32_t number = Packed(s);
        pattern = static_cast<int32_t>(framed ? number | 0x8000u : number);
    }
    if ((m & 0x08u) != 0) s.ReadI32(value);
}

void tFillLayer::ReadFields(tBufferedStream& s, uint32_t m)
{
    if ((m & 0x01u) != 0) ReadFixed24_8(s, upperScale);
    if ((m & 0x02u) != 0) ReadFixed24_8(s, lowerScale);
    if ((m & 0x04u) != 0) s.ReadU8(pass);
    if ((m & 0x08u) != 0) ReadFramedRecord(s, fill);
}

void tAreaStyle::ReadFields(tBufferedStream& s, uint32_t m)
{
    const bool framed = IsFramed();
    if ((m & 0x01u) != 0) ReadCountedText(s, name);
    if ((m & 0x02u) != 0) ReadRecordList(s, layerCount, layers);
    if ((m & 0x04u) != 0) ReadAreaRings(s, rings);
    if ((m & 0x08u) != 0) {
        ReadFixed16_8(s, value);
        if (value.integer == 0 && value.fraction == 0) value = {tFixed16_8::kNoValue, 0};
    }
    if ((m & 0x10u) != 0) drawValue = Packed(s);
    // Only the low eight bits of the first mask are kept, which covers every field tested here.
    if (!framed) maskLow = static_cast<uint8_t>(m);
}

void tSixthKindRecord::ReadFields(tBufferedStream& s, uint32_t m)
{
    const bool framed = IsFramed();
    // The three words lie in reverse order in the data, so bit 0x0004 is handled first.
    if ((m & 0x0004u) != 0) s.ReadU32(words[2]);
    if ((m & 0x0002u) != 0) s.ReadU32(words[1]);
    if ((m & 0x0001u) != 0) s.ReadU32(words[0]);
    if ((m & 0x0008u) != 0) s.ReadI16(rowsMinusOne).ReadI16(columns);
    if ((m & 0x0010u) != 0) s.ReadU32(moreWords[0]);
    if ((m & 0x0020u) != 0) s.ReadU32(moreWords[1]);
    for (int32_t i = 0; i < 4; ++i) {
        if ((m & (0x0040u << i)) != 0) s.ReadI32(values[i]);
    }
    if ((m & 0x0400u) != 0) {
        int32_t n = 0;
        s.ReadI32(n);
        firstBlockSize = 0;
        if (n > 0 && n < kMaxFirstBlock && ReadBlock(s, n, firstBlock)) firstBlockSize = n;
    }
    if ((m & 0x0800u) != 0) {
        int32_t n = 0;
        s.ReadI32(n);
        samples = nullptr;
        sampleCount = 0;
        if (n > 0 && n < kMaxBlock) {
            // The samples fit a grid of (rows minus one + 1) x columns; bytes
            // beyond it are skipped, never stored past the buffer.
            const int64_t grid = rowsMinusOne >= 0 && columns > 0 ? (int64_t{rowsMinusOne} + 1) * columns : 0;
            // With rowsMinusOne 3 and columns 5 the grid holds 20 samples, or 40 bytes: a block of
            // 50 bytes gives 40 to the buffer and 10 to SkipBytes. The take is rounded down to
            // whole samples, so of 25 bytes 24 are stored and one is skipped. The grid must be
            // known first, so field 0x0008 has to be read before this one.
            const int64_t take = std::min<int64_t>(n, grid * 2) & ~int64_t{1};
            if (Bounded(s, n, 1) != n) return;
            if (take > 0) {
                samples = tSharedRef<int16_t>::NewArray(static_cast<int32_t>(grid));
                if (samples == nullptr) {
                    s.MarkFailed();
                    return;
                }
                s.ReadBytes(samples.Get(), static_cast<int32_t>(take));
                // The count is that of the whole grid, matching the buffer's size, even when the
                // block holds fewer samples.
                sampleCount = static_cast<int32_t>(grid);
            }
            SkipBytes(s, n - take);
        }
    }
    if ((m & 0x1000u) != 0) {
        int32_t n = 0;
        s.ReadI32(n);
        lastBlockSize = 0;
        // Blocks under 10 bytes are not read and leave the size at 0, so users should go by
        // lastBlockSize.
        if (n >= 10 && n < kMaxBlock && ReadBlock(s, n, lastBlock)) lastBlockSize = n;
    }
    if (!framed) mask = static_cast<uint16_t>(m);
}

namespace {

// Packed count, then that many pairs of fixed 16.16 (8 bytes each).
void ReadConstituents(tBufferedStream& s, tConstituentList& list)
{
    const int32_t n = Bounded(s, static_cast<int32_t>(Packed(s)), 8);
    list = tConstituentList{};
    if (n == 0) return;
    list.pairs = tSharedRef<tConstituentPair>::NewArray(n);
    if (list.pairs == nullptr) {
        s.MarkFailed();
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        ReadFixed16_16(s, list.pairs[i].first);
        ReadFixed16_16(s, list.pairs[i].second);
    }
    list.count = n;
}

}  // namespace

tBufferedStream& ReadSubordinateTideStation(tBufferedStream& s, tSubordinateTideStation& r)
{
    // The station records have no frame and no mask: every field is present and in fixed order, so
    // the sequence of reads is the whole format.
    s.ReadU8(r.kind);
    for (int8_t& v : r.offsets) s.ReadI8(v);
    for (float& v : r.factors) ReadFixed8_8(s, v);
    return s.ReadU16(r.reference);
}

tBufferedStream& ReadSubordinateCurrentStation(tBufferedStream& s, tSubordinateCurrentStation& r)
{
    s.ReadU8(r.kind);
    for (int8_t& v : r.offsets) s.ReadI8(v);
    for (float& v : r.factors) ReadFixed8_8(s, v);
    for (uint16_t& v : r.words) s.ReadU16(v);
    return s;
}

tBufferedStream& ReadReferenceTideStation(tBufferedStream& s, tReferenceTideStation& r)
{
    s.ReadU16(r.word).ReadU8(r.byte);
    ReadConstituents(s, r.constituents);
    return s;
}

tBufferedStream& ReadReferenceCurrentStation(tBufferedStream& s, tReferenceCurrentStation& r)
{
    s.ReadU16(r.word1);
    ReadFixed16_16(s, r.value);
    s.ReadU16(r.word2);
    ReadConstituents(s, r.constituents);
    return s;
}

tBufferedStream& ReadReferenceCurrentDirections(tBufferedStream& s, tReferenceCurrentDirections& r)
{
    s.ReadU16(r.word1).ReadU8(r.byte1).ReadU8(r.byte2).ReadU16(r.word2).ReadU16(r.word3);
    ReadFixed16_16(s, r.flood);
    ReadFixed16_16(s, r.ebb);
    ReadConstituents(s, r.constituents);
    return s;
}

namespace {

constexpr double kFeetPerMetre = 3.2808398950131235;

tString JoinNameParts(const tU32List& parts, int16_t library)
{
    tString name;
    // Each part is a number looked up in the given library. Single spaces go between the words,
    // and an empty list gives an empty name.
    for (int32_t i = 0; i < parts.count; ++i) {
        if (i > 0) name.AppendChar(' ');
        name.Append(LookupNameWord(library, static_cast<int32_t>(parts.items[i])));
    }
    return name;
}

}  // namespace

void BuildPointName(const tPointStyle& point, tString& name)
{
    name = point.label.IsEmpty() ? JoinNameParts(point.nameParts, point.libraryPosition) : point.label;
}

void BuildSecondName(const tPointStyle& point, tString& name)
{
    // A label replaces the second name as well as the first, so a labelled point gets the same
    // text from both functions.
    name = point.label.IsEmpty() ? JoinNameParts(point.secondNameParts, point.libraryPosition) : point.label;
}

void BuildLineName(const tLineStyle& line, tString& name, uint8_t metric)
{
    // A label comes first, then the line's value as a number, and only a line with neither is
    // named from its parts.
    if (!line.label.IsEmpty()) {
        name = line.label;
        return;
    }
    if (!line.HasLineValue()) {
        name = JoinNameParts(line.nameParts, line.libraryPosition);
        return;
    }
    name = tString();
    name.AppendInt(LineValueShown(line, metric));
}

int32_t LineValueShown(const tLineStyle& line, uint8_t metric)
{
    // The fraction counts 256ths, so 128 is one half and rounds up: 10 and 128/256 shows 11. Any
    // metric other than 1 shows feet, where 10 metres give 32.8 and show 33.
    if (metric == 1) return line.lineValue.integer + (line.lineValue.fraction >= 128 ? 1 : 0);
    return static_cast<int32_t>(std::lround(line.lineValue.Value() * kFeetPerMetre));
}

tSharedRef<tMV7Record> NewStyleRecord(uint16_t kind)
{
    // An unknown kind gives an empty reference, so callers must test the result before reading
    // into it.
    switch (kind) {
        case 1: return tSharedRef<tPointStyle>::New();
        case 2: return tSharedRef<tLineStyle>::New();
        case 3: return tSharedRef<tAreaStyle>::New();
        case 6: return tSharedRef<tSixthKindRecord>::New();
        default: return {};
    }
}
