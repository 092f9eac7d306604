// The SD host-controller card: an MMC or SD memory card driven over the
// card bus (card identification, relative card address, 1- or 4-bit data
// bus) through an SD host controller, presenting the card's sectors to the
// FAT file system one 512-byte block at a time.
//
// The controller is an interface: the host has no SD host controller, so
// the one the program uses (sd_card_image.h) answers as a card over the card
// image file.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/fat_volume_device.h"

// Response kinds of a controller command.
enum class eSdResponse : uint8_t { kNone, kShort, kLong };

// Data status bits of the controller.
enum : uint32_t {
    kSdFifoReady = 1u << 0,        // a word can be taken (read) or given (write)
    kSdDataDone = 1u << 1,         // the block has been moved
    kSdFifoFailure = 1u << 2,
    kSdCrcStatusFailure = 1u << 3, // write: the card's CRC status said no
    kSdCrcFailure = 1u << 4,       // read: the data CRC did not match
    kSdDataTimeout = 1u << 5,      // data or busy time-out
};

// Answer codes of the card exchanges beyond the shared ones (0 success,
// 3 data error, 13 data or busy time-out).
enum : int32_t {
    kSdDataError = 3,
    kSdTimeout = 13,
    kSdBadBusWidth = 24,
    kSdCommandTimeout = 25,
    kSdFifoError = 26,
    kSdRetriesUsedUp = 27,
};

class tSdHostController {
public:
    virtual ~tSdHostController() = default;

    // Switches the controller on with the block size of data transfers.
    virtual void Enable(int32_t blockSize) = 0;
    virtual void SetClock(int32_t hz) = 0;
    // 1 or 4 data lines.
    virtual void SetBusWidth(int32_t lines) = 0;
    // Sends a command and waits for it to complete: 0 with the response
    // (short: response[0]; long: the 128-bit register, response[0] its most
    // significant word), or 25 when no response came.
    virtual int32_t SendCommand(uint8_t index, uint32_t argument, eSdResponse kind, uint32_t response[4]) = 0;
    // Readies the data path for one block towards the card or from it; the
    // data command follows.
    virtual void StartData(bool toCard) = 0;
    [[nodiscard]] virtual uint32_t DataStatus() = 0;
    virtual uint32_t ReadFifo() = 0;
    virtual void WriteFifo(uint32_t word) = 0;
    // Ends the data phase and empties the FIFO.
    virtual void StopData() = 0;
    // The card-detect line.
    [[nodiscard]] virtual bool CardDetect() = 0;
    // The card holds its data line low while it programs a block.
    [[nodiscard]] virtual bool CardBusy() = 0;
};

// Counters shared by all SD host-controller cards.
struct tSdCardStatistics {
    int32_t dataTransferErrors = 0;
    int32_t failedReinitialisations = 0;
    int32_t cardStatusErrors = 0;
    int32_t lastReadRetries = 0;
    int32_t slowClockTries = 0;
    int32_t taac = 0;
    int32_t nsac = 0;
    int32_t tranSpeed = 0;
    int32_t writeSpeedFactor = 0;
};

class tSdHostCard : public tFatVolumeDevice {
public:
    static constexpr int32_t kIdentificationClock = 300000;
    static constexpr int32_t kSlowClock = 600000;
    static constexpr int32_t kMmcClock = 20000000;
    static constexpr int32_t kSdClock = 25000000;
    static constexpr uint32_t kOperatingConditions = 0xFF8000;
    static constexpr int32_t kMmcAddressBase = 3855;

    // Card types.
    enum : int32_t { kTypeSd = 0, kTypeMmc = 1, kTypeNone = 2 };
    // Bus-width modes.
    enum : int32_t { kFourBit = 0, kOneBit = 1, kWidthRefused = 2 };

    // The card in slot `instance` behind the controller.
    tSdHostCard(int16_t instance, int16_t driveNumber, std::unique_ptr<tSdHostController> controller);

    // The FAT volume's Mount when the card is ready; else nothing.
    void Mount() override;
    // Initialises the card when it is not ready or the device not mounted.
    void PollMedia() override;
    bool IsMediaPresent() override { return initialising == 0 && ready != 0; }
    // Mounted and ready, and the card-detect line or SEND_STATUS finds the
    // card: the CID's serial (MMC bits 39..16, SD bits 55..24; -1 becomes
    // 0). Otherwise -1.
    int32_t GetMediaSerial() override;
    void GetCardInfo(tCardIdentification& card) override;
    void GetSectorCount(uint32_t& count) override;
    int32_t GetMaxReadSectors() override { return 1; }
    int32_t GetMaxWriteSectors() override { return 1; }
    // One block; null when every try failed.
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) override;
    // One block; 1 written, 0 when every try failed.
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) override;

    // Sleeping between tries and after transfers.
    virtual void Sleep(int32_t ms);

    [[nodiscard]] tSdHostController& Controller() { return *mController; }

    uint32_t capacity = 0;  // 512-byte sectors
    uint32_t readBlockLength = 0;
    uint32_t writeBlockLength = 0;
    uint8_t initialising = 0;
    uint8_t ready = 0;
    int32_t relativeAddress = 0;
    uint8_t csd[16] = {};
    uint8_t cid[16] = {};
    int32_t ocr = 0;
    int32_t slot = 0;
    int32_t cardType = kTypeNone;
    int32_t clock = kIdentificationClock;
    int32_t busWidthMode = kFourBit;

    static tSdCardStatistics sStatistics;

private:
    // One command, tried up to 20 times: 0, or 27 when every try failed.
    int32_t Command(uint8_t index, uint32_t argument, eSdResponse kind, uint32_t response[4]);
    int32_t AppCommand(uint8_t index, uint32_t argument, uint32_t response[4]);
    void SetClock(int32_t hz);
    void SetBusWidth(bool fourBit);
    // Initialisation steps 1 to 8 (the CSD read only with readCsd).
    bool Initialise(bool readCsd);
    void ReadCsd();
    // Reading or writing one block; the retry loop of both.
    int32_t TransferOnce(bool write, uint32_t address, const uint8_t* data);
    bool Transfer(bool write, uint32_t first, const uint8_t* data);
    // After a transfer: the card back in the transfer state, ready for data.
    int32_t CheckCardState();

    std::unique_ptr<tSdHostController> mController;
};

// The program's SD host-controller card (slot `instance`) over the card
// image file. No drive table row makes it; a drive list that wants one puts
// it into a slot itself.
tSharedRef<tStorageDevice> MakeSdHostCard(int16_t instance, int16_t driveNumber);
