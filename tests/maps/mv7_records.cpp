// Styles, geometry and feature records of map data read from hand-built
// bytes: framing, masks, shape repeats, no-value marks and counts that do
// not fit the data.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "foundation/shared_ref.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/mv7/mv7_records.h"
#include "storage/file_stream.h"

namespace {

// Little-endian byte builder for record fixtures.
struct tBytes {
    std::vector<uint8_t> b;

    tBytes& U8(uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    tBytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    tBytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    tBytes& Frame(uint32_t flags, uint32_t mask) { return U32(flags).U32(mask); }
    tBytes& Pos(int32_t x, int32_t y) { return U32(static_cast<uint32_t>(x)).U32(static_cast<uint32_t>(y)); }
    // Packed u32 of up to 7 bits.
    tBytes& Small(uint32_t v) { return U8((v << 1) | 1); }
    tBytes& Raw(std::initializer_list<uint8_t> bytes)
    {
        b.insert(b.end(), bytes);
        return *this;
    }
    tBytes& Pad() { return U32(0); }  // packed reads want four bytes in view
};

struct tReader {
    tFileStream s;
    explicit tReader(const tBytes& bytes)
    {
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.b.size()));
        std::memcpy(block.Get(), bytes.b.data(), bytes.b.size());
        s.OpenMemory(block, static_cast<int32_t>(bytes.b.size()));
    }
};

TEST(MV7Records, ShapeRepeatsAlongAThreePointList)
{
    struct tCase {
        uint8_t firstShape;
        bool shapeAtPoint1;
    };
    for (const tCase c : {tCase{0x01, true}, tCase{0x02, false}}) {
        SCOPED_TRACE(static_cast<int>(c.firstShape));
        tBytes b;
        b.Small(3).Pos(100, 200).U32(256).U8(c.firstShape);      // point 0: position, float 1.0, shape
        b.U8(0x05).U8(0xFB).Small(2);                            // point 1: +5, -5, float +2/256
        if (c.shapeAtPoint1) b.U8(0x03);                         // a shape of kind 0, repeat 3
        b.U8(0x01).U8(0x02).Small(0).Pad();                      // point 2: never a shape
        tReader r(b);
        tGeometry g;
        ReadPointList(r.s, 0x23, g, true);
        ASSERT_EQ(g.count, 3);
        EXPECT_EQ(g.points[0].x, 100);
        EXPECT_EQ(g.points[0].y, 200);
        EXPECT_EQ(g.points[1].x, 5);
        EXPECT_EQ(g.points[1].y, -5);
        EXPECT_EQ(g.points[2].x, 1);
        EXPECT_FLOAT_EQ(g.FloatAt(0), 1.0f);
        EXPECT_FLOAT_EQ(g.FloatAt(1), 1.0f + 2.0f / 256.0f);
        EXPECT_EQ(g.shapes[0].repeat, c.firstShape);
        EXPECT_EQ(g.shapes[1].repeat, c.shapeAtPoint1 ? 3 : 0);
        EXPECT_EQ(r.s.Position(), static_cast<int32_t>(b.b.size()) - 4);
    }
}

TEST(MV7Records, PointListMasksAndBounds)
{
    // Bit 0x100: the points are consumed but nothing is kept.
    tBytes b;
    b.Small(2).Pos(1, 2).U8(0x03).U8(0x04).Pad();
    tReader r(b);
    tGeometry g;
    ReadPointList(r.s, 0x101, g, true);
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.points, nullptr);
    EXPECT_EQ(r.s.Position(), 11);

    // A count the data cannot hold takes no memory and fails the stream.
    tBytes big;
    big.U32(0x08000000u << 3).Pos(1, 2).Pad();
    tReader r2(big);
    tGeometry g2;
    ReadPointList(r2.s, 0x01, g2, true);
    EXPECT_EQ(g2.count, 0);
    EXPECT_EQ(g2.points, nullptr);
    EXPECT_TRUE(r2.s.Failed());
}

TEST(MV7Records, StyleThenFeatureOverACopy)
{
    // A point style framed with label, symbol and a geometry header; the
    // feature then holds exactly those fields, unframed.
    tBytes b;
    b.Frame(0x000B, 0x000B);
    b.U8(3).Raw({'P', 'i', 'n'});                    // 0x01 label (packed u16 length)
    b.Small(7);                                      // 0x02 symbol
    b.Frame(0x0001, 0x0010).U16(42);                 // 0x08 geometry header: points only, value 42
    // Feature over the style: label, symbol, then a counted point list.
    b.U8(0).Small(9).Small(1).Pos(-300, 400).Pad();
    tReader r(b);
    tPointStyle style;
    ReadFramedRecord(r.s, style);
    EXPECT_TRUE(style.IsFramed());
    EXPECT_EQ(style.flags, 0x800B);
    EXPECT_EQ(style.symbol, 7);
    EXPECT_EQ(style.entryCount, 0);
    EXPECT_EQ(style.geometry.headerValue, 42);
    EXPECT_EQ(style.geometry.headerFlags, 0x8001);

    tPointStyle feature = style;
    ReadFramedRecord(r.s, feature);
    EXPECT_TRUE(feature.label.IsEmpty());
    EXPECT_EQ(feature.symbol, 9 | 0x8000);  // the library's own bitmap table
    EXPECT_EQ(feature.entryCount, 0);       // the style declared no entries
    ASSERT_EQ(feature.geometry.count, 1);
    EXPECT_EQ(feature.geometry.points[0].x, -300);
    EXPECT_EQ(feature.geometry.points[0].y, 400);
    EXPECT_EQ(style.geometry.count, 0);     // the style itself is untouched
}

TEST(MV7Records, LineValueAndEntries)
{
    tBytes b;
    b.Frame(0x0818, 0x0818);
    b.U8(0).U16(0);                                   // 0x08 line value 0/0: no value
    b.Small(2);                                       // 0x10 two entries
    b.Frame(0x0009, 0x0009).U32(512).Frame(0x0020, 0x0012).U16(3).U8(4);
    b.Frame(0x0001, 0x0001).U32(1024);
    b.Small(2).Small(5).Small(6);                     // 0x800 word list
    b.Pad();
    tReader r(b);
    tLineStyle line;
    ReadFramedRecord(r.s, line);
    EXPECT_FALSE(line.HasLineValue());
    ASSERT_EQ(line.entryCount, 2);
    EXPECT_FLOAT_EQ(line.entries[0].upperScale, 2.0f);
    EXPECT_EQ(line.entries[0].appearance.flags, 0x8020);
    EXPECT_EQ(line.entries[0].appearance.words[0], 3);
    EXPECT_EQ(line.entries[0].appearance.byte2, 4);
    EXPECT_EQ(line.entries[0].appearance.byte5, 255);
    EXPECT_FLOAT_EQ(line.entries[1].upperScale, 4.0f);
    ASSERT_EQ(line.wordList.count, 2);
    EXPECT_EQ(line.wordList.items[1], 6);
}

TEST(MV7Records, AreaFillLayerParts)
{
    tBytes b;
    b.Frame(0x0002, 0x0002).Small(1);
    b.Frame(0, 0x0C).U8(1).Frame(0, 0x07).U8(17).Frame(0, 0x010).U8(9).Small(5);
    b.Pad();
    tReader r(b);
    tAreaStyle area;
    ReadFramedRecord(r.s, area);
    ASSERT_EQ(area.layerCount, 1);
    const tFillLayer& layer = area.layers[0];
    EXPECT_EQ(layer.pass, 1);
    EXPECT_EQ(layer.fill.colour, 17);
    EXPECT_EQ(layer.fill.border.byte2, 9);
    EXPECT_EQ(layer.fill.border.byte5, 255);
    EXPECT_EQ(layer.fill.pattern, 5);
    EXPECT_EQ(area.value.integer, tFixed16_8::kNoValue);
}

TEST(MV7Records, SixthKindSampleBlockStaysInItsGrid)
{
    // A 2 x 2 grid (rows minus one 1, columns 2) of 16-bit samples, and a
    // block that claims 12 bytes: 8 are kept, 4 skipped, and the field after
    // it still lines up.
    tBytes b;
    b.Frame(0, 0x0808 | 0x1000);
    b.U16(1).U16(2);
    b.U32(12).U16(1).U16(2).U16(3).U16(4).U16(0xEEEE).U16(0xEEEE);
    b.U32(10);
    for (int i = 0; i < 10; ++i) b.U8(i);
    tReader r(b);
    tSixthKindRecord record;
    ReadFramedRecord(r.s, record);
    ASSERT_EQ(record.sampleCount, 4);
    EXPECT_EQ(record.samples[3], 4);
    ASSERT_EQ(record.lastBlockSize, 10);
    EXPECT_EQ(record.lastBlock[9], 9);
    EXPECT_FALSE(r.s.Failed());

    // A grid of no rows keeps no samples but steps over the block.
    tBytes none;
    none.Frame(0, 0x0808).U16(0xFFFF).U16(5).U32(4).U32(0).Pad();
    tReader r2(none);
    tSixthKindRecord empty;
    ReadFramedRecord(r2.s, empty);
    EXPECT_EQ(empty.sampleCount, 0);
    EXPECT_EQ(r2.s.Position(), 8 + 4 + 4 + 4);
}

}  // namespace

namespace {

TEST(MV7IndexRecords, VersionDecidesTheRangeAndReferenceLayouts)
{
    struct tCase {
        uint16_t version;
        tBytes bytes;
        int32_t start;
        int32_t end;
        int32_t consumed;
    };
    const tCase cases[] = {
        {7, tBytes().Small(4).Small(9).Small(1).Pad(), -1, -1, 3},
        {8, tBytes().Small(4).Small(9).U32(77).Pad(), 77, 77, 6},
        {8, tBytes().Small(4).Small(9).U32(0xFFFFFFFFu).U32(10).U32(20).Pad(), 10, 20, 14},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.consumed);
        tReader r(c.bytes);
        tNumberedRange range;
        ReadNumberedRange(r.s, c.version, range);
        EXPECT_EQ(range.number, 4);
        EXPECT_EQ(range.value, 9);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.end);
        EXPECT_EQ(r.s.Position(), c.consumed);
    }
    for (const uint16_t version : {uint16_t{7}, uint16_t{8}}) {
        tReader r(tBytes().U16(3).U32(500).U8(2).Raw({'O', 'k'}).Pad());
        tNumberedReference ref;
        ReadNumberedReference(r.s, version, ref);
        EXPECT_EQ(ref.number, 3);
        EXPECT_EQ(ref.value, 500u);
        EXPECT_EQ(ref.text.Length(), version >= 8 ? 2 : 0);
    }
}

TEST(MV7Records, StationRecords)
{
    tBytes b;
    b.U16(7).U8(2).Small(2);
    b.U32(0x00018000u).U32(0xFFFF0000u);  // 1.5, -1.0
    b.U32(0x00020000u).U32(0);            // 2.0, 0.0
    b.Pad();
    tReader r(b);
    tReferenceTideStation station;
    ReadReferenceTideStation(r.s, station);
    EXPECT_EQ(station.word, 7);
    EXPECT_EQ(station.byte, 2);
    ASSERT_EQ(station.constituents.count, 2);
    EXPECT_DOUBLE_EQ(station.constituents.pairs[0].first, 1.5);
    EXPECT_DOUBLE_EQ(station.constituents.pairs[0].second, -1.0);
    EXPECT_DOUBLE_EQ(station.constituents.pairs[1].first, 2.0);

    // A constituent count past the data takes nothing.
    tReader r2(tBytes().U16(7).U8(2).Small(100).Pad());
    tReferenceTideStation cut;
    ReadReferenceTideStation(r2.s, cut);
    EXPECT_EQ(cut.constituents.count, 0);
    EXPECT_TRUE(r2.s.Failed());

    tBytes sub;
    sub.U8(1).U8(0xFE).U8(2).U8(3).U8(4).U16(0x0180).U16(0x0100).U16(0).U16(0xFF80).U16(12);
    tReader r3(sub);
    tSubordinateTideStation s;
    ReadSubordinateTideStation(r3.s, s);
    EXPECT_EQ(s.offsets[0], -2);
    EXPECT_FLOAT_EQ(s.factors[0], 1.5f);
    EXPECT_FLOAT_EQ(s.factors[3], -0.5f);
    EXPECT_EQ(s.reference, 12);
}

TEST(MV7IndexRecords, ListCountsBeyondTheDataTakeNothing)
{
    tReader r(tBytes().U16(0x7FFF << 2 | 2).Pad());
    tPackedTripleList list;
    ReadPackedTripleList(r.s, list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_TRUE(r.s.Failed());
}

}  // namespace
