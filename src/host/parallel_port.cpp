/*
 * Drives a memory card in SPI mode by writing one data-register value per clock edge and reading
 * the card's answer from the status register. The byte routines work on a single open port shared
 * by the whole program; the device class builds commands, reads and block writes from them, and
 * the card class translates counts and results for the card protocol above. A port must be opened
 * first, which the device does on construction; otherwise its operations return the not-open
 * result. Register access goes through a replaceable opener.
 */
#include "host/parallel_port.h"

#include <cstring>

#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"

namespace {

constexpr uint8_t kDataLineLow = 0x01;  // bit 0 carries the inverted bit: set = 0 to the card
constexpr uint8_t kClock = 0x80;
constexpr uint8_t kCardDataStatusBit = 0x20;
constexpr int kMaxPath = 256;

char gDevicePath[2][kMaxPath] = {"/dev/parport0", "/dev/parport1"};

int OpenWithPpdev(int, const char* devicePath, std::unique_ptr<tParallelPortIo>* out)
{
    return PpdevOpen(devicePath, out);
}
tParallelPortOpener gOpener = &OpenWithPpdev;

// The open port; written under the kernel lock.
std::unique_ptr<tParallelPortIo> gPort;
bool gPortOpen = false;

// Without a port the write is dropped, so the byte routines need no check of their own.
void Write(uint8_t value)
{
    if (gPort) gPort->WriteData(value);
}

// Works bit by bit from the top: each shift that pushes out a set bit folds in 0x1021. For the
// single byte 0x01 the register starts at 0x0100, reaches 0x8000 after seven shifts, and the
// eighth leaves 0x1021.
uint16_t Crc16Ccitt(const uint8_t* data, int32_t count)
{
    uint16_t crc = 0;
    for (int32_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

}  // namespace

// The length limit leaves room for the terminating zero. An already open port is unaffected; the
// path is read at the next open.
bool ParallelPortSetDevicePath(int port, const char* path)
{
    if (port < 1 || port > 2 || path == nullptr || std::strlen(path) >= kMaxPath) return false;
    std::strcpy(gDevicePath[port - 1], path);
    return true;
}

void ParallelPortSetOpener(tParallelPortOpener opener)
{
    gOpener = opener != nullptr ? opener : &OpenWithPpdev;
}

void ParallelPortClose()
{
    std::unique_ptr<tParallelPortIo> port;
    {
        tKernelLockGuard lock;
        gPortOpen = false;
        port = std::move(gPort);
    }
    // Releasing the host port (and its lock) outside the kernel lock.
    port.reset();
}

int16_t ParallelPortOpen(int port)
{
    // Closing comes first so that a port this program already holds is released before it is
    // opened again. It happens even when the port number is then refused.
    ParallelPortClose();
    if (port < 1 || port > 2) return kParallelBadPort;
    std::unique_ptr<tParallelPortIo> io;
    const int result = gOpener(port, gDevicePath[port - 1], &io);
    // An opener that reports success but hands over no port counts as cannot open.
    if (result != kPpdevOk || !io) {
        const int16_t code = result == kPpdevInUse ? kParallelInUse : kParallelCannotOpen;
        LogMessage("Parallel port %d: %s", port, code == kParallelInUse ? "in use" : "not present");
        return code;
    }
    tKernelLockGuard lock;
    gPort = std::move(io);
    gPortOpen = true;
    return kParallelOk;
}

bool ParallelPortIsOpen()
{
    return gPortOpen;
}

// Each bit takes two writes, clock high then clock low, with the data line the same in both. For
// 0xFE on select 2 that is 0x82, 0x02 seven times, then 0x83, 0x03 for the final zero bit.
void SpiWriteByte(uint8_t select, uint8_t value)
{
    for (int bit = 7; bit >= 0; --bit) {
        const uint8_t line = ((value >> bit) & 1) ? 0 : kDataLineLow;
        Write(static_cast<uint8_t>(line | select | kClock));
        Write(static_cast<uint8_t>(line | select));
    }
}

// Samples while the clock is high and shifts the bits in from the right. Bit 0 stays clear, which
// the inverting line turns into a high level to the card. With no port each bit reads as 1, giving
// 0xFF, the same as a silent card.
uint8_t SpiReadByte(uint8_t select)
{
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        Write(static_cast<uint8_t>(select | kClock));
        value = static_cast<uint8_t>((value << 1) | (ParallelReadStatus() ? 1 : 0));
        Write(select);
    }
    return value;
}

void SpiClockCycles(uint8_t select, int32_t cycles, bool selected)
{
    const uint8_t lines = selected ? select : 0;
    for (int32_t i = 0; i < cycles; ++i) {
        Write(static_cast<uint8_t>(lines | kClock));
        Write(lines);
    }
}

bool ParallelReadStatus()
{
    if (!gPort) return true;
    // The complement makes a clear status bit mean a high line: a raw 0xDF becomes 0x20 and reads
    // as true.
    const uint8_t status = static_cast<uint8_t>(~gPort->ReadStatus());
    return (status & kCardDataStatusBit) != 0;
}

// Both slots use port 1 and differ only in the select line. A failed open does not stop
// construction; it is kept in mOpenResult.
tParallelPortCardDevice::tParallelPortCardDevice(int32_t cardSlot, int32_t)
    : mSelect(cardSlot != 0 ? 4 : 2), mOpenResult(ParallelPortOpen(1))
{
}

tParallelPortCardDevice::~tParallelPortCardDevice()
{
    ParallelPortClose();
}

int16_t tParallelPortCardDevice::SendCommand(const uint8_t* bytes, int32_t count)
{
    if (!gPortOpen) return kParallelNotOpen;
    SpiClockCycles(mSelect, 32, false);
    for (int32_t i = 0; i < count; ++i) SpiWriteByte(mSelect, bytes[i]);
    return ParallelReadStatus() ? kParallelOk : kParallelNotAccepted;
}

int16_t tParallelPortCardDevice::Clock(int32_t cycles, bool selected)
{
    if (!gPortOpen) return kParallelNotOpen;
    SpiClockCycles(mSelect, cycles, selected);
    return kParallelOk;
}

// 0xFF is what an idle line reads as, so the first other byte marks the start of the answer. It is
// stored as buffer[0] and counts towards count. A waitLimit of zero or less reads nothing and
// reports no answer.
int16_t tParallelPortCardDevice::ReadData(uint8_t* buffer, int32_t count, int32_t waitLimit)
{
    if (!gPortOpen) return kParallelNotOpen;
    uint8_t first = 0xFF;
    for (int32_t i = 0; i < waitLimit && first == 0xFF; ++i) first = SpiReadByte(mSelect);
    if (first == 0xFF) {
        SpiClockCycles(mSelect, 8 * count, true);
        return kParallelNoAnswer;
    }
    // With nothing to store, the byte just read is dropped and buffer is not touched.
    if (count <= 0) return kParallelOk;
    buffer[0] = first;
    for (int32_t i = 1; i < count; ++i) buffer[i] = SpiReadByte(mSelect);
    return kParallelOk;
}

int16_t tParallelPortCardDevice::WriteBlock(const uint8_t* data, int32_t count)
{
    if (!gPortOpen) return kParallelNotOpen;
    SpiClockCycles(mSelect, 32, true);
    SpiWriteByte(mSelect, 0xFE);
    for (int32_t i = 0; i < count; ++i) SpiWriteByte(mSelect, data[i]);
    const uint16_t crc = Crc16Ccitt(data, count);
    SpiWriteByte(mSelect, static_cast<uint8_t>(crc >> 8));
    SpiWriteByte(mSelect, static_cast<uint8_t>(crc & 0xFF));
    const uint8_t response = SpiReadByte(mSelect);
    SpiClockCycles(mSelect, 64, true);
    // The limit is in clock cycles; with the default fields it is 32 * 16000 = 512000.
    WaitReady(0, static_cast<int32_t>(mWriteFactor) * mReadWait);
    // Only the low four bits decide: 0xE5 is accepted, 0xEB is not.
    return (response & 0x0F) == 0x05 ? kParallelOk : kParallelBlockRejected;
}

// The start cycles count towards limit: start 10 and limit 100 leave at most 90 more. The line is
// read once more after the loop, so a card that becomes ready on the last cycle still succeeds.
int16_t tParallelPortCardDevice::WaitReady(int32_t start, int32_t limit)
{
    if (!gPortOpen) return kParallelNotOpen;
    SpiClockCycles(mSelect, start, true);
    int32_t passed = start > 0 ? start : 0;
    while (!ParallelReadStatus() && passed < limit) {
        SpiClockCycles(mSelect, 1, true);
        ++passed;
    }
    return ParallelReadStatus() ? kParallelOk : kParallelStillBusy;
}

// Exists to let the card class set the protected busy limits of the transport.
class tParallelPortSpiCard::tTransport final : public tParallelPortCardDevice {
public:
    explicit tTransport(int32_t slot) : tParallelPortCardDevice(slot, 0) {}
    void SetLimits(int16_t writeFactor, int32_t readWait)
    {
        mWriteFactor = writeFactor;
        mReadWait = readWait;
    }
};

tParallelPortSpiCard::tParallelPortSpiCard(int16_t instance, int16_t driveNumber)
    : tSpiCardDevice(instance, driveNumber), mPort(std::make_unique<tTransport>(instance))
{
}

// Defined here, where tTransport is complete, because destroying the unique_ptr needs the full
// type.
tParallelPortSpiCard::~tParallelPortSpiCard() = default;

int32_t tParallelPortSpiCard::SpiSend(const uint8_t* bytes, int32_t count)
{
    return mPort->SendCommand(bytes, count) == kParallelOk ? kCardOk : kCardNoResponse;
}

void tParallelPortSpiCard::SpiIdleClocks(int32_t count, bool selected)
{
    // The card counts bytes and the transport cycles, so 10 becomes 80.
    mPort->Clock(count * 8, selected);
}

int32_t tParallelPortSpiCard::SpiReceive(uint8_t* destination, int32_t count, int32_t wait)
{
    return mPort->ReadData(destination, count, wait) == kParallelOk ? kCardOk : kCardNoResponse;
}

// The limits are handed over before each write, so the busy wait uses the card's present values. A
// block the card refused becomes a data error, while a closed port becomes no response.
int32_t tParallelPortSpiCard::SpiSendDataBlock(const uint8_t* data, int32_t count)
{
    mPort->SetLimits(writeFactor, readWait);
    const int16_t result = mPort->WriteBlock(data, count);
    if (result == kParallelOk) return kCardOk;
    return result == kParallelBlockRejected ? kCardDataError : kCardNoResponse;
}

int32_t tParallelPortSpiCard::SpiWaitReady(int32_t start, int32_t limit)
{
    return mPort->WaitReady(start, limit);
}

tSharedRef<tStorageDevice> MakeParallelPortCard(int16_t instance, int16_t driveNumber)
{
    return tSharedRef<tParallelPortSpiCard>::New(instance, driveNumber);
}
