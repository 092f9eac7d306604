// tFileStream and tFileWriter on FAT volumes made with mkfs.fat and mtools
// and mounted by the drive manager: values straddling blocks, zeros past the
// end, seeking, exact lengths of written files (read back with mtools),
// appending to a partial block, and the one-writer-per-file rule.
#include <gtest/gtest.h>

#include "storage/drive_devices.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/support/drive_test_support.h"

namespace {

// SetUp gives drive 0 a mounted card with a five-letter file and a 5000-byte pattern file. It puts
// nothing in drive 1, which the tests below use as the drive without a card.
class FileStreamTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked again
        // here before the image tools are used.
        if (IsSkipped()) return;
        // Must be set before the static image below, whose initializer reads it on the first run.
        // Later tests reuse that image, so the size and seed have to stay the same for the
        // comparisons to hold.
        pattern = Pattern(5000, 3);
        // mkfs.fat and mcopy run once; every test gets its own copy.
        static const std::vector<uint8_t> image = Volume({{"Five.bin", {'A', 'B', 'C', 'D', 'E'}}, {"Big.bin", pattern}});
        // Inserting the card does not mount it: the media check that follows does, and the block
        // size is read after that.
        card = Insert(0, image);
        TheDriveManager().CheckMediaChange();
        ASSERT_EQ(card->mounted, 1);
        blockSize = card->GetBlockSize();
    }

    std::vector<uint8_t> pattern;
    tSharedRef<tSwappableCard> card;
    int32_t blockSize = 0;
};

// Joins four bytes, lowest address first: 01 02 03 04 gives 0x04030201. The caller must keep at +
// 3 inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(FileStreamTest, ValuesStraddlingBlocksReadWholeCachedOrNot)
{
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "uncached");
        tFileStream stream;
        ASSERT_TRUE(stream.Open(IdOf(0, "Big.bin"), cached));
        EXPECT_EQ(stream.FileLength(), 5000);
        // A 4-byte value whose first two bytes end one 512-byte unit.
        stream.Seek(510);
        // Offsets 510 and 511 come from one unit and 512 and 513 from the next, so the stream has
        // to fetch a new unit in the middle of the value.
        uint32_t value = 0;
        stream.ReadU32(value);
        EXPECT_EQ(value, Le32(pattern, 510));
        // Odd-sized values all the way through the file.
        stream.Seek(0);
        std::vector<uint8_t> read;
        // Three bytes per round shift the reads against the 512-byte units: the round at 1023
        // takes its 16-bit value from 1023 and 1024, across a unit end. 1666 rounds read 4998
        // bytes, and the two left over are why EndOfData is still false afterwards.
        while (read.size() + 3 <= pattern.size()) {
            uint16_t a = 0;
            uint8_t b = 0;
            stream.ReadU16(a).ReadU8(b);
            read.push_back(uint8_t(a));
            read.push_back(uint8_t(a >> 8));
            read.push_back(b);
        }
        EXPECT_TRUE(std::equal(read.begin(), read.end(), pattern.begin()));
        EXPECT_FALSE(stream.EndOfData());
    }
}

TEST_F(FileStreamTest, ReadingPastTheEndGivesZeros)
{
    tFileStream stream;
    ASSERT_TRUE(stream.Open(IdOf(0, "Five.bin"), true));
    uint8_t bytes[10];
    // A non-zero fill shows that the five zeros after the letters were stored by ReadBytes. The
    // call answers false for the short read but still delivers the bytes there are.
    std::memset(bytes, 0x55, sizeof bytes);
    EXPECT_FALSE(stream.ReadBytes(bytes, 10));
    const uint8_t expected[10] = {'A', 'B', 'C', 'D', 'E', 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);
    EXPECT_TRUE(stream.EndOfData());
    uint32_t more = 7;
    stream.ReadU32(more);
    EXPECT_EQ(more, 0u);
}

TEST_F(FileStreamTest, SeekToTheEndStaysOpenAndSeekBackReadsAgain)
{
    tFileStream stream;
    ASSERT_TRUE(stream.Open(IdOf(0, "Big.bin"), false));
    // An offset equal to the length is still accepted and the stream stays open, unlike the memory
    // stream further down, which closes on a seek beyond its buffer.
    stream.Seek(5000);
    uint32_t value = 1;
    stream.ReadU32(value);
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(stream.IsClosed());
    stream.Seek(0);
    stream.ReadU32(value);
    EXPECT_EQ(value, Le32(pattern, 0));
    stream.Seek(4096 + 3);
    stream.ReadU32(value);
    EXPECT_EQ(value, Le32(pattern, 4099));
}

TEST_F(FileStreamTest, OpenFailsForUnknownIdsAndNames)
{
    tFileStream stream;
    EXPECT_FALSE(stream.Open(12345, true));
    EXPECT_TRUE(stream.IsClosed());
    EXPECT_FALSE(stream.OpenByName(0, tString("BIG.bin"), true));  // names match exactly
    EXPECT_FALSE(stream.OpenByName(1, tString("Big.bin"), true));
    // The failed opens before this leave the stream object usable.
    EXPECT_TRUE(stream.OpenByName(0, tString("Big.bin"), true));
    EXPECT_EQ(stream.GetDeviceKind(), kDeviceMemoryCard);
}

TEST_F(FileStreamTest, MemoryModeReadsTheBufferAndSeeksOutsideClose)
{
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(6);
    std::memcpy(bytes.Get(), "\x01\x02\x03\x04\x05\x06", 6);
    tFileStream stream;
    stream.OpenMemory(bytes, 6);
    EXPECT_FALSE(stream.IsClosed());
    stream.Seek(2);
    uint16_t v = 0;
    stream.ReadU16(v);
    // Offsets 2 and 3 hold 03 and 04, and the low byte comes first.
    EXPECT_EQ(v, 0x0403);
    stream.Seek(100);
    EXPECT_TRUE(stream.IsClosed());
    // A read on a closed stream still stores zero, so the old 0x0403 does not survive.
    stream.ReadU16(v);
    EXPECT_EQ(v, 0);
}

// Writes n pattern bytes into a new file and closes it.
void WriteNew(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // The bytes go in one at a time, so the writer itself has to gather them into blocks. State 1
    // is also what a writer answers after a refused Create or OpenAppend, that is, with no file
    // open.
    tFileWriter writer;
    int16_t item = -1;
    ASSERT_EQ(writer.Create(0, tString(name.c_str()), 0, 0x20, 0, 0, item), 0);
    for (uint8_t b : bytes) writer.WriteU8(b);
    writer.Close();
    EXPECT_EQ(writer.State(), 1);
}

TEST_F(FileStreamTest, WrittenFilesHaveExactLengths)
{
    // The three shapes a file's end can take: less than one block, a whole block plus a partial
    // one, and whole blocks with nothing left over at Close.
    struct tCase {
        const char* name;
        int32_t extra;  // bytes beyond whole blocks
        int32_t blocks;
    } const cases[] = {{"Three.bin", 3, 0}, {"Onefive.bin", 5, 1}, {"Exact.bin", 0, 2}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Pattern(size_t(c.blocks * blockSize + c.extra), 11);
        WriteNew(c.name, bytes);
        EXPECT_EQ(ReadBack(*card, c.name), bytes);
        tCatalogFile file;
        ASSERT_EQ(TheDriveManager().FindCatalogFile(IdOf(0, c.name), file), 0);
        EXPECT_EQ(file.length, int32_t(bytes.size()));
        EXPECT_EQ(file.beingWritten, 0);
    }
}

TEST_F(FileStreamTest, ValuesAcrossTheBlockEndAreWrittenWhole)
{
    tFileWriter writer;
    int16_t item = -1;
    ASSERT_EQ(writer.Create(0, tString("Vals.bin"), 0, 0x20, 0, 0, item), 0);
    std::vector<uint8_t> expected;
    // Groups of three bytes run just past the first block end. With 512-byte blocks, for example,
    // 171 groups make 513 bytes and the last 16-bit value lies on offsets 511 and 512.
    for (int32_t i = 0; i < blockSize; i += 3) {
        writer.WriteU8(0xAB);
        writer.WriteU16(uint16_t(i));
        expected.push_back(0xAB);
        expected.push_back(uint8_t(i));
        expected.push_back(uint8_t(i >> 8));
    }
    writer.WriteDouble(1.5);
    const double d = 1.5;
    // The double is expected in the host's own byte layout, whereas the 16-bit values above are
    // spelled out low byte first.
    const auto* p = reinterpret_cast<const uint8_t*>(&d);
    expected.insert(expected.end(), p, p + 8);
    writer.Close();
    EXPECT_EQ(ReadBack(*card, "Vals.bin"), expected);
}

TEST_F(FileStreamTest, AppendingToAPartialBlockKeepsItsBytes)
{
    std::vector<uint8_t> first = Pattern(size_t(blockSize + 488), 21);
    WriteNew("Log.bin", first);
    const int32_t id = IdOf(0, "Log.bin");
    tFileWriter writer;
    ASSERT_TRUE(writer.OpenAppend(id));
    // The position counts within the last block, not from the start of the file.
    EXPECT_EQ(writer.WritePosition(), 488);
    // A second writer on the same file is refused while this one is open.
    tFileWriter second;
    EXPECT_FALSE(second.OpenAppend(id));
    EXPECT_EQ(second.State(), 1);
    // One block's worth of bytes first fills the old partial block and then leaves a new one of
    // 488 bytes, so both the kept bytes and the next block are checked.
    std::vector<uint8_t> more = Pattern(size_t(blockSize), 22);
    for (uint8_t b : more) writer.WriteU8(b);
    writer.Close();
    first.insert(first.end(), more.begin(), more.end());
    EXPECT_EQ(ReadBack(*card, "Log.bin"), first);
    // Closed again: the file may be opened once more.
    EXPECT_TRUE(second.OpenAppend(id));
}

TEST_F(FileStreamTest, CreateOnADriveWithoutMediaAnswersFour)
{
    tFileWriter writer;
    // Starts at 5 so that the -1 below proves the failed Create wrote it.
    int16_t item = 5;
    EXPECT_EQ(writer.Create(1, tString("x.bin"), 0, 0x20, 0, 0, item), 4);
    EXPECT_EQ(item, -1);
    EXPECT_EQ(writer.State(), 1);
}

TEST_F(FileStreamTest, AStreamWhoseCardWasSwappedReadsZeros)
{
    tFileStream stream;
    ASSERT_TRUE(stream.Open(IdOf(0, "Big.bin"), false));
    uint32_t value = 0;
    stream.ReadU32(value);
    EXPECT_EQ(value, Le32(pattern, 0));
    // The image stays the same and just the serial differs, so the swap has to be noticed by the
    // serial.
    card->serial = 2;
    TheDriveManager().CheckMediaChange();
    stream.Seek(1024);
    stream.ReadU32(value);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(stream.IsClosed());
}

}  // namespace
