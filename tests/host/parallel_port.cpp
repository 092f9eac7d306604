/*
 * Checks the parallel port transport for memory cards, first against a simulated card and then
 * against device paths on the host. For the card tests SimulatedOpener replaces the host's opener,
 * hands the port a new tSimulatedCard and keeps a plain pointer to it in gCard. A test queues the
 * card's answers, calls the device, then reads the card's counters and received bytes. The port
 * owns the card, so gCard may be used only while the device that opened it lives. The Ppdev tests
 * use the host's own opener and point port 1 at a missing path or a temporary file.
 */
#include "host/parallel_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A memory card on the adapter, simulated at the level of the port's lines:
// it samples the data line on each rising clock edge while its select line is
// driven, and shifts its own bits out on the falling edge.
class tSimulatedCard : public tParallelPortIo {
public:
    // The select value is the bit pattern of the card's own line in the data byte: 2 for bit 1, 4
    // for bit 2.
    explicit tSimulatedCard(uint8_t select) : mSelect(select) {}
    ~tSimulatedCard() override { released = true; }

    // Each write sets all lines at once: bit 7 is the clock, bits 1 and 2 are the selects and bit
    // 0 is the data line, inverted. Edges come from comparing with the previous write. Breaches of
    // the line rules are counted in badWrites, so that a test can check them at the end.
    void WriteData(uint8_t v) override
    {
        if ((v & 0x78) != 0) ++badWrites;             // bits 3 to 6 must stay 0
        const uint8_t lines = v & 0x06;
        if (lines != 0 && lines != mSelect) ++badWrites;  // only our select or none
        const bool selected = lines == mSelect;
        const bool rise = !(mLast & 0x80) && (v & 0x80);
        const bool fall = (mLast & 0x80) && !(v & 0x80);
        mLast = v;
        // Losing the select drops a half-received byte. The old bits in mIn need no clearing,
        // since eight new shifts push them out.
        if (!selected) mBits = 0;
        if (rise) {
            if (!selected) {
                ++deselectedClocks;
                if (v & 0x01) ++badWrites;  // data line must idle high
                return;
            }
            ++selectedClocks;
            // Notes whether a queued bit was on the line at this rising edge, and must come before
            // OnByte. If the queue was empty and OnByte now fills it, the falling edge of this
            // same clock must not remove the first bit of the response.
            mConsumed = !out.empty();
            // Bits arrive highest first. A clear bit 0 means a one on the line.
            mIn = static_cast<uint8_t>((mIn << 1) | ((v & 0x01) ? 0 : 1));
            if (++mBits == 8) {
                mBits = 0;
                OnByte(mIn);
            }
        } else if (fall && mConsumed) {
            out.pop_front();
            mConsumed = false;
        }
    }

    uint8_t ReadStatus() override
    {
        // An unselected card leaves the line high. A selected one shows its next queued bit, or
        // the idle level when nothing is queued. High reads as 0x47 and low as 0x67.
        const bool line = (mLast & 0x06) == mSelect ? (out.empty() ? idleLevel : out.front()) : true;
        // Bit 5 reads inverted; the other bits are noise the transport ignores.
        return static_cast<uint8_t>((line ? 0x00 : 0x20) | 0x47);
    }

    void QueueByte(uint8_t b)
    {
        // Highest bit first, one entry for each clock: 0xAB goes out as 1 0 1 0 1 0 1 1.
        for (int bit = 7; bit >= 0; --bit) out.push_back(((b >> bit) & 1) != 0);
    }
    void QueueLow(int cycles) { out.insert(out.end(), static_cast<size_t>(cycles), false); }

    // Data block handling: after the start token, blockLength bytes and two
    // CRC bytes; then the data response and busyCycles of busy line.
    int blockLength = 0;
    // 0xE5 and 0x05 differ only in the top three bits, and WriteBlock takes both as accepted.
    uint8_t dataResponse = 0xE5;
    int busyCycles = 0;

    std::vector<uint8_t> received;   // every byte received while selected
    std::vector<uint8_t> block;      // the last data block with its CRC bytes
    // Set to false, it stands for a card that holds its line low without end, unlike the counted
    // low bits of QueueLow.
    bool idleLevel = true;
    // Bits still to be sent. An empty queue at the end of a test shows that the host clocked out
    // the whole answer.
    std::deque<bool> out;
    int badWrites = 0;
    int selectedClocks = 0;
    int deselectedClocks = 0;
    bool released = false;

private:
    void OnByte(uint8_t b)
    {
        received.push_back(b);
        if (mInBlock) {
            block.push_back(b);
            // The two extra bytes are the CRC. The response is queued ahead of the busy bits, so
            // the host meets them in that order.
            if (static_cast<int>(block.size()) == blockLength + 2) {
                mInBlock = false;
                QueueByte(dataResponse);
                QueueLow(busyCycles);
            }
        } else if (b == 0xFE && blockLength > 0) {
            mInBlock = true;
            block.clear();
        }
    }

    uint8_t mSelect;
    uint8_t mLast = 0;
    uint8_t mIn = 0;
    int mBits = 0;
    bool mConsumed = false;
    bool mInBlock = false;
};

tSimulatedCard* gCard = nullptr;
// Read when the port opens, so a test must set it before it creates the device.
uint8_t gCardSelect = 2;
int gOpenerCalls = 0;
int gOpenerResult = kPpdevOk;

// Ignores the port number and path it is given. On a failure it returns before making a card, so
// gCard keeps its earlier value.
int SimulatedOpener(int, const char*, std::unique_ptr<tParallelPortIo>* out)
{
    ++gOpenerCalls;
    if (gOpenerResult != kPpdevOk) return gOpenerResult;
    gCard = new tSimulatedCard(gCardSelect);
    out->reset(gCard);
    return kPpdevOk;
}

class ParallelCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCard = nullptr;
        gOpenerCalls = 0;
        gOpenerResult = kPpdevOk;
        gCardSelect = 2;
        ParallelPortSetOpener(&SimulatedOpener);
    }
    void TearDown() override
    {
        // Closing comes first, so the simulated card is gone before the host's opener is put back.
        ParallelPortClose();
        ParallelPortSetOpener(nullptr);
    }
};

TEST_F(ParallelCardTest, OpenResults)
{
    // Ports 1 and 2 are the valid ones. The numbers on either side must fail before the opener is
    // called.
    EXPECT_EQ(ParallelPortOpen(3), kParallelBadPort);
    EXPECT_EQ(ParallelPortOpen(0), kParallelBadPort);
    EXPECT_EQ(gOpenerCalls, 0) << "a port out of range must not touch the host";
    gOpenerResult = kPpdevInUse;
    EXPECT_EQ(ParallelPortOpen(1), kParallelInUse);
    gOpenerResult = kPpdevCannotOpen;
    EXPECT_EQ(ParallelPortOpen(2), kParallelCannotOpen);
    EXPECT_FALSE(ParallelPortIsOpen());
    gOpenerResult = kPpdevOk;
    EXPECT_EQ(ParallelPortOpen(1), kParallelOk);
    EXPECT_TRUE(ParallelPortIsOpen());
}

TEST_F(ParallelCardTest, DeviceWithoutPortGives15Everywhere)
{
    gOpenerResult = kPpdevCannotOpen;
    // A failed open does not stop the construction: the reason stays in OpenResult, and each later
    // call reports the port as not open.
    tParallelPortCardDevice device(0, 0);
    EXPECT_EQ(device.OpenResult(), kParallelCannotOpen);
    uint8_t buffer[4] = {};
    const uint8_t command[6] = {0x40, 0, 0, 0, 0, 0x95};
    EXPECT_EQ(device.SendCommand(command, 6), kParallelNotOpen);
    EXPECT_EQ(device.Clock(8, true), kParallelNotOpen);
    EXPECT_EQ(device.ReadData(buffer, 4, 8), kParallelNotOpen);
    EXPECT_EQ(device.WriteBlock(buffer, 4), kParallelNotOpen);
    EXPECT_EQ(device.WaitReady(0, 10), kParallelNotOpen);
}

TEST_F(ParallelCardTest, DeviceHoldsThePortForItsLifetime)
{
    {
        // The inner block ends the device's life, and its destructor must close the port.
        tParallelPortCardDevice device(0, 0);
        ASSERT_EQ(device.OpenResult(), kParallelOk);
        ASSERT_NE(gCard, nullptr);
        EXPECT_TRUE(ParallelPortIsOpen());
    }
    EXPECT_FALSE(ParallelPortIsOpen());
}

TEST_F(ParallelCardTest, CommandGoesOutAfter32DeselectedClocks)
{
    for (int slot : {0, 1}) {
        // The pattern is set ahead of the device because the opener reads it. Each pass has its
        // own device, so the first port is closed before the second opens.
        gCardSelect = slot ? 4 : 2;
        tParallelPortCardDevice device(slot, 0);
        ASSERT_EQ(device.SelectByte(), gCardSelect);
        tSimulatedCard& card = *gCard;
        const uint8_t command[6] = {0x40, 0x12, 0x34, 0x56, 0x78, 0x95};
        EXPECT_EQ(device.SendCommand(command, 6), kParallelOk);
        EXPECT_EQ(card.deselectedClocks, 32);
        EXPECT_EQ(card.received, std::vector<uint8_t>(command, command + 6)) << "slot " << slot;
        EXPECT_EQ(card.badWrites, 0);

        card.idleLevel = false;  // the card holds its data line low
        EXPECT_EQ(device.SendCommand(command, 6), kParallelNotAccepted);
    }
}

TEST_F(ParallelCardTest, ReadDataWaitsForTheFirstAnswerByte)
{
    tParallelPortCardDevice device(0, 0);
    tSimulatedCard& card = *gCard;
    // The two 0xFF bytes are filler before the answer. The first other byte, 0x00, goes to
    // buffer[0], so six bytes or 48 clocks pass for four stored.
    for (uint8_t b : {0xFF, 0xFF, 0x00, 0xAB, 0xCD, 0xEF}) card.QueueByte(b);
    uint8_t buffer[4] = {};
    EXPECT_EQ(device.ReadData(buffer, 4, 8), kParallelOk);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0xAB);
    EXPECT_EQ(buffer[2], 0xCD);
    EXPECT_EQ(buffer[3], 0xEF);
    EXPECT_EQ(card.selectedClocks, 6 * 8);
    EXPECT_EQ(card.badWrites, 0);
    EXPECT_TRUE(card.out.empty());
    // What the host sent meanwhile is all ones.
    for (uint8_t b : card.received) EXPECT_EQ(b, 0xFF);
}

TEST_F(ParallelCardTest, ReadDataWithoutAnswerClocksTheCountAndGives1)
{
    tParallelPortCardDevice device(0, 0);
    tSimulatedCard& card = *gCard;
    uint8_t buffer[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(device.ReadData(buffer, 5, 3), kParallelNoAnswer);
    // Three bytes are tried for an answer and five more are clocked for the data, 64 clocks
    // together, though nothing is stored.
    EXPECT_EQ(card.selectedClocks, (3 + 5) * 8);
    EXPECT_EQ(buffer[0], 1) << "nothing is stored without an answer";
}

TEST_F(ParallelCardTest, WriteBlockSendsTokenDataAndCrcAndReadsTheResponse)
{
    // CRC-16 (polynomial 0x1021, initial 0) computed with Python's
    // binascii.crc_hqx(data, 0).
    std::vector<uint8_t> pattern(512);
    // The cast wraps at 256: entry 36 is 255 and entry 37, from 262, is 6.
    for (int i = 0; i < 512; ++i) pattern[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
    // Nine bytes, so the block length is shown not to be fixed at 512.
    const std::string check = "123456789";
    struct {
        std::vector<uint8_t> data;
        uint8_t crcHigh, crcLow;
        uint8_t response;
        int16_t result;
    } cases[] = {
        {pattern, 0x6B, 0x2F, 0xE5, kParallelOk},
        {pattern, 0x6B, 0x2F, 0xEB, kParallelBlockRejected},  // CRC error token
        {pattern, 0x6B, 0x2F, 0x0D, kParallelBlockRejected},  // write error token
        {std::vector<uint8_t>(check.begin(), check.end()), 0x31, 0xC3, 0x05, kParallelOk},
        {std::vector<uint8_t>(512, 0xFF), 0x7F, 0xA1, 0xE5, kParallelOk},
    };
    for (auto& c : cases) {
        tParallelPortCardDevice device(0, 0);
        tSimulatedCard& card = *gCard;
        // Must be set before WriteBlock. With length 0 the simulated card ignores the 0xFE token
        // and never queues a response.
        card.blockLength = static_cast<int>(c.data.size());
        card.dataResponse = c.response;
        // More than the 64 clocks that follow the response, so 36 busy clocks remain to be waited
        // out. A 512-byte block then takes 32 + 8 x 516 + 64 + 36 = 4260 clocks, for a refused
        // block as for an accepted one.
        card.busyCycles = 100;
        EXPECT_EQ(device.WriteBlock(c.data.data(), static_cast<int32_t>(c.data.size())), c.result)
            << "response " << int(c.response);
        // An ASSERT, because the CRC checks below index up to the last of these bytes.
        ASSERT_EQ(card.block.size(), c.data.size() + 2);
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), card.block.begin()));
        EXPECT_EQ(card.block[c.data.size()], c.crcHigh);
        EXPECT_EQ(card.block[c.data.size() + 1], c.crcLow);
        // 32 idle clocks, token, data, CRC, response byte, then 64 clocks
        // and the rest of the busy time.
        EXPECT_EQ(card.selectedClocks, static_cast<int>(32 + 8 * (1 + c.data.size() + 2 + 1) + 64 + (100 - 64)));
        EXPECT_TRUE(card.out.empty()) << "the busy time was not waited out";
        EXPECT_EQ(card.badWrites, 0);
    }
}

TEST_F(ParallelCardTest, WaitReadyClocksWhileBusyUpToTheLimit)
{
    tParallelPortCardDevice device(0, 0);
    tSimulatedCard& card = *gCard;
    card.QueueLow(100);
    EXPECT_EQ(device.WaitReady(10, 1000), kParallelOk);
    // The wait ends as soon as the line goes high, after exactly the 100 queued low bits and far
    // from the limit.
    EXPECT_EQ(card.selectedClocks, 100);

    card.selectedClocks = 0;
    // Twice the limit, so the wait must give up with the card still busy.
    card.QueueLow(2000);
    EXPECT_EQ(device.WaitReady(0, 1000), kParallelStillBusy);
    EXPECT_EQ(card.selectedClocks, 1000);
    card.out.clear();
}

// The real host port: a port node that is missing or not a parallel port
// gives 3; one that another opening holds gives 2.
class PpdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/parportXXXXXX";
        // mkstemp creates the file and writes its final name into the pattern, which is why the
        // path is copied only afterwards.
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        mPath = pattern;
    }
    void TearDown() override
    {
        ParallelPortClose();
        // The path outlasts a test, so it is set back for whichever test opens port 1 next.
        ParallelPortSetDevicePath(1, "/dev/parport0");
        unlink(mPath.c_str());
    }
    std::string mPath;
};

TEST_F(PpdevTest, MissingOrWrongDeviceGives3)
{
    ASSERT_TRUE(ParallelPortSetDevicePath(1, "/nonexistent/parport0"));
    EXPECT_EQ(ParallelPortOpen(1), kParallelCannotOpen);
    ASSERT_TRUE(ParallelPortSetDevicePath(1, mPath.c_str()));
    EXPECT_EQ(ParallelPortOpen(1), kParallelCannotOpen) << "a plain file is not a parallel port";
    EXPECT_FALSE(ParallelPortIsOpen());
}

TEST_F(PpdevTest, PortHeldElsewhereGives2)
{
    const int other = open(mPath.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // The lock belongs to this one opening of the file, so a second opening conflicts with it even
    // within the same process.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(ParallelPortSetDevicePath(1, mPath.c_str()));
    EXPECT_EQ(ParallelPortOpen(1), kParallelInUse);
    // Closing the only descriptor of that opening also drops its lock.
    close(other);
    EXPECT_EQ(ParallelPortOpen(1), kParallelCannotOpen) << "once free, the plain file is refused as before";
}

TEST_F(PpdevTest, HostWithoutParallelPortGives3)
{
    // Where the device exists the open might succeed, so the test only makes sense on a host
    // without it.
    if (access("/dev/parport0", F_OK) == 0) GTEST_SKIP() << "this host has /dev/parport0";
    tParallelPortCardDevice device(0, 0);
    EXPECT_EQ(device.OpenResult(), kParallelCannotOpen);
    EXPECT_EQ(device.Clock(8, false), kParallelNotOpen);
}

}  // namespace
