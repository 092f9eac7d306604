// The echo test of the network kit: ARP, IPv4 and ICMP echo on the unit's
// Ethernet port (host/ethernet_port.h, the capture device of --capture).
// The unit's own address and the factory test peer are settings; nothing
// here reaches the host's own network stack.
#pragma once

#include <cstddef>
#include <cstdint>

// The unit's IPv4 address and the test peer's address text (defaults
// 10.0.0.2 and 10.0.0.1, a private factory network).
void NetSetOwnAddress(uint32_t address);
[[nodiscard]] uint32_t NetOwnAddress();
void NetSetTestPeer(const char* text);
[[nodiscard]] const char* NetTestPeer();

// Dotted IPv4 text to an address (host order); 0 when it is not one.
[[nodiscard]] uint32_t NetResolve(const char* text);

// Sends an echo request carrying number to peer (time-to-live ttl, type of
// service tos). The peer's hardware address is asked for first when it is
// not known (waiting up to kNetArpWaitMs). 0, or -1 when it cannot be sent.
inline constexpr int32_t kNetArpWaitMs = 1000;
int32_t NetSendEcho(uint32_t peer, uint32_t number, uint8_t ttl, uint8_t tos);

// Handles the frames received so far (answering ARP requests for the own
// address) and hands out one echo reply from peer: its delay in ms (at
// least 1) and the number it carried; -1 when none has come.
int32_t NetCheckEchoReply(uint32_t peer, uint32_t& number);

// Forgets the known hardware addresses and waiting replies (tests).
void NetResetPing();

// Frame building and reading, shared with the fuzz target: true when frame
// (length bytes) is an ICMP echo reply from an IPv4 source with valid
// checksums; source, number and the send time it carries come out.
bool NetParseEchoReply(const uint8_t* frame, size_t length, uint32_t& source, uint32_t& number, uint32_t& sentMs);
