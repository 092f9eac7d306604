/*
 * Runs an MMC/SD card in SPI mode as a block device for the FAT volume, on top of byte-level
 * operations that a derived transport supplies. PollMedia finds a card, IsMediaPresent brings it
 * out of idle, Mount reads its CSD for block lengths and time limits, and GetSectorCount sizes the
 * block buffer that reads need. Each exchange is a command frame, an R1 answer and, for some
 * commands, a data block, reduced to one answer code. Reads, writes and CID queries share a retry
 * scheme: on failure the card is reset and the exchange repeated, up to six tries.
 */
#include "storage/spi_card_device.h"

#include <algorithm>
#include <cstring>

#include "kernel/task.h"
#include "platform/host_clock.h"
#include "storage/card_registers.h"
#include "storage/drive_manager.h"

namespace {

// Each value is the first byte of a frame: 0x40 plus the command index, so 0x51 is command 17.
enum : uint8_t {
    kGoIdle = 0x40,
    kSendOpCond = 0x41,
    kSendCsd = 0x49,
    kSendCid = 0x4A,
    kSendStatus = 0x4D,
    kReadSingleBlock = 0x51,
    kWriteBlock = 0x58,
    kClearWriteProtect = 0x5D,
    kCrcOnOff = 0x7B,
};

constexpr uint8_t kStartToken = 0xFE;
constexpr int32_t kRegisterBytes = 19;  // token, 16 bytes, CRC
constexpr int32_t kR1Wait = 64;
constexpr int32_t kBusyLimit = 10000;
constexpr int16_t kActivityIcon = 73;

}  // namespace

int32_t tSpiCardDevice::sNoAnswerPolls = 0;

uint8_t CardCrc7(const uint8_t* bytes, int32_t n)
{
    // The CRC stays in the low seven bits. The x^7 term is implied by the bit shifted out, which
    // leaves 0x09 (x^3 + 1) to fold in.
    uint8_t crc = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int b = 7; b >= 0; --b) {
            const uint8_t in = (bytes[i] >> b) & 1;
            const uint8_t top = (crc >> 6) & 1;
            crc = static_cast<uint8_t>((crc << 1) & 0x7F);
            if (in ^ top) crc ^= 0x09;
        }
    }
    return crc;
}

uint16_t CardCrc16(const uint8_t* bytes, int32_t n)
{
    uint16_t crc = 0;
    for (int32_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

int32_t CardR1Code(uint8_t r1)
{
    if ((r1 & 0x80) != 0) return kCardNoResponse;
    if (r1 == 0) return kCardOk;
    // Idle is tested before the error bits, so 0x05 gives 6 although bit 2 is set, while 0x04
    // gives 13 - 2 = 11.
    if ((r1 & 0x01) != 0) return kCardIdle;
    for (int bit = 1; bit <= 6; ++bit) {
        if ((r1 >> bit) & 1) return 13 - bit;
    }
    return kCardOk;
}

int32_t CardStatusCode(uint8_t status)
{
    for (int bit = 1; bit <= 7; ++bit) {
        // Bit 5 (0x20) gives 20, the write-protect code WriteSectors looks for.
        if ((status >> bit) & 1) return 15 + bit;
    }
    return kCardOk;
}

tSpiCardDevice::tSpiCardDevice(int16_t instance, int16_t driveNumber) : tFatVolumeDevice(instance, driveNumber)
{
    kind = kDeviceMemoryCard;
}

int64_t tSpiCardDevice::NowMs()
{
    return HostMonotonicMs();
}

void tSpiCardDevice::Sleep(int32_t ms)
{
    TaskSleep(ms);
}

// ---- exchanges ----

int32_t tSpiCardDevice::SendFrame(uint8_t command, uint32_t argument)
{
    uint8_t frame[6] = {command, uint8_t(argument >> 24), uint8_t(argument >> 16), uint8_t(argument >> 8),
                        uint8_t(argument), 0};
    // The last byte holds the CRC7 in its upper seven bits and a 1 as the end bit. For GO_IDLE
    // with argument 0 the CRC is 0x4A, so the byte sent is 0x95.
    frame[5] = static_cast<uint8_t>(CardCrc7(frame, 5) << 1 | 1);
    return SpiSend(frame, 6);
}

int32_t tSpiCardDevice::Command(uint8_t command, uint32_t argument)
{
    int32_t code = SendFrame(command, argument);
    SpiIdleClocks(8, true);
    uint8_t r1 = 0xFF;
    const int32_t received = SpiReceive(&r1, 1, kR1Wait);
    // The earliest failure wins: a send error is kept over a receive error, and R1 is judged only
    // when both went through.
    if (code == kCardOk) code = received;
    if (code != kCardNoResponse) SpiWaitReady(0, kBusyLimit);
    if (code == kCardOk) code = CardR1Code(r1);
    // Clocks with the card deselected close the exchange and let it release the data line.
    SpiIdleClocks(24, false);
    return code;
}

int32_t tSpiCardDevice::SendStatus(uint8_t& second)
{
    second = 0;
    int32_t code = SendFrame(kSendStatus, 0);
    if (code == kCardOk) {
        SpiIdleClocks(8, true);
        uint8_t answer[2] = {0xFF, 0xFF};
        code = SpiReceive(answer, 2, kR1Wait);
        if (code != kCardNoResponse) SpiWaitReady(0, kBusyLimit);
        if (code == kCardOk) {
            code = CardR1Code(answer[0]);
            second = answer[1];
        }
    }
    SpiIdleClocks(24, false);
    return code;
}

// `n` counts the start token and the two CRC bytes as well as the payload, so `into` must hold all
// of it: 19 for a 16-byte register, 515 for a 512-byte block.
int32_t tSpiCardDevice::ReadData(uint8_t command, uint32_t argument, uint8_t* into, int32_t n)
{
    int32_t code = SendFrame(command, argument);
    SpiIdleClocks(8, true);
    uint8_t r1 = 0xFF;
    const int32_t received = SpiReceive(&r1, 1, kR1Wait);
    if (code == kCardOk) code = received;
    if (code == kCardOk) code = CardR1Code(r1);
    if (code == kCardOk) {
        // Register reads are 19 bytes long and stay below this limit, so only block reads show the
        // icon.
        if (n > 32) TheDriveManager().ShowDriveActivity(instance, kActivityIcon);
        code = SpiReceive(into, n, readWait);
        SpiWaitReady(0, kBusyLimit);
        if (code == kCardOk) {
            if (into[0] == kStartToken) {
                // The CRC arrives high byte first and covers the payload alone. With n = 515 the
                // payload is into[1] to into[512] and the CRC is in into[513] and into[514].
                const uint16_t crc = static_cast<uint16_t>(into[n - 2] << 8 | into[n - 1]);
                code = CardCrc16(into + 1, n - 3) == crc ? kCardOk : kCardDataError;
            } else {
                SpiIdleClocks(24, false);
                uint8_t second = 0;
                // The status answer is dropped; the caller gets the missing-token code whatever it
                // says.
                SendStatus(second);
                return kCardNoToken;
            }
        }
    }
    SpiIdleClocks(24, false);
    return code;
}

int32_t tSpiCardDevice::SpiSendDataBlock(const uint8_t* data, int32_t count)
{
    const uint8_t token = kStartToken;
    const uint16_t crc = CardCrc16(data, count);
    const uint8_t tail[2] = {uint8_t(crc >> 8), uint8_t(crc)};
    if (SpiSend(&token, 1) != kCardOk || SpiSend(data, count) != kCardOk || SpiSend(tail, 2) != kCardOk)
        return kCardNoResponse;
    uint8_t response = 0xFF;
    if (SpiReceive(&response, 1, kR1Wait) != kCardOk) return kCardNoResponse;
    // The low four bits carry the verdict: 0xE5 gives 5, accepted, and 0xEB gives 0x0B, refused.
    const int32_t code = (response & 0x0F) == 0x05 ? kCardOk : kCardDataError;
    SpiIdleClocks(64, true);
    // Programming may take writeFactor times as long as a read; the defaults allow 32 * 16000 =
    // 512000 byte times.
    SpiWaitReady(0, writeFactor * readWait);
    return code;
}

int32_t tSpiCardDevice::SpiReadBlockCommand(uint32_t address, const uint8_t*& data)
{
    data = nullptr;
    const int32_t n = readBlockLength + 3;
    // The buffer comes from GetSectorCount; until that has run with a nonzero block length, reads
    // end here.
    if (blockBuffer == nullptr || readBlockLength <= 0) return kCardNoResponse;
    const int32_t code = ReadData(kReadSingleBlock, address, blockBuffer.Get(), n);
    // The pointer leads into the shared block buffer, so the next read overwrites what it shows.
    if (code == kCardOk) data = blockBuffer.Get() + 1;
    return code;
}

int32_t tSpiCardDevice::SpiWriteBlockCommand(uint32_t address, const uint8_t* data)
{
    int32_t code = SendFrame(kWriteBlock, address);
    SpiIdleClocks(8, true);
    uint8_t r1 = 0xFF;
    const int32_t received = SpiReceive(&r1, 1, kR1Wait);
    if (code == kCardOk) code = received;
    if (code == kCardOk) code = CardR1Code(r1);
    if (code == kCardOk) {
        SpiIdleClocks(8, true);
        code = SpiSendDataBlock(data, writeBlockLength);
    }
    SpiIdleClocks(24, false);
    if (code != kCardOk) return code;
    uint8_t second = 0;
    // An accepted data response covers only the reception of the block. Errors found while storing
    // it, such as write protection, show up in the second status byte.
    code = SendStatus(second);
    return code == kCardOk ? CardStatusCode(second) : code;
}

// ---- detection and initialisation ----

void tSpiCardDevice::PollMedia()
{
    SpiSetClock(kSlowClock);
    if (detected != 0) return;
    SpiPower(true);
    Sleep(100);
    SpiIdleClocks(100, false);
    const int32_t code = Command(kGoIdle, 0);
    // The counter moves only when the answer is neither ok nor idle. Nine such polls in a row give
    // up, but the tenth goes on as if a card were there and leaves the decision to IsMediaPresent.
    // The count is static, so all devices of this class share it.
    if (code != kCardOk && code != kCardIdle && ++sNoAnswerPolls < 10) return;
    sNoAnswerPolls = 0;
    detected = 1;
    detectionDeadline = NowMs() + 5000;
}

bool tSpiCardDevice::IsMediaPresent()
{
    if (detected == 0) return false;
    int32_t code = kCardIdle;
    for (int i = 0; i < 5 && code == kCardIdle; ++i) {
        SpiIdleClocks(100, false);
        code = Command(kSendOpCond, 0);
    }
    // A card still idle before the deadline stays detected, so a later call goes on asking. Any
    // other error, or idling beyond the five seconds set by PollMedia, drops it, and PollMedia
    // must detect it anew.
    if ((code != kCardOk && code != kCardIdle) || (code == kCardIdle && NowMs() > detectionDeadline))
        detected = 0;
    if (code == kCardOk) {
        SpiIdleClocks(1024, false);
        ready = 1;
        return true;
    }
    if (detected == 0) SpiPower(false);
    ready = 0;
    return false;
}

bool tSpiCardDevice::ResetCard()
{
    SpiSetClock(kSlowClock);
    SpiIdleClocks(10000, true);
    int32_t code = kCardNoResponse;
    for (int i = 0; i < 10 && code != kCardIdle; ++i) {
        SpiIdleClocks(100, false);
        code = Command(kGoIdle, 0);
    }
    // Starting from idle makes the next loop run at least once; its outcome decides whether the
    // reset succeeded.
    code = kCardIdle;
    for (int i = 0; i < 400 && code == kCardIdle; ++i) code = Command(kSendOpCond, 0);
    if (code != kCardOk) return false;
    // The working clock returns only after success; a failed reset leaves the bus at kSlowClock.
    SpiSetClock(clock);
    return true;
}

bool tSpiCardDevice::ReadCsd()
{
    uint8_t raw[kRegisterBytes];
    if (ReadData(kSendCsd, 0, raw, kRegisterBytes) != kCardOk) return false;
    const tCardCsd csd = ParseCardCsd(raw + 1);
    readBlockLength = static_cast<int16_t>(csd.readBlockLength);
    writeBlockLength = static_cast<int16_t>(csd.writeBlockLength);
    capacity = csd.capacity;
    writeFactor = static_cast<int16_t>(1 << csd.writeSpeedFactor);
    // Converts the CSD access time to byte times for SpiReceive, rounding the TAAC part to
    // nearest. A TAAC of 1.5 ms with NSAC 0 gives 10 * 3000 = 30000; each NSAC unit adds 1000.
    readWait = 10 * (100 * csd.nsac + static_cast<int32_t>(csd.taacSeconds * 2000000.0 + 0.5));
    return true;
}

void tSpiCardDevice::Mount()
{
    for (int round = 0; round < 5; ++round) {
        if (Command(kCrcOnOff, 1) != kCardOk || !ReadCsd()) {
            capacity = 0;
            readBlockLength = 0;
            writeBlockLength = 0;
            break;
        }
        // Lengths outside this rule are taken as a bad CSD read: they are cleared, the card is
        // reset and the next round reads again.
        if ((readBlockLength == writeBlockLength || writeBlockLength == 1) && readBlockLength >= 32) {
            clock = kFastClock;
            SpiSetClock(clock);
            break;
        }
        capacity = 0;
        readBlockLength = 0;
        writeBlockLength = 0;
        if (round == 4 || !ResetCard()) {
            SpiPower(false);
            Sleep(100);
            break;
        }
    }
    // Runs after failure too, with capacity and block lengths then at zero.
    tFatVolumeDevice::Mount();
}

void tSpiCardDevice::GetSectorCount(uint32_t& count)
{
    transferUnit = readBlockLength;
    count = capacity;
    // Three extra bytes hold the token and the CRC around the block.
    if (readBlockLength > 0) blockBuffer = tSharedRef<uint8_t>::NewArray(readBlockLength + 3);
}

bool tSpiCardDevice::ReadCid(uint8_t cid[16])
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (ReadData(kSendCid, 0, mCid, kRegisterBytes) == kCardOk) {
            std::memcpy(cid, mCid + 1, 16);
            return true;
        }
        if (!ResetCard()) return false;
    }
    return false;
}

int32_t tSpiCardDevice::GetMediaSerial()
{
    uint8_t cid[16];
    if (!ReadCid(cid)) return -1;
    // The field is 24 bits wide, so a real serial cannot be mistaken for the -1 of a failed read.
    return static_cast<int32_t>(CardRegisterBits(cid, 39, 16));
}

void tSpiCardDevice::GetCardInfo(tCardIdentification& card)
{
    // Cleared first, so that a failed CID read leaves the record marked invalid.
    card.cardInfoValid = 0;
    uint8_t cid[16];
    if (ReadCid(cid)) MmcCardInfo(cid, card);
}

// ---- sectors ----

const uint8_t* tSpiCardDevice::ReadSectors(uint32_t first, int32_t /*count*/, int32_t /*flag*/)
{
    // The card is addressed in bytes: sector 3 with 512-byte blocks is at 1536.
    const uint32_t address = first * static_cast<uint32_t>(transferUnit);
    for (int attempt = 1; attempt <= 6; ++attempt) {
        const uint8_t* data = nullptr;
        if (SpiReadBlockCommand(address, data) == kCardOk) return data;
        if (attempt == 1 || attempt == 3 || attempt == 5) {
            // From 20 MHz, try 1 runs at 20, tries 2 and 3 at 15, tries 4 and 5 at 10 and try 6 at
            // 5, which is the floor. The lowered clock stays in force for later transfers until
            // Mount raises it.
            clock = std::max(clock - kClockStep, kClockStep);
            SpiSetClock(clock);
        }
        if (!ResetCard()) return nullptr;
    }
    // A card that never sent its data is a failed read, not a blank block.
    return nullptr;
}

int32_t tSpiCardDevice::WriteSectors(uint32_t first, const uint8_t* data, int32_t /*count*/, int32_t /*flag*/)
{
    const uint32_t address = first * static_cast<uint32_t>(transferUnit);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int32_t code = SpiWriteBlockCommand(address, data);
        if (code == kCardOk) return 1;
        if (code == kCardWriteProtect) {
            // The card itself works, so the protection is lifted at this address and the write
            // repeated without a reset. This still uses up one of the six tries.
            Command(kClearWriteProtect, address);
            continue;
        }
        if (!ResetCard()) break;
    }
    // The block did not reach the card: the file system sees the failure.
    return 0;
}
