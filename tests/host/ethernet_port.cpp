/*
 * Tests the network kit from its pure helpers up to real frames: checksum, byte order, copying and
 * timeouts first, then the Ethernet layer without a device, and last with a TAP interface. The kit
 * keeps its clock, capture device, station address and packet area between calls, so tests that
 * replace the clock or device put it back afterwards. To switch devices the kit is closed, given a
 * device name and initialised again, in that order. In the TAP tests, bytes written to the TAP
 * descriptor arrive at EthReceive, and frames given to EthSend can be read from that descriptor.
 */
#include "host/ethernet_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(KitChecksum, SumsMatchTheReferenceFold)
{
    // Expected sums computed with Python over little-endian 16-bit words, an
    // odd last byte added as it stands, carries folded back.
    const std::vector<uint8_t> ipv4Header = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                                             0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    std::vector<uint8_t> oddLong(1501);
    // Fills the buffer with varied bytes, so a skipped or swapped word is likely to change the
    // sum. The odd length also exercises the last single byte.
    for (size_t i = 0; i < oddLong.size(); ++i) oddLong[i] = static_cast<uint8_t>((i * i * 7 + i * 13 + 5) >> 2);
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t sum;
    } cases[] = {
        {"empty", {}, 0x0000},
        {"three bytes", {0x01, 0x02, 0x03}, 0x0204},
        {"65537 folds to 2", {0xFF, 0xFF, 0x02, 0x00}, 0x0002},
        {"IPv4 header", ipv4Header, 0x9E47},
        {"100000 bytes of 0xFF", std::vector<uint8_t>(100000, 0xFF), 0xFFFF},
        {"1501 bytes", oddLong, 0xEBFD},
    };
    for (auto& c : cases) {
        EXPECT_EQ(KitInternetChecksumSum(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.sum) << c.what;
    }
    // The complemented sum is the header's checksum as stored (bytes b8 61).
    EXPECT_EQ(static_cast<uint16_t>(~KitInternetChecksumSum(ipv4Header.data(), 20)), 0x61B8);
}

TEST(KitByteOrder, NetworkOrderBecomesHostOrder)
{
    // The fixed values expect a byte swap, which holds on a little-endian host; the loop below
    // checks the inverse of htonl and htons.
    EXPECT_EQ(NetToHost32(0x11223344u), 0x44332211u);
    EXPECT_EQ(NetToHost16(0xAABB), 0xBBAA);
    for (uint32_t v : {0u, 1u, 0x80000000u, 0xDEADBEEFu}) {
        EXPECT_EQ(NetToHost32(htonl(v)), v);
        EXPECT_EQ(NetToHost16(htons(static_cast<uint16_t>(v))), static_cast<uint16_t>(v));
    }
}

TEST(KitCopy, OverlappingRangesCopyCorrectly)
{
    char text[] = "abcdefgh";
    // The target overlaps the source from above, so a plain forward copy would reread bytes it had
    // just written and give "abababab".
    KitCopyBytes(text + 2, text, 6);
    EXPECT_STREQ(text, "ababcdef");
    char back[] = "abcdefgh";
    // The opposite overlap: here copying from the end backwards would spoil the source and give
    // "ghghghgh".
    KitCopyBytes(back, back + 2, 6);
    EXPECT_STREQ(back, "cdefghgh");
}

// Milliseconds returned by FakeClock. The fixture does not reset it, so each test sets it before
// calling a timer function.
uint32_t gNow = 0;
uint32_t FakeClock()
{
    return gNow;
}

class KitTimerTest : public ::testing::Test {
protected:
    void SetUp() override { KitSetClock(&FakeClock); }
    // Takes FakeClock out again, so later tests do not run on a clock that stands still.
    void TearDown() override { KitSetClock(nullptr); }
};

TEST_F(KitTimerTest, ClocksAndTimeouts)
{
    struct {
        // Ticks here are whole units of 55 ms: 4294967295 / 55 gives 78090314. KitTicksTimeout
        // below uses the finer 54.936 ms instead, so 10 ticks add 549 ms and not 550.
        uint32_t now, ticks, seconds;
    } clocks[] = {{0, 0, 0}, {54, 0, 0}, {55, 1, 0}, {110, 2, 0}, {2999, 54, 2}, {4294967295u, 78090314, 4294967}};
    for (auto& c : clocks) {
        gNow = c.now;
        EXPECT_EQ(KitClockTicks(), c.ticks) << c.now;
        EXPECT_EQ(KitSeconds(), c.seconds) << c.now;
    }
    gNow = 1000;
    EXPECT_EQ(KitSecondsTimeout(5), 6000u);
    EXPECT_EQ(KitTicksTimeout(10), 1549u);  // 10 ticks of 54.936 ms
    // A negative count adds nothing, so the deadline is the current time.
    EXPECT_EQ(KitTicksTimeout(-5), 1000u);
    const uint32_t deadline = KitSecondsTimeout(5);
    // The deadline itself already counts as expired.
    for (auto [now, expired] : {std::pair{5999u, false}, {6000u, true}, {7000u, true}}) {
        gNow = now;
        EXPECT_EQ(KitTimeoutExpired(deadline), expired) << now;
    }
}

TEST_F(KitTimerTest, TimeoutsKeepWorkingWhenTheCounterWraps)
{
    // A deadline that wraps past zero must not count as passed at once...
    gNow = 0xFFFFFF00u;
    // 0xFFFFFF00 + 1000 wraps to 0x2E8. A plain now >= deadline test would report it as passed at
    // once, so the comparison has to work on the wrapped difference.
    const uint32_t wrapped = KitSecondsTimeout(1);
    EXPECT_EQ(wrapped, 0x2E8u);
    EXPECT_FALSE(KitTimeoutExpired(wrapped));
    gNow = 0x2E7u;
    EXPECT_FALSE(KitTimeoutExpired(wrapped));
    gNow = 0x2E8u;
    EXPECT_TRUE(KitTimeoutExpired(wrapped));
    // ...and one just before the wrap must expire once the counter wrapped.
    gNow = 5;
    // The deadline lies 0x15 = 21 ms back across the wrap, although its number is far larger than
    // the current time.
    EXPECT_TRUE(KitTimeoutExpired(0xFFFFFFF0u));
}

TEST(EthernetWithoutDevice, KitSeesAnIdleNetwork)
{
    EthClose();
    ASSERT_TRUE(EthSetCaptureDevice(nullptr));
    const uint8_t* address = EthInit();
    EXPECT_FALSE(EthDeviceOpen());
    EXPECT_EQ(EthHardwareType(), kEthHardwareTypeEthernet);
    EXPECT_EQ(EthHeaderLength(), kEthLinkHeaderLength);
    // Bit 0 of the first byte marks group addresses and must be clear; bit 1 marks locally
    // administered ones and must be set.
    EXPECT_EQ(address[0] & 0x03, 0x02) << "the default station address is not a locally administered unicast one";
    // Starts at -1 to show that EthReceive leaves the length alone when it has no frame.
    int32_t length = -1;
    EXPECT_EQ(EthReceive(&length), nullptr);
    EXPECT_EQ(length, -1);
    const uint8_t frame[60] = {};
    // Without a device, sending still reports success, so callers see a quiet network and not an
    // error.
    EXPECT_EQ(EthSend(frame, sizeof frame), 0);

    const uint8_t mine[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EthSetStationAddress(mine);
    // A further EthInit must keep the address that was set and not bring back the default.
    EXPECT_EQ(std::memcmp(EthInit(), mine, 6), 0);
    EXPECT_EQ(std::memcmp(EthStationAddress(), mine, 6), 0);
}

TEST(KitPacketBuffers, FreeClearsTheInUseByteInsideTheAreaOnly)
{
    uint8_t* area = EthPacketArea();
    EthClearBuffers();
    area[100] = 1;
    // EthFreePacket takes a pointer kKitInUseOffset bytes past the in-use byte and steps back to
    // find it, here to area[100].
    EthFreePacket(area + 100 + kKitInUseOffset);
    EXPECT_EQ(area[100], 0);
    area[0] = 1;
    EthFreePacket(area + kKitInUseOffset);
    EXPECT_EQ(area[0], 0);
    // Marks the last byte, so a call that clamps an outside pointer to the end of the area would
    // be noticed.
    area[kKitPacketAreaSize - 1] = 1;
    EthFreePacket(area + 5);                                        // byte before the area
    EthFreePacket(area + kKitPacketAreaSize + kKitInUseOffset);     // byte after it
    EXPECT_EQ(area[kKitPacketAreaSize - 1], 1);
    EthClearBuffers();
    for (int i = 0; i < kKitPacketAreaSize; ++i) ASSERT_EQ(area[i], 0);
    EXPECT_EQ(EthPacketCount(), 256);
}

// --- Frames through a TAP interface that the test creates ----------------------

constexpr uint16_t kTestEtherType = 0x88B5;  // local experimental

// Uses the monotonic clock, so a change of the system time cannot shorten or stretch a wait.
int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Builds a 14-byte header, destination, source and type with the high byte first, then a payload
// counting up from seed and wrapping at 256. Different seeds make frames distinguishable. The
// destination must point to 6 bytes.
std::vector<uint8_t> TestFrame(const uint8_t* destination, size_t payload, uint8_t seed)
{
    std::vector<uint8_t> f(14 + payload);
    std::memcpy(f.data(), destination, 6);
    const uint8_t source[6] = {0x02, 0, 0, 0, 0, 0x99};
    std::memcpy(f.data() + 6, source, 6);
    f[12] = kTestEtherType >> 8;
    f[13] = kTestEtherType & 0xFF;
    for (size_t i = 0; i < payload; ++i) f[14 + i] = static_cast<uint8_t>(seed + i);
    return f;
}

bool IsTestFrame(const uint8_t* f, size_t n)
{
    // The length test comes first, so bytes 12 and 13 are not read from a shorter frame.
    return n >= 14 && f[12] == (kTestEtherType >> 8) && f[13] == (kTestEtherType & 0xFF);
}

// Needs rights that many machines do not grant, so a missing one skips the test instead of failing
// it. TearDown runs after a skip too and must cope with a partly finished SetUp.
class EthernetTapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mTap = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (mTap < 0) GTEST_SKIP() << "no /dev/net/tun here (" << std::strerror(errno) << ")";
        ifreq request{};
        // IFF_NO_PI leaves out the 4-byte packet prefix, so reads and writes on the descriptor
        // carry bare Ethernet frames that compare equal to TestFrame's.
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strncpy(request.ifr_name, "ustap%d", IFNAMSIZ - 1);
        if (ioctl(mTap, TUNSETIFF, &request) != 0) {
            GTEST_SKIP() << "a TAP interface cannot be created here (" << std::strerror(errno)
                         << "; it needs CAP_NET_ADMIN)";
        }
        // The kernel replaces %d with a free number and writes the resulting name back into the
        // request.
        mName = request.ifr_name;
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(control, 0);
        ifreq up{};
        std::strncpy(up.ifr_name, mName.c_str(), IFNAMSIZ - 1);
        // Reads the current flags first, so that setting IFF_UP keeps the others.
        ASSERT_EQ(ioctl(control, SIOCGIFFLAGS, &up), 0);
        up.ifr_flags = static_cast<short>(up.ifr_flags | IFF_UP);
        const bool raised = ioctl(control, SIOCSIFFLAGS, &up) == 0;
        close(control);
        if (!raised) GTEST_SKIP() << "the TAP interface cannot be brought up here";

        EthClose();
        ASSERT_TRUE(EthSetCaptureDevice(mName.c_str()));
        std::memcpy(mStation, EthInit(), 6);
        if (!EthDeviceOpen()) GTEST_SKIP() << "libpcap cannot capture on " << mName << " here (it needs CAP_NET_RAW)";
    }

    void TearDown() override
    {
        EthClose();
        EthSetCaptureDevice(nullptr);
        if (mTap >= 0) close(mTap);  // the interface goes with it
    }

    // The next test frame EthReceive gives within timeoutMs (other traffic on
    // the interface is skipped).
    std::vector<uint8_t> ReceiveTestFrame(int timeoutMs = 1000)
    {
        const int64_t deadline = NowMs() + timeoutMs;
        while (NowMs() < deadline) {
            int32_t length = 0;
            const uint8_t* f = EthReceive(&length);
            // Nothing is waiting: sleep a millisecond rather than spin until the deadline.
            if (f == nullptr) {
                usleep(1000);
                continue;
            }
            if (IsTestFrame(f, static_cast<size_t>(length))) return std::vector<uint8_t>(f, f + length);
        }
        // Empty means timeout; it cannot be confused with a test frame, which has at least 14
        // bytes.
        return {};
    }

    int mTap = -1;
    std::string mName;
    uint8_t mStation[6] = {};
};

TEST_F(EthernetTapTest, InjectedFramesAreReceivedWithTheirLength)
{
    // With the header these are frames of 60, 214 and 1514 bytes, from the usual Ethernet minimum
    // to the maximum without checksum.
    for (size_t payload : {46u, 200u, 1500u}) {
        const auto frame = TestFrame(mStation, payload, static_cast<uint8_t>(payload));
        ASSERT_EQ(write(mTap, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        EXPECT_EQ(ReceiveTestFrame(), frame) << payload;
    }
}

TEST_F(EthernetTapTest, FramesTooLongForTheBufferAreDropped)
{
    const auto big = TestFrame(mStation, 1600, 1);
    const ssize_t written = write(mTap, big.data(), big.size());
    if (written != static_cast<ssize_t>(big.size())) GTEST_SKIP() << "the TAP interface refuses 1614-byte frames";
    // The marker is sent after the big frame. ReceiveTestFrame returns the first test frame it
    // meets, so a delivered big frame would show up here in its place.
    const auto marker = TestFrame(mStation, 46, 7);
    ASSERT_EQ(write(mTap, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    EXPECT_EQ(ReceiveTestFrame(), marker) << "an oversized frame reached the kit";
}

TEST_F(EthernetTapTest, SentFramesLeaveThroughTheDevice)
{
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto frame = TestFrame(broadcast, 100, 3);
    // Puts the station's own address in as source, replacing the one TestFrame writes.
    std::memcpy(frame.data() + 6, mStation, 6);
    ASSERT_EQ(EthSend(frame.data(), static_cast<int32_t>(frame.size())), 0);
    const int64_t deadline = NowMs() + 1000;
    std::vector<uint8_t> got;
    while (NowMs() < deadline && got.empty()) {
        // Waits at most 50 ms at a time, so the deadline is checked regularly even when nothing
        // arrives.
        pollfd p{mTap, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t buffer[2048];
        const ssize_t n = read(mTap, buffer, sizeof buffer);
        if (n > 0 && IsTestFrame(buffer, static_cast<size_t>(n))) got.assign(buffer, buffer + n);
    }
    EXPECT_EQ(got, frame);
    // The frame sent is not received back.
    EXPECT_TRUE(ReceiveTestFrame(50).empty());
}

}  // namespace
