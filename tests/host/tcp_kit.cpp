// The network kit: its readable watch (a listener handed to it wakes its
// caller once when a peer connects, a new watch replaces the old one, and a
// watch ended before the peer comes calls nothing), which addresses are the
// loopback ones, the bound on what a connection keeps for a peer that does
// not read, and an accept the host refuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "host/tcp_kit.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

std::atomic<int> gFirstCalls{0};
std::atomic<int> gSecondCalls{0};
void First() { ++gFirstCalls; }
void Second() { ++gSecondCalls; }

// Connects a client to the listener's port (with a receive buffer of
// receiveBuffer bytes when not 0); the client's descriptor.
int Connect(uint16_t port, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && receiveBuffer > 0) (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WaitFor(const std::atomic<int>& calls, int want)
{
    const int64_t deadline = HostMonotonicMs() + 3000;
    while (calls.load() < want && HostMonotonicMs() < deadline) HostSleepMs(5);
    return calls.load() >= want;
}

}  // namespace

TEST(KitReadableWatch, APeerWakesTheLatestWatchOnce)
{
    tKitListener listener;
    std::string error;
    ASSERT_TRUE(listener.Open("127.0.0.1", 0, error)) << error;
    gFirstCalls = 0;
    gSecondCalls = 0;

    // Ended before the peer comes: nothing is called.
    const int fds[] = {-1, listener.Fd()};
    KitArmReadableWatch(fds, 2, First);
    KitDisarmReadableWatch();
    const int a = Connect(listener.Port());
    ASSERT_GE(a, 0);
    HostSleepMs(100);
    EXPECT_EQ(gFirstCalls.load(), 0);

    // The peer is still waiting: a new watch is called at once, and once.
    KitArmReadableWatch(fds, 2, Second);
    EXPECT_TRUE(WaitFor(gSecondCalls, 1));
    HostSleepMs(100);
    EXPECT_EQ(gSecondCalls.load(), 1);  // once: the watch has ended

    // Taken, the listener is quiet until the next peer, which wakes only the
    // latest of two watches armed while nobody waits.
    const int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
    close(accepted);
    KitArmReadableWatch(fds, 2, First);
    KitArmReadableWatch(fds, 2, Second);
    HostSleepMs(100);
    EXPECT_EQ(gFirstCalls.load(), 0);
    EXPECT_EQ(gSecondCalls.load(), 1);
    const int b = Connect(listener.Port());
    ASSERT_GE(b, 0);
    EXPECT_TRUE(WaitFor(gSecondCalls, 2));
    HostSleepMs(100);
    EXPECT_EQ(gFirstCalls.load(), 0);
    KitDisarmReadableWatch();
    close(a);
    close(b);
}

TEST(KitAddresses, OnlyThe127NetIsLoopback)
{
    struct tCase {
        const char* address;
        bool loopback;
    };
    const tCase cases[] = {
        {"127.0.0.1", true},  {"127.0.0.2", true},    {"127.255.255.254", true}, {"0.0.0.0", false},
        {"10.0.0.2", false},  {"128.0.0.1", false},   {"126.255.255.255", false}, {"192.168.1.1", false},
        {"::1", false},       {"localhost", false},   {"", false},                {"127.0.0", false},
    };
    for (const tCase& c : cases) EXPECT_EQ(KitIsLoopback(c.address), c.loopback) << c.address;
}

// A peer that takes nothing: what is written for it stays within the output
// limit, and the write that would go beyond it resets the connection.
TEST(KitSocket, APeerThatDoesNotReadIsLetGoAtTheOutputLimit)
{
    tKitListener listener;
    std::string error;
    ASSERT_TRUE(listener.Open("127.0.0.1", 0, error)) << error;
    const int client = Connect(listener.Port(), 4096);
    ASSERT_GE(client, 0);
    int accepted = -1;
    const int64_t deadline = HostMonotonicMs() + 3000;
    while ((accepted = listener.Accept()) < 0 && HostMonotonicMs() < deadline) HostSleepMs(5);
    ASSERT_GE(accepted, 0);
    tKitSocket socket(accepted);
    constexpr int32_t kLimit = 8192;
    socket.LimitOutput(kLimit);
    const std::string line(100, 'x');
    int writes = 0;
    for (; writes < 100000 && socket.IsOpen(); ++writes) {
        socket.WriteCopy(line.data(), static_cast<int32_t>(line.size()));
        EXPECT_LE(socket.Queued(), kLimit);
    }
    EXPECT_FALSE(socket.IsOpen()) << writes << " writes";
    EXPECT_TRUE(socket.Overflowed());
    // The peer sees the connection reset after what it was sent.
    timeval wait{3, 0};
    (void)setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_TRUE(got == 0 || errno == ECONNRESET) << got << " " << errno;
    close(client);
}

// A peer that reads gets every byte, however much more than the limit is
// written over time.
TEST(KitSocket, APeerThatReadsGetsEverything)
{
    tKitListener listener;
    std::string error;
    ASSERT_TRUE(listener.Open("127.0.0.1", 0, error)) << error;
    const int client = Connect(listener.Port());
    ASSERT_GE(client, 0);
    int accepted = -1;
    const int64_t deadline = HostMonotonicMs() + 3000;
    while ((accepted = listener.Accept()) < 0 && HostMonotonicMs() < deadline) HostSleepMs(5);
    ASSERT_GE(accepted, 0);
    tKitSocket socket(accepted);
    socket.LimitOutput(8192);
    const std::string line(100, 'y');
    constexpr int kLines = 2000;
    timeval wait{0, 1000};
    (void)setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string received;
    char buffer[4096];
    for (int i = 0; i < kLines && socket.IsOpen(); ++i) {
        socket.WriteCopy(line.data(), static_cast<int32_t>(line.size()));
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got > 0) received.append(buffer, static_cast<size_t>(got));
        socket.Flush();
    }
    socket.Close();
    const int64_t end = HostMonotonicMs() + 5000;
    while (socket.IsOpen() && HostMonotonicMs() < end) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got > 0) received.append(buffer, static_cast<size_t>(got));
        if (got == 0) break;
        socket.Flush();
    }
    EXPECT_FALSE(socket.Overflowed());
    EXPECT_EQ(received.size(), line.size() * kLines);
    close(client);
}

// An accept finds a peer, or none: no refusal. One the host refuses (out of
// descriptors) leaves the peer waiting and says so, until an accept
// succeeds again.
TEST(KitListener, AnAcceptTheHostRefusesIsReported)
{
    tKitListener listener;
    std::string error;
    ASSERT_TRUE(listener.Open("127.0.0.1", 0, error)) << error;
    EXPECT_LT(listener.Accept(), 0);
    EXPECT_FALSE(listener.Refused());

    const int client = Connect(listener.Port());
    ASSERT_GE(client, 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // No descriptor above the ones open now.
    const int probe = dup(client);
    ASSERT_GE(probe, 0);
    close(probe);
    rlimit low = limit;
    low.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int refused = listener.Accept();
    const bool wasRefused = listener.Refused();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_LT(refused, 0);
    EXPECT_TRUE(wasRefused);

    const int accepted = listener.Accept();
    EXPECT_GE(accepted, 0);
    EXPECT_FALSE(listener.Refused());
    if (accepted >= 0) close(accepted);
    close(client);
}
