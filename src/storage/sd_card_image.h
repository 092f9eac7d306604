// The SD host controller of the Linux build: the host has none, so this one
// answers on the card bus as an SD (or MMC) card whose sectors are the card
// image file (storage_paths.h), made with two formatted partitions the first
// time a card looks for it, like the drive images do.
//
// The card follows the card bus protocol: identification (CMD0, CMD1 for an
// MMC card, CMD55 + ACMD41 for an SD card, CMD2, CMD3), CSD and status
// (CMD9, CMD13), selection (CMD7), bus width (ACMD6), single-block reads and
// writes (CMD17, CMD24) through a 32-bit FIFO, and CMD12. Its CID serial
// follows the image file's host identity, so an image replaced on the host
// is another card: the card-detect line drops once and the new card waits in
// the idle state. Data moved with the controller's bus width different from
// the card's fails its CRC, as it would on the bus.
#pragma once

#include <cstdint>

#include "platform/host_dir.h"
#include "storage/sd_host_card.h"

class tSdCardImageController final : public tSdHostController {
public:
    explicit tSdCardImageController(bool mmc = false);
    ~tSdCardImageController() override;

    void Enable(int32_t blockSize) override;
    void SetClock(int32_t hz) override { mClock = hz; }
    void SetBusWidth(int32_t lines) override { mHostLines = lines; }
    int32_t SendCommand(uint8_t index, uint32_t argument, eSdResponse kind, uint32_t response[4]) override;
    void StartData(bool toCard) override;
    [[nodiscard]] uint32_t DataStatus() override;
    uint32_t ReadFifo() override;
    void WriteFifo(uint32_t word) override;
    void StopData() override;
    [[nodiscard]] bool CardDetect() override;
    [[nodiscard]] bool CardBusy() override { return false; }

    [[nodiscard]] int32_t Clock() const { return mClock; }
    [[nodiscard]] int32_t HostLines() const { return mHostLines; }
    [[nodiscard]] int32_t CardLines() const { return mCardLines; }

private:
    // Looks at the image file: a new or replaced file is a new card. False
    // when no card is in.
    bool Refresh();
    void InsertCard(uint64_t device, uint64_t inode);
    void RemoveCard();
    [[nodiscard]] uint32_t CardStatus() const;
    [[nodiscard]] bool Addressed(uint32_t argument) const { return (argument >> 16) == mRelativeAddress; }
    bool StartBlock(uint32_t address, bool toCard);
    void FinishWrite();

    bool mMmc;
    bool mCreateTried = false;
    bool mInserted = false;
    uint64_t mDevice = 0;
    uint64_t mInode = 0;
    tHostMedium mMedium;
    uint64_t mCardBytes = 0;
    uint8_t mCid[16] = {};
    uint8_t mCsd[16] = {};

    uint32_t mState = 0;
    uint32_t mRelativeAddress = 0;
    bool mAppCommand = false;
    int32_t mOpCondTries = 0;
    uint32_t mErrors = 0;  // error bits of the next status
    int32_t mCardLines = 1;
    int32_t mHostLines = 1;
    int32_t mClock = 0;
    int32_t mBlockSize = 0;

    // The data path.
    bool mDataActive = false;
    bool mToCard = false;
    bool mLinesMatch = true;
    uint32_t mAddress = 0;
    int32_t mWords = 0;
    uint32_t mDataStatus = 0;
    uint8_t mBlock[512] = {};
};
