// The web server's reading of a request head and the answer it chooses, and
// what the network task watches between passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "host/tcp_kit.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "system/net_daemon_task.h"
#include "system/web_server.h"
#include "support/task_harness.h"

namespace {

TEST(WebRequests, RouteByMethodAndPath)
{
    struct tCase {
        std::string head;
        int32_t status;
        eWebTarget target;
    };
    const std::string big(kWebHeadLimit + 1, 'a');
    const tCase cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", 200, eWebTarget::kHomePage},
        {"GET /?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", 200, eWebTarget::kHomePage},
        {"GET /screen.jpg HTTP/1.0\r\n\r\n", 200, eWebTarget::kScreen},
        {"GET /SCREEN.JPG?1234567 HTTP/1.1\r\n\r\n", 200, eWebTarget::kScreen},
        {"GET /Screen.Jpg\r\n", 200, eWebTarget::kScreen},
        {"GET /screen.jpgx HTTP/1.0\r\n\r\n", 404, eWebTarget::kNone},
        {"GET /screen HTTP/1.0\r\n\r\n", 404, eWebTarget::kNone},
        {"GET /index.html HTTP/1.0\r\n\r\n", 404, eWebTarget::kNone},
        {"GET /../etc/passwd HTTP/1.0\r\n\r\n", 400, eWebTarget::kNone},
        {"GET /a/..%2fb HTTP/1.0\r\n\r\n", 400, eWebTarget::kNone},
        {"GET /%2E%2E/x HTTP/1.0\r\n\r\n", 400, eWebTarget::kNone},
        {std::string("GET /a\x01 HTTP/1.0\r\n\r\n"), 400, eWebTarget::kNone},
        {"GET  HTTP/1.0\r\n\r\n", 400, eWebTarget::kNone},
        {"GET", 400, eWebTarget::kNone},
        {"GET screen.jpg HTTP/1.0\r\n\r\n", 400, eWebTarget::kNone},
        {"get / HTTP/1.0\r\n\r\n", 405, eWebTarget::kNone},
        {"POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", 405, eWebTarget::kNone},
        {"HEAD / HTTP/1.0\r\n\r\n", 405, eWebTarget::kNone},
        {" / HTTP/1.0\r\n\r\n", 400, eWebTarget::kNone},
        {"\r\n\r\n", 400, eWebTarget::kNone},
        {big, 431, eWebTarget::kNone},
        {"", 0, eWebTarget::kNone},
    };
    for (const tCase& c : cases) {
        const tWebRoute route = WebRouteRequest(c.head.data(), c.head.size());
        EXPECT_EQ(route.status, c.status) << c.head.substr(0, 40);
        EXPECT_EQ(route.target, c.target) << c.head.substr(0, 40);
    }
}

TEST(WebRequests, HeadEndsAtTheBlankLine)
{
    struct tCase {
        std::string head;
        bool complete;
    };
    const tCase cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", true}, {"GET / HTTP/1.0\n\n", true},   {"GET / HTTP/1.0\r\nHost: a\r\n", false},
        {"GET / HTTP/1.0\r\n", false},    {"GET / HTTP/1.0\r\n\r", false}, {"", false},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(WebHeadComplete(c.head.data(), c.head.size()), c.complete) << c.head;
    }
}

TEST(WebRequests, AnswerHeadNamesTypeLengthAndClose)
{
    EXPECT_EQ(WebResponseHead(200, "text/html", 587),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 587\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(WebResponseHead(431, "text/plain", 0).substr(0, 49),
              std::string("HTTP/1.0 431 Request Header Fields Too Large\r\nCon"));
}

}  // namespace

namespace {

TEST(WebServerAddress, OptionTextGivesAddressPortOrOff)
{
    struct tCase {
        const char* text;
        bool ok;
        bool enabled;
        const char* address;
        uint16_t port;
    };
    const tCase cases[] = {
        {"127.0.0.1:80", true, true, "127.0.0.1", 80},  {"127.0.0.1:0", true, true, "127.0.0.1", 0},
        {"0.0.0.0:8080", true, true, "0.0.0.0", 8080},  {"off", true, false, "", 0},
        {"127.0.0.1:65536", false, true, "", 0},       {"127.0.0.1:", false, true, "", 0},
        {"localhost:80", false, true, "", 0},          {"127.0.0.1:8x", false, true, "", 0},
        {"80", false, true, "", 0},
    };
    for (const tCase& c : cases) {
        tKitServerAddress out;
        std::string error;
        EXPECT_EQ(KitParseServerAddress(c.text, out, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(out.enabled, c.enabled) << c.text;
        if (c.enabled) {
            EXPECT_EQ(out.address, c.address) << c.text;
            EXPECT_EQ(out.port, c.port) << c.text;
        }
    }
}

}  // namespace

namespace {

int ConnectLoopback(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Holds(const int* fds, int32_t count, int fd)
{
    return std::find(fds, fds + count, fd) != fds + count;
}

// One pass of the network task after the host's watch fired, repeated until
// done() or a bound.
template <typename tDone>
bool PassesUntil(tDone done)
{
    const int64_t deadline = HostMonotonicMs() + 10000;
    while (!done() && HostMonotonicMs() < deadline) {
        (void)WebServerStep();
        if (!done()) HostSleepMs(1);
    }
    return done();
}

// The web listener stays watched after a wake that brought no new peer (a
// request's bytes on a connection): the next client is taken as soon as it
// comes, not a periodic step later.
TEST(NetDaemonWatch, TheListenerStaysWatchedAfterAWakeThatBroughtNoPeer)
{
    KitServerAddress(eKitServer::kHttp) = tKitServerAddress{true, "127.0.0.1", 0};
    (void)WebServerStep();
    ASSERT_NE(WebServerPort(), 0);
    const int client = ConnectLoopback(WebServerPort());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(PassesUntil([] { return WebServerConnectionCount() == 1; }));
    int fds[8];
    int32_t count = NetDaemonWatched(fds, 8);
    EXPECT_TRUE(Holds(fds, count, WebServerListenFd()));
    EXPECT_EQ(count, 2);  // the listener and the connection waiting for its request

    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    int waiting[8];
    const uint64_t accepted = WebServerAcceptedCount();
    ASSERT_TRUE(PassesUntil([&] { return WebServerWaitingFds(waiting, 8) == 0; }));
    EXPECT_EQ(WebServerAcceptedCount(), accepted);
    count = NetDaemonWatched(fds, 8);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(Holds(fds, count, WebServerListenFd()));
    EXPECT_FALSE(WebServerListenRefused());

    char answer[32] = {};
    ASSERT_GT(recv(client, answer, 15, MSG_WAITALL), 0);
    EXPECT_EQ(std::string(answer), "HTTP/1.0 200 OK");
    close(client);
}

// A wake of the network task that finds it not yet waiting is lost (a step
// that runs between the end of its pass and its wait): until the pass
// begins, every step wakes it again, instead of the countdown going on to
// the idle look ten steps later, which held a request's answer back by
// 50 ms now and then.
TEST(NetDaemonWatch, AWakeIsGivenAgainEveryStepUntilThePassBegins)
{
    ASSERT_TRUE(InTask([] {
        // The countdown starts run out: the first step wakes the task.
        EXPECT_EQ(NetDaemonWake(1), 1u);
        for (int step = 0; step < 12; ++step) EXPECT_EQ(NetDaemonWake(1), 1u) << step;
    }));
}

}  // namespace
