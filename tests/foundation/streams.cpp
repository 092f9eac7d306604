/*
 * Checks a buffered binary stream from both sides: the exact bytes its typed writes produce and
 * the values its typed reads return. A typical case runs a chain of calls on a fresh memory
 * stream, then compares bytes, values, positions and state flags. Writing and reading advance
 * separate positions over the same block, so a stream can be read back without a rewind. Running
 * out of data is flagged apart from failure, while an overflow also counts as failure. The last
 * test swaps the memory block for a small refilling source, to exercise reads that span two
 * blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/streams.h"

namespace {

using tBytes = std::vector<uint8_t>;

// Copies from the start of the current block up to the write position. This is the whole output
// only while the stream has not overflowed; after that Data() points at the scratch block.
tBytes Written(const tBufferedStream& s)
{
    return tBytes(s.Data(), s.Data() + s.WritePosition());
}

// A memory stream holding exactly the given record, as a record read from
// the store arrives.
void Load(tMemoryStream& s, const tBytes& bytes)
{
    // The cast limits a record to 32767 bytes. The copy below bypasses the write calls, so reads
    // are bounded by the capacity set here and not by the write position. A failed ASSERT_TRUE
    // returns from this helper only; the calling test goes on.
    ASSERT_TRUE(s.SetSize(static_cast<int16_t>(bytes.size())));
    std::copy(bytes.begin(), bytes.end(), s.Data());
}

// Coordinates wider than their stream form: writing keeps the low 16 bits of each, and reading
// into this type sign-extends them.
struct tPoint32 {
    int32_t x;
    int32_t y;
};

// Coordinates of the stored width, so writing a point of this type cuts nothing.
struct tPoint16 {
    int16_t x;
    int16_t y;
};

TEST(Streams, ValuesAreLittleEndianAndUnaligned)
{
    struct tCase {
        const char* legend;
        std::function<void(tBufferedStream&)> write;
        tBytes bytes;
    };
    // Expected bytes have the low byte first and no padding, even where a wide value starts at an
    // odd offset. A long double takes the 8-byte double form, and a 48-bit value loses its top 16
    // bits. For the i32 point, -70000 is 0xFFFEEE90; its low half 0xEE90 is stored as 90 EE.
    const tCase cases[] = {
        {"i16 -2 then u32 1", [](tBufferedStream& s) { s.WriteI16(-2).WriteU32(1); },
         {0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00}},
        {"i8 and u8", [](tBufferedStream& s) { s.WriteI8(-1).WriteU8(0x80); }, {0xFF, 0x80}},
        {"bools", [](tBufferedStream& s) { s.WriteBool(true).WriteBool(false); }, {0x01, 0x00}},
        {"u16 and long", [](tBufferedStream& s) { s.WriteU16(0xBEEF).WriteLong(-2); },
         {0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"double 1.0 after one byte", [](tBufferedStream& s) { s.WriteU8(7).WriteDouble(1.0); },
         {0x07, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"long double -2.5", [](tBufferedStream& s) { s.WriteLongDouble(-2.5L); }, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {"48-bit value", [](tBufferedStream& s) { s.WriteU48(0xFFFF123456789ABCull); },
         {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}},
        {"screen point", [](tBufferedStream& s) { s.WriteScreenPoint(tPoint16{-1, 2}); }, {0xFF, 0xFF, 0x02, 0x00}},
        {"i32 point as low halves", [](tBufferedStream& s) { s.WriteScreenPoint(tPoint32{0x12345, -70000}); },
         {0x45, 0x23, 0x90, 0xEE}},
        {"three i16 fields",
         [](tBufferedStream& s) {
             const int16_t v[3] = {1, -1, 0x0203};
             s.WriteI16s(v, 3);
         },
         {0x01, 0x00, 0xFF, 0xFF, 0x03, 0x02}},
        {"two i32 fields",
         [](tBufferedStream& s) {
             const int32_t v[2] = {1, -1};
             s.WriteI32s(v, 2);
         },
         {0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        // A new stream for each case starts at write position 0, so Written returns the bytes of
        // this case alone.
        tMemoryStream s;
        c.write(s);
        EXPECT_EQ(Written(s), c.bytes);
        EXPECT_FALSE(s.Failed());
    }
}

TEST(Streams, ReadsGiveBackWhatWasWritten)
{
    tMemoryStream s;
    const int16_t fields[4] = {-4, 3, -2, 1};
    const int32_t wide[4] = {INT32_MIN, -1, 0, INT32_MAX};
    // The bytes carry no type or field marks, so the reads below must follow the order and widths
    // of these writes exactly.
    s.WriteI8(-100).WriteU8(200).WriteBool(true).WriteI16(-12345).WriteU16(54321).WriteI32(-7).WriteLong(8);
    s.WriteU32(0xDEADBEEF).WriteDouble(3.25).WriteLongDouble(-0.5L).WriteU48(0x0000A1B2C3D4E5F6ull);
    s.WriteScreenPoint(tPoint32{0x12345, -70000}).WriteI16s(fields, 4).WriteI32s(wide, 4);

    int8_t i8 = 0;
    uint8_t u8 = 0;
    bool b = false;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0, l = 0;
    uint32_t u32 = 0;
    double d = 0;
    long double ld = 0;
    uint64_t u48 = 0;
    tPoint32 p{0, 0};
    int16_t fieldsBack[4] = {};
    int32_t wideBack[4] = {};
    s.ReadI8(i8).ReadU8(u8).ReadBool(b).ReadI16(i16).ReadU16(u16).ReadI32(i32).ReadLong(l).ReadU32(u32);
    s.ReadDouble(d).ReadLongDouble(ld).ReadU48(u48).ReadScreenPoint(p).ReadI16s(fieldsBack, 4).ReadI32s(wideBack, 4);
    // This speaks for the latest read only; the value checks that follow cover the earlier ones.
    EXPECT_TRUE(s.LastReadOk());
    EXPECT_EQ(i8, -100);
    EXPECT_EQ(u8, 200);
    EXPECT_TRUE(b);
    EXPECT_EQ(i16, -12345);
    EXPECT_EQ(u16, 54321);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(l, 8);
    EXPECT_EQ(u32, 0xDEADBEEF);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(ld, -0.5L);
    EXPECT_EQ(u48, 0xA1B2C3D4E5F6ull);
    EXPECT_EQ(p.x, 0x2345);  // low halves, sign-extended
    EXPECT_EQ(p.y, -4464);
    EXPECT_TRUE(std::equal(fields, fields + 4, fieldsBack));
    EXPECT_TRUE(std::equal(wide, wide + 4, wideBack));
    // Equal positions show that the reads consumed as many bytes in total as the writes produced.
    EXPECT_EQ(s.ReadPosition(), s.WritePosition());
}

TEST(Streams, AnyNonZeroByteReadsAsTrue)
{
    tMemoryStream s;
    Load(s, {0x00, 0x02, 0xFF});
    // Each variable starts as the opposite of its expected result, so a read that stored nothing
    // would be noticed.
    bool a = true, b = false, c = false;
    s.ReadBool(a).ReadBool(b).ReadBool(c);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(c);
}

TEST(Streams, ReadingPastTheEndLeavesTheValue)
{
    tMemoryStream s;
    Load(s, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    int32_t a = 0;
    s.ReadI32(a);
    ASSERT_EQ(a, 0x04030201);
    EXPECT_FALSE(s.EndOfData());

    // 77 is a marker value: a read that cannot be satisfied in full must leave it untouched and
    // must not move the position from 4.
    int32_t v = 77;
    s.ReadI32(v);  // only 2 bytes left
    EXPECT_EQ(v, 77);
    EXPECT_TRUE(s.EndOfData());
    EXPECT_FALSE(s.LastReadOk());
    EXPECT_EQ(s.ReadPosition(), 4);
    EXPECT_FALSE(ReadChecked(s, v));

    int16_t rest = 0;
    EXPECT_TRUE(ReadChecked(s, rest));  // the two bytes are still there
    EXPECT_EQ(rest, 0x0605);
    bool flag = true;
    // All six bytes are used up by now, so even a one-byte read runs short and the flag keeps its
    // value.
    s.ReadBool(flag);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(s.EndOfData());
    EXPECT_FALSE(s.Failed());  // running short is not malformed data

    uint8_t buffer[4] = {9, 9, 9, 9};
    tMemoryStream t;
    Load(t, {0xAA, 0xBB});
    // Unlike the typed reads, a short ReadBytes delivers what there is: two bytes arrive, the rest
    // of the buffer keeps its 9s, and the result is false.
    EXPECT_FALSE(t.ReadBytes(buffer, 4));
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);
    EXPECT_EQ(buffer[2], 9);
}

TEST(Streams, MemoryStreamGrowsTo4096ThenOverflows)
{
    tMemoryStream s;
    EXPECT_EQ(s.Capacity(), 0);
    s.WriteU8(1);
    EXPECT_EQ(s.Capacity(), 256);
    // The loop starts at 1 because one byte is already written. It fills the block to exactly 256
    // bytes, which must not trigger growth yet, and leaves byte i holding i from index 1 on.
    for (int i = 1; i < 256; ++i) s.WriteU8(static_cast<uint8_t>(i));
    EXPECT_EQ(s.Capacity(), 256);
    s.WriteU8(0xAB);  // the 257th byte
    EXPECT_EQ(s.Capacity(), 4096);
    EXPECT_EQ(s.Data()[0], 1);
    EXPECT_EQ(s.Data()[255], 255);  // earlier bytes kept across the growth
    EXPECT_EQ(s.Data()[256], 0xAB);
    while (s.WritePosition() < 4096) s.WriteU8(0);
    EXPECT_FALSE(s.Overflowed());
    EXPECT_FALSE(s.Failed());

    // The 4097th byte cannot be placed: writing moves to a 256-byte scratch
    // block with both positions at 0, and the stream says so.
    s.WriteU8(0xCD);
    EXPECT_TRUE(s.Overflowed());
    EXPECT_TRUE(s.Failed());
    EXPECT_TRUE(StreamOverflowed(s));
    EXPECT_EQ(s.Capacity(), 256);
    EXPECT_EQ(s.WritePosition(), 1);
    EXPECT_EQ(s.ReadPosition(), 0);
    EXPECT_EQ(s.Data()[0], 0xCD);
    // Data() has moved to the scratch block, while Block() still refers to a different one.
    EXPECT_NE(s.Data(), s.Block().Get());
    // Writing on after the overflow goes on without harm, and the state stays.
    for (int i = 0; i < 10000; ++i) s.WriteDouble(i);
    // The loop wrote 80000 bytes through a 256-byte scratch block, so it was filled many times
    // over without clearing the overflow state.
    EXPECT_TRUE(s.Overflowed());
}

TEST(Streams, WideValueAtTheEdgeOverflowsWhole)
{
    tMemoryStream s;
    ASSERT_TRUE(s.SetSize(4096));
    for (int i = 0; i < 4092; ++i) s.WriteU8(0);
    s.WriteDouble(1.5);  // needs 8 bytes, 4 are left
    EXPECT_TRUE(s.Overflowed());
    // The double was not split: all 8 bytes went to the start of the scratch block, and the 4
    // bytes left in the old one were not used for it.
    EXPECT_EQ(s.WritePosition(), 8);
}

TEST(Streams, SetSizeAndBuffers)
{
    tMemoryStream s;
    EXPECT_FALSE(s.SetSize(-1));
    ASSERT_TRUE(s.SetSize(10));
    EXPECT_EQ(s.Capacity(), 10);
    for (uint8_t i = 0; i < 10; ++i) s.Data()[i] = i;
    ASSERT_TRUE(s.SetSize(4));  // only the capacity changes
    EXPECT_EQ(s.Capacity(), 4);
    ASSERT_TRUE(s.SetSize(20));  // a new block with the old 4 bytes
    EXPECT_EQ(s.Capacity(), 20);
    EXPECT_EQ(s.Data()[3], 3);
    // Byte 4 held 4 before the capacity was cut to 4. Growing again gives zero there, so bytes
    // beyond a reduced capacity do not come back.
    EXPECT_EQ(s.Data()[4], 0);
    ASSERT_TRUE(s.SetSize(32767));
    EXPECT_EQ(s.Capacity(), 32767);

    uint8_t block[6] = {1, 0, 2, 0, 3, 0};
    tMemoryStream r;
    r.SetBuffer(block, 6);
    int16_t v = 0;
    r.ReadI16(v);
    EXPECT_EQ(v, 1);
    uint8_t other[4] = {9, 0, 8, 0};
    // The first read took bytes 0 and 1 of the old buffer. With the position kept at 2, the next
    // one takes bytes 2 and 3 of the new buffer, which hold 8.
    r.Rebuffer(other, 4);  // positions kept
    EXPECT_EQ(r.ReadPosition(), 2);
    r.ReadI16(v);
    EXPECT_EQ(v, 8);

    tMemoryStream fresh;
    fresh.Rebuffer(block, 6);  // capacity was 0: positions from 0
    fresh.ReadI16(v);
    EXPECT_EQ(v, 1);
}

TEST(Streams, ReaderCanMarkTheDataFailed)
{
    tMemoryStream s;
    Load(s, {0x01});
    EXPECT_FALSE(s.Failed());
    // A reader that finds the content unacceptable sets the failure itself; this must not be
    // mistaken for an overflow.
    s.MarkFailed();
    EXPECT_TRUE(s.Failed());
    EXPECT_FALSE(s.Overflowed());
}

TEST(Streams, PackedValues)
{
    struct tCase {
        const char* legend;
        tBytes bytes;  // padded so the longest form is available
        std::function<int32_t(tBufferedStream&)> read;
        int32_t expected;
        int32_t length;
    };
    auto i16 = [](tBufferedStream& s) {
        int16_t v = 0;
        s.ReadPackedI16(v);
        return int32_t{v};
    };
    auto u16 = [](tBufferedStream& s) {
        uint16_t v = 0;
        s.ReadPackedU16(v);
        return int32_t{v};
    };
    auto u32 = [](tBufferedStream& s) {
        int32_t v = 0;
        s.ReadPackedU32(v);
        return v;
    };
    auto i32 = [](tBufferedStream& s) {
        int32_t v = 0;
        s.ReadPackedI32(v);
        return v;
    };
    // For the 32-bit forms the low bits of the first byte give the length: 1 means one byte, 10
    // two, 100 three and 000 four. The value is what remains above those bits: 0A 01 is 0x010A,
    // and 0x010A >> 2 is 66. The i32 form sign-extends the remaining 7, 14, 21 or 29 bits. The
    // 16-bit forms use one byte, or a lead byte of 80 (signed) or FF (unsigned) followed by two
    // bytes.
    const tCase cases[] = {
        {"i16 05", {0x05, 0, 0}, i16, 5, 1},
        {"i16 FB", {0xFB, 0, 0}, i16, -5, 1},
        {"i16 80 34 12", {0x80, 0x34, 0x12}, i16, 0x1234, 3},
        {"i16 80 FF FF", {0x80, 0xFF, 0xFF}, i16, -1, 3},
        {"u16 FE", {0xFE, 0, 0}, u16, 254, 1},
        {"u16 FF 34 12", {0xFF, 0x34, 0x12}, u16, 0x1234, 3},
        {"u32 0B", {0x0B, 0, 0, 0}, u32, 5, 1},
        {"u32 0A 01", {0x0A, 0x01, 0, 0}, u32, 66, 2},
        {"u32 three bytes", {0x04, 0x00, 0x01, 0}, u32, 0x010004 >> 3, 3},
        {"u32 F8 FF FF FF", {0xF8, 0xFF, 0xFF, 0xFF}, u32, -1, 4},
        {"u32 F0 FF FF FF", {0xF0, 0xFF, 0xFF, 0xFF}, u32, 0x1FFFFFFE, 4},
        {"i32 FF", {0xFF, 0, 0, 0}, i32, -1, 1},
        {"i32 7F", {0x7F, 0, 0, 0}, i32, 63, 1},
        {"i32 FE FF", {0xFE, 0xFF, 0, 0}, i32, -1, 2},
        {"i32 two bytes positive", {0xFE, 0x7F, 0, 0}, i32, 0x1FFF, 2},
        {"i32 three bytes negative", {0x04, 0x00, 0x80, 0}, i32, (0x800004 >> 3) - (1 << 21), 3},
        {"i32 four bytes negative", {0x08, 0x00, 0x00, 0x80}, i32, 0x10000001 - (1 << 29), 4},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tMemoryStream s;
        Load(s, c.bytes);
        EXPECT_EQ(c.read(s), c.expected);
        // The position must stop after the value's own bytes, with the padding left unread.
        EXPECT_EQ(s.ReadPosition(), c.length);
    }

    tMemoryStream pair;
    Load(pair, {0x05, 0x80, 0x34, 0x12, 0, 0});
    int16_t a = 0, b = 0;
    pair.ReadPackedI16Pair(a, b);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 0x1234);
    EXPECT_EQ(pair.ReadPosition(), 4);
}

TEST(Streams, PackedReadsNeedOnlyTheBytesOfTheirValue)
{
    // Each value of each width ends its buffer: it is read whole. One byte
    // less and nothing is read: the destination keeps its value, the
    // position stays and the end of data is flagged.
    struct tCase {
        const char* legend;
        tBytes bytes;
        // A plain function pointer, to which the captureless lambdas below convert, so that the
        // loop can test whether a case uses pair.
        int32_t (*read)(tBufferedStream&, int32_t keep);
        int32_t expected;
    };
    const auto u32 = [](tBufferedStream& s, int32_t keep) {
        int32_t v = keep;
        s.ReadPackedU32(v);
        return v;
    };
    const auto i32 = [](tBufferedStream& s, int32_t keep) {
        int32_t v = keep;
        s.ReadPackedI32(v);
        return v;
    };
    const auto i16 = [](tBufferedStream& s, int32_t keep) {
        auto v = static_cast<int16_t>(keep);
        s.ReadPackedI16(v);
        return int32_t{v};
    };
    const auto u16 = [](tBufferedStream& s, int32_t keep) {
        auto v = static_cast<uint16_t>(keep);
        s.ReadPackedU16(v);
        return int32_t{v};
    };
    const auto pair = [](tBufferedStream& s, int32_t keep) {
        auto a = static_cast<int16_t>(keep), b = static_cast<int16_t>(keep);
        s.ReadPackedI16Pair(a, b);
        // Folds both values into one number so that a pair fits the same table: 5 and -5 give
        // 4995.
        return a * 1000 + b;
    };
    const tCase cases[] = {
        {"u32 one byte", {0x0B}, u32, 5},
        {"u32 two bytes", {0x0A, 0x01}, u32, 66},
        {"u32 three bytes", {0x04, 0x00, 0x01}, u32, 0x010004 >> 3},
        {"u32 four bytes", {0xF8, 0xFF, 0xFF, 0xFF}, u32, -1},
        {"i32 one byte", {0xFF}, i32, -1},
        {"i32 two bytes", {0xFE, 0xFF}, i32, -1},
        {"i32 three bytes", {0x04, 0x00, 0x80}, i32, (0x800004 >> 3) - (1 << 21)},
        {"i32 four bytes", {0x08, 0x00, 0x00, 0x80}, i32, 0x10000001 - (1 << 29)},
        {"i16 one byte", {0xFB}, i16, -5},
        {"i16 three bytes", {0x80, 0x34, 0x12}, i16, 0x1234},
        {"u16 one byte", {0xFE}, u16, 254},
        {"u16 three bytes", {0xFF, 0x34, 0x12}, u16, 0x1234},
        {"pair of one-byte values", {0x05, 0xFB}, pair, 5 * 1000 - 5},
        {"pair, long value last", {0x05, 0x80, 0x10, 0x00}, pair, 5 * 1000 + 16},
        {"pair, long value first", {0x80, 0x10, 0x00, 0x07}, pair, 16 * 1000 + 7},
    };
    // No case expects 11, or 11011 for a pair, so a kept value cannot pass for a decoded one.
    constexpr int32_t kKeep = 11;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tMemoryStream whole;
        Load(whole, c.bytes);
        EXPECT_EQ(c.read(whole, kKeep), c.expected);
        EXPECT_EQ(whole.ReadPosition(), static_cast<int32_t>(c.bytes.size()));
        // Reaching the end exactly is not running short; the flag is set by a read that wants
        // more.
        EXPECT_FALSE(whole.EndOfData());

        // Behind a one-byte value the same bytes end the buffer again.
        tBytes after{0x01};
        after.insert(after.end(), c.bytes.begin(), c.bytes.end());
        tMemoryStream second;
        Load(second, after);
        uint8_t lead = 0;
        second.ReadU8(lead);
        EXPECT_EQ(c.read(second, kKeep), c.expected);

        tMemoryStream cut;
        // For the one-byte forms this leaves an empty buffer, so Load must also accept size 0.
        Load(cut, tBytes(c.bytes.begin(), c.bytes.end() - 1));
        // A pair is all or nothing: with 05 80 10 the first value is complete, yet both
        // destinations keep 11, giving 11011.
        const int32_t kept = c.read == pair ? kKeep * 1000 + kKeep : kKeep;
        EXPECT_EQ(c.read(cut, kKeep), kept);
        EXPECT_EQ(cut.ReadPosition(), 0);
        EXPECT_TRUE(cut.EndOfData());
    }
}

// A reader over a byte vector that hands out at most 7 bytes per refill and,
// at the end, installs a zero-filled block of 50 bytes: the shape of a file
// stream.
class tChunkedReader : public tBufferedStream {
public:
    explicit tChunkedReader(tBytes data) : tBufferedStream(true), mSource(std::move(data)) {}
    // Builds a new block from the unread bytes followed by up to 7 more, so a value cut by the
    // block end becomes contiguous. Once the source is used up it installs the zeros and returns
    // false; bytes still unread at that point are dropped.
    bool Underflow() override
    {
        const int32_t left = Capacity() - ReadPosition();
        tBytes next(Data() + ReadPosition(), Data() + ReadPosition() + std::max(left, 0));
        const size_t take = std::min<size_t>(7, mSource.size() - mOffset);
        if (take == 0) {
            std::fill(mZeros, mZeros + 50, 0);
            SetBuffer(mZeros, 50);
            return false;
        }
        next.insert(next.end(), mSource.begin() + mOffset, mSource.begin() + mOffset + take);
        mOffset += take;
        // The unread tail was copied into next first, because this assignment overwrites the block
        // it came from.
        mBlock = next;
        SetBuffer(mBlock.data(), static_cast<int32_t>(mBlock.size()));
        return true;
    }
    bool Overflow() override { return false; }

private:
    tBytes mSource;
    size_t mOffset = 0;
    tBytes mBlock;
    // A member because the stream goes on reading from it after Underflow returns.
    uint8_t mZeros[50];
};

TEST(Streams, AlwaysReadStreamRefillsAndReadsZerosPastTheEnd)
{
    // The 13 bytes arrive as 7 and then 6. The first value takes bytes 1 to 4; the second finds
    // three bytes left and needs the refill for its fourth.
    tChunkedReader s({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x80, 0x34, 0x12});
    int32_t a = 0, b = 0;
    s.ReadI32(a).ReadI32(b);  // the second value straddles two refills
    EXPECT_EQ(a, 0x04030201);
    EXPECT_EQ(b, 0x08070605);
    uint8_t bytes[2] = {};
    EXPECT_TRUE(s.ReadBytes(bytes, 2));
    EXPECT_EQ(bytes[1], 0x0A);
    int16_t packed = 0;
    s.ReadPackedI16(packed);
    EXPECT_EQ(packed, 0x1234);
    EXPECT_TRUE(s.LastReadOk());

    int32_t past = 99;
    // In contrast to a memory stream, the destination does not keep its 99: it receives a zero,
    // and only the flags tell that the data ended.
    s.ReadI32(past);
    EXPECT_EQ(past, 0);
    EXPECT_FALSE(s.LastReadOk());
    EXPECT_TRUE(s.EndOfData());
    uint8_t tail[80];
    std::fill(tail, tail + 80, 0xEE);
    // 80 bytes exceed the 50-byte zero block, so the request is met only if the stream asks for
    // another block midway.
    EXPECT_FALSE(s.ReadBytes(tail, 80));
    EXPECT_TRUE(std::all_of(tail, tail + 80, [](uint8_t x) { return x == 0; }));
}

}  // namespace
