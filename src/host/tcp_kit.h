// The TCP side of the network kit on the host: non-blocking host sockets
// for the unit's web and file servers. No call ever waits: a listener
// accepts what has arrived, a socket reads what has arrived and queues what
// it cannot send yet, and the servers call Flush on every pass.
//
// Which address and port each server listens on is a setting of the
// emulator (--http, --ftp); the defaults keep both on the loopback address.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "foundation/shared_ref.h"

// One server's listening address. enabled false: the server is off.
struct tKitServerAddress {
    bool enabled = true;
    std::string address;  // dotted IPv4
    uint16_t port = 0;    // 0: a free port, logged when bound
};

enum class eKitServer : int { kHttp = 0, kFtp = 1 };

// The setting of a server (defaults 127.0.0.1:80 and 127.0.0.1:21).
tKitServerAddress& KitServerAddress(eKitServer server);

// Parses "ADDR:PORT" (dotted IPv4, port 0..65535) or "off" into out.
// False with a message in error otherwise.
bool KitParseServerAddress(const std::string& text, tKitServerAddress& out, std::string& error);

// True for a dotted IPv4 address of the loopback net 127.0.0.0/8, which only
// this host reaches. Any other address (0.0.0.0 included) reaches further.
[[nodiscard]] bool KitIsLoopback(const std::string& address);

// Watches descriptors for a peer on a host thread of its own, so that a task
// with nothing to do but wait for one can sleep instead of looking at its
// listeners step by step. Arm names the descriptors (negative ones are left
// out) and the call to make: the first time one of them can be read, ready
// is called once, on the watcher's thread, and the watch ends until the next
// Arm. A new Arm replaces the watch; Disarm ends it.
void KitArmReadableWatch(const int* fds, int count, void (*ready)());
void KitDisarmReadableWatch();

// A listening socket.
class tKitListener {
public:
    tKitListener() = default;
    ~tKitListener();
    tKitListener(const tKitListener&) = delete;
    tKitListener& operator=(const tKitListener&) = delete;

    // Binds and listens on address:port (port 0: a free one). False with a
    // reason in error when the host refuses.
    bool Open(const std::string& address, uint16_t port, std::string& error);
    // The next connected client's descriptor (non-blocking, no Nagle delay),
    // -1 when none waits.
    [[nodiscard]] int Accept();
    // True when the host refused the last Accept while a peer may still wait
    // (out of descriptors, say): the listener then stays readable.
    [[nodiscard]] bool Refused() const { return mRefused; }
    void Close();
    [[nodiscard]] bool IsOpen() const { return mFd >= 0; }
    // The port bound (the free port chosen for 0).
    [[nodiscard]] uint16_t Port() const { return mPort; }
    // The IPv4 address bound, host order.
    [[nodiscard]] uint32_t Address() const { return mAddress; }
    // The descriptor, -1 when closed.
    [[nodiscard]] int Fd() const { return mFd; }

private:
    int mFd = -1;
    uint16_t mPort = 0;
    uint32_t mAddress = 0;
    bool mRefused = false;
};

// Bytes a connection keeps for its peer unless told otherwise (LimitOutput).
inline constexpr int32_t kKitOutputLimit = 8 * 1024 * 1024;

// One connection. Bytes handed to Write are kept (by a counted reference to
// the caller's block, or a copy) until the peer has taken them, up to the
// connection's output limit: a peer that does not take them is let go.
class tKitSocket {
public:
    tKitSocket() = default;
    explicit tKitSocket(int fd) : mFd(fd) {}
    ~tKitSocket();
    tKitSocket(const tKitSocket&) = delete;
    tKitSocket& operator=(const tKitSocket&) = delete;

    // Copies up to capacity bytes that have arrived; 0 when none has. Sets
    // the peer-closed flag at the end of the peer's stream.
    int32_t Read(char* buffer, int32_t capacity);
    // Queues length bytes of block (held until sent) and sends what the peer
    // takes now. When the bytes queued would go beyond the output limit, the
    // connection is reset instead (Overflowed).
    void Write(const tSharedRef<uint8_t>& block, int32_t length);
    // Queues a copy of the bytes.
    void WriteCopy(const void* data, int32_t length);
    // Sends queued bytes as the peer takes them; after Close, ends the
    // sending side once the queue is empty, then reads and drops a bounded
    // part of what the peer still sends (the only call but Read that reads)
    // and lets the socket go when the peer has ended too. A failed send
    // closes the socket.
    void Flush();
    // Orderly close: the queue is sent first, then the connection ends.
    // Asking again does nothing. Sends only; Flush finishes the close.
    void Close();
    // Bounds the bytes kept for the peer: at most bytes queued here, and a
    // host send buffer of about that size (instead of one that grows with
    // the traffic).
    void LimitOutput(int32_t bytes);
    // True once a Write went beyond the output limit and reset the
    // connection.
    [[nodiscard]] bool Overflowed() const { return mOverflowed; }
    // The peer's IPv4 address, host order; 0 when not known.
    [[nodiscard]] uint32_t PeerAddress() const;
    // This end's IPv4 address, host order (the address the peer reached);
    // 0 when not known.
    [[nodiscard]] uint32_t LocalAddress() const;
    // Resets the connection and releases the descriptor.
    void Abort();
    // True until the socket is closed and finished or aborted.
    [[nodiscard]] bool IsOpen() const { return mFd >= 0; }
    [[nodiscard]] bool PeerClosed() const { return mPeerClosed; }
    [[nodiscard]] bool Closing() const { return mClosing; }
    [[nodiscard]] int64_t Queued() const;
    [[nodiscard]] int Fd() const { return mFd; }

private:
    void Release();
    // Sends what the peer takes now; after Close, ends the sending side once
    // the queue is empty.
    void Send();

    int mFd = -1;
    int64_t mOutputLimit = kKitOutputLimit;
    bool mOverflowed = false;
    bool mClosing = false;
    bool mShutDown = false;
    bool mPeerClosed = false;
    struct tChunk {
        tSharedRef<uint8_t> block;
        int32_t length = 0;
        int32_t sent = 0;
    };
    std::deque<tChunk> mQueue;
};
