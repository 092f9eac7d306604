// The readable watch of the network kit: a listener handed to it wakes its
// caller once when a peer connects, a new watch replaces the old one, and a
// watch ended before the peer comes calls nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "host/tcp_kit.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

std::atomic<int> gFirstCalls{0};
std::atomic<int> gSecondCalls{0};
void First() { ++gFirstCalls; }
void Second() { ++gSecondCalls; }

// Connects a client to the listener's port; the client's descriptor.
int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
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
