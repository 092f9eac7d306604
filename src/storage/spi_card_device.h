// The SPI-mode memory card (MMC/SD over SPI): command frames with CRC7, R1
// and status answers, data blocks with CRC-16, card detection by polling, and
// the card's sectors presented to the FAT file system. A transport (the card
// adapter on a parallel port, or a simulated card) supplies the byte-level
// operations.
#pragma once

#include <cstdint>

#include "storage/fat_volume_device.h"

// Answer codes of the card exchanges.
enum : int32_t {
    kCardOk = 0,
    kCardDataError = 3,      // data CRC mismatch, block rejected, transfer error
    kCardNoToken = 4,        // no data start token where data was expected
    kCardIdle = 6,           // R1 idle bit
    kCardNoResponse = 14,    // the transport failed or nothing answered
    kCardWriteProtect = 20,  // status: write-protect violation
};

// CRC7 (x^7 + x^3 + 1) of a command frame's first bytes.
uint8_t CardCrc7(const uint8_t* bytes, int32_t n);
// CRC-16/XMODEM (0x1021, initial 0) of a data block.
uint16_t CardCrc16(const uint8_t* bytes, int32_t n);
// The code of an R1 byte: 0, 6 idle, 12..7 for error bits 1..6 (the lowest
// set bit first), 14 for a byte with the top bit set.
int32_t CardR1Code(uint8_t r1);
// The code of the second status byte: 0 (also for bit 0), 16..22 for bits 1..7.
int32_t CardStatusCode(uint8_t status);

class tSpiCardDevice : public tFatVolumeDevice {
public:
    static constexpr int32_t kSlowClock = 200000;
    static constexpr int32_t kFastClock = 20000000;
    static constexpr int32_t kClockStep = 5000000;

    tSpiCardDevice(int16_t instance, int16_t driveNumber);

    void Mount() override;
    void PollMedia() override;
    bool IsMediaPresent() override;
    int32_t GetMediaSerial() override;
    void GetCardInfo(tCardIdentification& card) override;
    void GetSectorCount(uint32_t& count) override;
    int32_t GetMaxReadSectors() override { return 1; }
    int32_t GetMaxWriteSectors() override { return 1; }
    // One block; null when every try failed.
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) override;
    // One block; 1 written, 0 when every try failed.
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) override;

    // The transport.
    // Sends bytes with the card selected; 0 or 14.
    virtual int32_t SpiSend(const uint8_t* bytes, int32_t count) = 0;
    // Clocks count idle bytes (0xFF), the card selected or not.
    virtual void SpiIdleClocks(int32_t count, bool selected) = 0;
    // Waits up to `wait` byte times for a byte other than 0xFF, then receives
    // count bytes starting with it; 0 or 14.
    virtual int32_t SpiReceive(uint8_t* destination, int32_t count, int32_t wait) = 0;
    // Token, data and CRC-16, then the data response: 0 accepted, 3 refused.
    virtual int32_t SpiSendDataBlock(const uint8_t* data, int32_t count);
    // Reads until the card is no longer busy, at most `limit` byte times.
    virtual int32_t SpiWaitReady(int32_t start, int32_t limit) = 0;
    virtual void SpiSetClock(int32_t hz) = 0;
    virtual void SpiPower(bool on) { (void)on; }
    // READ_SINGLE_BLOCK into the block buffer; data points after the token.
    virtual int32_t SpiReadBlockCommand(uint32_t address, const uint8_t*& data);
    // WRITE_BLOCK then SEND_STATUS.
    virtual int32_t SpiWriteBlockCommand(uint32_t address, const uint8_t* data);
    // Time in ms and sleeping, for detection.
    virtual int64_t NowMs();
    virtual void Sleep(int32_t ms);

    uint32_t capacity = 0;
    int16_t readBlockLength = 0;
    int16_t writeBlockLength = 0;
    int32_t readWait = 16000;
    int16_t writeFactor = 32;
    uint8_t detected = 0;
    int64_t detectionDeadline = 0;
    uint8_t ready = 0;
    int32_t clock = kFastClock;

    // Polls in a row whose reset command got no usable answer.
    static int32_t sNoAnswerPolls;

protected:
    int32_t Command(uint8_t command, uint32_t argument);
    int32_t SendStatus(uint8_t& second);
    int32_t ReadData(uint8_t command, uint32_t argument, uint8_t* into, int32_t n);
    bool ResetCard();
    bool ReadCid(uint8_t cid[16]);
    bool ReadCsd();

private:
    int32_t SendFrame(uint8_t command, uint32_t argument);
    uint8_t mCid[19] = {};
};
