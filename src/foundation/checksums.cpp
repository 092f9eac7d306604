/*
 * Computes CRCs and plain sums over byte buffers. The three CRCs take one table step per input
 * byte, using tables that ReflectedTable fills at compile time, while the sums add bytes or byte
 * pairs directly. A length of zero or less runs no loop pass, so it yields 0, or previous from
 * Crc32.
 */
#include "foundation/checksums.h"

#include <array>

namespace {

// Table of a reflected CRC: entry i is i shifted right eight times, XOR-ing
// the reflected polynomial after each shift whose outgoing bit was 1. Built
// at compile time, so no caller ever sees a half-built table.
template <class T>
constexpr std::array<T, 256> ReflectedTable(T polynomial)
{
    std::array<T, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        T crc = static_cast<T>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<T>((crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr auto kCrc8Table = ReflectedTable<uint8_t>(0x8C);
constexpr auto kCrc16Table = ReflectedTable<uint16_t>(0xA001);
constexpr auto kCrc32Table = ReflectedTable<uint32_t>(0xEDB88320u);

static_assert(kCrc8Table[1] == 0x5E && kCrc16Table[1] == 0xC0C1 && kCrc32Table[1] == 0x77073096u);

const uint8_t* Bytes(const void* p)
{
    return static_cast<const uint8_t*>(p);
}

}  // namespace

uint8_t Crc8(const void* bytes, int32_t n)
{
    uint8_t crc = 0;
    // The CRC is only eight bits wide, so shifting out a byte leaves nothing to XOR in.
    for (int32_t i = 0; i < n; ++i) crc = kCrc8Table[Bytes(bytes)[i] ^ crc];
    return crc;
}

uint16_t Crc16(const void* bytes, int32_t n)
{
    uint16_t crc = 0;
    for (int32_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(Bytes(bytes)[i] ^ crc) & 0xFF]);
    }
    return crc;
}

uint32_t Crc32(const void* bytes, int32_t n, uint32_t previous, uint8_t* out)
{
    // Undoes the final inversion of the previous piece; a previous of 0 gives the start value
    // 0xFFFFFFFF.
    uint32_t crc = ~previous;
    for (int32_t i = 0; i < n; ++i) crc = (crc >> 8) ^ kCrc32Table[(Bytes(bytes)[i] ^ crc) & 0xFF];
    crc = ~crc;
    if (out != nullptr) {
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(crc >> (8 * k));
    }
    return crc;
}

int32_t ByteSum(const void* bytes, int32_t n)
{
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += Bytes(bytes)[i];
    return sum;
}

int16_t WordSum16(const void* bytes, int32_t n)
{
    return static_cast<int16_t>(WordSum32(bytes, n));
}

int32_t WordSum32(const void* bytes, int32_t n)
{
    uint32_t sum = 0;
    // Building each word from bytes needs no alignment and gives the same sum on any host byte
    // order; with n = 5 the pairs start at 0 and 2.
    for (int32_t i = 0; i + 1 < n; i += 2) sum += Bytes(bytes)[i] | uint32_t{Bytes(bytes)[i + 1]} << 8;
    return static_cast<int32_t>(sum);
}
