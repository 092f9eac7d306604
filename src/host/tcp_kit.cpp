/*
 * Implements the server address settings, a one-shot watch on readable descriptors, a listener and
 * a connection over non-blocking IPv4 sockets. Output passes from Write into a queue of counted
 * blocks, and Send empties it from the front as far as the host takes it; Flush has to be called
 * repeatedly to move the rest. Close marks the connection, Send ends the sending side once the
 * queue is empty, and a later Flush releases the descriptor when the peer has ended too. The watch
 * is one process-wide state shared under a mutex by the arming threads and a single watcher
 * thread.
 */
#include "host/tcp_kit.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "foundation/heap.h"
#include "platform/host_thread.h"

namespace {

// Indexed by the value of eKitServer, so the order here must follow that enumeration.
tKitServerAddress gServers[2] = {{true, "127.0.0.1", 80}, {true, "127.0.0.1", 21}};

// The readable watch: what is armed, under the mutex; a pipe breaks the
// watcher's poll when the watch changes.
constexpr int kWatchMost = 8;
struct tReadableWatch {
    std::mutex mutex;
    std::condition_variable changed;
    int fds[kWatchMost] = {};
    int count = 0;
    void (*ready)() = nullptr;
    // Goes up with every successful Arm and every effective Disarm. The watcher copies it before
    // polling: if it copied 5 and finds 6 afterwards, the poll result belongs to a replaced watch
    // and is dropped.
    uint64_t generation = 0;
    bool started = false;
    int wake[2] = {-1, -1};
};

tReadableWatch& Watch()
{
    // Kept to the end of the process: the watcher thread may still use it.
    static tReadableWatch* watch = new tReadableWatch;
    return *watch;
}

// Called after the mutex is released. The pipe is non-blocking, so a full one makes the write fail
// instead of wait; the bytes already in it wake the poll just as well.
void BreakWatcherPoll(tReadableWatch& w)
{
    const char byte = 1;
    if (w.wake[1] >= 0) (void)!::write(w.wake[1], &byte, 1);
}

void WatcherLoop(void*)
{
    tReadableWatch& w = Watch();
    for (;;) {
        pollfd polled[kWatchMost + 1];
        int count = 0;
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            // The predicate is tested before sleeping, so an Arm made before the thread got here
            // is not missed. After a Disarm or a finished watch the thread rests here, not in
            // poll.
            w.changed.wait(lock, [&] { return w.ready != nullptr; });
            for (int i = 0; i < w.count; ++i) polled[count++] = {w.fds[i], POLLIN, 0};
            generation = w.generation;
        }
        // The wake pipe takes the entry after the watched descriptors, hence the one extra place
        // in the array and index count below.
        polled[count] = {w.wake[0], POLLIN, 0};
        if (::poll(polled, static_cast<nfds_t>(count + 1), -1) < 0 && errno != EINTR) continue;
        if ((polled[count].revents & POLLIN) != 0) {
            char drain[64];
            // Reads until the pipe is empty; bytes left behind would make every following poll
            // return at once.
            while (::read(w.wake[0], drain, sizeof drain) > 0) {
            }
        }
        bool readable = false;
        // Errors and hang-ups count as readable too, so the owner gets to look at the descriptor
        // instead of the watch sleeping on.
        for (int i = 0; i < count; ++i) readable = readable || (polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        if (!readable) continue;
        void (*ready)() = nullptr;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (w.generation != generation) continue;  // armed again meanwhile
            ready = w.ready;
            w.ready = nullptr;
            w.count = 0;
        }
        // Called with the mutex released and the watch already cleared, so ready may itself call
        // KitArmReadableWatch, which takes the same mutex.
        if (ready != nullptr) ready();
    }
}

}  // namespace

// The first call makes the pipe and the thread. If either fails, nothing is armed and started
// stays false, so the next Arm tries again.
void KitArmReadableWatch(const int* fds, int count, void (*ready)())
{
    tReadableWatch& w = Watch();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.started) {
            if (::pipe2(w.wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
            // The new thread may run at once but waits for the mutex held here, so it first sees
            // the watch completely filled in.
            if (!HostThreadStart("KitWatch", 64 * 1024, WatcherLoop, nullptr)) {
                ::close(w.wake[0]);
                ::close(w.wake[1]);
                w.wake[0] = w.wake[1] = -1;
                return;
            }
            w.started = true;
        }
        w.count = 0;
        for (int i = 0; i < count && w.count < kWatchMost; ++i) {
            // Packs the usable descriptors together: {5, -1, 7} gives {5, 7} and a count of 2.
            // Those beyond kWatchMost are left out.
            if (fds[i] >= 0) w.fds[w.count++] = fds[i];
        }
        w.ready = ready;
        ++w.generation;
    }
    // The watcher may be asleep on the condition or inside poll, and each needs its own wake-up.
    w.changed.notify_all();
    BreakWatcherPoll(w);
}

// Does not wait for the watcher: a ready call it has already taken out of the watch may still run
// after this returns.
void KitDisarmReadableWatch()
{
    tReadableWatch& w = Watch();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.started || w.ready == nullptr) return;
        w.ready = nullptr;
        w.count = 0;
        ++w.generation;
    }
    BreakWatcherPoll(w);
}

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
        // The limit of five digits keeps value at 99999 or less, so it cannot overflow; 65536 to
        // 99999 are refused after the loop.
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

bool KitIsLoopback(const std::string& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

// ---- listener -------------------------------------------------------------------

namespace {

constexpr int kListenQueue = 128;

}  // namespace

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
    // Room for a burst of peers: one the queue has no room for is dropped
    // by the host and tries again only a second or more later.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(fd, kListenQueue) != 0) {
        // The reason is taken before the descriptor is closed, as close may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Reads the bound address back, which is how the port the host chose for port 0 becomes known.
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
    // A peer gone before it was taken, or none there, leaves nothing behind.
    mRefused = fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED;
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

// Drops the references to unsent blocks along with the descriptor. The state flags stay, so
// Overflowed still answers afterwards.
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

// A result of 0 means either nothing yet or the end; PeerClosed tells them apart. A hard receive
// error counts as the end as well, but the descriptor stays open.
int32_t tKitSocket::Read(char* buffer, int32_t capacity)
{
    if (mFd < 0 || capacity <= 0 || mPeerClosed) return 0;
    const ssize_t got = recv(mFd, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
    if (got > 0) return static_cast<int32_t>(got);
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) mPeerClosed = true;
    return 0;
}

// The block is referenced, not copied, so its bytes must stay unchanged until sent. Filling the
// limit exactly is allowed: with 8388000 bytes queued under the default 8388608, 608 more are
// taken and 609 reset the connection. The connection may be gone on return.
void tKitSocket::Write(const tSharedRef<uint8_t>& block, int32_t length)
{
    if (mFd < 0 || mClosing || !block || length <= 0) return;
    if (Queued() + length > mOutputLimit) {
        // The peer does not take what it is sent: it is let go rather than
        // kept in memory without end.
        mOverflowed = true;
        Abort();
        return;
    }
    mQueue.push_back(tChunk{block, length, 0});
    Send();
}

void tKitSocket::WriteCopy(const void* data, int32_t length)
{
    if (length <= 0 || mFd < 0 || mClosing) return;
    tSharedRef<uint8_t> block(static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(length))));
    if (!block) {
        // Leaving these bytes out would put an unnoticed gap in the stream, so the connection is
        // reset instead.
        Abort();
        return;
    }
    std::memcpy(block.Get(), data, static_cast<size_t>(length));
    Write(block, length);
}

void tKitSocket::LimitOutput(int32_t bytes)
{
    mOutputLimit = bytes;
    if (mFd >= 0) (void)setsockopt(mFd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

namespace {

// getpeername and getsockname have the same signature, so one helper serves both ends.
uint32_t SocketAddress(int fd, int (*name)(int, sockaddr*, socklen_t*))
{
    sockaddr_in end{};
    socklen_t size = sizeof end;
    if (fd < 0 || name(fd, reinterpret_cast<sockaddr*>(&end), &size) != 0 || end.sin_family != AF_INET) return 0;
    return ntohl(end.sin_addr.s_addr);
}

}  // namespace

uint32_t tKitSocket::PeerAddress() const { return SocketAddress(mFd, getpeername); }

uint32_t tKitSocket::LocalAddress() const { return SocketAddress(mFd, getsockname); }

void tKitSocket::Send()
{
    while (mFd >= 0 && !mQueue.empty()) {
        tChunk& chunk = mQueue.front();
        const ssize_t sent = send(mFd, chunk.block.Get() + chunk.sent, static_cast<size_t>(chunk.length - chunk.sent),
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            // Abort empties the queue, which leaves chunk dangling, so nothing may touch it after
            // this.
            Abort();
            return;
        }
        chunk.sent += static_cast<int32_t>(sent);
        // A short send means the host takes no more for now. With 400 of 1000 bytes sent, the next
        // call goes on at byte 400 with 600 left.
        if (chunk.sent < chunk.length) return;
        mQueue.pop_front();
    }
    if (mFd < 0 || !mClosing || mShutDown) return;
    (void)shutdown(mFd, SHUT_WR);
    mShutDown = true;
}

void tKitSocket::Flush()
{
    Send();
    if (mFd < 0 || !mShutDown) return;
    // Drain what the peer still sends until it ends its side too, a bounded
    // part a call: a peer that keeps sending holds up nobody, and its
    // connection is aborted when the caller's wait runs out.
    constexpr int kDrainReads = 16;
    // At most 16 reads of 512 bytes, 8192 in all, for each call.
    char sink[512];
    for (int n = 0; n < kDrainReads && !mPeerClosed && Read(sink, sizeof sink) > 0; ++n) {
    }
    // Waits for the peer's end because closing a socket with unread input can reset the connection
    // and cost the peer the last bytes sent to it.
    if (mPeerClosed) Release();
}

// From here on Write and WriteCopy ignore new data. With an empty queue the sending side ends
// within this call.
void tKitSocket::Close()
{
    mClosing = true;
    Send();
}

void tKitSocket::Abort()
{
    if (mFd >= 0) {
        // Linger on with zero seconds makes close discard unsent data and send a reset instead of
        // an orderly end.
        const linger reset{1, 0};
        (void)setsockopt(mFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    Release();
}
