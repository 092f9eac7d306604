#include "maps/mv7/mv7_fields.h"

#include "foundation/checksums.h"
#include "foundation/shared_ref.h"

tBufferedStream& ReadCountedBytes(tBufferedStream& s, uint8_t* bytes, int32_t& n)
{
    uint16_t length = 0;
    s.ReadPackedU16(length);
    n = 0;
    if (!s.LastReadOk() || length == 0 || length >= kMV7TextLengthLimit) return s;
    if (s.ReadBytes(bytes, length)) n = length;
    return s;
}

tBufferedStream& ReadCountedText(tBufferedStream& s, tString& text)
{
    constexpr uint16_t kShortText = 256;
    uint16_t length = 0;
    s.ReadPackedU16(length);
    if (!s.LastReadOk()) return s;
    if (length == 0 || length >= kMV7TextLengthLimit) {
        text = tString();
        return s;
    }
    // The bytes are read (and so bounded by the data) before the text is made;
    // a short text (most names) through a buffer on the stack.
    if (length <= kShortText) {
        uint8_t shortBytes[kShortText];
        if (s.ReadBytes(shortBytes, length)) text = tString(reinterpret_cast<const char*>(shortBytes), length);
        return s;
    }
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(length);
    if (bytes == nullptr) {
        // No memory for the text: step over it so that the fields behind it
        // still line up, and mark the data as not read in full.
        uint8_t skip[256];
        for (int32_t left = length; left > 0; left -= 256) s.ReadBytes(skip, left < 256 ? left : 256);
        s.MarkFailed();
        text = tString();
        return s;
    }
    if (s.ReadBytes(bytes.Get(), length)) text = tString(reinterpret_cast<const char*>(bytes.Get()), length);
    return s;
}

tBufferedStream& ReadU40(tBufferedStream& s, double& v)
{
    uint32_t low = 0;
    uint8_t high = 0;
    if (ReadChecked(s, low) && ReadChecked(s, high)) v = high * 4294967296.0 + low;
    return s;
}

tBufferedStream& ReadColour(tBufferedStream& s, uint32_t& v)
{
    uint8_t b[3];
    if (s.ReadBytes(b, 3)) v = b[0] + b[1] * 256u + b[2] * 65536u;
    return s;
}

namespace {

// Reads a stored integer of type Raw and keeps it divided by scale.
template <class Raw, class Out>
tBufferedStream& ReadScaled(tBufferedStream& s, Out& v, Out scale)
{
    Raw raw = 0;
    if (ReadChecked(s, raw)) v = static_cast<Out>(raw) / scale;
    return s;
}

}  // namespace

tBufferedStream& ReadFixed24_8(tBufferedStream& s, float& v)
{
    return ReadScaled<int32_t>(s, v, 256.0f);
}

tBufferedStream& ReadPackedFixed24_8(tBufferedStream& s, float& v)
{
    int32_t raw = 0;
    s.ReadPackedU32(raw);
    if (s.LastReadOk()) v = static_cast<float>(raw) / 256.0f;
    return s;
}

tBufferedStream& ReadFixed16_16(tBufferedStream& s, double& v)
{
    return ReadScaled<int32_t>(s, v, 65536.0);
}

tBufferedStream& ReadFixed8_8(tBufferedStream& s, float& v)
{
    return ReadScaled<int16_t>(s, v, 256.0f);
}

tBufferedStream& ReadFixed16_8(tBufferedStream& s, tFixed16_8& v)
{
    uint8_t fraction = 0;
    int16_t integer = 0;
    if (ReadChecked(s, fraction) && ReadChecked(s, integer)) {
        v.fraction = fraction;
        v.integer = integer;
    }
    return s;
}

tBufferedStream& ReadMV7Position(tBufferedStream& s, tMercatorPoint& p)
{
    int32_t x = 0;
    int32_t y = 0;
    if (ReadChecked(s, x) && ReadChecked(s, y)) {
        p.x = x;
        p.y = y;
    }
    return s;
}

tBufferedStream& ReadBlockGridHead(tBufferedStream& s, tBlockGridHead& head)
{
    ReadMV7Position(s, head.origin);
    ReadMV7Position(s, head.cell);
    s.ReadI16(head.columns).ReadI16(head.rows);
    return s.ReadPackedU32(head.cells);
}

uint32_t MV7NameKey(const uint8_t* bytes, int32_t n)
{
    return (static_cast<uint32_t>(Crc16(bytes, n)) << 16) | (static_cast<uint32_t>(ByteSum(bytes, n)) & 0xFFFFu);
}
