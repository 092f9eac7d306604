/*
 * Packs a sample header into a stream behind a flag word, so that absent optional fields cost no
 * bytes, and unpacks it again. Both directions go through the fields in the same order, so a
 * change on one side needs the same change on the other. The low three flag bits count the words
 * after value 8, which lets the reader work out how many extras there are.
 */
#include "sonar/sonar_log_sample_header.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Bits(float v)
{
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float FromBits(uint32_t b)
{
    float v = 0.0f;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

}  // namespace

void WriteSonarLogSampleHeader(tBufferedStream& s, tSonarLogSampleHeader& h)
{
    if (!h.value10Valid) h.value10 = tSonarLogSampleHeader::kInvalidValue10;
    const int32_t fixed = (h.hasValue9 ? 1 : 0) + (h.hasGroup11 ? 3 : 0);
    // Value 9 takes one of the seven countable words and group 11 three, and extras get the rest:
    // with both present fixed is 4, so an extraCount of 5 is cut to 3 and the count field is 7. A
    // larger sum would spill into bit 3.
    const int32_t extra = std::clamp<int32_t>(h.extraCount, 0, 7 - fixed);
    uint16_t flags = static_cast<uint16_t>(extra + fixed);
    if (h.value0 != 0.0f) flags |= 1u << 3;
    for (int i = 0; i < 4; ++i) flags |= h.has[i] ? static_cast<uint16_t>(1u << (4 + i)) : 0;
    if (h.hasPosition) flags |= 1u << 8;
    if (!h.flagF) flags |= 1u << 9;
    if (h.hasValue7) flags |= 1u << 10;
    if (h.hasValue8) flags |= 1u << 11;
    if (h.flagI) flags |= 1u << 12;
    if (h.hasValue9) flags |= 1u << 13;
    if (h.hasGroup11) flags |= 1u << 14;
    s.WriteU16(flags);
    s.WriteU32(h.value1);
    s.WriteU32(h.value6);
    if ((flags & (1u << 3)) != 0) s.WriteU32(Bits(h.value0));
    for (int i = 0; i < 4; ++i) {
        if (h.has[i]) s.WriteU32(h.values2to5[i]);
    }
    if (h.hasPosition) WriteMercatorPoint(s, h.position);
    if (h.hasValue7) s.WriteU32(h.value7);
    if (h.hasValue8) s.WriteU32(h.value8);
    for (int32_t i = 0; i < extra; ++i) s.WriteU32(h.extra[i]);
    if (h.hasValue9) s.WriteI32(h.value9);
    if (h.hasGroup11) {
        s.WriteU32(h.value11a);
        s.WriteU32(h.value11b);
        s.WriteU32(Bits(h.value10));
    }
}

bool ReadSonarLogSampleHeader(tBufferedStream& s, tSonarLogSampleHeader& h)
{
    h = tSonarLogSampleHeader{};
    uint16_t flags = 0;
    if (!ReadChecked(s, flags) || !ReadChecked(s, h.value1) || !ReadChecked(s, h.value6)) return false;
    for (int i = 0; i < 4; ++i) h.has[i] = (flags & (1u << (4 + i))) != 0;
    h.hasPosition = (flags & (1u << 8)) != 0;
    h.flagF = (flags & (1u << 9)) == 0;
    h.hasValue7 = (flags & (1u << 10)) != 0;
    h.hasValue8 = (flags & (1u << 11)) != 0;
    h.flagI = (flags & (1u << 12)) != 0;
    h.hasValue9 = (flags & (1u << 13)) != 0;
    h.hasGroup11 = (flags & (1u << 14)) != 0;
    // Undoes the writer's sum. A count of 2 with bit 14 set gives -1, which the writer cannot
    // produce; a result of 0 to 7 keeps the extras loop inside its array.
    int32_t extra = flags & 7;
    extra -= h.hasValue9 ? 1 : 0;
    extra -= h.hasGroup11 ? 3 : 0;
    if (extra < 0) {
        h.hasPosition = false;
        h.value10Valid = false;
        h.flagF = false;
        h.extraCount = 0;
        h.hasGroup11 = false;
        h.value0 = 0.0f;
        h.value1 = 0;
        return true;
    }
    h.extraCount = static_cast<int16_t>(extra);
    uint32_t bits = 0;
    if ((flags & (1u << 3)) != 0) {
        if (!ReadChecked(s, bits)) return false;
        h.value0 = FromBits(bits);
    }
    for (int i = 0; i < 4; ++i) {
        if (h.has[i] && !ReadChecked(s, h.values2to5[i])) return false;
    }
    if (h.hasPosition) {
        ReadMercatorPoint(s, h.position);
        if (!s.LastReadOk()) return false;
    }
    if (h.hasValue7 && !ReadChecked(s, h.value7)) return false;
    // Value 8 falls back to value 6 when its bit is clear.
    h.value8 = h.value6;
    if (h.hasValue8 && !ReadChecked(s, h.value8)) return false;
    for (int32_t i = 0; i < extra; ++i) {
        if (!ReadChecked(s, h.extra[i])) return false;
    }
    if (h.hasValue9 && !ReadChecked(s, h.value9)) return false;
    if (h.hasGroup11) {
        if (!ReadChecked(s, h.value11a) || !ReadChecked(s, h.value11b) || !ReadChecked(s, bits)) return false;
        h.value10 = FromBits(bits);
        // The exact comparison works because the float travels as its unchanged bit pattern.
        h.value10Valid = h.value10 != tSonarLogSampleHeader::kInvalidValue10;
        if (!h.value10Valid) h.value10 = 0.0f;
    }
    return true;
}
