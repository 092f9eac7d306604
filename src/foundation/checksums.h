// Checksums that detect damaged data: three cyclic redundancy checks and
// plain sums over byte buffers. None keeps state between calls.
#pragma once

#include <cstdint>

// CRC-8/MAXIM (1-Wire): polynomial 0x31 reflected, initial value 0, no final
// XOR. "123456789" gives 0xA1.
[[nodiscard]] uint8_t Crc8(const void* bytes, int32_t n);

// CRC-16/ARC: polynomial 0x8005 reflected, initial value 0, no final XOR.
// "123456789" gives 0xBB3D.
[[nodiscard]] uint16_t Crc16(const void* bytes, int32_t n);

// CRC-32 (IEEE 802.3): polynomial 0x04C11DB7 reflected, initial value and
// final XOR 0xFFFFFFFF. previous continues a running CRC (0 to start), so a
// buffer may be fed in pieces. The result is returned and, when out is not
// null, stored little-endian in out[0..3]. "123456789" gives 0xCBF43926.
uint32_t Crc32(const void* bytes, int32_t n, uint32_t previous, uint8_t* out);

// Sum of the n bytes taken as unsigned values.
[[nodiscard]] int32_t ByteSum(const void* bytes, int32_t n);

// Sum of the n / 2 little-endian 16-bit words, modulo 65536 (0 when n < 2;
// an odd last byte is not summed).
[[nodiscard]] int16_t WordSum16(const void* bytes, int32_t n);

// The same sum without the 16-bit wrap.
[[nodiscard]] int32_t WordSum32(const void* bytes, int32_t n);
