// The framed records of MV7 map data: feature styles (point, line, area,
// sixth kind), their level-of-detail entries and appearances, geometry and
// the station records of point features.
//
// One record class serves twice. Read from a feature definition, a record
// is framed: a u32 flags word and a u32 field mask come first, and only the
// fields whose mask bits are set follow, in the class's fixed order. Bit 15
// of the flags word then marks the record as framed. Read again for each
// feature over a copy of its style, no frame is read and the style's flags
// word is the mask, so a feature holds exactly the fields its style
// declared. A field whose bit is clear keeps its constructor value.
//
// Map data is untrusted: every count is checked against the bytes the
// stream still holds before anything of that size is made; a count that
// cannot fit marks the stream failed and its list stays empty.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "maps/mv7/mv7_fields.h"
#include "foundation/map_coordinates.h"

class tMV7Record {
public:
    virtual ~tMV7Record() = default;
    // Reads the fields whose bits are set in mask, in the class's order.
    virtual void ReadFields(tBufferedStream& s, uint32_t mask) = 0;

    [[nodiscard]] bool IsFramed() const { return (flags & 0x8000u) != 0; }

    uint16_t flags = 0;
};

// The framing rule: unframed records read flags word and mask first.
tBufferedStream& ReadFramedRecord(tBufferedStream& s, tMV7Record& record);

// Bytes a stream still holds (the whole file for a file stream).
[[nodiscard]] int64_t StreamRemaining(tBufferedStream& s);

struct tU32List {
    int32_t count = 0;
    tSharedRef<uint32_t> items;
};

struct tI16List {
    int32_t count = 0;
    tSharedRef<int16_t> items;
};

// Packed count n, then n packed u32 (the i16 form keeps each as 16 bits).
tBufferedStream& ReadU32List(tBufferedStream& s, tU32List& list);
tBufferedStream& ReadI16List(tBufferedStream& s, tI16List& list);
// One packed u32 as a list of one.
tBufferedStream& ReadSingleU32List(tBufferedStream& s, tU32List& list);

struct tShape {
    uint8_t kind = 0;    // high nibble of the first byte
    uint8_t repeat = 0;  // low nibble; 15: the next byte holds it
    int32_t values[4] = {};
};
tBufferedStream& ReadShape(tBufferedStream& s, tShape& shape);

struct tGeometry {
    int32_t count = 0;
    tSharedRef<tMercatorPoint> points;
    tSharedRef<float> floats;
    tSharedRef<int8_t> signedValues;
    tSharedRef<uint8_t> byteValues;
    tSharedRef<tShape> shapes;
    uint8_t lastByte = 0;
    uint16_t headerValue = 0;
    uint16_t headerFlags = 0;
    // The points after the first came as compact deltas (a line record whose
    // style holds no geometry field), not as packed 16-bit pairs.
    bool compact = false;

    // Drops the point arrays (count 0, not compact); the header fields stay.
    void ClearPoints();
    // -10000 when there is no float or it is 0.
    [[nodiscard]] float FloatAt(int32_t n) const;
    [[nodiscard]] int32_t SignedAt(int32_t n) const;
};

class tGeometryHeader final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    tMercatorPoint position;
    float value = 0.0f;
    int8_t signedValue = 0;
    uint8_t byteValue = 0;
    uint16_t word = 0;
    tShape shape;
    uint8_t lastByte = 0;
};

// Style geometry (header flags without bit 15): the framed header; feature
// geometry: the point list with the header flags as mask.
tBufferedStream& ReadGeometry(tBufferedStream& s, tGeometry& g);
tBufferedStream& ReadPointList(tBufferedStream& s, uint32_t mask, tGeometry& g, bool counted);

struct tAreaRings {
    int32_t count = 0;
    tSharedRef<tGeometry> rings;
    tGeometry shape;  // the template
};
tBufferedStream& ReadAreaRings(tBufferedStream& s, tAreaRings& rings);

class tLineAppearance final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    uint8_t byte1 = 0;
    uint16_t words[3] = {};
    uint8_t byte2 = 0;
    uint32_t longWord = 0;
    uint8_t byte3 = 0;
    uint8_t byte4 = 0;
    uint8_t byte5 = 255;
    int32_t value = 0;
    uint16_t mask = 0;
};

class tPointAppearance final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    uint8_t byte1 = 0;
    uint16_t word1 = 0;
    uint8_t bytes2to5[4] = {};
    int16_t pixelOffset1[2] = {};
    int16_t pixelOffset2[2] = {};
    int16_t symbol = -1;
    uint8_t byte6 = 0;
    tMercatorPoint mapOffset1;
    tMercatorPoint mapOffset2;
    uint8_t byte7 = 0;
};

// One level of detail of a point or line style.
template <class Appearance>
class tStyleEntry final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    float upperScale = 0.0f;
    float lowerScale = 0.0f;
    uint8_t pass = 0;
    Appearance appearance;
};
using tPointStyleEntry = tStyleEntry<tPointAppearance>;
using tLineStyleEntry = tStyleEntry<tLineAppearance>;

struct tNumberRange {
    tU32List first;
    int8_t side = 0;
    uint32_t value = 0;
    tU32List second;
    uint32_t last = 0;
};

class tPointStyle final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    tString label;
    int32_t symbol = -1;
    int16_t entryCount = 0;
    tSharedRef<tPointStyleEntry> entries;
    tGeometry geometry;
    uint32_t addressReference = 0;
    uint32_t value = 0;
    // Telephone block.
    uint32_t phone1 = 0;
    double phone2 = 0.0;
    uint32_t phone3 = 0;
    int32_t phone4 = 0;
    uint32_t phone5 = 0;
    // Exit block.
    tString exitText1;
    tString exitText2;
    uint32_t exitValue1 = 0;
    uint32_t exitValue2 = 0;
    int32_t rangeCount = 0;
    tSharedRef<tNumberRange> ranges;
    tU32List nameParts;
    tU32List secondNameParts;
    uint32_t tideStation = 0;
    uint32_t currentStation = 0;
    int16_t libraryPosition = -1;
};

class tLineStyle final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    [[nodiscard]] bool HasLineValue() const { return lineValue.integer != tFixed16_8::kNoValue; }

    tString label;
    uint32_t firstValue = 0;
    tU32List values;
    tFixed16_8 lineValue{tFixed16_8::kNoValue, 0};
    int32_t entryCount = 0;
    tSharedRef<tLineStyleEntry> entries;
    tGeometry geometry;
    uint32_t pairValues[2] = {};
    uint32_t oneValue = 0;
    tU32List nameParts;
    uint16_t word = 0;
    tI16List wordList;
    int16_t libraryPosition = -1;
};

// Fill layer of an area style: parts A (limits, pass), B (fill colour and
// pattern) and C (border pen), each framed inside the one before.
class tFillColour final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    uint8_t colour = 255;
    tLineAppearance border;
    int32_t pattern = -1;
    int32_t value = 0;
};

class tFillLayer final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    float upperScale = 0.0f;
    float lowerScale = 0.0f;
    uint8_t pass = 0;
    tFillColour fill;
};

class tAreaStyle final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    tString name;
    int32_t layerCount = 0;
    tSharedRef<tFillLayer> layers;
    tAreaRings rings;
    tFixed16_8 value{tFixed16_8::kNoValue, 0};
    uint32_t drawValue = 0;
    uint8_t maskLow = 0;
};

class tSixthKindRecord final : public tMV7Record {
public:
    void ReadFields(tBufferedStream& s, uint32_t mask) override;

    uint32_t words[3] = {};
    int16_t rowsMinusOne = 0;
    int16_t columns = 0;
    uint32_t moreWords[2] = {};
    int32_t values[4] = {};
    int32_t firstBlockSize = 0;
    tSharedRef<uint8_t> firstBlock;
    int32_t sampleCount = 0;  // 16-bit samples held
    tSharedRef<int16_t> samples;
    int32_t lastBlockSize = 0;
    tSharedRef<uint8_t> lastBlock;
    uint16_t mask = 0;
};

// Station records of tide and current points (unframed, fixed layouts);
// the pairs are the harmonic constants handed to the tide prediction.
struct tConstituentPair {
    double first = 0.0;
    double second = 0.0;
};

struct tConstituentList {
    int32_t count = 0;
    tSharedRef<tConstituentPair> pairs;
};

struct tSubordinateTideStation {
    uint8_t kind = 0;
    int8_t offsets[4] = {};
    float factors[4] = {};
    uint16_t reference = 0;
};

struct tSubordinateCurrentStation {
    uint8_t kind = 0;
    int8_t offsets[8] = {};
    float factors[2] = {};
    uint16_t words[3] = {};
};

struct tReferenceTideStation {
    uint16_t word = 0;
    uint8_t byte = 0;
    tConstituentList constituents;
};

struct tReferenceCurrentStation {
    uint16_t word1 = 0;
    double value = 0.0;
    uint16_t word2 = 0;
    tConstituentList constituents;
};

struct tReferenceCurrentDirections {
    uint16_t word1 = 0;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint16_t word2 = 0;
    uint16_t word3 = 0;
    double flood = 0.0;
    double ebb = 0.0;
    tConstituentList constituents;
};

// Feature names. A non-empty label text is the name as it stands; else the
// texts of the name parts (second-name parts), looked up by number in the
// string table of the record's library, joined with single spaces. A line
// with a line value (a length in metres) and no label is named by that
// value: whole metres, rounded up from half a metre, when metric is set,
// else feet rounded half away from zero.
void BuildPointName(const tPointStyle& point, tString& name);
void BuildSecondName(const tPointStyle& point, tString& name);
void BuildLineName(const tLineStyle& line, tString& name, uint8_t metric);
// The line value as BuildLineName shows it (metric 1: metres, else feet).
[[nodiscard]] int32_t LineValueShown(const tLineStyle& line, uint8_t metric);

tBufferedStream& ReadSubordinateTideStation(tBufferedStream& s, tSubordinateTideStation& r);
tBufferedStream& ReadSubordinateCurrentStation(tBufferedStream& s, tSubordinateCurrentStation& r);
tBufferedStream& ReadReferenceTideStation(tBufferedStream& s, tReferenceTideStation& r);
tBufferedStream& ReadReferenceCurrentStation(tBufferedStream& s, tReferenceCurrentStation& r);
tBufferedStream& ReadReferenceCurrentDirections(tBufferedStream& s, tReferenceCurrentDirections& r);

// Makes the style object of a definition kind (null for kinds without a
// style, or when the heap refuses it).
[[nodiscard]] tSharedRef<tMV7Record> NewStyleRecord(uint16_t kind);
