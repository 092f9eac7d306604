/*
 * Brings an SD or MMC card from reset to the transfer state through a host controller, then moves
 * single 512-byte sectors with retries. Initialise sets ready, the address and the geometry;
 * GetSectorCount then has to run, since it allocates the buffer and sets the transfer unit without
 * which Transfer refuses to work. Each try is one TransferOnce followed by CheckCardState, which
 * returns the card to the transfer state or identifies it again. The retry statistics are static,
 * so all cards share them, and trouble on one slows the first try on the others.
 */
#include "storage/sd_host_card.h"

#include <algorithm>
#include <cstring>

#include "kernel/debug_log.h"
#include "kernel/task.h"
#include "storage/card_registers.h"
#include "storage/drive_manager.h"
#include "storage/sd_card_image.h"

namespace {

enum : uint8_t {
    kGoIdle = 0,
    kSendOpCond = 1,
    kAllSendCid = 2,
    kSetRelativeAddress = 3,
    kSetBusWidth = 6,  // application command
    kSelectCard = 7,
    kSendCsd = 9,
    kStopTransmission = 12,
    kSendStatus = 13,
    kReadSingleBlock = 17,
    kWriteBlock = 24,
    kSendOpCondSd = 41,  // application command
    kAppCommand = 55,
};

constexpr int kCommandTries = 20;
constexpr int kTransferTries = 21;
constexpr int kFourBitTries = 10;
constexpr int kSlowClockLimit = 1000;
constexpr int32_t kReadPolls = 2000000;
constexpr int32_t kWritePolls = 20000;
constexpr int32_t kBusyPolls = 20000;
constexpr int32_t kSectorBytes = 512;
constexpr int32_t kSectorWords = kSectorBytes / 4;
constexpr uint32_t kOcrReady = 0x80000000u;
// Card status: the error bits, the current state (bits 12..9) and
// READY_FOR_DATA (bit 8).
constexpr uint32_t kStatusErrors = 0xFDF90000u;
constexpr uint32_t kReadyForData = 1u << 8;
constexpr uint32_t kStateTransfer = 4;
constexpr uint32_t kStateData = 5;
constexpr uint32_t kStateReceive = 6;
constexpr int16_t kIconOneBit = 73;
constexpr int16_t kIconFourBit = 74;

// Undoes the packing of a long response: the top byte of word 0 becomes byte 0, the most
// significant one.
void StoreRegister(const uint32_t words[4], uint8_t out[16])
{
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
}

}  // namespace

tSdCardStatistics tSdHostCard::sStatistics;

tSdHostCard::tSdHostCard(int16_t instanceNumber, int16_t drive, std::unique_ptr<tSdHostController> controller)
    : tFatVolumeDevice(instanceNumber, drive), slot(instanceNumber), mController(std::move(controller))
{
    kind = kDeviceMemoryCard;
}

void tSdHostCard::Sleep(int32_t ms)
{
    TaskSleep(ms);
}

// ---- commands ----

int32_t tSdHostCard::Command(uint8_t index, uint32_t argument, eSdResponse kind, uint32_t response[4])
{
    // Success means only that the card answered. Error bits inside the answer are left for the
    // caller to test in response[0].
    for (int attempt = 0; attempt < kCommandTries; ++attempt) {
        if (mController->SendCommand(index, argument, kind, response) == 0) return 0;
    }
    return kSdRetriesUsedUp;
}

int32_t tSdHostCard::AppCommand(uint8_t index, uint32_t argument, uint32_t response[4])
{
    // The prefix is addressed to the card, so it goes out with address 0 until identification has
    // assigned one. The answer left in response is that of the second command.
    const int32_t code = Command(kAppCommand, static_cast<uint32_t>(relativeAddress) << 16, eSdResponse::kShort, response);
    return code != 0 ? code : Command(index, argument, eSdResponse::kShort, response);
}

void tSdHostCard::SetClock(int32_t hz)
{
    // The rate is remembered so that Transfer can put it back after a slow retry.
    clock = hz;
    mController->SetClock(hz);
}

void tSdHostCard::SetBusWidth(bool fourBit)
{
    // MMC cards stay on one data line.
    const int32_t wanted = fourBit && cardType == kTypeSd ? kFourBit : kOneBit;
    // Nothing is sent when the mode already fits, so calling this before each try costs no
    // command.
    if (wanted == busWidthMode) return;
    if (cardType == kTypeSd) {
        uint32_t response[4];
        // The card is told first and the controller follows only if it agreed; otherwise the two
        // ends would use different numbers of lines. After a refusal the mode makes TransferOnce
        // give up before it touches the bus.
        if (AppCommand(kSetBusWidth, wanted == kFourBit ? 2 : 0, response) != 0) {
            busWidthMode = kWidthRefused;
            return;
        }
    }
    mController->SetBusWidth(wanted == kFourBit ? 4 : 1);
    busWidthMode = wanted;
}

// ---- initialisation ----

void tSdHostCard::ReadCsd()
{
    const tCardCsd parsed = ParseCardCsd(csd);
    sStatistics.taac = parsed.taac;
    sStatistics.nsac = parsed.nsac;
    sStatistics.tranSpeed = parsed.tranSpeed;
    sStatistics.writeSpeedFactor = parsed.writeSpeedFactor;
    readBlockLength = static_cast<uint32_t>(parsed.readBlockLength);
    writeBlockLength = static_cast<uint32_t>(parsed.writeBlockLength);
    capacity = parsed.capacity;
    // Sectors are read and written with one block size, so a card whose two lengths differ is
    // given no capacity at all.
    if (readBlockLength != writeBlockLength) {
        LogMessage("SD: ReadLen != WriteLen (%i!=%i)", static_cast<int>(readBlockLength),
                   static_cast<int>(writeBlockLength));
        readBlockLength = 0;
        writeBlockLength = 0;
        capacity = 0;
        return;
    }
    if (readBlockLength < 256 || readBlockLength > 2048) {
        capacity = 0;
        return;
    }
    // The capacity changes from card blocks to 512-byte sectors: 1000 blocks of 2048 bytes become
    // 4000 sectors. The product is made in 64 bits because it can exceed 32 bits before the
    // division.
    capacity = static_cast<uint32_t>(uint64_t(capacity) * readBlockLength / kSectorBytes);
    readBlockLength = kSectorBytes;
    writeBlockLength = kSectorBytes;
}

bool tSdHostCard::Initialise(bool readCsd)
{
    // The sequence sleeps, so another task may arrive here meanwhile; it is turned away instead of
    // mixing its commands into the running sequence.
    if (initialising != 0) return false;
    initialising = 1;
    ready = 0;
    relativeAddress = 0;
    // Identification runs at its own clock rate; the working rate is set only once the card has an
    // address.
    SetClock(kIdentificationClock);
    busWidthMode = kFourBit;
    mController->Enable(kSectorBytes);
    mController->SetBusWidth(1);
    Sleep(5);

    uint32_t r[4] = {};
    bool ok = false;
    // Runs once. A break at any step leaves ok false, so the card ends up not ready and the
    // initialising mark is still cleared below.
    do {
        if (Command(kGoIdle, 0, eSdResponse::kNone, r) != 0) break;
        cardType = kTypeNone;
        // MMC is tried first, since an SD card on this controller leaves CMD1 unanswered. An
        // answer without the ready bit means the card is still powering up, so the question is
        // repeated.
        for (int i = 0; i < 8 && cardType == kTypeNone; ++i) {
            if (Command(kSendOpCond, kOperatingConditions, eSdResponse::kShort, r) == 0 && (r[0] & kOcrReady) != 0)
                cardType = kTypeMmc;
            ocr = static_cast<int32_t>(r[0]);
        }
        // Skipped once an MMC card has answered. The pauses give a slow SD card up to 700 ms to
        // become ready.
        for (int i = 0; i < 8 && cardType == kTypeNone; ++i) {
            if (i > 0) Sleep(100);
            if (AppCommand(kSendOpCondSd, kOperatingConditions, r) == 0 && (r[0] & kOcrReady) != 0)
                cardType = kTypeSd;
            ocr = static_cast<int32_t>(r[0]);
        }
        if (cardType == kTypeNone) break;

        if (Command(kAllSendCid, 0, eSdResponse::kLong, r) != 0) break;
        StoreRegister(r, cid);
        if (cardType == kTypeMmc) {
            // The host chooses an MMC card's address, and the slot number makes it differ between
            // slots; an SD card chooses its own and reports it in the upper 16 bits.
            relativeAddress = slot + kMmcAddressBase;
            if (Command(kSetRelativeAddress, uint32_t(relativeAddress) << 16, eSdResponse::kShort, r) != 0) break;
        } else {
            if (Command(kSetRelativeAddress, 0, eSdResponse::kShort, r) != 0) break;
            relativeAddress = static_cast<int32_t>(r[0] >> 16);
        }
        SetClock(cardType == kTypeMmc ? kMmcClock : kSdClock);

        // The CSD can be read only in standby, so this must come before the card is selected.
        // Without readCsd the capacity and block lengths from an earlier run stay in force.
        if (readCsd) {
            if (Command(kSendCsd, uint32_t(relativeAddress) << 16, eSdResponse::kLong, r) != 0) break;
            StoreRegister(r, csd);
            ReadCsd();
        }

        bool selected = false;
        for (int i = 0; i < kCommandTries && !selected; ++i) {
            // An answer with error bits does not count as selected, and the command is sent again.
            selected = Command(kSelectCard, uint32_t(relativeAddress) << 16, eSdResponse::kShort, r) == 0 &&
                       (r[0] & kStatusErrors) == 0;
        }
        if (!selected) break;

        if (cardType == kTypeSd) {
            // Done directly, not through SetBusWidth, which would return early because
            // busWidthMode already says four-bit while the controller still uses one line.
            if (AppCommand(kSetBusWidth, 2, r) != 0) {
                busWidthMode = kWidthRefused;
                break;
            }
            mController->SetBusWidth(4);
            busWidthMode = kFourBit;
        } else {
            busWidthMode = kOneBit;
        }
        ok = true;
    } while (false);
    ready = ok ? 1 : 0;
    initialising = 0;
    return ok;
}

void tSdHostCard::PollMedia()
{
    // A ready card with a mounted volume is left alone; otherwise every poll repeats the whole
    // identification from reset.
    if (ready == 0 || mounted == 0) Initialise(true);
}

void tSdHostCard::Mount()
{
    if (ready != 0) tFatVolumeDevice::Mount();
}

void tSdHostCard::GetSectorCount(uint32_t& count)
{
    // More than a query: it also prepares the transfers. A card with block length 0 gets transfer
    // unit 0, which makes Transfer refuse. The buffer has 3 bytes beyond the block, 515 for a
    // 512-byte one.
    transferUnit = static_cast<int16_t>(readBlockLength);
    count = capacity;
    if (readBlockLength > 0) blockBuffer = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(readBlockLength) + 3);
}

// ---- identification ----

int32_t tSdHostCard::GetMediaSerial()
{
    if (mounted == 0 || ready == 0) return -1;
    uint32_t r[4];
    // The card is asked only when the detect line is low. After an image swap the line drops for
    // one look, and the new card, idle and without this address, does not answer, so the result is
    // -1.
    if (!mController->CardDetect() &&
        Command(kSendStatus, uint32_t(relativeAddress) << 16, eSdResponse::kShort, r) != 0)
        return -1;
    const uint32_t serial = cardType == kTypeMmc ? CardRegisterBits(cid, 39, 16) : CardRegisterBits(cid, 55, 24);
    // As a signed number 0xFFFFFFFF would be -1, the answer for no card, so it is turned into 0.
    return serial == 0xFFFFFFFFu ? 0 : static_cast<int32_t>(serial);
}

void tSdHostCard::GetCardInfo(tCardIdentification& card)
{
    // Cleared first, so that a card of unknown type leaves the information marked invalid.
    card.cardInfoValid = 0;
    if (cardType == kTypeMmc) {
        MmcCardInfo(cid, card);
        return;
    }
    if (cardType != kTypeSd) return;
    card.manufacturerId = CardRegisterBits(cid, 127, 104);
    char name[6] = {};
    // Character 0 comes from bits 103..96 and character 4 from 71..64; the sixth byte stays zero
    // and ends the string.
    for (int i = 0; i < 5; ++i) name[i] = static_cast<char>(CardRegisterBits(cid, 103 - 8 * i, 96 - 8 * i));
    card.productName = tString(name);
    card.hardwareRevision = static_cast<int16_t>(CardRegisterBits(cid, 63, 56));
    card.firmwareRevision = card.hardwareRevision;
    const uint32_t serial = CardRegisterBits(cid, 55, 24);
    card.serialNumber = serial == 0xFFFFFFFFu ? 0 : serial;
    card.manufactureMonth = static_cast<int16_t>(CardRegisterBits(cid, 11, 8));
    // The register holds the year as an offset from 2000.
    card.manufactureYear = static_cast<int16_t>(CardRegisterBits(cid, 19, 12) + 2000);
    card.cardInfoValid = 1;
}

// ---- sectors ----

int32_t tSdHostCard::CheckCardState()
{
    // Returns 0 only for a card in transfer, ready and without error bits: status 0x900 gives
    // state 4 with bit 8 set. A card still in data or receive is stopped and asked again; that
    // uses up one of the five rounds but is not counted as an error.
    uint32_t r[4];
    for (int round = 0; round < 5; ++round) {
        if (Command(kSendStatus, uint32_t(relativeAddress) << 16, eSdResponse::kShort, r) == 0) {
            const uint32_t state = (r[0] >> 9) & 0xF;
            if (state == kStateData || state == kStateReceive) {
                (void)Command(kStopTransmission, 0, eSdResponse::kShort, r);
                continue;
            }
            if (state == kStateTransfer && (r[0] & kReadyForData) != 0 && (r[0] & kStatusErrors) == 0) return 0;
        }
        ++sStatistics.cardStatusErrors;
    }
    // The card is lost in some state: it is brought up again (keeping the
    // CSD it gave before) and the transfer counts as failed.
    Initialise(false);
    ++sStatistics.failedReinitialisations;
    // Failure is returned even when the card came back, because the block that was under way
    // cannot be relied on and has to be repeated.
    return kSdRetriesUsedUp;
}

int32_t tSdHostCard::TransferOnce(bool write, uint32_t address, const uint8_t* data)
{
    if (busWidthMode == kWidthRefused) return kSdBadBusWidth;
    // The data path is armed before the command, as the controller checks the command against this
    // direction and drops any block opened earlier.
    mController->StartData(write);
    uint32_t r[4];
    int32_t code = Command(write ? kWriteBlock : kReadSingleBlock, address, eSdResponse::kShort, r);
    if (code == 0 && (r[0] & kStatusErrors) != 0) code = kSdDataError;
    uint8_t* into = blockBuffer.Get();
    int32_t words = 0;
    bool done = false;
    // One poll moves at most one word, so a sector takes at least 129: 128 words and one to see
    // the end.
    const int32_t polls = write ? kWritePolls : kReadPolls;
    for (int32_t poll = 0; code == 0 && !done && poll < polls; ++poll) {
        const uint32_t status = mController->DataStatus();
        // Failures are tested before the FIFO, so no further word is moved once the controller has
        // reported one.
        if ((status & kSdFifoFailure) != 0) {
            LogMessage("SDI Data Error(1): FIFO failure");
            code = kSdFifoError;
        } else if ((status & kSdCrcStatusFailure) != 0) {
            LogMessage("SDI Data Error(2): CRC status failure");
            code = kSdDataError;
        } else if ((status & kSdCrcFailure) != 0) {
            LogMessage("SDI Data Error(3): CRC failure");
            code = kSdDataError;
        } else if ((status & kSdDataTimeout) != 0) {
            LogMessage("SDI Data Error(4): Data/Busy Timeout");
            code = kSdTimeout;
        } else if (words < kSectorWords && (status & kSdFifoReady) != 0) {
            if (write) {
                const uint8_t* b = data + 4 * words;
                mController->WriteFifo(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                       uint32_t(b[3]) << 24);
            } else {
                const uint32_t word = mController->ReadFifo();
                for (int i = 0; i < 4; ++i) into[4 * words + i] = static_cast<uint8_t>(word >> (8 * i));
            }
            ++words;
        } else if ((status & kSdDataDone) != 0) {
            done = true;
        }
    }
    // Catches both running out of polls and an end of data that came before all 128 words.
    if (code == 0 && (words < kSectorWords || !done)) {
        LogMessage(write ? "SDI data transfer error at end of write." : "SDI data transfer error at end of read.");
        ++sStatistics.dataTransferErrors;
        code = kSdDataError;
    }
    mController->StopData();
    if (write) {
        // The wait for the card to finish programming is bounded. A timeout here does not replace
        // an error found earlier.
        int32_t poll = 0;
        while (mController->CardBusy() && poll < kBusyPolls) ++poll;
        if (code == 0 && poll >= kBusyPolls) code = kSdTimeout;
    }
    return code;
}

bool tSdHostCard::Transfer(bool write, uint32_t first, const uint8_t* data)
{
    if (ready == 0 || blockBuffer == nullptr || transferUnit <= 0) return false;
    // The card is addressed in bytes, so sector 100 becomes 51200.
    const uint32_t address = first * static_cast<uint32_t>(transferUnit);
    const int32_t normalClock = clock;
    for (int attempt = 0; attempt < kTransferTries; ++attempt) {
        // Tries 0 to 9 use four lines on an SD card, and tries 10 to 20 fall back to one.
        SetBusWidth(attempt < kFourBitTries);
        // Every retry runs at the slow clock. Once ten retries have been counted across all cards,
        // the first try does so too, and nothing here lowers that count again.
        if (attempt > 0 || sStatistics.slowClockTries > 9) {
            SetClock(kSlowClock);
            if (attempt > 0) {
                sStatistics.slowClockTries = std::min(sStatistics.slowClockTries + 1, kSlowClockLimit);
                if (!write) LogMessage("SDI Read SlowClockTries: %d", static_cast<int>(sStatistics.slowClockTries));
            }
        }
        TheDriveManager().ShowDriveActivity(instance, busWidthMode == kFourBit ? kIconFourBit : kIconOneBit);
        int32_t code = TransferOnce(write, address, data);
        Sleep(5);
        Sleep(5);
        // The card is brought back to the transfer state after every try,
        // also after a failed one.
        const int32_t state = CheckCardState();
        // Data that moved without error still counts as failed if the card did not return to
        // transfer; the same sector is then sent or fetched again.
        if (code == 0) code = state;
        if (code == 0) {
            if (!write) sStatistics.lastReadRetries = attempt;
            // Restored here because the next Transfer takes whatever clock it finds as its normal
            // one.
            if (clock != normalClock) SetClock(normalClock);
            return true;
        }
    }
    if (!write) sStatistics.lastReadRetries = kTransferTries;
    return false;
}

// Moves one sector whatever count says. The pointer leads into the card's own buffer, so its
// contents last only until the next read. A failed read zeroes the buffer, leaving no old sector
// behind to be mistaken for the new one.
const uint8_t* tSdHostCard::ReadSectors(uint32_t first, int32_t /*count*/, int32_t /*flag*/)
{
    if (Transfer(false, first, nullptr)) return blockBuffer.Get();
    if (blockBuffer != nullptr) std::memset(blockBuffer.Get(), 0, readBlockLength + 3);
    return nullptr;
}

// Takes exactly 512 bytes from data, whatever count says, and returns 1 for a written block and 0
// for a failed one.
int32_t tSdHostCard::WriteSectors(uint32_t first, const uint8_t* data, int32_t /*count*/, int32_t /*flag*/)
{
    // A block that never reached the card is reported, so that the file
    // system sees the failure.
    return Transfer(true, first, data) ? 1 : 0;
}

tSharedRef<tStorageDevice> MakeSdHostCard(int16_t instance, int16_t driveNumber)
{
    // Each device gets a controller of its own and owns it. Built without an argument, the
    // controller plays an SD card, not an MMC one.
    return tSharedRef<tSdHostCard>::New(instance, driveNumber, std::make_unique<tSdCardImageController>());
}
