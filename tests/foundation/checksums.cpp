/*
 * Compares the CRCs and plain sums with reference values computed elsewhere, then checks two
 * properties the table can't show. Each table row names an input that Input builds, so name and
 * expected values must stay in step. The later tests cover a CRC-32 carried across pieces and word
 * sums over odd lengths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/checksums.h"

namespace {

// Same generator as the one the expected values were computed with.
std::vector<uint8_t> Lcg(size_t n, uint32_t seed)
{
    std::vector<uint8_t> out;
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        // The product wraps modulo 2^32, and the byte is taken from bits 16 to 23. Seed 1 gives
        // 0x41C67EA6, so the first byte is 0xC6.
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<uint8_t>(x >> 16));
    }
    return out;
}

std::vector<uint8_t> Input(const std::string& name)
{
    if (name == "empty") return {};
    if (name == "check") return {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    if (name == "one byte") return {'a'};
    if (name == "zeros") return std::vector<uint8_t>(64, 0);
    if (name == "ones") return std::vector<uint8_t>(33, 0xFF);
    if (name == "lcg 1000") return Lcg(1000, 1);
    if (name == "lcg 4097") return Lcg(4097, 7);
    // A name not matched above ends here, so a misspelled one also yields the 256 ascending bytes.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    return all;
}

// Words are read low byte first. For "check", 0x3231 + 0x3433 + 0x3635 + 0x3837 is 0xD4D0, or
// 54480, and the ninth byte is left out.
struct tVector {
    const char* name;
    uint8_t crc8;
    uint16_t crc16;
    uint32_t crc32;
    int32_t byteSum;
    uint16_t wordSum16;
    int32_t wordSum32;
};

// Expected values from python3: crcmod.predefined 'crc-8-maxim' and 'crc-16'
// (ARC), zlib.crc32, and plain sums.
constexpr tVector kVectors[] = {
    {"empty", 0x00, 0x0000, 0x00000000u, 0, 0x0000, 0},
    {"check", 0xa1, 0xbb3d, 0xcbf43926u, 477, 0xd4d0, 54480},
    {"one byte", 0x3b, 0xe8c1, 0xe8b7be43u, 97, 0x0000, 0},
    {"all bytes", 0x18, 0xbad3, 0x29058c73u, 32640, 0x3f80, 4210560},
    {"zeros", 0x00, 0x0000, 0x758d6336u, 0, 0x0000, 0},
    {"ones", 0x81, 0x8025, 0x682db523u, 8415, 0xfff0, 1048560},
    {"lcg 1000", 0x73, 0xd8b6, 0x1f52fd1cu, 123777, 0xf97d, 15661437},
    {"lcg 4097", 0x48, 0x11a5, 0x8598933au, 521229, 0x8003, 65896451},
};

TEST(Checksums, MatchReferenceValues)
{
    for (const tVector& v : kVectors) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> data = Input(v.name);
        const int32_t n = static_cast<int32_t>(data.size());
        // For "empty", data() may be null with n 0, so a length of zero has to give the result
        // without a read.
        EXPECT_EQ(Crc8(data.data(), n), v.crc8);
        EXPECT_EQ(Crc16(data.data(), n), v.crc16);
        uint8_t out[4] = {};
        EXPECT_EQ(Crc32(data.data(), n, 0, out), v.crc32);
        uint32_t stored;
        std::memcpy(&stored, out, 4);
        EXPECT_EQ(stored, v.crc32);  // little-endian in the output bytes
        EXPECT_EQ(ByteSum(data.data(), n), v.byteSum);
        // Only the low 16 bits count: "ones" has 16 whole words, summing to 0xFFFF0, which leaves
        // 0xfff0.
        EXPECT_EQ(static_cast<uint16_t>(WordSum16(data.data(), n)), v.wordSum16);
        EXPECT_EQ(WordSum32(data.data(), n), v.wordSum32);
    }
}

TEST(Checksums, Crc32ContinuesAcrossPieces)
{
    const std::vector<uint8_t> data = Lcg(1000, 1);
    // zlib.crc32 of the first 333 bytes.
    const uint32_t first = Crc32(data.data(), 333, 0, nullptr);
    EXPECT_EQ(first, 0x80ac5fc1u);
    // Cuts 0 and 1000 leave one piece empty. The head's returned CRC goes in unchanged as the
    // start value of the tail.
    for (int32_t cut : {0, 1, 333, 999, 1000}) {
        SCOPED_TRACE(cut);
        const uint32_t head = Crc32(data.data(), cut, 0, nullptr);
        EXPECT_EQ(Crc32(data.data() + cut, 1000 - cut, head, nullptr), 0x1f52fd1cu);
    }
    // An empty piece leaves a running CRC as it was.
    EXPECT_EQ(Crc32(data.data(), 0, 0x12345678u, nullptr), 0x12345678u);
}

TEST(Checksums, WordSumsIgnoreAnOddLastByte)
{
    // The first two bytes form 0x0201 and 0x7F is dropped; a single byte holds no whole word, so
    // its sum is 0.
    const uint8_t three[] = {0x01, 0x02, 0x7F};
    EXPECT_EQ(WordSum16(three, 3), 0x0201);
    EXPECT_EQ(WordSum16(three, 1), 0);
    EXPECT_EQ(WordSum32(three, 1), 0);
}

}  // namespace
