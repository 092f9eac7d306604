/*
 * Connects a TCP/IP kit to a host capture device and supplies the clock, byte-order and checksum
 * helpers it calls. EthInit copies the configured address into the station address and opens the
 * device named beforehand. EthReceive and EthSend then use that shared handle until EthClose takes
 * it away, all three under the kernel lock, so a frame call and a close cannot interleave. The
 * timers read one replaceable millisecond counter, gClock.
 */
#include "host/ethernet_port.h"

#include <time.h>

#include <cstring>

#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "platform/pcap_port.h"

namespace {

constexpr int kMaxDeviceName = 64;

uint16_t gHardwareType = 0;
uint16_t gHeaderLength = 0;
uint8_t gConfiguredAddress[6] = {0x02, 0x75, 0x73, 0x69, 0x6D, 0x01};
uint8_t gStationAddress[6] = {};
char gDeviceName[kMaxDeviceName] = "";

tPcapCapture* gCapture = nullptr;
uint8_t gReceiveBuffer[kEthReceiveBufferSize];
uint8_t gPacketArea[kKitPacketAreaSize];

uint32_t HostMilliseconds()
{
    // The sum is formed in 64 bits and then cut to 32, so the count simply wraps: 12 s and
    // 345678901 ns give 12345.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
uint32_t (*gClock)() = &HostMilliseconds;

void LogDevice(const char* name, void*)
{
    LogMessage("Ethernet: capture device %s", name);
}

}  // namespace

bool EthSetCaptureDevice(const char* name)
{
    if (name == nullptr) name = "";
    // The terminator needs a byte too, so 63 characters is the longest name. A refused name leaves
    // the earlier one in place.
    if (std::strlen(name) >= sizeof gDeviceName) return false;
    std::strcpy(gDeviceName, name);
    return true;
}

// Changes only the configured address; EthStationAddress shows it after the next EthInit or
// EthInitAddressOnly.
void EthSetStationAddress(const uint8_t address[6])
{
    std::memcpy(gConfiguredAddress, address, sizeof gConfiguredAddress);
}

void EthInitAddressOnly()
{
    gHardwareType = kEthHardwareTypeEthernet;
    gHeaderLength = kEthLinkHeaderLength;
    std::memcpy(gStationAddress, gConfiguredAddress, sizeof gStationAddress);
}

void EthListDevices(uint8_t* stationAddress)
{
    if (PcapListDevices(&LogDevice, nullptr) < 0) LogMessage("Ethernet: capture devices cannot be listed");
    std::memcpy(stationAddress, gConfiguredAddress, 6);
}

const uint8_t* EthInit()
{
    EthInitAddressOnly();
    EthListDevices(gStationAddress);
    // A repeated call keeps a device that is already open. The new handle is published under the
    // lock only after it has opened; on failure the station address is still returned.
    if (gDeviceName[0] != '\0' && gCapture == nullptr) {
        char error[256] = "";
        tPcapCapture* capture = PcapOpen(gDeviceName, kEthReceiveBufferSize, error, sizeof error);
        if (capture == nullptr) {
            LogMessage("Ethernet: %s", error);
        } else {
            tKernelLockGuard lock;
            gCapture = capture;
        }
    }
    return gStationAddress;
}

void EthClose()
{
    tPcapCapture* capture;
    {
        // Once the handle is detached, later frame calls find null, and the close itself runs with
        // the lock released.
        tKernelLockGuard lock;
        capture = gCapture;
        gCapture = nullptr;
    }
    PcapClose(capture);
}

bool EthDeviceOpen()
{
    tKernelLockGuard lock;
    return gCapture != nullptr;
}

uint16_t EthHardwareType()
{
    return gHardwareType;
}

uint16_t EthHeaderLength()
{
    return gHeaderLength;
}

const uint8_t* EthStationAddress()
{
    return gStationAddress;
}

uint8_t* EthReceive(int32_t* length)
{
    tKernelLockGuard lock;
    if (gCapture == nullptr) return nullptr;
    const uint8_t* data = nullptr;
    uint32_t captured = 0;
    uint32_t wire = 0;
    if (PcapNext(gCapture, &data, &captured, &wire) != 1) return nullptr;
    // A frame cut short by the capture length would reach the kit corrupted.
    if (wire > captured || captured > static_cast<uint32_t>(kEthReceiveBufferSize)) return nullptr;
    // The lock is still held here, so EthClose cannot take the handle between the fetch and the
    // copy.
    std::memcpy(gReceiveBuffer, data, captured);
    if (length != nullptr) *length = static_cast<int32_t>(captured);
    return gReceiveBuffer;
}

int32_t EthSend(const uint8_t* frame, int32_t length)
{
    tKernelLockGuard lock;
    if (gCapture != nullptr && frame != nullptr && length > 0) {
        PcapSend(gCapture, frame, static_cast<uint32_t>(length));
    }
    return 0;
}

uint8_t* EthPacketArea()
{
    return gPacketArea;
}

void EthFreePacket(uint8_t* packet)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(packet);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(gPacketArea);
    // The first accepted pointer is the area's start + 16, which clears byte 0; the last is start
    // + 7525, which clears byte 7509.
    if (p < begin + kKitInUseOffset || p - kKitInUseOffset >= begin + kKitPacketAreaSize) return;
    gPacketArea[p - kKitInUseOffset - begin] = 0;
}

void EthClearBuffers()
{
    std::memset(gPacketArea, 0, sizeof gPacketArea);
}

int32_t EthPacketCount()
{
    return 256;
}

uint32_t NetToHost32(uint32_t value)
{
    return __builtin_bswap32(value);
}

uint16_t NetToHost16(uint16_t value)
{
    return __builtin_bswap16(value);
}

uint32_t KitClockTicks()
{
    return gClock() / 55u;
}

uint32_t KitSeconds()
{
    return gClock() / 1000u;
}

uint32_t KitSecondsTimeout(uint32_t seconds)
{
    return gClock() + seconds * 1000u;
}

uint32_t KitTicksTimeout(int32_t ticks)
{
    // 18 ticks give 988.848, cut to 988 ms. The clamps below keep the conversion to 32 bits in
    // range.
    double ms = static_cast<double>(ticks) * 1000.0 * 0.054936;
    if (ms < 0) ms = 0;
    if (ms > 4294967295.0) ms = 4294967295.0;
    return gClock() + static_cast<uint32_t>(ms);
}

bool KitTimeoutExpired(uint32_t deadline)
{
    // With the clock at 0xFFFFFFF0 and a deadline of 0x10 the difference reads as -32, so the
    // timeout is still pending although the deadline is the smaller number.
    return static_cast<int32_t>(gClock() - deadline) >= 0;
}

void KitSetClock(uint32_t (*hostMilliseconds)())
{
    gClock = hostMilliseconds != nullptr ? hostMilliseconds : &HostMilliseconds;
}

uint16_t KitInternetChecksumSum(const void* buffer, int32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t sum = 0;
    int32_t i = 0;
    for (; i + 1 < length; i += 2) {
        uint16_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        sum += word;
        // Fold early so a long buffer cannot overflow the 32-bit sum.
        if (sum & 0x80000000u) sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (i < length) sum += bytes[i];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // Folding 0x1FFFE gives 0xFFFE + 1 = 0xFFFF. A length of zero or less gives 0.
    return static_cast<uint16_t>(sum);
}

void KitCopyBytes(void* destination, const void* source, uint32_t count)
{
    std::memmove(destination, source, count);
}
