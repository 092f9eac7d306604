// The drive self-tests on drive A: holding a formatted card volume: the
// read-write test, and the CRC list check with good, changed, missing and
// malformed entries. Expected CRCs were computed with python3's zlib.crc32
// over the first and last 512 bytes.
#include <gtest/gtest.h>

#include "storage/drive_self_tests.h"
#include "storage/flash_client.h"
#include "storage/support/drive_test_support.h"

namespace {

// At 3000 bytes the two checked windows cover 0 to 511 and 2488 to 2999, leaving a middle that no
// CRC sees. The values repeat every 251 bytes, so the windows hold different data.
std::vector<uint8_t> Big()
{
    std::vector<uint8_t> b(3000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 % 251);
    return b;
}

// Shorter than one window, the case where first and last 512 bytes cannot be separate ranges.
std::vector<uint8_t> Small()
{
    std::vector<uint8_t> b(100);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i);
    return b;
}

// Both values are tied to the exact bytes of Big() and Small(); a change to either generator needs
// its CRC computed again.
constexpr uint32_t kBigCrc = 0x313d9edb;
constexpr uint32_t kSmallCrc = 0x58c932f5;

// Builds the list byte by byte: a class number, then for each entry the name length, the name
// without a terminator, and the CRC. Nothing is validated, so malformed lists can be built too.
struct tHdv {
    std::vector<uint8_t> bytes;
    // Stores the lowest byte first, so 18 becomes 12 00 00 00 in hex.
    tHdv& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    tHdv& Entry(const std::string& name, uint32_t crc)
    {
        U32(uint32_t(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        return U32(crc);
    }
};

class DriveSelfTestsTest : public DriveTest {
protected:
    // Puts the list on the card beside the files it names and mounts it before the test runs.
    // Passing another `big` changes the file while the list keeps the old CRC.
    std::vector<std::string> Run(const tHdv& hdv, int32_t& result, std::vector<uint8_t> big = Big())
    {
        auto card = Insert(0, Volume({{"Big.bin", big}, {"Small.bin", Small()}, {"HDVInfo0.hdv", hdv.bytes}}));
        TheDriveManager().CheckMediaChange();
        tGrowList<tString> failures;
        tDriveManagerClient client;
        result = client.HdvFileSelfTest(failures);
        std::vector<std::string> lines;
        for (int32_t i = 0; i < failures.count; ++i) lines.push_back(Text(failures[i]));
        return lines;
    }
};

TEST_F(DriveSelfTestsTest, ReadWriteTestPassesOnAFormattedCardAndLeavesNothing)
{
    auto card = Insert(0, Volume({}));
    TheDriveManager().CheckMediaChange();
    tDriveManagerClient client;
    EXPECT_EQ(client.DriveReadWriteSelfTest(), 0);
    EXPECT_TRUE(ReadBack(*card, "Test.tmp").empty());
}

TEST_F(DriveSelfTestsTest, WithoutMediaBothTestsFail)
{
    tDriveManagerClient client;
    EXPECT_EQ(client.DriveReadWriteSelfTest(), 1);
    tGrowList<tString> failures;
    EXPECT_EQ(client.HdvFileSelfTest(failures), 1);
    ASSERT_EQ(failures.count, 1);
    EXPECT_EQ(Text(failures[0]), "Error opening A:\\HDVInfo0.hdv: Test Failed\n");
}

TEST_F(DriveSelfTestsTest, CrcListChecks)
{
    struct tCase {
        const char* what;
        tHdv hdv;
        int32_t result;
        std::vector<std::string> lines;
    };
    // The listed drive letter is ignored: C:\Small.bin is looked up and reported as A:\Small.bin.
    // A wrong class gives 2 rather than 1. The last case promises 40 name bytes but supplies only
    // four.
    std::vector<tCase> cases = {
        {"all good", tHdv().U32(18).Entry("C:\\Big.bin", kBigCrc).Entry("X:\\Small.bin", kSmallCrc), 0, {}},
        {"only the class", tHdv().U32(18), 0, {}},
        {"wrong class", tHdv().U32(17).Entry("C:\\Big.bin", kBigCrc), 2, {"Product Class Incorrect - Test Failed"}},
        {"wrong crc", tHdv().U32(18).Entry("C:\\Small.bin", kSmallCrc + 1), 1, {"A:\\Small.bin: CRC Test Failed"}},
        {"missing file", tHdv().U32(18).Entry("C:\\None.bin", 0), 1, {"A:\\None.bin: CRC Test Failed"}},
        {"name too long", tHdv().U32(18).U32(261), 1, {"Error reading from A:\\HDVInfo0.hdv: Test Failed"}},
        {"cut short", tHdv().U32(18).U32(40).U32(0x41414141), 1,
         {"Error reading from A:\\HDVInfo0.hdv: Test Failed"}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t result = -1;
        EXPECT_EQ(Run(c.hdv, result), c.lines);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(DriveSelfTestsTest, AChangeOutsideTheWindowsStillPasses)
{
    std::vector<uint8_t> changed = Big();
    // Offset 1500 lies between the windows, so the stored CRC still matches.
    changed[1500] ^= 0xFF;
    int32_t result = -1;
    EXPECT_TRUE(Run(tHdv().U32(18).Entry("C:\\Big.bin", kBigCrc), result, changed).empty());
    EXPECT_EQ(result, 0);
}

}  // namespace
