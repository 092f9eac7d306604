// Sentence helpers the serial server uses until the NMEA codec provides them.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// The XOR starts at index 1 to leave out the '$', and must run before the '*' is appended. "$AB"
// gives 0x41 ^ 0x42 = 0x03 and becomes "$AB*03" with CR LF. Call it once per sentence.
inline void NmeaAppendChecksum(tString& sentence)
{
    static const char kHex[] = "0123456789ABCDEF";
    uint8_t sum = 0;
    for (int32_t i = 1; i < sentence.Length(); ++i) sum ^= static_cast<uint8_t>(sentence.CharAt(i)->code);
    sentence.AppendChar('*');
    sentence.AppendChar(kHex[sum >> 4]);
    sentence.AppendChar(kHex[sum & 15]);
    sentence.AppendChar('\r');
    sentence.AppendChar('\n');
}

// Writes n as given, then that many values, so bytes must hold at least n.
inline void NmeaBuildSirfCorrections(int16_t n, const uint8_t* bytes, tString& out)
{
    out = tString("$PSRF108,");
    out.AppendInt(n);
    for (int16_t i = 0; i < n; ++i) {
        out.AppendChar(',');
        out.AppendInt(bytes[i]);
    }
}

inline void NmeaBuildSirfQuery(int16_t a, int16_t b, tString& out)
{
    out = tString("$PSRF109,");
    out.AppendInt(a);
    out.AppendChar(',');
    out.AppendInt(b);
}
