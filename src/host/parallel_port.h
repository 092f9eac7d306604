// The parallel-port card transport: a real MMC/SD memory card on a small
// adapter at the host's parallel port, driven in SPI mode by toggling the
// port's data lines (bit-banging).
//
// Adapter lines:
//  - data register: bit 0 = data to the card, inverted; bits 1 and 2 = the
//    card select (the device's select byte, 2 or 4) while a card is selected,
//    0 otherwise; bit 7 = clock; bits 3 to 6 always 0;
//  - status register, complemented: bit 5 = data from the card.
// Bytes go most significant bit first; the card samples on the rising clock
// edge.
//
// Port 1 is /dev/parport0 and port 2 /dev/parport1 (ppdev) unless set
// otherwise. A host without a parallel port gives result 3 when the port is
// opened; every card operation then gives 15.
//
// Results: 0 success; 1 port out of range (open) or no answer (read); 2
// port in use by another program or opening; 3 port cannot be opened (open)
// or data block rejected (write); 13 still busy after the limit; 14 command
// not accepted; 15 port not open.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ppdev.h"
#include "storage/spi_card_device.h"

inline constexpr int16_t kParallelOk = 0;
inline constexpr int16_t kParallelBadPort = 1;
inline constexpr int16_t kParallelNoAnswer = 1;
inline constexpr int16_t kParallelInUse = 2;
inline constexpr int16_t kParallelCannotOpen = 3;
inline constexpr int16_t kParallelBlockRejected = 3;
inline constexpr int16_t kParallelStillBusy = 13;
inline constexpr int16_t kParallelNotAccepted = 14;
inline constexpr int16_t kParallelNotOpen = 15;

// Host device node of port 1 or 2; false for another port or a path of 256
// characters or more.
bool ParallelPortSetDevicePath(int port, const char* path);

// How a port's registers are reached: opens devicePath for port (1 or 2) and
// gives kPpdevOk with the port, kPpdevInUse or kPpdevCannotOpen. PpdevOpen
// (ignoring port) unless replaced; null restores it. Tests put a simulated
// adapter here.
using tParallelPortOpener = int (*)(int port, const char* devicePath, std::unique_ptr<tParallelPortIo>* out);
void ParallelPortSetOpener(tParallelPortOpener opener);

// Closes whatever port is open, then opens port 1 or 2 (1 for another port,
// without touching the host). Result 0, 1, 2 or 3.
int16_t ParallelPortOpen(int port);
void ParallelPortClose();
bool ParallelPortIsOpen();

// Byte level, on the open port (they do nothing when no port is open). The
// select byte is 2 or 4.
void SpiWriteByte(uint8_t select, uint8_t value);
uint8_t SpiReadByte(uint8_t select);
void SpiClockCycles(uint8_t select, int32_t cycles, bool selected);
// The card's data line: true when high.
bool ParallelReadStatus();

// The SPI transport of a memory card on the adapter. It opens port 1 when
// made and closes the port when destroyed. The card protocol above it (the
// storage subsystem's SPI card device) calls the five operations.
class tParallelPortCardDevice {
public:
    // cardSlot non-zero: the card on select line 4, else on line 2. The
    // second value belongs to the card protocol.
    tParallelPortCardDevice(int32_t cardSlot, int32_t second);
    virtual ~tParallelPortCardDevice();
    tParallelPortCardDevice(const tParallelPortCardDevice&) = delete;
    tParallelPortCardDevice& operator=(const tParallelPortCardDevice&) = delete;

    // 32 idle clock cycles with no card selected, then the command bytes;
    // 0 when the card's data line is then high, else 14.
    int16_t SendCommand(const uint8_t* bytes, int32_t count);
    // cycles clock cycles with the data line high, the card selected or not.
    int16_t Clock(int32_t cycles, bool selected);
    // Reads bytes until one differs from 0xFF (at most waitLimit bytes); that
    // byte and count - 1 more go to buffer: 0. When none came, clocks count
    // more bytes and gives 1.
    int16_t ReadData(uint8_t* buffer, int32_t count, int32_t waitLimit);
    // Start token 0xFE, the data, its CRC-16 (polynomial 0x1021, initial 0,
    // high byte first), then the card's data response and its busy time:
    // 0 when the response's low four bits are 5, else 3.
    int16_t WriteBlock(const uint8_t* data, int32_t count);
    // start clock cycles, then clocking while the card is busy (data line
    // low) until limit cycles have passed in all: 0 when no longer busy,
    // else 13.
    int16_t WaitReady(int32_t start, int32_t limit);

    uint8_t SelectByte() const { return mSelect; }
    // The result of opening the port when the device was made.
    int16_t OpenResult() const { return mOpenResult; }

protected:
    // Busy limit of a block write: write factor x read wait, fields of the
    // card protocol (set from the card's CSD).
    int16_t mWriteFactor = 32;
    int32_t mReadWait = 16000;

private:
    uint8_t mSelect;
    int16_t mOpenResult;
};

// The memory card on the adapter: the SPI card protocol running over the
// transport above. Idle clocks are counted in bytes by the card and in clock
// cycles by the transport; a transport failure or missing answer reaches the
// card as 14.
class tParallelPortSpiCard final : public tSpiCardDevice {
public:
    tParallelPortSpiCard(int16_t instance, int16_t driveNumber);
    ~tParallelPortSpiCard() override;

    int32_t SpiSend(const uint8_t* bytes, int32_t count) override;
    void SpiIdleClocks(int32_t count, bool selected) override;
    int32_t SpiReceive(uint8_t* destination, int32_t count, int32_t wait) override;
    int32_t SpiSendDataBlock(const uint8_t* data, int32_t count) override;
    int32_t SpiWaitReady(int32_t start, int32_t limit) override;
    // The adapter's clock is set by the port's own speed.
    void SpiSetClock(int32_t hz) override { (void)hz; }

private:
    class tTransport;
    std::unique_ptr<tTransport> mPort;
};

// Maker of the memory card kind (SetStorageDeviceMaker).
tSharedRef<tStorageDevice> MakeParallelPortCard(int16_t instance, int16_t driveNumber);
