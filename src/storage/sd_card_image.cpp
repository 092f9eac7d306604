/*
 * Plays the card end of the SD bus on top of a host image file. Commands move one card state from
 * idle through identification and standby to transfer; an accepted block command then opens a
 * 512-byte buffer that the FIFO calls drain or fill, and the last word puts the card back in
 * transfer. StartData has to come before the block command, because it fixes the direction the
 * command is checked against. The device and inode numbers of the file decide whether the card is
 * still the same one, and a different pair starts again from idle.
 */
#include "storage/sd_card_image.h"

#include <climits>
#include <cstring>

#include "foundation/checksums.h"
#include "storage/card_image.h"
#include "storage/spi_card_device.h"
#include "storage/storage_paths.h"

namespace {

// Card states of the card status (bits 12..9).
enum : uint32_t {
    kIdle = 0,
    kReady = 1,
    kIdent = 2,
    kStandby = 3,
    kTransfer = 4,
    kData = 5,
    kReceive = 6,
};

constexpr uint32_t kOutOfRange = 1u << 31;
constexpr uint32_t kAppCommandBit = 1u << 5;
constexpr uint32_t kReadyForData = 1u << 8;
constexpr uint32_t kOcrBusyDone = 0x80000000u;
constexpr uint32_t kSdAddress = 0x1234;
constexpr int32_t kBlockBytes = 512;
constexpr int32_t kBlockWords = kBlockBytes / 4;

// Bits hi..lo of a 128-bit register stored most significant byte first.
void SetBits(uint8_t reg[16], int hi, int lo, uint32_t value)
{
    // Byte 15 holds bits 7..0, so a field may run over several bytes: bits 73..62 start at bit 6
    // of byte 8, fill byte 7 and end at bit 1 of byte 6.
    for (int bit = lo; bit <= hi; ++bit) {
        const int byte = 15 - bit / 8;
        const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        if (((value >> (bit - lo)) & 1u) != 0) reg[byte] |= mask;
        else reg[byte] &= static_cast<uint8_t>(~mask);
    }
}

// The first character takes the highest bits: with hi = 103 it lands in bits 103..96 and the
// second in 95..88.
void SetText(uint8_t reg[16], int hi, const char* text, int n)
{
    for (int i = 0; i < n; ++i) SetBits(reg, hi - 8 * i, hi - 8 * i - 7, static_cast<uint8_t>(text[i]));
}

// The register's CRC7 in bits 7..1 and the end bit.
void SealRegister(uint8_t reg[16])
{
    // The CRC covers the first 15 bytes, so sealing must come after the last SetBits on the
    // register.
    reg[15] = static_cast<uint8_t>(CardCrc7(reg, 15) << 1 | 1);
}

// Word 0 carries bits 127..96, the order StoreRegister in the card driver unpacks.
void LongResponse(const uint8_t reg[16], uint32_t response[4])
{
    for (int w = 0; w < 4; ++w) {
        response[w] = uint32_t(reg[4 * w]) << 24 | uint32_t(reg[4 * w + 1]) << 16 | uint32_t(reg[4 * w + 2]) << 8 |
                      reg[4 * w + 3];
    }
}

}  // namespace

tSdCardImageController::tSdCardImageController(bool mmc) : mMmc(mmc) {}

tSdCardImageController::~tSdCardImageController() = default;

// ---- the card in the slot ----

bool tSdCardImageController::Refresh()
{
    char path[PATH_MAX];
    CardImagePath(path, sizeof path);
    // Only the first look may make the image. A file deleted later therefore reads as a pulled
    // card and is not made again.
    if (path[0] != '\0' && !mCreateTried && !HostPathExists(path)) CreateCardImage(path, CardImageSectors());
    mCreateTried = true;
    uint64_t device = 0;
    uint64_t inode = 0;
    if (path[0] == '\0' || !HostPathIdentity(path, device, inode)) {
        RemoveCard();
        return false;
    }
    // An unchanged file keeps its state, address and registers. Without this test each look would
    // throw the card back to idle in the middle of its use.
    if (mInserted && device == mDevice && inode == mInode) return true;
    RemoveCard();
    InsertCard(device, inode);
    return mInserted;
}

// The old device and inode stay stored, but Refresh compares them only while mInserted is set, so
// the same file coming back is inserted afresh.
void tSdCardImageController::RemoveCard()
{
    mInserted = false;
    mMedium.Close();
    mState = kIdle;
    mRelativeAddress = 0;
    mDataActive = false;
}

void tSdCardImageController::InsertCard(uint64_t device, uint64_t inode)
{
    char path[PATH_MAX];
    CardImagePath(path, sizeof path);
    // When neither open succeeds mInserted stays false, and the next Refresh tries again.
    if (!mMedium.Open(path, true) && !mMedium.Open(path, false)) return;
    mInserted = true;
    mDevice = device;
    mInode = inode;
    mState = kIdle;
    mRelativeAddress = 0;
    mAppCommand = false;
    mOpCondTries = 0;
    mErrors = 0;
    mCardLines = 1;

    // The serial number follows the file's identity on the host.
    uint8_t identity[16];
    // The numbers are laid out byte by byte, low byte first, so the serial does not depend on the
    // host's byte order.
    for (int i = 0; i < 8; ++i) {
        identity[i] = static_cast<uint8_t>(device >> (8 * i));
        identity[8 + i] = static_cast<uint8_t>(inode >> (8 * i));
    }
    // The mask and the set low bit keep the serial within 1..0x7FFFFFFF, so it is never 0 nor the
    // all-ones value that the card driver replaces by 0. The low 24 bits an MMC card keeps are not
    // 0 either.
    const uint32_t serial = (Crc32(identity, sizeof identity, 0, nullptr) & 0x7FFFFFFFu) | 1u;

    // The CSD: the smallest block unit whose count fits the 12-bit C_SIZE.
    const int64_t size = mMedium.Size();
    // A unit is 2^(lengthBits + mult + 2) bytes. For a 64 MiB image, mult 0 to 2 give 32768, 16384
    // and 8192 units; mult 3 gives 4096 units of 16 KiB, which fits. Division rounds down, so a
    // tail shorter than one unit cannot be addressed.
    int lengthBits = 9;
    int mult = 0;
    uint64_t units = 0;
    for (bool found = false; !found && lengthBits <= 11;) {
        for (mult = 0; mult <= 7; ++mult) {
            units = size > 0 ? uint64_t(size) / (uint64_t(1) << (lengthBits + mult + 2)) : 0;
            if (units <= 4096) {
                found = true;
                break;
            }
        }
        if (!found) ++lengthBits;
    }
    // No unit was large enough, so the card is capped at 4096 units of 1 MiB, which is 4 GiB. The
    // loop left mult at 8, hence the reset.
    if (lengthBits > 11) {
        lengthBits = 11;
        mult = 7;
        units = 4096;
    }
    mCardBytes = units << (lengthBits + mult + 2);
    std::memset(mCsd, 0, sizeof mCsd);
    SetBits(mCsd, 119, 112, 0x26);  // TAAC 1.5 ms
    SetBits(mCsd, 103, 96, 0x32);   // 25 MHz
    SetBits(mCsd, 95, 84, 0x5B5);
    SetBits(mCsd, 83, 80, uint32_t(lengthBits));
    // C_SIZE holds the count less one. The test keeps a count of 0 from wrapping to all ones.
    SetBits(mCsd, 73, 62, units > 0 ? uint32_t(units - 1) : 0);
    SetBits(mCsd, 49, 47, uint32_t(mult));
    SetBits(mCsd, 28, 26, 2);
    // The write length repeats the read length, because the driver's ReadCsd gives a card with
    // differing lengths no capacity.
    SetBits(mCsd, 25, 22, uint32_t(lengthBits));
    SealRegister(mCsd);

    std::memset(mCid, 0, sizeof mCid);
    if (mMmc) {
        SetBits(mCid, 127, 104, 0x5A5542);
        SetText(mCid, 103, "EMUMMC1", 7);
        SetBits(mCid, 47, 44, 1);
        SetBits(mCid, 39, 16, serial & 0xFFFFFFu);
        SetBits(mCid, 15, 12, 12);
        SetBits(mCid, 11, 8, 9);
    } else {
        SetBits(mCid, 127, 104, 0x5A5553);
        SetText(mCid, 103, "EMUSD", 5);
        SetBits(mCid, 63, 56, 0x10);
        SetBits(mCid, 55, 24, serial);
        SetBits(mCid, 19, 12, 26);
        SetBits(mCid, 11, 8, 12);
    }
    SealRegister(mCid);
}

bool tSdCardImageController::CardDetect()
{
    // The old identity is copied first because Refresh overwrites it. The next call then finds
    // both equal and reports the new card as present.
    const bool wasIn = mInserted;
    const uint64_t device = mDevice;
    const uint64_t inode = mInode;
    const bool in = Refresh();
    // A replaced image: the line drops for this look, as when a card is
    // pulled and another pushed in.
    if (wasIn && in && (device != mDevice || inode != mInode)) return false;
    return in;
}

uint32_t tSdCardImageController::CardStatus() const
{
    // In the transfer state this gives 4 << 9 | 0x100 = 0x900.
    return mState << 9 | (mState == kTransfer ? kReadyForData : 0) | mErrors;
}

// ---- commands ----

void tSdCardImageController::Enable(int32_t blockSize)
{
    mBlockSize = blockSize;
    mHostLines = 1;
    mDataActive = false;
}

int32_t tSdCardImageController::SendCommand(uint8_t index, uint32_t argument, eSdResponse kind, uint32_t response[4])
{
    response[0] = response[1] = response[2] = response[3] = 0;
    // Apart from CardDetect, only this command looks at the image file again. Without a response
    // to wait for it succeeds even on an empty slot, and the absence shows when the next command
    // times out.
    if (index == 0) {
        Refresh();
        mState = kIdle;
        mRelativeAddress = 0;
        mAppCommand = false;
        mOpCondTries = 0;
        mCardLines = 1;
        return kind == eSdResponse::kNone || mInserted ? 0 : kSdCommandTimeout;
    }
    if (!mInserted) return kSdCommandTimeout;
    // The CMD55 mark lasts for one command, even when that command is refused.
    const bool app = mAppCommand;
    mAppCommand = false;
    // Taken before the switch, so a response reports the state the card was in when the command
    // arrived: selecting from standby answers with state 3.
    const uint32_t status = CardStatus();
    switch (index) {
        case 55:
            if (mMmc) return kSdCommandTimeout;
            mAppCommand = true;
            response[0] = status | kAppCommandBit;
            return 0;
        case 1:   // MMC cards only
        case 41:  // SD cards, as an application command
            if ((index == 1 ? !mMmc : (mMmc || !app)) || mState > kReady) return kSdCommandTimeout;
            // The first poll answers busy and the second answers ready, so the host has to repeat
            // the command.
            if (++mOpCondTries >= 2) mState = kReady;
            response[0] = tSdHostCard::kOperatingConditions | (mState == kReady ? kOcrBusyDone : 0);
            return 0;
        case 2:
            if (mState != kReady) return kSdCommandTimeout;
            mState = kIdent;
            LongResponse(mCid, response);
            return 0;
        case 3:
            if (mState != kIdent && mState != kStandby) return kSdCommandTimeout;
            // An MMC card takes the address the host sends; an SD card names its own and returns
            // it in the upper half of the response.
            mRelativeAddress = mMmc ? argument >> 16 : kSdAddress;
            mState = kStandby;
            response[0] = mMmc ? status : (mRelativeAddress << 16 | (status & 0xFFFF));
            return 0;
        case 9:
            if (mState != kStandby || !Addressed(argument)) return kSdCommandTimeout;
            LongResponse(mCsd, response);
            return 0;
        case 7:
            // Selecting another address deselects this card, which stays silent, so the sender
            // sees a timeout.
            if (!Addressed(argument)) {
                if (mState == kTransfer) mState = kStandby;
                return kSdCommandTimeout;
            }
            if (mState == kStandby) mState = kTransfer;
            response[0] = status;
            return 0;
        case 6:
            if (!app || mState != kTransfer) return kSdCommandTimeout;
            // Only the card's side changes here. The controller's width must be set to match, or
            // the next block fails its CRC.
            if ((argument & 3) == 2) mCardLines = 4;
            else if ((argument & 3) == 0) mCardLines = 1;
            response[0] = status;
            return 0;
        case 13:
            if (!Addressed(argument)) return kSdCommandTimeout;
            response[0] = status;
            mErrors = 0;
            return 0;
        case 12:
            if (mState == kData || mState == kReceive) mState = kTransfer;
            mDataActive = false;
            response[0] = status;
            return 0;
        case 17:
        case 24:
            if (mState != kTransfer) return kSdCommandTimeout;
            response[0] = status;
            // A refused block leaves the card in transfer with no data path open.
            if (!StartBlock(argument, index == 24)) response[0] |= kOutOfRange;
            return 0;
        default:
            return kSdCommandTimeout;
    }
}

// ---- data ----

void tSdCardImageController::StartData(bool toCard)
{
    mToCard = toCard;
    mDataActive = false;
    mWords = 0;
    mDataStatus = 0;
}

bool tSdCardImageController::StartBlock(uint32_t address, bool toCard)
{
    // The sum is made in 64 bits: address 0xFFFFFE00 plus 512 would wrap to 0 in 32 bits and pass
    // the limit.
    if (address % kBlockBytes != 0 || uint64_t(address) + kBlockBytes > mCardBytes || toCard != mToCard) return false;
    mAddress = address;
    mWords = 0;
    mDataStatus = 0;
    mDataActive = true;
    // The widths are compared once per block, so changing one later affects the next block only.
    mLinesMatch = mHostLines == mCardLines;
    if (toCard) {
        mState = kReceive;
        return true;
    }
    mState = kData;
    // The whole block is fetched now. A failed read still lets the command succeed and shows up as
    // a timeout in DataStatus.
    const int32_t got = mMedium.ReadAt(int64_t(address), mBlock, kBlockBytes);
    if (got < 0) mDataStatus = kSdDataTimeout;
    else if (got < kBlockBytes) std::memset(mBlock + got, 0, size_t(kBlockBytes - got));
    return true;
}

// Runs on the 128th word, so a write broken off earlier leaves the medium untouched. The data path
// stays open for the host to poll the result.
void tSdCardImageController::FinishWrite()
{
    mState = kTransfer;
    // A block sent over the wrong number of lines, or one the medium
    // refuses, is answered with a negative CRC status.
    if (!mLinesMatch || !mMedium.WriteAt(int64_t(mAddress), mBlock, kBlockBytes)) mDataStatus |= kSdCrcStatusFailure;
}

uint32_t tSdCardImageController::DataStatus()
{
    if (!mDataActive) return kSdDataTimeout;
    // A failure hides both ready and done, so a bad block cannot look finished.
    if (mDataStatus != 0) return mDataStatus;
    if (mWords < kBlockWords) return kSdFifoReady;
    return kSdDataDone;
}

uint32_t tSdCardImageController::ReadFifo()
{
    if (!mDataActive || mToCard || mWords >= kBlockWords) return 0xFFFFFFFFu;
    const uint8_t* b = mBlock + 4 * mWords;
    // The first byte of the block goes into the low bits, matching how the card driver splits the
    // word.
    const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (++mWords == kBlockWords) {
        mState = kTransfer;
        // The mismatch appears only after the last word, so a reader must poll once more before
        // trusting the block.
        if (!mLinesMatch) mDataStatus = kSdCrcFailure;
    }
    return word;
}

void tSdCardImageController::WriteFifo(uint32_t word)
{
    if (!mDataActive || !mToCard || mWords >= kBlockWords) return;
    uint8_t* b = mBlock + 4 * mWords;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(word >> (8 * i));
    if (++mWords == kBlockWords) FinishWrite();
}

void tSdCardImageController::StopData()
{
    // The card state is left alone: after a partial block the card stays in data or receive until
    // CMD12.
    mDataActive = false;
}
