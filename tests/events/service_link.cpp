// The serial service link against a recording port: the serial number
// lines, ping, baud change, archives both ways and downloads (plain image
// and blocks with resynchronisation), checked with CRCs computed here
// from their definitions and with the headers as the PC tool builds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/service_link.h"
#include "support/task_harness.h"

namespace {

// CRC-8/MAXIM and CRC-16/ARC, bit by bit from their polynomials.
uint8_t RefCrc8(const std::vector<uint8_t>& data)
{
    uint8_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
    }
    return crc;
}

uint16_t RefCrc16(const std::vector<uint8_t>& data)
{
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        // Traced for the single byte 0x01: the low bit is set at each of the eight shifts and the
        // register ends at 0xC0C1, the two bytes that close the ping answer further down.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Builds nine bytes: AA 55, the command, a 24-bit value and a 16-bit guard, both high byte first,
// then the CRC-8 of the eight before it. A byte3 of zero or more replaces the value's top byte,
// which is how command 9 carries its rate index: Header(9, 2, guard, 3) has 03 00 02 there, while
// Header(2, 40000, guard) has 00 9C 40.
std::vector<uint8_t> Header(uint8_t command, uint32_t value, uint16_t guard, int byte3 = -1)
{
    std::vector<uint8_t> h = {0xAA, 0x55, command, static_cast<uint8_t>(byte3 >= 0 ? byte3 : (value >> 16) & 0xFF),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
                              static_cast<uint8_t>(guard >> 8), static_cast<uint8_t>(guard)};
    h.push_back(RefCrc8(h));
    return h;
}

std::vector<uint8_t> WithCrc16(std::vector<uint8_t> data)
{
    const uint16_t crc = RefCrc16(data);
    data.push_back(static_cast<uint8_t>(crc >> 8));
    data.push_back(static_cast<uint8_t>(crc));
    return data;
}

// A download block is 1028 bytes: a two-byte number, 1024 bytes of fill and a CRC-16 over both, so
// damage to the number is caught as well as damage to the data.
std::vector<uint8_t> Block(int number, uint8_t fill)
{
    std::vector<uint8_t> b = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    b.insert(b.end(), 1024, fill);
    return WithCrc16(b);
}

// What the link did through its callbacks, plus the clock it reads. Time moves only when a test
// adds to now, so timeouts are reached without waiting.
struct tRecord {
    std::vector<uint8_t> written;
    std::vector<int32_t> bauds;
    std::vector<int32_t> archives;  // lengths handed to the loader
    int32_t archiveRequests = 0;
    int32_t sessions = 0;
    std::vector<int32_t> images;
    uint32_t now = 0;
};
// Global because the callbacks below capture nothing. SetUp() has to replace it, or one test's
// output would count in the next.
tRecord gRecord;

tServiceLinkIo RecordingIo()
{
    tServiceLinkIo io;
    io.write = [](const uint8_t* b, int32_t n) { gRecord.written.insert(gRecord.written.end(), b, b + n); };
    io.setBaud = [](int32_t baud) { gRecord.bauds.push_back(baud); };
    io.now = [] { return gRecord.now; };
    io.sessionStarted = [] { ++gRecord.sessions; };
    io.sendArchive = [] { ++gRecord.archiveRequests; };
    io.loadArchive = [](const tSizedByteBuffer& a) { gRecord.archives.push_back(a.length); };
    io.imageDone = [](int32_t length) { gRecord.images.push_back(length); };
    return io;
}

class ServiceLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRecord = tRecord();
        link.Open(kServiceLinkBaud, kServiceLinkPort);
    }
    void Feed(const std::vector<uint8_t>& bytes) { link.Receive(bytes.data(), static_cast<int32_t>(bytes.size())); }
    void Feed(const std::string& text) { link.Receive(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())); }
    std::string Written() const { return std::string(gRecord.written.begin(), gRecord.written.end()); }
    // The block numbers the acknowledgements named, in order.
    std::vector<int> Acks() const
    {
        // An acknowledgement takes 13 bytes: eight header bytes with command 9, their CRC-8, the
        // block number in two bytes and its CRC-16. The search tries each offset because other
        // output may come before it, and both CRCs must agree, so that a chance AA 55 09 is not
        // counted.
        std::vector<int> acks;
        const auto& w = gRecord.written;
        for (size_t i = 0; i + 13 <= w.size(); ++i) {
            if (w[i] != 0xAA || w[i + 1] != 0x55 || w[i + 2] != 9) continue;
            const std::vector<uint8_t> head(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(i) + 8);
            const std::vector<uint8_t> number(w.begin() + static_cast<long>(i) + 9, w.begin() + static_cast<long>(i) + 11);
            if (RefCrc8(head) != w[i + 8] || RefCrc16(number) != ((w[i + 11] << 8) | w[i + 12])) continue;
            acks.push_back((w[i + 9] << 8) | w[i + 10]);
        }
        return acks;
    }
    tServiceLink link{RecordingIo()};
};

}  // namespace

TEST_F(ServiceLinkTest, SerialNumberLines)
{
    // The cases share one link and their order matters: the first asks before a number is set and
    // gets 0, the second sets it, and the third must get what the second left.
    struct tCase {
        std::string line;
        std::string reply;
    };
    // Checksums: XOR of the characters after '$'.
    const tCase cases[] = {
        {"$PJQXSERN,12\r", "$RUZUVAVE,0*"},
        {"$PJQXSERN,13,123456789012\r", "$RUZUVAVE,123456789012*"},
        {"$PJQXSERN,12\r", "$RUZUVAVE,123456789012*"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.line);
        gRecord.written.clear();
        Feed(c.line);
        link.Step();
        const std::string w = Written();
        ASSERT_EQ(w.size(), c.reply.size() + 2) << w;  // no line end
        EXPECT_EQ(w.substr(0, c.reply.size()), c.reply);
        uint8_t sum = 0;
        // Leaves out the '$' in front and the '*' at the end. For "$RUZUVAVE,0*" the characters
        // between give 0x10, so the full reply is "$RUZUVAVE,0*10".
        for (size_t i = 1; i + 1 < c.reply.size(); ++i) sum ^= static_cast<uint8_t>(c.reply[i]);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", sum);
        EXPECT_EQ(w.substr(c.reply.size()), hex);
    }
    EXPECT_EQ(link.Status().serialNumber, 123456789012ull);
}

TEST_F(ServiceLinkTest, LongTextLineEndsAtItsThirtyNinthCharacter)
{
    // ",13," then 46 digits: the line keeps 38 characters, 34 of them digits
    // read as the number (wrapping, as the unit's arithmetic does).
    std::string line = "$PJQXSERN,13,";
    // No carriage return follows, so the length limit alone has to end the line. Of the 46 digits
    // the last 12 must leave the number unchanged.
    for (int i = 0; i < 46; ++i) line += static_cast<char>('1' + i % 9);
    Feed(line);
    link.Step();
    EXPECT_EQ(Written().substr(0, 10), "$RUZUVAVE,");
    uint64_t want = 0;
    // Thirty-four digits do not fit in 64 bits; unsigned arithmetic wraps modulo 2^64, which gives
    // a defined result to compare with.
    for (int i = 0; i < 34; ++i) want = want * 10 + static_cast<uint64_t>(1 + i % 9);
    EXPECT_EQ(link.Status().serialNumber, want);
}

TEST_F(ServiceLinkTest, PingIsAnsweredOnlyWithItsGuardAndValueZero)
{
    Feed(Header(4, 1, kServicePingGuard));
    Feed(Header(4, 0, 0x1234));
    link.Step();
    EXPECT_TRUE(gRecord.written.empty());
    Feed(Header(4, 0, kServicePingGuard));
    link.Step();
    // The answer is a header with value 1, then one data byte and its CRC: twelve bytes, the last
    // three being 01 C0 C1.
    std::vector<uint8_t> want = Header(4, 1, kServicePingGuard);
    want.push_back(0x01);
    const uint16_t crc = RefCrc16({0x01});
    want.push_back(static_cast<uint8_t>(crc >> 8));
    want.push_back(static_cast<uint8_t>(crc));
    EXPECT_EQ(gRecord.written, want);
    EXPECT_TRUE(link.Status().pingAnswered);
}

TEST_F(ServiceLinkTest, BaudChangeNeedsItsCrc)
{
    // The value 3 counts the rate bytes that follow, without the CRC. 00 96 00 would be 38400, but
    // 12 34 stands where its CRC belongs, so the rate must stay.
    std::vector<uint8_t> bad = Header(5, 3, 0);
    for (uint8_t b : {0x00, 0x96, 0x00, 0x12, 0x34}) bad.push_back(b);
    Feed(bad);
    link.Step();
    EXPECT_TRUE(gRecord.bauds.empty());
    std::vector<uint8_t> good = Header(5, 3, 0);
    // 01 C2 00 is 115200. It comes right after the refused packet, so the link must be waiting for
    // a header again by then.
    const std::vector<uint8_t> rate = WithCrc16({0x01, 0xC2, 0x00});
    good.insert(good.end(), rate.begin(), rate.end());
    Feed(good);
    link.Step();
    EXPECT_EQ(gRecord.bauds, std::vector<int32_t>{115200});
}

TEST_F(ServiceLinkTest, ArchivesBothWays)
{
    Feed(Header(7, 0, 0));
    link.Step();
    EXPECT_EQ(gRecord.archiveRequests, 1);

    const std::vector<uint8_t> archive = WithCrc16({1, 2, 3, 4, 5, 6, 7});
    // The 7 counts the data alone; with the CRC nine bytes follow. They arrive as four and then
    // five with a step between, so a step must keep a partly received archive.
    Feed(Header(8, 7, 0));
    Feed(std::vector<uint8_t>(archive.begin(), archive.begin() + 4));
    link.Step();
    EXPECT_TRUE(gRecord.archives.empty());  // not complete yet
    Feed(std::vector<uint8_t>(archive.begin() + 4, archive.end()));
    link.Step();
    EXPECT_EQ(gRecord.archives, std::vector<int32_t>{7});

    // A damaged archive is dropped; an oversized one receives nothing.
    std::vector<uint8_t> damaged = archive;
    damaged[2] ^= 1;
    Feed(Header(8, 7, 0));
    Feed(damaged);
    Feed(Header(8, kServiceLinkPacketLimit, 0));
    Feed(archive);
    link.Step();
    EXPECT_EQ(gRecord.archives, std::vector<int32_t>{7});
}

// The bar begins at 64 and a whole image would be 512 wide. Offsets 0, 16384 and 32768 of 40000
// give the edges 64, 273 and 483, as the division drops the fraction.
TEST_F(ServiceLinkTest, PlainImageIsCheckedShownAndDropped)
{
    std::vector<uint8_t> image(40000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    Feed(Header(2, 40000, kServiceDownloadGuard));
    Feed(WithCrc16(image));
    link.Step();
    EXPECT_EQ(gRecord.sessions, 1);
    EXPECT_EQ(gRecord.images, std::vector<int32_t>{40000});
    EXPECT_TRUE(link.Status().downloadGood);
    EXPECT_FALSE(link.Status().session);
    // Chunks of 16384: the bar stops at the start of the last chunk.
    EXPECT_EQ(ServiceLinkBarEdges(40000), (std::vector<int32_t>{64, 64 + 16384 * 512 / 40000, 64 + 32768 * 512 / 40000}));

    // Another product's image starts a session that the step ends.
    Feed(Header(2, 10, 0x0102));
    link.Step();
    EXPECT_FALSE(link.Status().session);
    EXPECT_EQ(link.Status().productBytes, 0x0102);
    // An image over the cap is a bad header too.
    Feed(Header(2, 0xFFFFFF, kServiceDownloadGuard));
    link.Step();
    EXPECT_FALSE(link.Status().session);
    EXPECT_EQ(gRecord.images.size(), 1u);
}

TEST_F(ServiceLinkTest, BlocksWithOneDamagedAreResynchronised)
{
    Feed(Header(9, 2, kServiceDownloadGuard, 3));  // rate index 3: 57600
    link.Step();
    EXPECT_EQ(gRecord.bauds, std::vector<int32_t>{57600});
    std::vector<uint8_t> damaged = Block(0, 0x11);
    // Index 500 lies in the fill, so the block number stays readable and only the CRC shows the
    // damage.
    damaged[500] ^= 0xFF;
    Feed(damaged);
    Feed(Block(1, 0x22));
    link.Step();
    EXPECT_EQ(link.Status().nextBlock, 0);  // no progress
    // Once 2000 has passed on the clock without progress, the acknowledgement names the block
    // wanted next, which serves as the request to send again from there.
    gRecord.now += 2000;
    link.Step();
    EXPECT_EQ(Acks(), std::vector<int>{0});
    Feed(Block(0, 0x11));
    link.Step();
    EXPECT_EQ(link.Status().nextBlock, 1);
    gRecord.now += 2000;
    link.Step();
    EXPECT_EQ(Acks(), (std::vector<int>{0, 1}));
    Feed(Block(1, 0x22));
    link.Step();
    const tServiceLinkStatus s = link.Status();
    EXPECT_TRUE(s.downloadGood);
    EXPECT_FALSE(s.blockMode);
    EXPECT_EQ(gRecord.bauds, (std::vector<int32_t>{57600, 115200}));
    gRecord.now += 4000;
    link.Step();
    EXPECT_EQ(Acks().size(), 2u);  // no acknowledgements after the end
}

TEST_F(ServiceLinkTest, BlockWithAWrongNumberResynchronisesToTheExpectedOne)
{
    // After the header come 1031 bytes. The first 1028 are the three strays and 1025 bytes of the
    // block; the number 00 00 first occurs at offset 3, so those 1025 are kept and the last three
    // bytes complete the block.
    Feed(Header(9, 1, kServiceDownloadGuard, 4));
    // Three stray bytes in front: the first 1028 bytes taken fail their
    // CRC, block 0's number is found inside them, and from there the block
    // is read whole.
    Feed(std::vector<uint8_t>{0x05, 0x06, 0x07});
    Feed(Block(0, 0x33));
    link.Step();
    EXPECT_TRUE(link.Status().downloadGood);
    EXPECT_EQ(link.Status().nextBlock, 1);
}

TEST_F(ServiceLinkTest, RateByteOutsideTheTableIgnoresTheHeader)
{
    // Indexes 3 and 4 are accepted in the tests above. With 6 the guard and CRC are still right,
    // so the rate byte alone must stop the session from starting.
    Feed(Header(9, 2, kServiceDownloadGuard, 6));
    link.Step();
    EXPECT_FALSE(link.Status().blockMode);
    EXPECT_TRUE(gRecord.bauds.empty());
    EXPECT_EQ(gRecord.sessions, 0);
}

TEST_F(ServiceLinkTest, BytesFindingTheRingFullAreDroppedAndAskedForAgain)
{
    Feed(Header(9, 70, kServiceDownloadGuard, 4));
    // 65 blocks before any step: the ring holds 64.
    for (int n = 0; n < 65; ++n) Feed(Block(n, static_cast<uint8_t>(n + 1)));
    link.Step();
    // Blocks 0 to 63 are taken in one step. The next one wanted is 64, the block that found no
    // room, and 70 were announced, so the download is still open to ask for it.
    EXPECT_EQ(link.Status().nextBlock, 64);
    gRecord.now += 2000;
    link.Step();
    EXPECT_EQ(Acks().back(), 64);
}
