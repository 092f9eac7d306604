/*
 * Tests the host's serial ports against a pseudo-terminal, with no hardware. The fixture gives
 * port 0 the path of the terminal side and plays the remote device on the other descriptor through
 * PeerRead and PeerWrite. Bytes travelling to the port end up in Receive, which collects them in a
 * tReceived under its mutex while the test body polls the size. Bytes written through the port are
 * read back at the peer and compared. SetUp must assign the path before a test starts the port,
 * and TearDown closes the ports before the descriptors.
 */
#include "host/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel_lock.h"

namespace {

// The monotonic clock keeps deadlines right when the system time is changed. 2 s and 345678901 ns
// give 2345.
int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the receive callback saw.
struct tReceived {
    // Guards the fields below, which the callback changes while the test is waiting for bytes.
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    int calls = 0;
    int outsideInterrupt = 0;
    int badBlocks = 0;

    size_t Size()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return bytes.size();
    }
};

// The context is the tReceived that was given to SerialPortStart. Violations are counted here and
// checked later by the test body. The buffer has its full size on each good call, and count tells
// how much of it is filled, so only that part is copied.
void Receive(tSharedRef<unsigned char> buffer, int32_t count, void* context)
{
    auto* r = static_cast<tReceived*>(context);
    std::lock_guard<std::mutex> guard(r->mutex);
    ++r->calls;
    if (!KernelLockHeld()) ++r->outsideInterrupt;
    if (count < 1 || count > kSerialBufferSize || buffer.Count() != kSerialBufferSize) ++r->badBlocks;
    r->bytes.insert(r->bytes.end(), buffer.Get(), buffer.Get() + count);
}

// A pseudo-terminal pair: the unit's port opens the terminal side, the test
// plays the device at the other end.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128];
        ASSERT_EQ(openpty(&mPeer, &mTerminal, name, nullptr, nullptr), 0);
        mPath = name;
        // Without O_NONBLOCK a read or write on the peer could block past the deadlines that the
        // helpers keep with poll.
        fcntl(mPeer, F_SETFL, fcntl(mPeer, F_GETFL) | O_NONBLOCK);
        // An empty path leaves a slot with no line to open, so no device set by an earlier test
        // carries over.
        for (int i = 0; i < kSerialPortCount; ++i) SerialPortSetDevice(i, "");
        ASSERT_TRUE(SerialPortSetDevice(0, mPath.c_str()));
    }

    void TearDown() override
    {
        SerialPortsCloseAll();
        // A test that closes the peer itself sets mPeer to -1, so the descriptor is not closed
        // twice.
        if (mPeer >= 0) close(mPeer);
        close(mTerminal);
    }

    // Reads what the port sent until n bytes came or timeoutMs passed.
    std::vector<uint8_t> PeerRead(size_t n, int timeoutMs = 2000)
    {
        std::vector<uint8_t> got;
        const int64_t deadline = NowMs() + timeoutMs;
        while (got.size() < n) {
            // The timeout covers the whole call, not each read: the time left is worked out anew
            // every round, and a short result means it ran out.
            const int64_t left = deadline - NowMs();
            if (left <= 0) break;
            pollfd p{mPeer, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t chunk[4096];
            // Never takes more than is still wanted, so later bytes stay queued for the next
            // PeerRead.
            const ssize_t r = read(mPeer, chunk, std::min(sizeof chunk, n - got.size()));
            if (r > 0) got.insert(got.end(), chunk, chunk + r);
        }
        return got;
    }

    void PeerWrite(const std::vector<uint8_t>& bytes)
    {
        // Returns only when every byte is handed over. When the pseudo-terminal is full it waits
        // up to 100 ms for room and tries again, with no overall deadline.
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(mPeer, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd p{mPeer, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }

    // The speed the port set on its line.
    speed_t LineSpeed()
    {
        // On Linux, asking the peer side returns the settings of the terminal side, which are the
        // ones the port made.
        termios t{};
        tcgetattr(mPeer, &t);
        return cfgetospeed(&t);
    }

    // Starts port 0; opening sends no byte of its own.
    void StartPort(int32_t baud, tReceived* received)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The check for a
        // quiet line costs 50 ms per start.
        ASSERT_TRUE(SerialPortStart(0, baud, received != nullptr ? &Receive : nullptr, received));
        ASSERT_TRUE(PeerRead(1, 50).empty()) << "a byte nobody wrote";
    }

    int mPeer = -1;
    // Kept open for the whole test: on Linux, reads at the peer fail with EIO while no terminal
    // side is open, as could happen before the port starts or after it closes.
    int mTerminal = -1;
    std::string mPath;
};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Neighbouring bytes differ by 16 or 17, so a lost, doubled or swapped byte shows in the
// comparison. Seed 7 gives 0, 17, 33. The sequence repeats after 2048 bytes.
std::vector<uint8_t> Pattern(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
    return v;
}

TEST_F(SerialPortTest, LineIsRaw8N1WithoutFlowControl)
{
    tReceived received;
    StartPort(4800, &received);
    termios t{};
    ASSERT_EQ(tcgetattr(mPeer, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B4800);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Each of these would change or swallow data: IXON and IXOFF claim the XON and XOFF bytes,
    // ICRNL turns a carriage return into a newline, and ISTRIP clears the top bit.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, ReceivedBytesReachTheCallbackInOrderInsideAnInterrupt)
{
    tReceived received;
    StartPort(115200, &received);
    const auto sent = Pattern(20000, 7);
    // Sends six blocks of 3000 bytes and a last one of 2000, which the min keeps inside the
    // vector.
    for (size_t at = 0; at < sent.size(); at += 3000) {
        PeerWrite(std::vector<uint8_t>(sent.begin() + static_cast<long>(at),
                                       sent.begin() + static_cast<long>(std::min(at + 3000, sent.size()))));
    }
    const int64_t deadline = NowMs() + 5000;
    while (received.Size() < sent.size() && NowMs() < deadline) usleep(1000);
    std::lock_guard<std::mutex> guard(received.mutex);
    EXPECT_EQ(received.bytes, sent);
    // One call carries at most kSerialBufferSize bytes, which sets the least possible number of
    // calls.
    EXPECT_GE(received.calls, static_cast<int>(sent.size() / kSerialBufferSize));
    EXPECT_EQ(received.outsideInterrupt, 0);
    EXPECT_EQ(received.badBlocks, 0);
}

TEST_F(SerialPortTest, WritesGoOutInOrderAndTheFortyFirstIsRefused)
{
    StartPort(9600, nullptr);
    // The first write is far larger than the pseudo-terminal's buffer: while
    // nobody reads, it stays in progress, taken by the host in parts.
    const auto big = Pattern(300000, 1);
    ASSERT_TRUE(SerialPortWrite(0, big.data(), static_cast<int32_t>(big.size())));
    std::vector<uint8_t> expected = big;
    // Counting starts at 1 because the big write already takes one place. With a limit of 40, the
    // 39 small writes have 1 to 39 bytes, 780 in all.
    for (int i = 1; i < kSerialMaxPendingWrites; ++i) {
        const auto small = Pattern(static_cast<size_t>(i), static_cast<unsigned>(i));
        ASSERT_TRUE(SerialPortWrite(0, small.data(), static_cast<int32_t>(small.size()))) << i;
        expected.insert(expected.end(), small.begin(), small.end());
    }
    const uint8_t extra = 0xEE;
    EXPECT_FALSE(SerialPortWrite(0, &extra, 1)) << "a 41st pending write was queued";

    EXPECT_EQ(PeerRead(expected.size(), 10000), expected);
    // With the queue drained, writes are taken again.
    ASSERT_TRUE(SerialPortWrite(0, &extra, 1));
    EXPECT_EQ(PeerRead(1), std::vector<uint8_t>{0xEE});
}

// The line carries what is written and nothing else: no byte marks an
// opening or a change of rate.
TEST_F(SerialPortTest, ABaudChangeSendsNoByteOfItsOwn)
{
    StartPort(4800, nullptr);
    ASSERT_TRUE(SerialPortWrite(0, "AB", 2));
    // The rate changes while "AB" may still be waiting to go out; both texts must arrive whole and
    // in order.
    SerialSetBaud(0, 9600);
    ASSERT_TRUE(SerialPortWrite(0, "CD", 2));
    EXPECT_EQ(PeerRead(4), Bytes("ABCD"));
    EXPECT_TRUE(PeerRead(1, 30).empty());
    EXPECT_EQ(LineSpeed(), B9600);

    // Starting an open port changes only its rate.
    EXPECT_FALSE(SerialPortStart(0, 19200, nullptr, nullptr));
    ASSERT_TRUE(SerialPortWrite(0, "E", 1));
    EXPECT_EQ(PeerRead(1), Bytes("E"));
    EXPECT_TRUE(PeerRead(1, 30).empty());
    EXPECT_EQ(LineSpeed(), B19200);
}

// A pseudo-terminal written at full speed is read at twice a 115200 bit/s
// line's rate: the writer waits, every byte arrives in order.
TEST_F(SerialPortTest, AFloodIsReadAtItsPaceWithoutLoss)
{
    tReceived received;
    StartPort(4800, &received);
    const auto sent = Pattern(60000, 3);
    const int64_t start = NowMs();
    // PeerWrite blocks while the pseudo-terminal is full, so it needs its own thread while this
    // one watches the progress.
    std::thread writer([&] { PeerWrite(sent); });
    const int64_t deadline = start + 20000;
    while (received.Size() < sent.size() && NowMs() < deadline) usleep(2000);
    // The expected time is (60000 - 2548) / 23040, about 2.49 s; the limit checked below leaves
    // some slack. The 4800 baud set above does not slow the reading.
    const int64_t took = NowMs() - start;
    writer.join();
    std::lock_guard<std::mutex> guard(received.mutex);
    EXPECT_EQ(received.bytes, sent);
    // 23040 bytes a second after a first 2548: at least 2.4 s.
    EXPECT_GE(took, 2300);
}

TEST_F(SerialPortTest, IndexesOutOfRangeDoNothing)
{
    const uint8_t b = 1;
    // -1 and 4 lie just outside slots 0 to 3.
    for (int index : {-1, 4, 100}) {
        EXPECT_FALSE(SerialPortStart(index, 4800, nullptr, nullptr));
        EXPECT_FALSE(SerialPortWrite(index, &b, 1));
        SerialSetBaud(index, 9600);
        SerialPortClose(index);
    }
    EXPECT_FALSE(SerialPortWrite(0, &b, 1)) << "slot 0 was never started";
}

TEST_F(SerialPortTest, LineThatCannotBeOpenedLeavesTheSlotEmpty)
{
    const uint8_t b = 1;
    struct {
        int index;
        const char* path;
    } cases[] = {{1, ""}, {2, "/nonexistent/tty"}, {3, "/dev/null"}};
    // Start returns true even though no line opens, and only the refused write shows it. In these
    // tests false from Start means a bad index or a port already running. /dev/null can be opened
    // but is not a terminal.
    for (auto& c : cases) {
        ASSERT_TRUE(SerialPortSetDevice(c.index, c.path));
        EXPECT_TRUE(SerialPortStart(c.index, 4800, nullptr, nullptr)) << c.path;
        EXPECT_FALSE(SerialPortWrite(c.index, &b, 1)) << c.path;
    }
}

TEST_F(SerialPortTest, SecondPortOnTheSameLineIsRefused)
{
    StartPort(4800, nullptr);
    ASSERT_TRUE(SerialPortSetDevice(1, mPath.c_str()));
    // Reported like a line that cannot be opened: Start is true, the write is refused. Port 0 must
    // go on working.
    EXPECT_TRUE(SerialPortStart(1, 4800, nullptr, nullptr));
    EXPECT_FALSE(SerialPortWrite(1, "x", 1));
    ASSERT_TRUE(SerialPortWrite(0, "y", 1));
    EXPECT_EQ(PeerRead(1), Bytes("y"));
}

TEST_F(SerialPortTest, ClosedPeerNeitherHangsNorSpins)
{
    tReceived received;
    StartPort(4800, &received);
    close(mPeer);
    mPeer = -1;

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // Writes to a line with nothing at the other end are taken and discarded.
    for (int i = 0; i < 60; ++i) {
        // Sixty writes exceed the queue's limit, so a refusal is allowed here and just gives the
        // port 2 ms to drain.
        if (!SerialPortWrite(0, "lost", 4)) usleep(2000);
    }
    // A thread spinning through these 200 ms would use about that much processor time, above the
    // 150 ms allowed.
    usleep(200000);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto cpuMs = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    };
    EXPECT_LT(cpuMs(after) - cpuMs(before), 150) << "the port thread busy-waits on a hung-up line";
    EXPECT_TRUE(SerialPortWrite(0, "x", 1)) << "the queue never drains on a hung-up line";

    SerialPortClose(0);
    EXPECT_FALSE(SerialPortWrite(0, "x", 1));
    // The hang-up itself must not reach the callback as data.
    EXPECT_EQ(received.Size(), 0u);
}

TEST_F(SerialPortTest, CloseAllStopsEveryPortAndPortsStartAgain)
{
    int peer2, terminal2;
    char name2[128];
    ASSERT_EQ(openpty(&peer2, &terminal2, name2, nullptr, nullptr), 0);
    ASSERT_TRUE(SerialPortSetDevice(3, name2));
    StartPort(4800, nullptr);
    ASSERT_TRUE(SerialPortStart(3, 4800, nullptr, nullptr));
    ASSERT_TRUE(SerialPortWrite(3, "z", 1));
    SerialPortsCloseAll();
    EXPECT_FALSE(SerialPortWrite(0, "x", 1));
    EXPECT_FALSE(SerialPortWrite(3, "x", 1));
    close(peer2);
    close(terminal2);

    // Reopening after a close.
    ASSERT_TRUE(SerialPortStart(0, 4800, nullptr, nullptr));
    // The start above used the path from SetUp, so closing a port keeps its device setting.
    ASSERT_TRUE(SerialPortWrite(0, "again", 5));
    EXPECT_EQ(PeerRead(5), Bytes("again"));
}

}  // namespace
