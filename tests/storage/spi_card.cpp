// The SPI-mode memory card against a simulated card that checks every
// command frame's CRC7 and every data block's CRC-16 with its own
// arithmetic and answers like a card: R1 and status bytes, data tokens,
// error tokens, data responses and write protection. The checksum tables
// were computed with python3 (binascii.crc_hqx and a byte-wise CRC7).
// Also: the memory card kind's maker, and the drive activity icon the card's
// reads draw into the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_service.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "host/parallel_port.h"
#include "storage/drive_devices.h"
#include "storage/file_stream.h"
#include "storage/spi_card_device.h"
#include "storage/support/drive_test_support.h"

namespace {

TEST(SpiCardCodes, ChecksumsAndAnswerCodes)
{
    // The first byte is 0x40 plus the command number, followed by the argument. The CRC is given
    // as the bare 7 bits; on the wire it is shifted up with a 1 below it, so 0x4A for command 0 is
    // sent as 0x95.
    struct tFrame {
        uint8_t bytes[5];
        uint8_t crc;
    } const frames[] = {{{0x40, 0, 0, 0, 0}, 0x4A}, {{0x48, 0, 0, 1, 0xAA}, 0x43}, {{0x51, 0, 0, 0, 0}, 0x2A}};
    for (const tFrame& f : frames) EXPECT_EQ(CardCrc7(f.bytes, 5), f.crc);
    EXPECT_EQ(CardCrc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
    std::vector<uint8_t> ones(512, 0xFF);
    EXPECT_EQ(CardCrc16(ones.data(), 512), 0x7FA1);

    // When several bits are set, the idle bit decides: 0x05 is idle plus illegal command and gives
    // 6, not the 11 of 0x04 alone. 0xFF is the level of an undriven line, meaning no answer.
    const std::pair<uint8_t, int32_t> r1[] = {{0x00, 0}, {0x01, 6}, {0x05, 6}, {0x02, 12}, {0x04, 11},
                                              {0x08, 10}, {0x10, 9}, {0x20, 8},  {0x40, 7},  {0xFF, 14}};
    for (auto [byte, code] : r1) EXPECT_EQ(CardR1Code(byte), code) << int(byte);
    const std::pair<uint8_t, int32_t> status[] = {{0x00, 0}, {0x01, 0}, {0x02, 16}, {0x20, 20}, {0x80, 22}};
    for (auto [byte, code] : status) EXPECT_EQ(CardStatusCode(byte), code) << int(byte);
}

// A 128-bit register, most significant byte first.
struct tRegister {
    uint8_t bytes[16] = {};
    // Writes value into bits hi down to lo, both included, and clears the bits that are 0 in it,
    // so a field can be set again. Bit 127 is the top bit of byte 0: Set(83, 80, 9) puts 9 into
    // the low half of byte 5. A field must not be wider than 32 bits.
    tRegister& Set(int hi, int lo, uint32_t value)
    {
        for (int bit = lo; bit <= hi; ++bit) {
            const int byte = 15 - bit / 8;
            const uint8_t mask = uint8_t(1 << (bit % 8));
            if ((value >> (bit - lo)) & 1) bytes[byte] |= mask;
            else bytes[byte] &= uint8_t(~mask);
        }
        return *this;
    }
};

// Keeps the 7-bit remainder in the upper bits of the byte, so the polynomial 0x09 appears as 0x12
// and the last shift brings the result down to bits 6 to 0.
uint8_t SimCrc7(const uint8_t* b, int n)
{
    uint8_t c = 0;
    for (int i = 0; i < n; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = (c & 0x80) ? uint8_t((c << 1) ^ 0x12) : uint8_t(c << 1);
    }
    return c >> 1;
}

// Works bit by bit, highest bit first, from a start value of 0 with polynomial 0x1021. It is kept
// apart from CardCrc16 on purpose of the check: a shared mistake would go unseen.
uint16_t SimCrc16(const uint8_t* b, size_t n)
{
    uint16_t c = 0;
    for (size_t i = 0; i < n; ++i) {
        for (int k = 7; k >= 0; --k) {
            const bool x = ((c >> 15) ^ (b[i] >> k)) & 1;
            c = uint16_t(c << 1);
            if (x) c ^= 0x1021;
        }
    }
    return c;
}

// Plays the card's end of the bus beneath the real driver code. SpiSend sorts incoming bytes into
// command frames, start tokens and block data; the answers wait in mOut until SpiReceive takes
// them. Time is simulated as well, and moves only when the driver sleeps or a test changes it.
class tSimCard final : public tSpiCardDevice {
public:
    tSimCard(std::vector<uint8_t> bytes, int16_t drive) : tSpiCardDevice(0, drive), image(std::move(bytes))
    {
        // 512-byte blocks, 32768 of them; TAAC 1.5 ms, NSAC 1, write factor 4.
        csd.Set(119, 112, 0x26).Set(111, 104, 1).Set(83, 80, 9).Set(73, 62, 4095).Set(49, 47, 1);
        csd.Set(28, 26, 2).Set(25, 22, 9);
        // The year field counts from 1997, so 8 stands for 2005; the month is 3.
        cid.Set(127, 104, 0x0A0B0C).Set(39, 16, 0x123456).Set(15, 12, 3).Set(11, 8, 8);
        const char* name = "TESTCRD";
        // The first letter goes into bits 103 to 96 and each further one 8 bits lower, down to
        // bits 55 to 48 for the seventh.
        for (int i = 0; i < 7; ++i) cid.Set(103 - 8 * i, 96 - 8 * i, uint8_t(name[i]));
    }

    std::vector<uint8_t> image;
    tRegister csd;
    tRegister cid;
    bool present = true;
    int idleAnswers = 2;        // SEND_OP_COND answers idle this often after a reset
    int tokenErrors = 0;        // reads answered with an error token
    int corruptReads = 0;       // reads whose data CRC is wrong
    bool writeProtected = false;
    int rejectWrites = 0;       // data blocks answered "CRC error"
    // Until command 59 turns checking on, only the frame of command 0 has its CRC checked.
    bool crcOn = false;
    int badFrames = 0;
    // Accepted frames only; one with a wrong CRC is counted in badFrames instead.
    std::vector<uint8_t> commands;
    int64_t now = 0;
    int32_t lastClock = 0;
    bool power = false;

    int32_t SpiSend(const uint8_t* bytes, int32_t count) override
    {
        if (!present) return 14;
        // Comes before the test for command frames, because block data may well hold bytes that
        // look like one.
        if (mCollecting) {
            mBlock.insert(mBlock.end(), bytes, bytes + count);
            // A block is complete at 512 data bytes plus 2 CRC bytes, however many sends they were
            // split into.
            if (mBlock.size() >= 514) FinishBlock();
            return 0;
        }
        // The start token counts only after a write command and when sent as a single byte.
        if (mExpectData && count == 1 && bytes[0] == 0xFE) {
            mCollecting = true;
            mBlock.clear();
            return 0;
        }
        // A command frame is 6 bytes long and starts with the bits 01. Other bytes are taken for
        // idle clocks and get no answer.
        if (count == 6 && (bytes[0] & 0xC0) == 0x40) Frame(bytes);
        return 0;
    }
    void SpiIdleClocks(int32_t, bool) override {}
    int32_t SpiReceive(uint8_t* destination, int32_t count, int32_t) override
    {
        while (!mOut.empty() && mOut.front() == 0xFF) mOut.pop_front();
        // With nothing queued the line reads as 0xFF, and 14 reports the missing answer at once
        // instead of waiting for it.
        if (!present || mOut.empty()) {
            std::memset(destination, 0xFF, size_t(count));
            return 14;
        }
        for (int32_t i = 0; i < count; ++i) {
            // A request longer than the answer is filled up with 0xFF and still succeeds.
            destination[i] = mOut.empty() ? 0xFF : mOut.front();
            if (!mOut.empty()) mOut.pop_front();
        }
        return 0;
    }
    int32_t SpiWaitReady(int32_t, int32_t) override { return 0; }
    void SpiSetClock(int32_t hz) override { lastClock = hz; }
    void SpiPower(bool on) override { power = on; }
    int64_t NowMs() override { return now; }
    void Sleep(int32_t ms) override { now += ms; }

private:
    void Queue(std::initializer_list<uint8_t> bytes) { mOut.insert(mOut.end(), bytes); }
    void QueueData(const uint8_t* data, size_t n, bool corrupt)
    {
        mOut.push_back(0xFE);
        mOut.insert(mOut.end(), data, data + n);
        // Corruption flips the lowest bit of the CRC and leaves the data intact, so the driver can
        // notice it only by checking the CRC.
        const uint16_t crc = uint16_t(SimCrc16(data, n) ^ (corrupt ? 1 : 0));
        mOut.push_back(uint8_t(crc >> 8));
        mOut.push_back(uint8_t(crc));
    }
    void Frame(const uint8_t* f)
    {
        const uint8_t command = f[0] & 0x3F;
        const uint32_t argument = uint32_t(f[1]) << 24 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 8 | f[4];
        // A new command discards what the driver left unread of the last answer.
        mOut.clear();
        // The sent byte is the 7-bit CRC shifted up by one with the end bit 1 below it.
        if ((crcOn || command == 0) && f[5] != uint8_t(SimCrc7(f, 5) << 1 | 1)) {
            ++badFrames;
            Queue({0x08});
            return;
        }
        commands.push_back(command);
        switch (command) {
            case 0: mIdle = true; mIdleLeft = idleAnswers; Queue({0x01}); break;
            case 1:
                // With idleAnswers at 2, the first two requests after a reset answer idle and the
                // third answers ready.
                if (mIdle && mIdleLeft-- > 0) Queue({0x01});
                else { mIdle = false; Queue({0x00}); }
                break;
            case 59: crcOn = (argument & 1) != 0; Queue({0x00}); break;
            case 9: Queue({0x00}); QueueData(csd.bytes, 16, false); break;
            case 10: Queue({0x00}); QueueData(cid.bytes, 16, false); break;
            // The second status byte is cleared by reading it, so a write error is reported once.
            case 13: Queue({0x00, mStatus}); mStatus = 0; break;
            case 17:
                Queue({0x00});
                // This 0x08 follows a good R1 and stands where the start token would be, so it is
                // an error token, unlike the 0x08 that answers a bad frame.
                if (tokenErrors > 0) { --tokenErrors; Queue({0x08}); break; }
                // The argument is a byte address, so sector 1 is asked for as 512 and an address
                // inside a block is refused.
                if (argument % 512 != 0 || argument + 512 > image.size()) { Queue({0x08}); break; }
                // The first comparison keeps the counter from running below 0.
                QueueData(image.data() + argument, 512, corruptReads > 0 && corruptReads-- > 0);
                break;
            // The address is kept until the whole block has arrived; nothing is stored before
            // that.
            case 24: Queue({0x00}); mExpectData = true; mWriteAddress = argument; break;
            // Lifts the protection of the whole card, whatever address is given.
            case 29: writeProtected = false; Queue({0x00}); break;
            default: Queue({0x04}); break;
        }
    }
    void FinishBlock()
    {
        // Both flags go down before any answer is chosen, so after a refused block the next bytes
        // are read as a command again.
        mCollecting = false;
        mExpectData = false;
        const uint16_t crc = uint16_t(mBlock[512] << 8 | mBlock[513]);
        if (rejectWrites > 0 || (crcOn && crc != SimCrc16(mBlock.data(), 512))) {
            if (rejectWrites > 0) --rejectWrites;
            // 0x0B is the data response for a CRC error and 0x05 the one for an accepted block.
            Queue({0x0B});
            return;
        }
        Queue({0x05});
        // A protected card still accepts the block. The violation shows only in the status byte
        // that command 13 fetches, so a driver that skips that command would take the write for
        // done.
        if (writeProtected) { mStatus = 0x20; return; }
        if (mWriteAddress + 512 <= image.size()) std::memcpy(image.data() + mWriteAddress, mBlock.data(), 512);
    }

    std::deque<uint8_t> mOut;
    bool mIdle = false;
    int mIdleLeft = 0;
    bool mExpectData = false;
    bool mCollecting = false;
    uint32_t mWriteAddress = 0;
    std::vector<uint8_t> mBlock;
    uint8_t mStatus = 0;
};

class SpiCardTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (IsSkipped()) return;
        // The volume is built once for all tests. The card's constructor takes the bytes by value,
        // so what one test writes never reaches the next.
        static const std::vector<uint8_t> image = Volume({{"Chart.bin", Pattern(2000, 8)}});
        card = tSharedRef<tSimCard>::New(image, 0);
        SetDriveDevice(0, card);
        tSpiCardDevice::sNoAnswerPolls = 0;
    }
    tSharedRef<tSimCard> card;
};

TEST_F(SpiCardTest, MountsThroughTheDriveManagerAndServesFiles)
{
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    // No frame failed the simulated card's own CRC7, which was worked out apart from the driver's.
    EXPECT_EQ(card->badFrames, 0);
    EXPECT_EQ(card->readBlockLength, 512);
    EXPECT_EQ(card->capacity, 32768u);
    EXPECT_EQ(card->readWait, 31000);
    EXPECT_EQ(card->writeFactor, 4);
    EXPECT_EQ(card->lastClock, tSpiCardDevice::kFastClock);
    // The serial comes from CID bits 39 to 16.
    EXPECT_EQ(card->GetMediaSerial(), 0x123456);

    tDriveInfo info;
    ASSERT_EQ(TheDriveManager().GetDriveDetails(0, info), 0);
    EXPECT_EQ(info.kind, kDeviceMemoryCard);
    EXPECT_EQ(info.card.cardInfoValid, 1);
    EXPECT_EQ(Text(info.card.productName), "TESTCRD");
    EXPECT_EQ(info.card.manufacturerId, 0x0A0B0Cu);
    EXPECT_EQ(info.card.manufactureYear, 2005);
    EXPECT_EQ(info.card.manufactureMonth, 3);

    tFileStream stream;
    ASSERT_TRUE(stream.Open(IdOf(0, "Chart.bin"), false));
    std::vector<uint8_t> read(2000);
    EXPECT_TRUE(stream.ReadBytes(read.data(), 2000));
    EXPECT_EQ(read, Pattern(2000, 8));
    stream.Close();

    tFileWriter writer;
    int16_t item = -1;
    ASSERT_EQ(writer.Create(0, tString("Log.bin"), 0, 0x20, 0, 0, item), 0);
    const std::vector<uint8_t> bytes = Pattern(1500, 9);
    for (uint8_t b : bytes) writer.WriteU8(b);
    writer.Close();
    // The simulated card lives in memory, so its bytes are put into a file for mtools. The volume
    // starts at offset 0, as this image has no partition in front of it.
    WriteFileBytes(dir.File("card.img"), card->image);
    EXPECT_EQ(MtoolsRead(dir, dir.File("card.img"), 0, "::/Log.bin"), bytes);
}

TEST_F(SpiCardTest, UnequalBlockLengthsRetryFiveTimesThenPowerOff)
{
    // Changes the read length to 1024 bytes and leaves the write length at 512.
    card->csd.Set(83, 80, 10);
    card->PollMedia();
    ASSERT_TRUE(card->IsMediaPresent());
    card->Mount();
    EXPECT_EQ(card->capacity, 0u);
    EXPECT_EQ(card->readBlockLength, 0);
    EXPECT_FALSE(card->power);
    // Command 9 reads the CSD, so its count is the number of attempts.
    EXPECT_EQ(std::count(card->commands.begin(), card->commands.end(), 9), 5);
    EXPECT_EQ(card->mounted, 0);
}

TEST_F(SpiCardTest, ACardThatStaysIdleIsDroppedAfterItsDeadline)
{
    // Far more idle answers than the test asks for, so only the deadline can end the wait.
    card->idleAnswers = 1000;
    card->PollMedia();
    EXPECT_EQ(card->detected, 1);
    EXPECT_FALSE(card->IsMediaPresent());
    EXPECT_EQ(card->detected, 1);
    // Moves the simulated clock past the deadline. The check before it shows that a card still
    // starting up is kept, although it does not yet count as present.
    card->now += 5001;
    EXPECT_FALSE(card->IsMediaPresent());
    EXPECT_EQ(card->detected, 0);
    EXPECT_FALSE(card->power);
}

TEST_F(SpiCardTest, ReadRetriesLowerTheClockAndMissingDataFails)
{
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    card->corruptReads = 1;
    const uint8_t* data = card->ReadSectors(0, 1, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, card->image.data(), 512), 0);
    // The lower clock stays in force after the retry succeeds; it is not put back as it is on the
    // SD host card.
    EXPECT_EQ(card->clock, tSpiCardDevice::kFastClock - tSpiCardDevice::kClockStep);

    // A card that never sends its data is a failed read.
    card->tokenErrors = 6;
    EXPECT_EQ(card->ReadSectors(1, 1, 1), nullptr);
    // The clock ends at one step and not at 0, at which the bus would stand still.
    EXPECT_EQ(card->clock, tSpiCardDevice::kClockStep);
}

TEST_F(SpiCardTest, WritesClearWriteProtectionAndReportRefusals)
{
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    std::vector<uint8_t> block(512, 0x5A);
    // The first write is accepted but not stored; the driver has to read the status, send command
    // 29 and write the block again. The image comparison below proves the second write.
    card->writeProtected = true;
    EXPECT_EQ(card->WriteSectors(100, block.data(), 1, 1), 1);
    EXPECT_EQ(std::count(card->commands.begin(), card->commands.end(), 29), 1);
    EXPECT_EQ(std::memcmp(card->image.data() + 100 * 512, block.data(), 512), 0);

    card->rejectWrites = 6;
    std::vector<uint8_t> other(512, 0x11);
    EXPECT_EQ(card->WriteSectors(101, other.data(), 1, 1), 0);
    EXPECT_NE(card->image[101 * 512], 0x11);
}

// ---- the memory card kind ----

tSharedRef<tStorageDevice> MakeNothing(int16_t, int16_t)
{
    return {};
}

TEST(MemoryCardKind, TheParallelPortCardIsTheMakerOfKind3)
{
    EXPECT_EQ(StorageDeviceMaker(kDeviceMemoryCard), &MakeParallelPortCard);
    SetStorageDeviceMaker(kDeviceMemoryCard, &MakeNothing);
    EXPECT_EQ(StorageDeviceMaker(kDeviceMemoryCard), &MakeNothing);
    // Setting null brings back the built-in maker. This also undoes the change for tests that run
    // later in the same process.
    SetStorageDeviceMaker(kDeviceMemoryCard, nullptr);
    EXPECT_EQ(StorageDeviceMaker(kDeviceMemoryCard), &MakeParallelPortCard);
    // The count is one past the last kind and must give null instead of an entry beyond the table.
    EXPECT_EQ(StorageDeviceMaker(kDeviceKindCount), nullptr);

    // No adapter on this host: the card is made, and finds no card.
    ParallelPortSetOpener([](int, const char*, std::unique_ptr<tParallelPortIo>*) { return int(kPpdevCannotOpen); });
    {
        const tSharedRef<tStorageDevice> device = StorageDeviceMaker(kDeviceMemoryCard)(1, 2);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->kind, kDeviceMemoryCard);
        EXPECT_EQ(device->instance, 1);
        EXPECT_EQ(device->driveNumber, 2);
        auto* card = dynamic_cast<tParallelPortSpiCard*>(device.Get());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->GetMaxReadSectors(), 1);
        tSpiCardDevice::sNoAnswerPolls = 0;
        card->PollMedia();
        EXPECT_FALSE(card->IsMediaPresent());
    }
    ParallelPortSetOpener(nullptr);
}

// ---- the drive activity icon ----

// The display: its own frame buffer, which a presented frame is copied into.
std::vector<uint8_t> gLcd(kLcdPixelAreaBytes);
// Never set back to 0, so a test compares it with a value noted beforehand.
int gPresents = 0;

// Adds a display in memory to the card tests. The screen is one even colour, so any pixel in gLcd
// that differs from it was drawn by the activity icon.
class ActivityIconTest : public SpiCardTest {
protected:
    static constexpr uint8_t kBackground = 9;

    void SetUp() override
    {
        SpiCardTest::SetUp();
        if (IsSkipped()) return;
        RegisterBuiltinBitmaps();
        tLcdPort port = LcdPort();
        // The port takes plain functions without captured state, which is why the frame buffer and
        // the counter are globals.
        port.getFrameBuffer = [] { return gLcd.data(); };
        port.present = [](uint8_t** frame) {
            ++gPresents;
            // The icon may be drawn straight into the display's buffer and presented from there;
            // copying a buffer onto itself is not allowed with memcpy.
            if (*frame != gLcd.data()) std::memcpy(gLcd.data(), *frame, size_t(kLcdWidth) * kLcdHeight);
        };
        LcdPortInstall(port);
        tCountedHandle surface;
        ASSERT_EQ(CreateSurface(PackSize(kLcdWidth, kLcdHeight), false, kSurfaceOwn, surface), 0);
        screen = tSharedRef<tView>::New();
        screen->SetSurface(surface);
        std::memset(screen->Context()->surface.Data(), kBackground, size_t(kLcdWidth) * kLcdHeight);
        RefreshOverlay();
    }
    void TearDown() override
    {
        // The view is released while the test's display port is still installed, and the base
        // class then takes down the drives.
        screen = nullptr;
        LcdPortReset();
        ForgetPresentedFrame();
        TheDriveManager().ClearActivityIndicator();
        SpiCardTest::TearDown();
    }
    // What the status overlay's refresh does: a new frame, and the flag cleared.
    void RefreshOverlay()
    {
        // Copies the untouched screen over the display, which wipes out an icon drawn there.
        // Clearing the flag afterwards lets the next activity draw again.
        ASSERT_EQ(screen->Present(), 0);
        TheDriveManager().ClearActivityIndicator();
    }
    // The pixels that differ from the background, as {x, y, value}.
    static std::vector<std::array<int, 3>> Changed()
    {
        std::vector<std::array<int, 3>> changed;
        for (int y = 0; y < kLcdHeight; ++y) {
            for (int x = 0; x < kLcdWidth; ++x) {
                const uint8_t v = gLcd[size_t(y) * kLcdWidth + size_t(x)];
                if (v != kBackground) changed.push_back({x, y, v});
            }
        }
        return changed;
    }
    // The icon's opaque pixels placed at (x, y).
    static std::vector<std::array<int, 3>> Icon(int32_t icon, int x, int y)
    {
        tResolvedIcon image;
        EXPECT_TRUE(ResourceManager().ResolveIcon(ResourceManager().BitmapSet(0), icon, image));
        std::vector<std::array<int, 3>> pixels;
        for (int r = 0; r < image.image.height; ++r) {
            for (int c = 0; c < image.image.width; ++c) {
                const uint8_t v = image.image.Row(r)[c];
                // Values from kPixelOutline up are not plain colours and are left out. Icon pixels
                // of the background colour are left out too, as Changed cannot see them.
                if (v < kPixelOutline && v != kBackground) pixels.push_back({x + c, y + r, v});
            }
        }
        return pixels;
    }

    tSharedRef<tView> screen;
};

TEST_F(ActivityIconTest, ReadsDrawTheIconOncePerOverlayAndTheNextFrameRestoresTheScreen)
{
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    // Mounting reads the card and may already have drawn the icon, so the count starts from a
    // clean display.
    RefreshOverlay();
    EXPECT_TRUE(Changed().empty());

    // Reading a file shows the card's icon at its drive's place, handed to
    // the display once however many blocks are read.
    const std::vector<std::array<int, 3>> icon73 = Icon(73, 540, 447);
    ASSERT_FALSE(icon73.empty());
    const int presentsBefore = gPresents;
    tFileStream stream;
    ASSERT_TRUE(stream.Open(IdOf(0, "Chart.bin"), false));
    std::vector<uint8_t> read(2000);
    EXPECT_TRUE(stream.ReadBytes(read.data(), 2000));
    stream.Close();
    EXPECT_EQ(Changed(), icon73);
    // The 2000 bytes span four blocks, yet the display is handed a frame only once.
    EXPECT_EQ(gPresents, presentsBefore + 1);
    EXPECT_TRUE(TheDriveManager().ActivityIndicatorDrawn());

    // The overlay's next frame restores the screen; the next activity draws
    // again, at the place of its drive.
    RefreshOverlay();
    EXPECT_TRUE(Changed().empty());
    TheDriveManager().ShowDriveActivity(1, 74);
    // The flag is already set by the call for drive 1, so this one draws nothing and only icon 74
    // is seen, 25 pixels to the right of drive 0's place.
    TheDriveManager().ShowDriveActivity(0, 73);
    EXPECT_EQ(Changed(), Icon(74, 565, 447));

    // An icon number outside the built-in bitmaps draws nothing but still
    // counts as drawn.
    RefreshOverlay();
    TheDriveManager().ShowDriveActivity(0, 5000);
    EXPECT_TRUE(Changed().empty());
    EXPECT_TRUE(TheDriveManager().ActivityIndicatorDrawn());
}

}  // namespace
