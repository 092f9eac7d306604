// The header that begins each sample of the sonar chart log on the card: a
// flag word says which of the optional fields follow. Little-endian, through
// tBufferedStream:
//   u16 flags, u32 value 1, u32 value 6,
//   [bit 3]  value 0 (f32 pattern)      [bits 4-7] u32 values 2..5
//   [bit 8]  position (i32 y, i32 x)    [bit 10] u32 value 7
//   [bit 11] u32 value 8                then `extra` u32 values
//   [bit 13] i32 value 9                [bit 14] u32 11a, u32 11b, value 10 (f32)
// Bits 0-2: the words after value 8 (extra + 1 for bit 13 + 3 for bit 14);
// bit 9 set when flag F is false; bit 12 flag I; bit 15 0.
#pragma once

#include <cstdint>

#include "foundation/streams.h"
#include "foundation/map_coordinates.h"

struct tSonarLogSampleHeader {
    static constexpr int32_t kMaxExtra = 7;
    static constexpr float kInvalidValue10 = -10000.0f;

    float value0 = 0.0f;
    uint32_t value1 = 0;
    bool has[4] = {};        // values 2..5
    uint32_t values2to5[4] = {};
    bool hasPosition = false;
    tMercatorPoint position;
    int16_t extraCount = 0;
    uint32_t extra[kMaxExtra] = {};
    uint32_t value6 = 0;
    bool flagF = false;
    bool hasValue7 = false;
    uint32_t value7 = 0;
    bool hasValue8 = false;
    uint32_t value8 = 0;
    bool flagI = false;
    bool hasValue9 = false;
    int32_t value9 = 0;
    bool value10Valid = false;
    float value10 = 0.0f;
    bool hasGroup11 = false;
    uint32_t value11a = 0;
    uint32_t value11b = 0;
};

// Writes the stream form. A value 10 that is not valid becomes -10000.0 in
// the record first. The extra count is clamped so that the words of bits
// 0-2 never exceed 7 (extra values past that are not written).
void WriteSonarLogSampleHeader(tBufferedStream& stream, tSonarLogSampleHeader& header);
// Reads it back; false when the stream ended early. A flag word whose word
// count is too small for bits 13 and 14 marks a damaged header: it is read
// up to value 6 only, with positions, flags, extras and group 11 cleared
// and values 0 and 1 set to 0 (true is returned: the bytes were there).
bool ReadSonarLogSampleHeader(tBufferedStream& stream, tSonarLogSampleHeader& header);
