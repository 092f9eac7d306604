// The SD host-controller card over the card image controller: card
// identification of SD and MMC cards, mounting through the drive manager,
// files read and written (checked with mtools), retries with the slow clock
// and the one-bit bus, failed transfers reported, the card state check, a
// CSD with unequal block lengths, and a card image replaced on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/file_stream.h"
#include "storage/sd_card_image.h"
#include "storage/sd_host_card.h"
#include "storage/storage_paths.h"
#include "storage/support/drive_test_support.h"

namespace {

// A byte offset rather than a sector number: sector 2048 times 512 bytes gives 1048576, which is
// where mtools has to look for the file system inside the image.
constexpr uint64_t kVolumeOffset = 2048 * 512;  // the card image's first partition

// The card image controller with faults put into chosen transfers.
class tFaultyController final : public tSdHostController {
public:
    explicit tFaultyController(bool mmc) : card(mmc) {}

    tSdCardImageController card;
    // The fault counters are used up one per accepted command, so a value of n spoils the next n
    // reads or writes and the one after that goes through.
    int crcFailures = 0;       // reads answered with a data CRC failure
    int shortReads = 0;        // reads whose data ends after 10 words
    int writeFailures = 0;     // writes answered with a negative CRC status
    int dataStateAnswers = 0;  // SEND_STATUS answers saying the card still sends
    // A negative value leaves the CSD as the card sent it.
    int csdReadLength = -1;    // READ_BL_LEN put into the CSD answer
    // Each command index in the order sent, noted before the card answers, so refused commands are
    // listed too.
    std::vector<uint8_t> commands;

    void Enable(int32_t blockSize) override { card.Enable(blockSize); }
    void SetClock(int32_t hz) override { card.SetClock(hz); }
    void SetBusWidth(int32_t lines) override { card.SetBusWidth(lines); }
    // The real card always runs the command first; the faults are then laid over its answer. A
    // command the card refuses returns early and uses up no fault.
    int32_t SendCommand(uint8_t index, uint32_t argument, eSdResponse kind, uint32_t response[4]) override
    {
        commands.push_back(index);
        const int32_t code = card.SendCommand(index, argument, kind, response);
        if (code != 0) return code;
        // response[1] carries CSD bits 95 to 64, so READ_BL_LEN at bits 83 to 80 lies in its bits
        // 19 to 16. A value of 10 announces blocks of 2 to the 10th, 1024 bytes.
        if (index == 9 && csdReadLength >= 0) response[1] = (response[1] & ~0xF0000u) | uint32_t(csdReadLength) << 16;
        if (index == 13 && dataStateAnswers > 0) {
            --dataStateAnswers;
            // The card state sits in bits 12 to 9 of the status word, and 5 is the sending-data
            // state. The mask 0x1F00 also clears bit 8, the ready-for-data flag.
            response[0] = (response[0] & ~0x1F00u) | 5u << 9;
        }
        // A fault lasts until the next accepted command, whichever it is, so a retry starts
        // without the fault of the try before.
        mFault = 0;
        mShort = false;
        // At most one fault is chosen per command, and CRC failures go before short reads. With
        // both counters at 1, the first read fails its CRC, the second ends early and the third is
        // good.
        if (index == 17 && crcFailures > 0) --crcFailures, mFault = kSdCrcFailure;
        else if (index == 17 && shortReads > 0) --shortReads, mShort = true;
        else if (index == 24 && writeFailures > 0) --writeFailures, mFault = kSdCrcStatusFailure;
        mWords = 0;
        return 0;
    }
    void StartData(bool toCard) override { card.StartData(toCard); }
    uint32_t DataStatus() override
    {
        // The fault is reported from the first poll on, without asking the card, so it hides
        // whatever the real transfer is doing.
        if (mFault != 0) return mFault;
        // Ten words are 40 of the block's 512 bytes. The status says done with no error flag, so
        // only a count of the received words can tell that data is lacking.
        if (mShort && mWords >= 10) return kSdDataDone;
        return card.DataStatus();
    }
    uint32_t ReadFifo() override
    {
        ++mWords;
        return card.ReadFifo();
    }
    void WriteFifo(uint32_t word) override { card.WriteFifo(word); }
    void StopData() override { card.StopData(); }
    bool CardDetect() override { return card.CardDetect(); }
    bool CardBusy() override { return card.CardBusy(); }

private:
    uint32_t mFault = 0;
    bool mShort = false;
    int mWords = 0;
};

// The card under test, with its controller wrapped for faults and its sleeps only added up, so
// that retries cost the tests no real time.
class tTestSdCard final : public tSdHostCard {
public:
    tTestSdCard(int16_t instance, int16_t drive, bool mmc)
        : tSdHostCard(instance, drive, std::make_unique<tFaultyController>(mmc))
    {
    }
    // The cast holds because the constructor passes a tFaultyController to the base class.
    tFaultyController& Faults() { return static_cast<tFaultyController&>(Controller()); }
    void Sleep(int32_t ms) override { slept += ms; }
    int32_t slept = 0;
};

// Gives each test a fresh card image holding Chart.bin. Insert only puts the card into drive 0; a
// test calls CheckMediaChange to have it identified and mounted, and can set faults in between.
class SdHostCardTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before going on.
        if (IsSkipped()) return;
        image = dir.File("card.img");
        SetCardImagePath(image.c_str());
        MakeImage(image, "Chart.bin", Pattern(3000, 4));
        // The statistics are static and outlive a card, so counts left by an earlier test would
        // spoil the exact numbers expected later.
        tSdHostCard::sStatistics = tSdCardStatistics{};
    }
    void TearDown() override
    {
        // The image path is set outside the fixture and would otherwise still name this test's
        // file in the next test.
        SetCardImagePath("");
        DriveTest::TearDown();
    }
    // A new card image holding one file on its first volume.
    void MakeImage(const std::string& path, const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(CreateCardImage(path.c_str(), kCardImageMinimumSectors));
        WriteFileBytes(dir.File("src.bin"), bytes);
        std::string out;
        ASSERT_EQ(RunTool({"mcopy", "-i", MtoolsImage(path, kVolumeOffset), dir.File("src.bin"), "::/" + name}, &out),
                  0)
            << out;
    }
    tSharedRef<tTestSdCard> Insert(bool mmc, int16_t instance = 0)
    {
        card = tSharedRef<tTestSdCard>::New(instance, int16_t{0}, mmc);
        SetDriveDevice(0, card);
        return card;
    }
    // Reads the image file from the host again on each call, so it shows what was really stored
    // and not what the card object holds in its buffer. Sector 100 is bytes 51200 to 51711.
    std::vector<uint8_t> ImageBlock(uint32_t sector)
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(image);
        return std::vector<uint8_t>(bytes.begin() + sector * 512, bytes.begin() + (sector + 1) * 512);
    }

    std::string image;
    tSharedRef<tTestSdCard> card;
};

TEST_F(SdHostCardTest, SdAndMmcCardsAreIdentifiedMountedAndServeTheirFiles)
{
    {
        // The program's card: a memory card in slot `instance`, not yet
        // identified.
        const tSharedRef<tStorageDevice> made = MakeSdHostCard(1, 3);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->kind, kDeviceMemoryCard);
        const auto* sd = dynamic_cast<const tSdHostCard*>(made.Get());
        ASSERT_NE(sd, nullptr);
        EXPECT_EQ(sd->slot, 1);
        EXPECT_EQ(sd->clock, tSdHostCard::kIdentificationClock);
        EXPECT_EQ(sd->cardType, tSdHostCard::kTypeNone);
    }
    // An SD card names its own relative address, while an MMC card is given one by the host; for
    // the MMC card in slot 2 the expected address is 2 + 3855 = 3857.
    struct tCase {
        bool mmc;
        int16_t slot;
        int32_t type;
        int32_t address;
        int32_t clock;
        int32_t busWidth;
        int32_t lines;
        const char* product;
        int16_t year;
    } const cases[] = {
        {false, 0, tSdHostCard::kTypeSd, 0x1234, tSdHostCard::kSdClock, tSdHostCard::kFourBit, 4, "EMUSD", 2026},
        {true, 2, tSdHostCard::kTypeMmc, 2 + 3855, tSdHostCard::kMmcClock, tSdHostCard::kOneBit, 1, "EMUMMC1", 2006},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.product);
        TheDriveManager().Reset();
        Insert(c.mmc, c.slot);
        TheDriveManager().CheckMediaChange();
        ASSERT_EQ(card->mounted, 1);
        EXPECT_EQ(card->volumeReady, 1);
        EXPECT_EQ(card->cardType, c.type);
        EXPECT_EQ(card->relativeAddress, c.address);
        EXPECT_EQ(card->clock, c.clock);
        EXPECT_EQ(card->busWidthMode, c.busWidth);
        // Host and card must agree on the number of data lines, so both ends are checked.
        EXPECT_EQ(card->Faults().card.HostLines(), c.lines);
        EXPECT_EQ(card->Faults().card.CardLines(), c.lines);
        EXPECT_EQ(card->capacity, kCardImageMinimumSectors);
        EXPECT_EQ(card->readBlockLength, 512u);
        EXPECT_GT(card->GetMediaSerial(), 0);

        tDriveInfo info;
        ASSERT_EQ(TheDriveManager().GetDriveDetails(0, info), 0);
        EXPECT_EQ(info.kind, kDeviceMemoryCard);
        EXPECT_EQ(info.card.cardInfoValid, 1);
        EXPECT_EQ(Text(info.card.productName), c.product);
        EXPECT_EQ(info.card.manufactureYear, c.year);
        EXPECT_EQ(info.card.manufactureMonth, 12);

        tFileStream stream;
        ASSERT_TRUE(stream.Open(IdOf(0, "Chart.bin"), false));
        std::vector<uint8_t> read(3000);
        EXPECT_TRUE(stream.ReadBytes(read.data(), 3000));
        EXPECT_EQ(read, Pattern(3000, 4));
        stream.Close();
        EXPECT_EQ(tSdHostCard::sStatistics.lastReadRetries, 0);
    }

    // Written through the file system, read back by mtools.
    tFileWriter writer;
    // The MMC card of the last round is still in the drive, so this write goes over one data line.
    int16_t item = -1;
    ASSERT_EQ(writer.Create(0, tString("Log.bin"), 0, 0x20, 0, 0, item), 0);
    const std::vector<uint8_t> bytes = Pattern(1700, 6);
    for (uint8_t b : bytes) writer.WriteU8(b);
    writer.Close();
    // mtools opens the image file directly, so anything still held back has to be written out
    // first.
    TheDriveManager().FlushAllDrives();
    EXPECT_EQ(MtoolsRead(dir, image, kVolumeOffset, "::/Log.bin"), bytes);
}

TEST_F(SdHostCardTest, ReadRetriesUseTheSlowClockThenOneBitAndFailuresAnswerNull)
{
    Insert(false);
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    tFaultyController& faults = card->Faults();

    // One CRC failure and one short transfer: the third try reads the block
    // at the slow clock; the clock is restored afterwards.
    faults.crcFailures = 1;
    faults.shortReads = 1;
    const uint8_t* data = card->ReadSectors(100, 1, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 512), ImageBlock(100));
    // Tries two and three ran at the slow clock. Only the CRC failure counts as a transfer error,
    // as the short read ended with a plain done status.
    EXPECT_EQ(tSdHostCard::sStatistics.lastReadRetries, 2);
    EXPECT_EQ(tSdHostCard::sStatistics.slowClockTries, 2);
    EXPECT_EQ(tSdHostCard::sStatistics.dataTransferErrors, 1);
    EXPECT_EQ(card->clock, tSdHostCard::kSdClock);
    EXPECT_EQ(faults.card.CardLines(), 4);

    // Ten failures: the eleventh try runs on one data line; the next read is
    // back on four.
    faults.crcFailures = 10;
    ASSERT_NE(card->ReadSectors(101, 1, 1), nullptr);
    // The one-bit mode stays in force after the read that needed it; it is the next read that
    // widens the bus again.
    EXPECT_EQ(card->busWidthMode, tSdHostCard::kOneBit);
    EXPECT_EQ(faults.card.CardLines(), 1);
    ASSERT_NE(card->ReadSectors(102, 1, 1), nullptr);
    EXPECT_EQ(faults.card.CardLines(), 4);

    // Every one of the 21 tries failing answers null with a cleared buffer.
    faults.crcFailures = 21;
    EXPECT_EQ(card->ReadSectors(103, 1, 1), nullptr);
    EXPECT_EQ(tSdHostCard::sStatistics.lastReadRetries, 21);
    EXPECT_TRUE(std::all_of(card->blockBuffer.Get(), card->blockBuffer.Get() + 512, [](uint8_t b) { return b == 0; }));
    // A block outside the card fails too.
    EXPECT_EQ(card->ReadSectors(card->capacity, 1, 1), nullptr);
}

TEST_F(SdHostCardTest, WritesRetryAndAFailedWriteIsReported)
{
    Insert(false);
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    std::vector<uint8_t> block(512, 0x5A);
    // The first try is refused and the second stores the block, which the caller sees as plain
    // success.
    card->Faults().writeFailures = 1;
    EXPECT_EQ(card->WriteSectors(200, block.data(), 1, 1), 1);
    EXPECT_EQ(ImageBlock(200), block);

    const std::vector<uint8_t> before = ImageBlock(201);
    std::vector<uint8_t> other(512, 0x11);
    // As with reads, 21 failures outlast the tries; one fewer would let the last try store the
    // block.
    card->Faults().writeFailures = 21;
    EXPECT_EQ(card->WriteSectors(201, other.data(), 1, 1), 0);
    EXPECT_EQ(ImageBlock(201), before);
}

TEST_F(SdHostCardTest, ACardStillSendingIsStoppedBeforeTheNextCommand)
{
    Insert(false);
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    // Drops the commands sent while mounting, so the count below covers this one read.
    card->Faults().commands.clear();
    card->Faults().dataStateAnswers = 1;
    ASSERT_NE(card->ReadSectors(5, 1, 1), nullptr);
    const std::vector<uint8_t>& commands = card->Faults().commands;
    // Command 12 stops a transmission. It is sent once, before the read command, so the read
    // itself succeeds without a retry.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 12), 1);
    EXPECT_EQ(tSdHostCard::sStatistics.lastReadRetries, 0);
}

TEST_F(SdHostCardTest, UnequalBlockLengthsLeaveTheCardWithoutSectors)
{
    Insert(false);
    // Has to be set before the media check, because the CSD is read during identification. The
    // read length becomes 1024 bytes while the write length stays as it was.
    card->Faults().csdReadLength = 10;
    TheDriveManager().CheckMediaChange();
    EXPECT_EQ(card->readBlockLength, 0u);
    EXPECT_EQ(card->capacity, 0u);
    EXPECT_EQ(card->mounted, 0);
    EXPECT_EQ(IdOf(0, "Chart.bin"), -1);
}

TEST_F(SdHostCardTest, AnImageReplacedOnTheHostIsAnotherCard)
{
    Insert(false);
    TheDriveManager().CheckMediaChange();
    ASSERT_EQ(card->mounted, 1);
    TheDriveManager().SubscribeDriveEvents(0, inbox.Handle());
    TheDriveManager().SubscribeDriveMounts(0, inbox.Handle());
    TheDriveManager().SubscribeDriveRemovals(0, inbox.Handle());
    // Empties the inbox, so the lists compared below hold only what the later checks send.
    TakeMails(inbox);
    const int32_t oldId = IdOf(0, "Chart.bin");
    const int32_t oldSerial = card->GetMediaSerial();

    // Nothing changed: nothing happens.
    TheDriveManager().CheckMediaChange();
    EXPECT_TRUE(TakeMails(inbox).empty());

    const std::string other = dir.File("other.img");
    MakeImage(other, "Tide.bin", Pattern(900, 7));
    // The rename puts the new file under the path the card already uses, so only the content
    // behind the path changes, not the setting.
    ASSERT_EQ(std::rename(other.c_str(), image.c_str()), 0);
    TheDriveManager().CheckMediaChange();
    EXPECT_EQ(TakeMails(inbox), (std::vector<tSeenMail>{{14, -1}, {23, 0}, {20, 0}, {14, -1}}));
    // An id handed out for the old card must be refused, or it could erase a file on the new one.
    EXPECT_EQ(TheDriveManager().EraseFile(oldId), 2);
    EXPECT_EQ(IdOf(0, "Chart.bin"), -1);
    EXPECT_NE(IdOf(0, "Tide.bin"), -1);
    EXPECT_NE(card->GetMediaSerial(), oldSerial);
}

}  // namespace
