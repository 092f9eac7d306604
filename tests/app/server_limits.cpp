// The unit's web and file servers against clients that ask too much: a client
// that floods the file server with command lines, one that never reads its
// replies, a stranger at a client's data port, password guessing, clients
// that send their request a byte at a time or never log in; what the
// servers offer (the cards, not the unit's own drives); and what the program
// says on standard error and in debug.txt when it starts them. Every client
// is on the loopback net; the servers listen beyond it only where a case says
// so, and no traffic goes anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/oracle.h"
#include "support/program_run.h"
#include "support/test_time.h"
#include "system/ftp_server.h"
#include "system/web_server.h"

namespace {

// A connection to 127.0.0.1:port from the loopback address source, with a
// receive buffer of receiveBuffer bytes when not 0; -1 when it fails.
int Connect(uint16_t port, const char* source = "127.0.0.1", int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Bounds every blocking receive and send on fd.
void SetTimeouts(int fd, int64_t ms)
{
    const timeval wait{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

// One reply line, its end included; what came when the connection ended or
// the wait ran out.
std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

// Sends one command line; the reply line.
std::string Command(int fd, const std::string& text)
{
    const std::string line = text + "\r\n";
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "<not sent>";
    return ReadLine(fd);
}

std::string Code(const std::string& reply)
{
    return reply.substr(0, 3);
}

// Everything the peer sends until it ends the connection; ended is false
// when the receive wait ran out first.
struct tReceived {
    std::string bytes;
    bool ended = false;
};
tReceived ReadToEnd(int fd)
{
    tReceived got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        got.ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        return got;
    }
}

// GET / from the web server: the status line, or what went wrong.
std::string WebStatus(uint16_t port, int64_t waitMs)
{
    const int fd = Connect(port);
    if (fd < 0) return "<no connection>";
    SetTimeouts(fd, waitMs);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const tReceived answer = ReadToEnd(fd);
    close(fd);
    if (!answer.ended) return "<no answer in time>";
    return answer.bytes.substr(0, answer.bytes.find("\r\n"));
}

// A logged-in control connection to the file server, -1 when it fails.
int LogIn(uint16_t port)
{
    const int fd = Connect(port);
    if (fd < 0) return -1;
    SetTimeouts(fd, ScaledDeadlineMs(10000));
    if (Code(ReadLine(fd)) != "220" || Code(Command(fd, "USER anonymous")) != "331" ||
        Code(Command(fd, "PASS guest")) != "230") {
        close(fd);
        return -1;
    }
    return fd;
}

// The resident set of process pid in kB, -1 when it cannot be read.
int64_t ResidentKb(pid_t pid)
{
    std::istringstream status(ReadWholeFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return -1;
}

// Waits at most timeoutMs for a file to exist.
bool WaitForFile(const std::string& path, int64_t timeoutMs)
{
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        if (HostMonotonicMs() > deadline) return false;
        HostSleepMs(50);
    }
    return true;
}

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Kills a program a test started unless the test saw it end (a failed
// check leaves no unit behind).
struct tProgramGuard {
    pid_t pid = -1;
    ~tProgramGuard()
    {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        (void)WaitProgram(pid, 5000);
    }
};

// A client that sends command lines without a pause on one connection and
// reads every reply: started on its own threads, until Stop or until the
// connection ends or deadlineMs pass.
class tFlood {
public:
    tFlood(int fd, int64_t deadlineMs) : mFd(fd)
    {
        const int64_t end = HostMonotonicMs() + deadlineMs;
        mWriter = std::thread([this, end] {
            const std::string chunk = Repeated("NOOP\r\n", 1000);
            while (!mStop && HostMonotonicMs() < end) {
                size_t done = 0;
                while (!mStop && done < chunk.size()) {
                    const ssize_t n = send(mFd, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
                    if (n > 0) {
                        done += static_cast<size_t>(n);
                    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        return;
                    }
                }
            }
        });
        mReader = std::thread([this] {
            char buffer[65536];
            while (!mStop) {
                const ssize_t n = recv(mFd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    mReplied += n;
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    return;
                }
            }
        });
    }
    ~tFlood() { Stop(); }
    tFlood(const tFlood&) = delete;
    tFlood& operator=(const tFlood&) = delete;

    void Stop()
    {
        mStop = true;
        if (mWriter.joinable()) mWriter.join();
        if (mReader.joinable()) mReader.join();
    }
    // Reply bytes read so far.
    [[nodiscard]] int64_t Replied() const { return mReplied.load(); }

private:
    int mFd;
    std::atomic<bool> mStop{false};
    std::atomic<int64_t> mReplied{0};
    std::thread mWriter;
    std::thread mReader;
};

// curl's word: its exit code and what it wrote (-w and its messages).
struct tCurl {
    int code = -1;
    std::string out;
};
tCurl Curl(const std::string& folder, const std::string& arguments)
{
    const std::string out = folder + "/curl.txt";
    const int rc = std::system(("curl -sS " + arguments + " > " + out + " 2>&1").c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadWholeFile(out)};
}

// Web clients from one loopback address that send a request head a byte
// every half second, never to its end, and connect again when let go: on a
// thread of their own until destroyed or until deadlineMs pass.
class tSlowWebClients {
public:
    tSlowWebClients(uint16_t port, const char* source, int count, int64_t deadlineMs)
        : mSlots(static_cast<size_t>(count))
    {
        const int64_t end = HostMonotonicMs() + deadlineMs;
        mThread = std::thread([this, port, source, end] {
            while (!mStop && HostMonotonicMs() < end) {
                Pass(port, source);
                HostSleepMs(20);
            }
            std::lock_guard<std::mutex> lock(mMutex);
            for (tSlot& slot : mSlots) Drop(slot);
        });
    }
    ~tSlowWebClients()
    {
        mStop = true;
        mThread.join();
    }
    tSlowWebClients(const tSlowWebClients&) = delete;
    tSlowWebClients& operator=(const tSlowWebClients&) = delete;

    // A connection that the server has held for a second, while its head
    // trickles in, and that has half a second or more to go before the
    // server's wait for the head ends; -1 when none is.
    [[nodiscard]] int64_t Held() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const int64_t now = HostMonotonicMs();
        for (const tSlot& slot : mSlots) {
            const int64_t age = now - slot.openedMs;
            if (slot.fd >= 0 && slot.sent > 0 && age >= 1000 && age < kWebHeadWaitMs - 500) return slot.id;
        }
        return -1;
    }
    // True while the connection Held named is open.
    [[nodiscard]] bool StillHeld(int64_t id) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const tSlot& slot : mSlots) {
            if (slot.fd >= 0 && slot.id == id) return true;
        }
        return false;
    }
    // Connections let go by the server so far.
    [[nodiscard]] int64_t Drops() const { return mDrops.load(); }

private:
    struct tSlot {
        int fd = -1;
        int64_t id = 0;
        int64_t openedMs = 0;
        int64_t nextMs = 0;
        size_t sent = 0;
    };

    static void Drop(tSlot& slot)
    {
        if (slot.fd >= 0) close(slot.fd);
        slot.fd = -1;
    }

    void Pass(uint16_t port, const char* source)
    {
        static const std::string head = "GET / HTTP/1.0\r\nX-Slow: ";
        const int64_t now = HostMonotonicMs();
        std::lock_guard<std::mutex> lock(mMutex);
        for (tSlot& slot : mSlots) {
            if (slot.fd < 0) {
                slot = tSlot{};
                slot.id = ++mOpened;
                slot.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in from{};
                from.sin_family = AF_INET;
                (void)inet_pton(AF_INET, source, &from.sin_addr);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (slot.fd < 0 || bind(slot.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
                    (connect(slot.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
                    Drop(slot);
                    continue;
                }
                slot.openedMs = now;
                slot.nextMs = now;
            }
            char buffer[512];
            const ssize_t got = recv(slot.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                Drop(slot);
                ++mDrops;
                continue;
            }
            if (got > 0) {
                // An answer: the connection is let go, and the end follows.
                slot.sent = 0;
                continue;
            }
            if (now >= slot.nextMs) {
                const char byte = slot.sent < head.size() ? head[slot.sent] : 'a';
                if (send(slot.fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) {
                    ++slot.sent;
                    slot.nextMs = now + 500;
                }
            }
        }
    }

    mutable std::mutex mMutex;
    std::vector<tSlot> mSlots;
    int64_t mOpened = 0;
    std::atomic<bool> mStop{false};
    std::atomic<int64_t> mDrops{0};
    std::thread mThread;
};

// Sixty web clients at one address that send their heads a byte every half
// second and come back when let go hold only their share of the server: a
// client at another address is answered, again and again, while one of
// theirs is held.
TEST(ServerLoad, SlowWebClientsLeaveOthersAnswered)
{
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    const std::string folder = MakeScratchFolder("webslow");
    ASSERT_FALSE(folder.empty());
    const pid_t pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "127.0.0.1:0", "--ftp",
                                    "off", "--keys", "wait 600000"},
                                   folder + "/output.txt");
    ASSERT_GT(pid, 0);
    tProgramGuard guard{pid};
    const uint16_t port = LoggedServerPort(folder, "web server: http://127.0.0.1:", ScaledDeadlineMs(15000));
    ASSERT_NE(port, 0) << ReadWholeFile(folder + "/debug.txt");
    {
        tSlowWebClients slow(port, "127.0.0.2", 60, ScaledDeadlineMs(180000));
        // A bound far above an answer's few milliseconds, and far below the
        // tens of seconds a client waited while the slow ones took every
        // place; the check that matters is that the answer comes while a
        // slow client is held.
        const std::string bound = std::to_string(std::min<int64_t>(ScaledDeadlineMs(5000), 15000) / 1000);
        for (int request = 0; request < 6; ++request) {
            int64_t held = -1;
            const int64_t deadline = HostMonotonicMs() + ScaledDeadlineMs(30000);
            while ((held = slow.Held()) < 0 && HostMonotonicMs() < deadline) HostSleepMs(10);
            ASSERT_GE(held, 0) << "no slow client is held";
            const int64_t sentMs = HostMonotonicMs();
            const tCurl answer =
                Curl(folder, "-o /dev/null -w '%{http_code}' --max-time " + bound + " http://127.0.0.1:" +
                                 std::to_string(port) + "/");
            EXPECT_EQ(answer.code, 0) << "request " << request << ": " << answer.out;
            EXPECT_EQ(answer.out, "200") << "request " << request;
            EXPECT_TRUE(slow.StillHeld(held)) << "request " << request << " was answered after the slow client, in "
                                              << HostMonotonicMs() - sentMs << " ms";
        }
        // The slow clients were let go and came back all along.
        EXPECT_GT(slow.Drops(), 60);
    }
    kill(pid, SIGTERM);
    (void)WaitProgram(pid, 20000);
    guard.pid = -1;
    RemoveScratchFolder(folder);
}

// Five file server clients at one address that never log in hold only
// their share of the places: a client at another address logs in and gets
// its listing while they are held, and they are let go once their time to
// log in has passed, long before the idle limit.
TEST(ServerLoad, ClientsThatNeverLogInLeaveOthersAnswered)
{
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    const std::string folder = MakeScratchFolder("ftpnologin");
    ASSERT_FALSE(folder.empty());
    const pid_t pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp",
                                    "127.0.0.1:0", "--keys", "wait 600000"},
                                   folder + "/output.txt");
    ASSERT_GT(pid, 0);
    tProgramGuard guard{pid};
    const uint16_t port = LoggedServerPort(folder, "file server: ftp://127.0.0.1:", ScaledDeadlineMs(15000));
    ASSERT_NE(port, 0) << ReadWholeFile(folder + "/debug.txt");

    std::vector<int> held;
    for (int i = 0; i < kFtpMaxClients; ++i) {
        const int fd = Connect(port, "127.0.0.2");
        ASSERT_GE(fd, 0);
        SetTimeouts(fd, ScaledDeadlineMs(10000));
        const std::string greeting = ReadLine(fd);
        if (Code(greeting) == "220") {
            held.push_back(fd);
        } else {
            EXPECT_EQ(Code(greeting), "421") << greeting;
            close(fd);
        }
    }
    EXPECT_EQ(static_cast<int32_t>(held.size()), kFtpPeerLogins);

    const std::string bound = std::to_string(std::min<int64_t>(ScaledDeadlineMs(5000), 15000) / 1000);
    const tCurl listing = Curl(folder, "-l --max-time " + bound + " ftp://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(listing.code, 0) << listing.out;
    EXPECT_NE(listing.out.find("A"), std::string::npos) << listing.out;
    // Answered while the others are held.
    for (const int fd : held) {
        char byte = 0;
        EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1);
        EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    }

    // The time to log in ends long before the idle limit.
    const int64_t wait = std::min<int64_t>(ScaledDeadlineMs(kFtpLoginWaitMs * 3), kFtpIdleMs - 60000);
    for (const int fd : held) {
        SetTimeouts(fd, wait);
        const int64_t start = HostMonotonicMs();
        const std::string reply = ReadLine(fd);
        EXPECT_EQ(Code(reply), "421") << reply << " after " << HostMonotonicMs() - start << " ms";
        EXPECT_TRUE(ReadToEnd(fd).ended);
        close(fd);
    }
    kill(pid, SIGTERM);
    (void)WaitProgram(pid, 20000);
    guard.pid = -1;
    RemoveScratchFolder(folder);
}

// A flood of command lines on the file server leaves the rest of the unit
// running: a key script goes through and the web page is answered at once
// while the client's lines keep being answered.
TEST(ServerLoad, AFileServerFloodLeavesKeysAndTheWebPageAnswered)
{
    const std::string folder = MakeScratchFolder("ftpflood");
    ASSERT_FALSE(folder.empty());
    const std::string script = "idle; press MENU; idle; press EXIT; idle; press PAGES; idle; press EXIT; idle; "
                               "press MENU; idle; press EXIT; idle";
    const pid_t pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "127.0.0.1:0", "--ftp",
                                    "127.0.0.1:0", "--keys", script},
                                   folder + "/output.txt");
    ASSERT_GT(pid, 0);
    tProgramGuard guard{pid};
    const uint16_t ftpPort = LoggedServerPort(folder, "file server: ftp://127.0.0.1:", ScaledDeadlineMs(15000));
    const uint16_t webPort = LoggedServerPort(folder, "web server: http://127.0.0.1:", ScaledDeadlineMs(15000));
    ASSERT_NE(ftpPort, 0) << ReadWholeFile(folder + "/debug.txt");
    ASSERT_NE(webPort, 0) << ReadWholeFile(folder + "/debug.txt");
    const int fd = Connect(ftpPort);
    ASSERT_GE(fd, 0);
    SetTimeouts(fd, 500);
    int64_t repliedAtPage = 0;
    {
        tFlood flood(fd, ScaledDeadlineMs(150000));
        // The flood is on once thousands of lines have been answered.
        const int64_t deadline = HostMonotonicMs() + ScaledDeadlineMs(30000);
        while (flood.Replied() < 8 * 4000 && HostMonotonicMs() < deadline) HostSleepMs(20);
        ASSERT_GE(flood.Replied(), 8 * 4000);
        EXPECT_EQ(WebStatus(webPort, ScaledDeadlineMs(5000)), "HTTP/1.0 200 OK");
        repliedAtPage = flood.Replied();
        // The key script ends the program by itself when every key was taken
        // and every wait for the unit came to its end.
        EXPECT_EQ(WaitProgram(pid), 0) << ReadWholeFile(folder + "/output.txt");
        guard.pid = -1;
        // Lines were still answered while the keys went in.
        EXPECT_GT(flood.Replied() - repliedAtPage, 8 * 1000);
        shutdown(fd, SHUT_RDWR);
    }
    close(fd);
    RemoveScratchFolder(folder);
}

// One unit for the cases below, with a card folder ("Maps0") beside its
// card image, started and idle.
class ServerGuards : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = MakeScratchFolder("ftpguard");
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directories(folder + "/Maps0");
        std::ofstream(folder + "/Maps0/GOOD.BIN", std::ios::binary) << "card folder file";
        pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "127.0.0.1:0", "--ftp",
                            "127.0.0.1:0", "--keys", "idle; shot " + folder + "/ready.png; wait 600000"},
                           folder + "/output.txt");
        ASSERT_GT(pid, 0);
        ftpPort = LoggedServerPort(folder, "file server: ftp://127.0.0.1:", ScaledDeadlineMs(15000));
        webPort = LoggedServerPort(folder, "web server: http://127.0.0.1:", ScaledDeadlineMs(15000));
        ASSERT_NE(ftpPort, 0) << ReadWholeFile(folder + "/debug.txt");
        ASSERT_NE(webPort, 0) << ReadWholeFile(folder + "/debug.txt");
        ASSERT_TRUE(WaitForFile(folder + "/ready.png", ScaledDeadlineMs(130000)))
            << ReadWholeFile(folder + "/output.txt");
    }
    static void TearDownTestSuite()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            (void)WaitProgram(pid, 20000);
        }
        RemoveScratchFolder(folder);
    }

    static std::string folder;
    static pid_t pid;
    static uint16_t ftpPort;
    static uint16_t webPort;
};

std::string ServerGuards::folder;
pid_t ServerGuards::pid = -1;
uint16_t ServerGuards::ftpPort = 0;
uint16_t ServerGuards::webPort = 0;

// The unit's own drives (its built-in map, drive D) are no cards: the root
// lists the card image's two partitions and the card folder, and nothing
// else is reached.
TEST_F(ServerGuards, OnlyTheCardsAreOffered)
{
    const int control = LogIn(ftpPort);
    ASSERT_GE(control, 0);
    const std::string passive = Command(control, "EPSV");
    const size_t bar = passive.find("|||");
    ASSERT_NE(bar, std::string::npos) << passive;
    const int data = Connect(static_cast<uint16_t>(std::atoi(passive.c_str() + bar + 3)));
    ASSERT_GE(data, 0);
    SetTimeouts(data, ScaledDeadlineMs(10000));
    ASSERT_EQ(Code(Command(control, "NLST /")), "150");
    const tReceived names = ReadToEnd(data);
    close(data);
    EXPECT_TRUE(names.ended);
    EXPECT_EQ(names.bytes, "A\r\nB\r\nC\r\n");
    EXPECT_EQ(Code(ReadLine(control)), "226");
    for (const char* command : {"CWD /D", "NLST /D", "CWD /E"}) {
        EXPECT_EQ(Code(Command(control, command)), "550") << command;
    }
    // The card folder is one of the cards.
    EXPECT_EQ(Command(control, "SIZE /C/GOOD.BIN"), "213 16\r\n");
    close(control);
}

// A client's data port lets only the client's own address in: a peer from
// another loopback address is let go without a byte, and the client still
// gets its listing.
TEST_F(ServerGuards, TheDataPortTakesOnlyTheClientsAddress)
{
    const int control = LogIn(ftpPort);
    ASSERT_GE(control, 0);
    const std::string passive = Command(control, "EPSV");
    const size_t bar = passive.find("|||");
    ASSERT_NE(bar, std::string::npos) << passive;
    const auto dataPort = static_cast<uint16_t>(std::atoi(passive.c_str() + bar + 3));
    ASSERT_EQ(Code(Command(control, "NLST /")), "150");

    const int stranger = Connect(dataPort, "127.0.0.2");
    ASSERT_GE(stranger, 0);
    SetTimeouts(stranger, ScaledDeadlineMs(10000));
    const tReceived taken = ReadToEnd(stranger);
    close(stranger);
    EXPECT_TRUE(taken.ended);
    EXPECT_EQ(taken.bytes, "");

    const int data = Connect(dataPort);
    ASSERT_GE(data, 0);
    SetTimeouts(data, ScaledDeadlineMs(10000));
    const tReceived listing = ReadToEnd(data);
    close(data);
    EXPECT_TRUE(listing.ended);
    EXPECT_NE(listing.bytes.find("A\r\n"), std::string::npos) << listing.bytes;
    EXPECT_EQ(Code(ReadLine(control)), "226");
    close(control);
}

// A client that sends command lines and never reads the replies is let go
// once its replies pile up, before they take the unit's memory; the unit
// serves on.
TEST_F(ServerGuards, AClientThatDoesNotReadItsRepliesIsLetGo)
{
    const int64_t residentBefore = ResidentKb(pid);
    ASSERT_GT(residentBefore, 0);
    // A small receive buffer: the replies back up at once.
    const int fd = Connect(ftpPort, "127.0.0.1", 4096);
    ASSERT_GE(fd, 0);
    SetTimeouts(fd, 500);
    const std::string chunk = Repeated("NOOP\r\n", 1000);
    const int64_t deadline = HostMonotonicMs() + ScaledDeadlineMs(60000);
    constexpr int64_t kMostBytes = 64 * 1024 * 1024;
    int64_t sent = 0;
    bool closed = false;
    while (!closed && sent < kMostBytes && HostMonotonicMs() < deadline) {
        const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closed = true;
        }
    }
    close(fd);
    EXPECT_TRUE(closed) << sent << " bytes sent";
    // Its replies took no more than a little of the unit's memory.
    const int64_t residentAfter = ResidentKb(pid);
    EXPECT_LT(residentAfter - residentBefore, 16 * 1024) << residentBefore << " kB before, " << residentAfter
                                                           << " kB after";
    // The server says why it let the client go, just after it did.
    const std::string why = "file server: a client that did not read its replies was let go";
    const int64_t logDeadline = HostMonotonicMs() + ScaledDeadlineMs(10000);
    while (ReadWholeFile(folder + "/debug.txt").find(why) == std::string::npos && HostMonotonicMs() < logDeadline) {
        HostSleepMs(20);
    }
    const std::string log = ReadWholeFile(folder + "/debug.txt");
    EXPECT_NE(log.find(why), std::string::npos);
    EXPECT_EQ(log.find("malloc failure"), std::string::npos);

    // The unit serves on.
    const int again = LogIn(ftpPort);
    ASSERT_GE(again, 0);
    EXPECT_EQ(Command(again, "NOOP"), "200 OK\r\n");
    close(again);
    EXPECT_EQ(WebStatus(webPort, ScaledDeadlineMs(10000)), "HTTP/1.0 200 OK");
}

// Beyond the loopback logins are checked: a wrong password is answered late,
// and the third on one connection closes it; the right one still logs in.
// The server listens on every address, and is reached on the loopback one.
TEST(FileServerLogins, WrongPasswordsAreAnsweredLateAndTheThirdCloses)
{
    const std::string folder = MakeScratchFolder("ftplogin");
    ASSERT_FALSE(folder.empty());
    const std::string users = folder + "/users";
    std::ofstream(users) << "pilot:s3cret\n";
    ASSERT_EQ(chmod(users.c_str(), 0600), 0);
    const pid_t pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "0.0.0.0:0",
                                    "--ftp-users", users, "--keys", "wait 600000"},
                                   folder + "/output.txt");
    ASSERT_GT(pid, 0);
    tProgramGuard guard{pid};
    const uint16_t port = LoggedServerPort(folder, "file server: ftp://0.0.0.0:", ScaledDeadlineMs(15000));
    ASSERT_NE(port, 0) << ReadWholeFile(folder + "/debug.txt");

    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    SetTimeouts(fd, ScaledDeadlineMs(10000));
    ASSERT_EQ(Code(ReadLine(fd)), "220");
    ASSERT_EQ(Code(Command(fd, "USER pilot")), "331");
    const char* const expected[] = {"530", "530", "421"};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int64_t sentMs = HostMonotonicMs();
        const std::string reply = Command(fd, "PASS guess" + std::to_string(attempt));
        const int64_t tookMs = HostMonotonicMs() - sentMs;
        EXPECT_EQ(Code(reply), expected[attempt]) << "attempt " << attempt << ": " << reply;
        EXPECT_GE(tookMs, kFtpLoginDelayMs - 2) << "attempt " << attempt;
    }
    const tReceived rest = ReadToEnd(fd);
    close(fd);
    EXPECT_TRUE(rest.ended) << "the connection stays open";
    EXPECT_EQ(rest.bytes, "");

    const int again = Connect(port);
    ASSERT_GE(again, 0);
    SetTimeouts(again, ScaledDeadlineMs(10000));
    EXPECT_EQ(Code(ReadLine(again)), "220");
    EXPECT_EQ(Code(Command(again, "USER pilot")), "331");
    EXPECT_EQ(Code(Command(again, "PASS s3cret")), "230");
    // Bound to every address, the passive reply names the address the
    // client reached (here the loopback), never 0.0.0.0.
    const std::string passive = Command(again, "PASV");
    EXPECT_EQ(Code(passive), "227") << passive;
    EXPECT_NE(passive.find("(127,0,0,1,"), std::string::npos) << passive;
    close(again);

    kill(pid, SIGTERM);
    (void)WaitProgram(pid, 20000);
    guard.pid = -1;
    RemoveScratchFolder(folder);
}

// A users file is asked on the loopback address too: a wrong password, a
// name it does not hold and the anonymous login are refused, its own name
// and password log in (curl's word).
TEST(FileServerLogins, AUsersFileIsAskedOnTheLoopbackToo)
{
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    const std::string folder = MakeScratchFolder("ftpusers");
    ASSERT_FALSE(folder.empty());
    const std::string users = folder + "/users";
    std::ofstream(users) << "pilot:s3cret\n";
    ASSERT_EQ(chmod(users.c_str(), 0600), 0);
    const pid_t pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp",
                                    "127.0.0.1:0", "--ftp-users", users, "--keys", "wait 600000"},
                                   folder + "/output.txt");
    ASSERT_GT(pid, 0);
    tProgramGuard guard{pid};
    const uint16_t port = LoggedServerPort(folder, "file server: ftp://127.0.0.1:", ScaledDeadlineMs(15000));
    ASSERT_NE(port, 0) << ReadWholeFile(folder + "/debug.txt");
    struct tCase {
        const char* login;
        int curlCode;  // 67: the login was refused
    };
    const tCase cases[] = {{"pilot:guess", 67}, {"stranger:s3cret", 67}, {"anonymous:guest", 67}, {"pilot:s3cret", 0}};
    for (const tCase& c : cases) {
        const tCurl answer = Curl(folder, "-l --max-time 20 ftp://" + std::string(c.login) + "@127.0.0.1:" +
                                              std::to_string(port) + "/");
        EXPECT_EQ(answer.code, c.curlCode) << c.login << ": " << answer.out;
        if (c.curlCode == 0) {
            EXPECT_NE(answer.out.find("A"), std::string::npos) << answer.out;
        }
    }
    kill(pid, SIGTERM);
    (void)WaitProgram(pid, 20000);
    guard.pid = -1;
    RemoveScratchFolder(folder);
}

// What the program says when it starts its servers: on standard error when
// one cannot listen (naming the option that picks another port), when the
// file server lacks its users file, and when the web server shows the screen
// beyond the loopback; in debug.txt each server's line, with no empty line
// after it.
TEST(ServerStart, ProblemsAreSaidOnStandardErrorAndLoggedOnOneLine)
{
    // A port that is taken.
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t size = sizeof where;
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&where), &size), 0);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(where.sin_port));

    struct tCase {
        const char* name;
        std::string http;
        std::string ftp;
        std::vector<std::string> said;     // on standard error
        std::vector<std::string> notSaid;  // nowhere on standard error
        std::vector<std::string> logged;   // lines of debug.txt begun so
    };
    const tCase cases[] = {
        {"both on the loopback",
         "127.0.0.1:0",
         "127.0.0.1:0",
         {},
         {"unitsim: web server", "unitsim: file server"},
         {"web server: http://127.0.0.1:", "file server: ftp://127.0.0.1:"}},
        {"web port taken",
         busy,
         "off",
         {"unitsim: web server: cannot listen on " + busy, "--http ADDR:PORT"},
         {"unitsim: file server"},
         {"web server: cannot listen on " + busy}},
        {"file server port taken",
         "off",
         busy,
         {"unitsim: file server: cannot listen on " + busy, "--ftp ADDR:PORT"},
         {"unitsim: web server"},
         {"file server: cannot listen on " + busy}},
        {"web server beyond the loopback",
         "0.0.0.0:0",
         "off",
         {"unitsim: web server: http://0.0.0.0:", "live screen, without a password"},
         {"unitsim: file server"},
         {"web server: http://0.0.0.0:"}},
        {"file server beyond the loopback without users",
         "off",
         "0.0.0.0:0",
         {"unitsim: file server: not started", "--ftp-users FILE"},
         {"unitsim: web server"},
         {"file server: not started"}},
    };
    for (const tCase& c : cases) {
        const std::string folder = MakeScratchFolder("srvstart");
        ASSERT_FALSE(folder.empty());
        // The servers start with the unit's network task, before the unit is
        // idle.
        EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", c.http, "--ftp", c.ftp, "--keys",
                              "idle"},
                             folder + "/output.txt"),
                  0)
            << c.name;
        const std::string said = ReadWholeFile(folder + "/output.txt");
        for (const std::string& text : c.said) EXPECT_NE(said.find(text), std::string::npos) << c.name << ": " << said;
        for (const std::string& text : c.notSaid) {
            EXPECT_EQ(said.find(text), std::string::npos) << c.name << ": " << said;
        }
        const std::string log = ReadWholeFile(folder + "/debug.txt");
        for (const std::string& text : c.logged) {
            const size_t at = log.find("\n" + text);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << text;
            const size_t end = log.find('\n', at + 1);
            ASSERT_NE(end, std::string::npos) << c.name << ": " << text;
            // Later lines follow (the unit's end is logged); none is empty.
            EXPECT_NE(log.substr(end, 2), "\n\n") << c.name << ": " << text;
        }
        RemoveScratchFolder(folder);
    }
    close(taken);
}

}  // namespace
