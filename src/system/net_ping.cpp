/*
 * Sends ICMP echo requests through an Ethernet port and collects the answers, doing its own ARP,
 * IPv4 and checksum work. Frames are read only inside NetSendEcho and NetCheckEchoReply: both call
 * DrainFrames, which passes each frame to HandleFrame to answer ARP, fill the one-entry address
 * cache or queue an echo reply. The cache, the queue and the own address are file-wide state, so
 * the own address has to be set before sending. Sent requests are not remembered; the number and
 * the send time travel in the packet and come back with the reply.
 */
#include "system/net_ping.h"

#include <cstring>
#include <deque>

#include "host/ethernet_port.h"
#include "kernel/kernel_lock.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

constexpr uint16_t kTypeArp = 0x0806;
constexpr uint16_t kTypeIpv4 = 0x0800;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr size_t kEthHeader = 14;
constexpr size_t kIpHeader = 20;
constexpr size_t kIcmpHeader = 8;
constexpr size_t kEchoPayload = 8;  // the number and the send time
constexpr size_t kArpLength = 28;
constexpr size_t kMaxReplies = 16;

struct tReply {
    uint32_t source;
    uint32_t number;
    uint32_t sentMs;
};

uint32_t gOwnAddress = 0x0A000002;
char gTestPeer[32] = "10.0.0.1";
uint32_t gArpAddress = 0;
uint8_t gArpMac[6] = {};
bool gArpKnown = false;
uint16_t gIpId = 0;
std::deque<tReply> gReplies;

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v >> 16));
    Put16(p + 2, static_cast<uint16_t>(v));
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}

// The Internet checksum of bytes, as it stands in the frame (big-endian).
uint16_t Checksum(const uint8_t* bytes, size_t length)
{
    // Words are summed in 32 bits and the carries folded back in: FFFF + 0002 = 10001, folded to
    // 0002, inverted to FFFD. Data that already holds its correct checksum gives 0, which is what
    // NetParseEchoReply tests for.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += Get16(bytes + i);
    if (length % 2 != 0) sum += static_cast<uint32_t>(bytes[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint32_t NowMs()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

// Operation 1 is a request: it is broadcast, targetMac is not read and may be null, and the target
// hardware field stays zero. Operation 2 is a reply and needs the six bytes of targetMac.
void SendArp(uint16_t operation, const uint8_t* targetMac, uint32_t targetAddress)
{
    uint8_t frame[kEthHeader + kArpLength] = {};
    const uint8_t* own = EthStationAddress();
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(frame, operation == 1 ? kBroadcast : targetMac, 6);
    std::memcpy(frame + 6, own, 6);
    Put16(frame + 12, kTypeArp);
    uint8_t* arp = frame + kEthHeader;
    Put16(arp, 1);
    Put16(arp + 2, kTypeIpv4);
    arp[4] = 6;
    arp[5] = 4;
    Put16(arp + 6, operation);
    std::memcpy(arp + 8, own, 6);
    Put32(arp + 14, gOwnAddress);
    if (operation == 2) std::memcpy(arp + 18, targetMac, 6);
    Put32(arp + 24, targetAddress);
    (void)EthSend(frame, static_cast<int32_t>(sizeof frame));
}

// One received frame: ARP requests for the own address are answered, ARP
// replies fill the one-entry cache, echo replies wait for the page.
void HandleFrame(const uint8_t* frame, size_t length)
{
    if (length < kEthHeader) return;
    const uint16_t type = Get16(frame + 12);
    if (type == kTypeArp && length >= kEthHeader + kArpLength) {
        const uint8_t* arp = frame + kEthHeader;
        if (Get16(arp) != 1 || Get16(arp + 2) != kTypeIpv4 || arp[4] != 6 || arp[5] != 4) return;
        const uint16_t operation = Get16(arp + 6);
        const uint32_t sender = Get32(arp + 14);
        const uint32_t target = Get32(arp + 24);
        if (target != gOwnAddress) return;
        if (operation == 1) SendArp(2, arp + 8, sender);
        // A request names its sender just as a reply does, so a peer that asks for this unit is
        // cached too. The newest sender replaces the entry.
        if (operation == 2 || operation == 1) {
            gArpAddress = sender;
            std::memcpy(gArpMac, arp + 8, 6);
            gArpKnown = true;
        }
        return;
    }
    uint32_t source = 0, number = 0, sentMs = 0;
    if (NetParseEchoReply(frame, length, source, number, sentMs)) {
        if (gReplies.size() >= kMaxReplies) gReplies.pop_front();
        gReplies.push_back(tReply{source, number, sentMs});
    }
}

void DrainFrames()
{
    int32_t length = 0;
    for (uint8_t* frame = EthReceive(&length); frame != nullptr; frame = EthReceive(&length)) {
        HandleFrame(frame, static_cast<size_t>(length));
    }
}

}  // namespace

void NetSetOwnAddress(uint32_t address)
{
    gOwnAddress = address;
}

uint32_t NetOwnAddress()
{
    return gOwnAddress;
}

void NetSetTestPeer(const char* text)
{
    std::snprintf(gTestPeer, sizeof gTestPeer, "%s", text != nullptr ? text : "");
}

const char* NetTestPeer()
{
    return gTestPeer;
}

uint32_t NetResolve(const char* text)
{
    if (text == nullptr) return 0;
    uint32_t address = 0;
    int parts = 0;
    const char* p = text;
    while (parts < 4) {
        if (*p < '0' || *p > '9') return 0;
        uint32_t part = 0;
        int digits = 0;
        // Up to four digits are taken so that a fourth is noticed and refused below; this also
        // bounds part to 9999.
        while (*p >= '0' && *p <= '9' && digits < 4) {
            part = part * 10 + static_cast<uint32_t>(*p++ - '0');
            ++digits;
        }
        if (part > 255 || digits > 3) return 0;
        address = address << 8 | part;
        ++parts;
        if (parts < 4 && *p++ != '.') return 0;
    }
    return *p == '\0' ? address : 0;
}

bool NetParseEchoReply(const uint8_t* frame, size_t length, uint32_t& source, uint32_t& number, uint32_t& sentMs)
{
    if (length < kEthHeader + kIpHeader || Get16(frame + 12) != kTypeIpv4) return false;
    const uint8_t* ip = frame + kEthHeader;
    const size_t headerLength = static_cast<size_t>(ip[0] & 0x0F) * 4;
    const size_t total = Get16(ip + 2);
    // With headerLength no larger than total and total no larger than the frame allows, the ICMP
    // pointer and length below stay inside the frame. Bytes after total, such as Ethernet padding,
    // are ignored.
    if ((ip[0] >> 4) != 4 || headerLength < kIpHeader || total < headerLength || kEthHeader + total > length) {
        return false;
    }
    if (ip[9] != kProtocolIcmp || Checksum(ip, headerLength) != 0) return false;
    // The mask covers the more-fragments bit and the offset but not the don't-fragment bit, so
    // 4000 passes and 2000 is refused.
    if ((Get16(ip + 6) & 0x3FFF) != 0) return false;  // fragments are not put together
    const uint8_t* icmp = ip + headerLength;
    const size_t icmpLength = total - headerLength;
    if (icmpLength < kIcmpHeader + kEchoPayload || icmp[0] != kIcmpEchoReply || icmp[1] != 0) return false;
    if (Checksum(icmp, icmpLength) != 0) return false;
    source = Get32(ip + 12);
    number = Get32(icmp + 4);
    sentMs = Get32(icmp + 12);
    return true;
}

int32_t NetSendEcho(uint32_t peer, uint32_t number, uint8_t ttl, uint8_t tos)
{
    if (!EthDeviceOpen() || peer == 0) return -1;
    DrainFrames();
    if (!gArpKnown || gArpAddress != peer) {
        gArpKnown = false;
        SendArp(1, nullptr, peer);
        const int64_t deadline = HostMonotonicMs() + kNetArpWaitMs;
        // The address is compared as well as the flag, because ARP from another host can fill the
        // single entry during the wait.
        while (!(gArpKnown && gArpAddress == peer) && HostMonotonicMs() < deadline) {
            HostSleepMs(5);
            DrainFrames();
        }
        if (!(gArpKnown && gArpAddress == peer)) return -1;
    }
    // The zero fill matters: the fragment field and the ICMP code are not set below, and both
    // checksum fields must be 0 while Checksum runs over them.
    uint8_t frame[kEthHeader + kIpHeader + kIcmpHeader + kEchoPayload] = {};
    std::memcpy(frame, gArpMac, 6);
    std::memcpy(frame + 6, EthStationAddress(), 6);
    Put16(frame + 12, kTypeIpv4);
    uint8_t* ip = frame + kEthHeader;
    ip[0] = 0x45;
    ip[1] = tos;
    Put16(ip + 2, static_cast<uint16_t>(kIpHeader + kIcmpHeader + kEchoPayload));
    Put16(ip + 4, ++gIpId);
    ip[8] = ttl;
    ip[9] = kProtocolIcmp;
    Put32(ip + 12, gOwnAddress);
    Put32(ip + 16, peer);
    Put16(ip + 10, Checksum(ip, kIpHeader));
    uint8_t* icmp = ip + kIpHeader;
    icmp[0] = kIcmpEchoRequest;
    // The number rides in the identifier and sequence fields, which every
    // peer sends back unchanged; the send time follows as data.
    Put32(icmp + 4, number);
    Put32(icmp + 8, number);
    Put32(icmp + 12, NowMs());
    Put16(icmp + 2, Checksum(icmp, kIcmpHeader + kEchoPayload));
    return EthSend(frame, static_cast<int32_t>(sizeof frame)) == 0 ? 0 : -1;
}

int32_t NetCheckEchoReply(uint32_t peer, uint32_t& number)
{
    DrainFrames();
    for (auto it = gReplies.begin(); it != gReplies.end(); ++it) {
        if (it->source != peer) continue;
        number = it->number;
        // Unsigned subtraction survives a wrap of the 32-bit clock: sent at FFFFFFF0 and read at
        // 00000010 gives 32 ms. The cap below keeps a large delay from turning negative and being
        // taken for -1.
        const uint32_t delay = NowMs() - it->sentMs;
        gReplies.erase(it);
        // A reply that came within the same millisecond still counts as one.
        return static_cast<int32_t>(delay == 0 ? 1 : (delay > 0x7FFFFFFF ? 0x7FFFFFFF : delay));
    }
    return -1;
}

void NetResetPing()
{
    // The own address, the test peer and the packet id counter keep their values.
    gArpKnown = false;
    gArpAddress = 0;
    gReplies.clear();
}
