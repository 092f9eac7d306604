// Records behind the search indexes and tables of an MV7 library, read by
// the search and query code on its own streams over the library file. The
// layout of some depends on the library's version, given by the caller.
//   | record             | fields                                              |
//   | numbered range     | packed number (16 bits), packed value; below        |
//   |                    | version 8 a skipped packed u32 (ends -1); from 8 an |
//   |                    | i32 x: -1 then i32 start, i32 end, else start=end=x |
//   | named range list   | text; below 8 a second text and a u8; packed count  |
//   |                    | (16 bits), numbered ranges                          |
//   | numbered reference | u16 number, u32 value; from 8 a counted text        |
//   | offset triple      | u32, u16, u16                                       |
//   | packed pair        | packed u32 x 2                                      |
//   | packed triple      | packed u32 (16 bits), packed u32 x 2                |
//   | packed triple list | packed count (16 bits; 0 or less is empty), triples |
//   | area box           | two positions, two i16, packed count, packed pairs  |
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

struct tNumberedRange {
    int16_t number = 0;
    int32_t value = 0;
    int32_t start = -1;
    int32_t end = -1;
};

struct tNamedRangeList {
    tString name;
    tString secondName;
    uint8_t byte = 0;
    int16_t count = 0;
    tSharedRef<tNumberedRange> ranges;
};

struct tNumberedReference {
    uint16_t number = 0;
    uint32_t value = 0;
    tString text;
};

struct tOffsetTriple {
    uint32_t offset = 0;
    uint16_t first = 0;
    uint16_t second = 0;
};

struct tPackedPair {
    int32_t first = 0;
    int32_t second = 0;
};

struct tPackedTriple {
    int16_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
};

struct tPackedTripleList {
    int16_t count = 0;
    tSharedRef<tPackedTriple> items;
};

struct tAreaBox {
    tMercatorPoint southWest;
    tMercatorPoint northEast;
    int16_t words[2] = {};
    int32_t count = 0;
    tSharedRef<tPackedPair> pairs;
};

tBufferedStream& ReadNumberedRange(tBufferedStream& s, uint16_t version, tNumberedRange& r);
tBufferedStream& ReadNamedRangeList(tBufferedStream& s, uint16_t version, tNamedRangeList& list);
tBufferedStream& ReadNumberedReference(tBufferedStream& s, uint16_t version, tNumberedReference& r);
tBufferedStream& ReadOffsetTriple(tBufferedStream& s, tOffsetTriple& t);
tBufferedStream& ReadMV7U32(tBufferedStream& s, uint32_t& v);
tBufferedStream& ReadPackedPair(tBufferedStream& s, tPackedPair& p);
tBufferedStream& ReadPackedTriple(tBufferedStream& s, tPackedTriple& t);
tBufferedStream& ReadPackedTripleList(tBufferedStream& s, tPackedTripleList& list);
tBufferedStream& ReadAreaBox(tBufferedStream& s, tAreaBox& box);
