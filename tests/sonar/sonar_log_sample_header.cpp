// Sample headers of the sonar chart log against golden bytes written by an
// independent Python struct writer (tools/sonarlog/make_sample_headers.py),
// and the reader's damaged-header and clamping rules.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sonar/sonar_log_sample_header.h"

namespace {

// Each line of the data file is a name and its bytes in hex, with white space between the two
// only. A file that cannot be opened gives an empty map, which the size check in the test catches.
std::map<std::string, std::vector<uint8_t>> Golden()
{
    std::map<std::string, std::vector<uint8_t>> out;
    std::ifstream in(UNITSIM_SOURCE_DIR "/tests/sonar/data/sample_headers.txt");
    std::string name, hex;
    while (in >> name >> hex) {
        std::vector<uint8_t> bytes;
        // Two digits make a byte; an odd digit at the end is left out.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out[name] = bytes;
    }
    return out;
}

std::vector<uint8_t> Written(tSonarLogSampleHeader h)
{
    tMemoryStream s;
    WriteSonarLogSampleHeader(s, h);
    return std::vector<uint8_t>(s.Data(), s.Data() + s.WritePosition());
}

// The count of consumed bytes is given back even if reading fails, so a test can see where the
// reader stopped.
bool Read(const std::vector<uint8_t>& bytes, tSonarLogSampleHeader& h, int32_t* consumed = nullptr)
{
    tMemoryStream s;
    for (uint8_t b : bytes) s.WriteU8(b);
    (void)s.SetSize(static_cast<int16_t>(bytes.size()));  // the data ends with the bytes
    const bool ok = ReadSonarLogSampleHeader(s, h);
    if (consumed != nullptr) *consumed = s.ReadPosition();
    return ok;
}

}  // namespace

TEST(SonarLogSampleHeader, GoldenBytesBothWays)
{
    const auto golden = Golden();
    ASSERT_EQ(golden.size(), 3u);

    // The smallest header is 10 bytes: two bytes of flags and four each for value 1 and value 6.
    tSonarLogSampleHeader minimal;
    minimal.value1 = 1;
    minimal.value6 = 6;
    minimal.flagF = true;
    EXPECT_EQ(Written(minimal), golden.at("minimal"));
    EXPECT_EQ(golden.at("minimal").size(), 10u);

    tSonarLogSampleHeader full;
    full.value0 = 12.5f;
    full.value1 = 0x41A00000;
    // Index 0 stands for value 2. Value 3 is left out on purpose, so the golden bytes also cover a
    // gap in the middle.
    full.has[0] = full.has[2] = full.has[3] = true;
    full.values2to5[0] = 2;
    full.values2to5[2] = 4;
    full.values2to5[3] = 5;
    full.hasPosition = true;
    // The first number is y and the second x, as the checks after reading show.
    full.position = tMercatorPoint{-123456, 654321};
    full.extraCount = 1;
    full.extra[0] = 7;
    full.value6 = 0x42C80000;
    full.hasValue7 = true;
    full.value7 = 77;
    full.hasValue8 = true;
    full.value8 = 88;
    full.flagI = true;
    full.hasValue9 = true;
    full.value9 = -9000;
    full.hasGroup11 = true;
    full.value11a = 111;
    full.value11b = 222;
    full.value10Valid = true;
    full.value10 = 18.25f;
    EXPECT_EQ(Written(full), golden.at("full"));
    tSonarLogSampleHeader back;
    ASSERT_TRUE(Read(golden.at("full"), back));
    EXPECT_EQ(back.value0, 12.5f);
    EXPECT_EQ(back.position.y, -123456);
    EXPECT_EQ(back.position.x, 654321);
    EXPECT_EQ(back.extraCount, 1);
    EXPECT_EQ(back.value9, -9000);
    EXPECT_TRUE(back.flagI);
    EXPECT_FALSE(back.flagF);
    EXPECT_TRUE(back.value10Valid);
    EXPECT_EQ(back.value10, 18.25f);

    tSonarLogSampleHeader invalid;
    invalid.value1 = 3;
    invalid.value6 = 4;
    invalid.flagF = true;
    invalid.hasGroup11 = true;
    invalid.value11a = 1;
    invalid.value11b = 2;
    invalid.value10 = 55.0f;  // not valid: written as -10000.0
    EXPECT_EQ(Written(invalid), golden.at("invalid10"));
    // The same object is read into again. Value 10 was 18.25 and value 8 was 88, so the reader has
    // to reset what the new header does not hold.
    ASSERT_TRUE(Read(golden.at("invalid10"), back));
    EXPECT_FALSE(back.value10Valid);
    EXPECT_EQ(back.value10, 0.0f);
    // Value 8 absent reads as value 6.
    EXPECT_EQ(back.value8, 4u);
}

TEST(SonarLogSampleHeader, DamagedHeaderStopsAfterValue6)
{
    // Bits 0-2 = 2 with bit 14: extra count -1.
    std::vector<uint8_t> bytes = {0x02, 0x48, 1, 0, 0, 0, 6, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    tSonarLogSampleHeader h;
    int32_t consumed = 0;
    ASSERT_TRUE(Read(bytes, h, &consumed));
    // Two bytes of flags and two values of four bytes are used, and the last four bytes stay
    // unread. Group 11 counts for three, so a count of 2 leaves 2 - 3 = -1 extras. Reading still
    // succeeds, but of the values only value 6 is kept.
    EXPECT_EQ(consumed, 10);
    EXPECT_EQ(h.value1, 0u);
    EXPECT_EQ(h.value0, 0.0f);
    EXPECT_EQ(h.value6, 6u);
    EXPECT_FALSE(h.hasGroup11);
    EXPECT_FALSE(h.hasPosition);
    EXPECT_EQ(h.extraCount, 0);
    // A header cut short is not read.
    bytes.resize(8);
    // Eight bytes end in the middle of value 6, which every header must have.
    EXPECT_FALSE(Read(bytes, h));
}

TEST(SonarLogSampleHeader, WriterClampsTheExtraCount)
{
    tSonarLogSampleHeader h;
    h.hasValue9 = true;
    h.hasGroup11 = true;
    h.value10Valid = true;
    // The three bits hold at most 7. Value 9 takes one and group 11 three, so 7 - 1 - 3 = 3 extras
    // remain; the optional values win over the extras.
    h.extraCount = 7;  // 7 + 1 + 3 would overflow bits 0-2
    for (int i = 0; i < 7; ++i) h.extra[i] = 100u + static_cast<uint32_t>(i);
    const std::vector<uint8_t> bytes = Written(h);
    EXPECT_EQ(bytes[0] & 7, 7);
    // The fixed 10 bytes, three extras of 4, value 9 with 4 and group 11 with 12 make 38 bytes.
    EXPECT_EQ(bytes.size(), 10u + 3 * 4 + 4 + 12);  // three extras kept
    tSonarLogSampleHeader back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(back.extraCount, 3);
    EXPECT_TRUE(back.hasValue9);
    EXPECT_TRUE(back.hasGroup11);
}
