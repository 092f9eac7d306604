// The Ethernet frame port: what the TCP/IP kit of the NetDaemon task expects
// of its host. Raw Ethernet frames through a libpcap capture handle, network
// byte order, the kit's millisecond and tick timers, the Internet checksum
// sum and byte copying.
//
// No capture device is opened unless one is named with EthSetCaptureDevice:
// the unit's web and file servers must never appear on a host network
// nobody chose. Without a device the kit sees an idle network (EthReceive
// gives null, EthSend does nothing). A TAP device on an isolated bridge or in
// a network namespace is the intended choice; opening any device needs
// CAP_NET_RAW.
#pragma once

#include <cstdint>

// Link properties the kit reads.
inline constexpr uint16_t kEthHardwareTypeEthernet = 1;
inline constexpr uint16_t kEthLinkHeaderLength = 14;
// The receive buffer; longer frames are dropped.
inline constexpr int32_t kEthReceiveBufferSize = 1536;
// The kit's packet buffer area; each buffer's "in use" byte lies 16 bytes
// before its data.
inline constexpr int32_t kKitPacketAreaSize = 7510;
inline constexpr int32_t kKitInUseOffset = 16;

// Configuration (before EthInit). A null or empty name opens no device.
// Names of 64 characters or more are refused (false).
bool EthSetCaptureDevice(const char* name);
// The station (MAC) address; a locally administered address until set.
void EthSetStationAddress(const uint8_t address[6]);

// Sets the link properties and the station address, lists the capture
// devices into the debug log and opens the configured device, if any.
// Returns the station address (6 bytes).
const uint8_t* EthInit();
// The same without listing or opening devices.
void EthInitAddressOnly();
// Lists the local capture devices into the debug log and writes the station
// address into stationAddress.
void EthListDevices(uint8_t* stationAddress);
// Closes the capture device (the kit then sees an idle network).
void EthClose();
// True while a capture device is open.
bool EthDeviceOpen();

uint16_t EthHardwareType();
uint16_t EthHeaderLength();
const uint8_t* EthStationAddress();

// Takes the next received frame: copies it into the receive buffer, stores
// its length in *length (when length is not null) and returns the buffer,
// which stays valid until the next call. Null when no frame is waiting, no
// device is open, or the frame did not fit the buffer (it is dropped).
uint8_t* EthReceive(int32_t* length);
// Sends one frame when a device is open. Returns 0.
int32_t EthSend(const uint8_t* frame, int32_t length);

// The kit's packet buffers: the area, freeing one buffer (clears its "in
// use" byte; pointers whose byte lies outside the area are ignored),
// clearing them all, and their count.
uint8_t* EthPacketArea();
void EthFreePacket(uint8_t* packet);
void EthClearBuffers();
int32_t EthPacketCount();

// Byte order: the network's big-endian values to this host's and back.
uint32_t NetToHost32(uint32_t value);
uint16_t NetToHost16(uint16_t value);

// The kit's clocks, on the host's millisecond counter (a 32-bit count that
// wraps after about 49.7 days). A tick is 55 ms.
uint32_t KitClockTicks();
uint32_t KitSeconds();
uint32_t KitSecondsTimeout(uint32_t seconds);
uint32_t KitTicksTimeout(int32_t ticks);
// True once the millisecond counter has reached deadline. Deadlines are
// compared modulo 2^32, so they keep working when the counter wraps (a
// deadline must lie less than about 24.8 days ahead).
bool KitTimeoutExpired(uint32_t deadline);
// Replaces the millisecond counter (null: the host's monotonic clock). For
// tests that run in virtual time.
void KitSetClock(uint32_t (*hostMilliseconds)());

// The 16-bit one's-complement sum of buffer (RFC 1071): 16-bit words in host
// byte order, an odd last byte added as a value 0 to 255, carries folded
// back. The kit complements it to form the Internet checksum.
uint16_t KitInternetChecksumSum(const void* buffer, int32_t length);
// Copies count bytes; the ranges may overlap.
void KitCopyBytes(void* destination, const void* source, uint32_t count);
