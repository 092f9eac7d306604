#include "host/tcp_kit.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/heap.h"

namespace {

tKitServerAddress gServers[2] = {{true, "127.0.0.1", 80}, {true, "127.0.0.1", 21}};

}  // namespace

tKitServerAddress& KitServerAddress(eKitServer server)
{
    return gServers[static_cast<int>(server)];
}

bool KitParseServerAddress(const std::string& text, tKitServerAddress& out, std::string& error)
{
    if (text == "off") {
        out.enabled = false;
        return true;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        error = "'" + text + "' is not ADDR:PORT or off";
        return false;
    }
    const std::string address = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        error = "'" + address + "' is not an IPv4 address";
        return false;
    }
    uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9' || port.size() > 5) {
            error = "'" + port + "' is not a port number";
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 65535) {
        error = "'" + port + "' is not a port number";
        return false;
    }
    out.enabled = true;
    out.address = address;
    out.port = static_cast<uint16_t>(value);
    return true;
}

// ---- listener -------------------------------------------------------------------

tKitListener::~tKitListener()
{
    Close();
}

bool tKitListener::Open(const std::string& address, uint16_t port, std::string& error)
{
    Close();
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = "bad address " + address;
        return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(fd, 16) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    socklen_t size = sizeof where;
    (void)getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    mFd = fd;
    mPort = ntohs(where.sin_port);
    mAddress = ntohl(where.sin_addr.s_addr);
    return true;
}

int tKitListener::Accept()
{
    if (mFd < 0) return -1;
    const int fd = accept4(mFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void tKitListener::Close()
{
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
}

// ---- connection -----------------------------------------------------------------

tKitSocket::~tKitSocket()
{
    Release();
}

void tKitSocket::Release()
{
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mQueue.clear();
}

int64_t tKitSocket::Queued() const
{
    int64_t total = 0;
    for (const tChunk& chunk : mQueue) total += chunk.length - chunk.sent;
    return total;
}

int32_t tKitSocket::Read(char* buffer, int32_t capacity)
{
    if (mFd < 0 || capacity <= 0 || mPeerClosed) return 0;
    const ssize_t got = recv(mFd, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
    if (got > 0) return static_cast<int32_t>(got);
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) mPeerClosed = true;
    return 0;
}

void tKitSocket::Write(const tSharedRef<uint8_t>& block, int32_t length)
{
    if (mFd < 0 || mClosing || !block || length <= 0) return;
    mQueue.push_back(tChunk{block, length, 0});
    Flush();
}

void tKitSocket::WriteCopy(const void* data, int32_t length)
{
    if (length <= 0) return;
    tSharedRef<uint8_t> block(static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(length))));
    if (!block) {
        Abort();
        return;
    }
    std::memcpy(block.Get(), data, static_cast<size_t>(length));
    Write(block, length);
}

void tKitSocket::Flush()
{
    while (mFd >= 0 && !mQueue.empty()) {
        tChunk& chunk = mQueue.front();
        const ssize_t sent = send(mFd, chunk.block.Get() + chunk.sent, static_cast<size_t>(chunk.length - chunk.sent),
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            Abort();
            return;
        }
        chunk.sent += static_cast<int32_t>(sent);
        if (chunk.sent < chunk.length) return;
        mQueue.erase(mQueue.begin());
    }
    if (mFd < 0 || !mClosing) return;
    if (!mShutDown) {
        (void)shutdown(mFd, SHUT_WR);
        mShutDown = true;
    }
    // Drain what the peer still sends until it ends its side too.
    char sink[512];
    while (!mPeerClosed && Read(sink, sizeof sink) > 0) {
    }
    if (mPeerClosed) Release();
}

void tKitSocket::Close()
{
    mClosing = true;
    Flush();
}

void tKitSocket::Abort()
{
    if (mFd >= 0) {
        const linger reset{1, 0};
        (void)setsockopt(mFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    Release();
}
