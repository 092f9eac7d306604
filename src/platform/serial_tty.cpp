/*
 * Drives a serial line through one descriptor and pairs it with an eventfd that can interrupt a
 * waiting thread. Open claims the line, SetLine then makes it raw at the wanted rate, and Read and
 * Write move only what the host can handle at once, with Wait telling when to try again. The
 * eventfd is made in the constructor and survives Close, so one object can open lines repeatedly.
 */
#include "platform/serial_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct tRate {
    int32_t baud;
    speed_t speed;
};
constexpr tRate kRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Leaves *speed untouched when baud is not in the table; SetLine relies on this to keep its B38400
// placeholder.
bool SpeedFor(int32_t baud, speed_t* speed)
{
    for (const tRate& r : kRates) {
        if (r.baud == baud) {
            *speed = r.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

// serial_tty_custom_rate.cpp
bool SerialTtySetCustomRate(int fd, int32_t baud);

bool SerialTtyRateSupported(int32_t baud)
{
    return baud > 0;
}

tSerialTty::tSerialTty()
{
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

tSerialTty::~tSerialTty()
{
    Close();
    if (mWakeFd >= 0) close(mWakeFd);
}

int tSerialTty::Open(const char* path)
{
    Close();
    if (mWakeFd < 0) return EMFILE;
    if (path == nullptr || path[0] == '\0') return ENOENT;
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    if (!isatty(fd)) {
        close(fd);
        return ENOTTY;
    }
    // TIOCEXCL does not stop a privileged process from opening the line, but this lock still turns
    // away a second tSerialTty there. Closing the descriptor releases it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return error;
    }
    ioctl(fd, TIOCEXCL);
    mFd = fd;
    return 0;
}

void tSerialTty::Close()
{
    if (mFd < 0) return;
    ioctl(mFd, TIOCNXCL);
    close(mFd);
    mFd = -1;
}

bool tSerialTty::SetLine(int32_t baud)
{
    if (mFd < 0 || baud <= 0) return false;
    // Rates without a B-constant are set after the rest, through termios2.
    speed_t speed = B38400;
    const bool standard = SpeedFor(baud, &speed);
    termios t{};
    if (tcgetattr(mFd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY | INPCK));
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL));
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    bool applied = tcsetattr(mFd, TCSANOW, &t) == 0;
    // Must follow tcsetattr, which would overwrite the rate: the call reads the settings back and
    // changes only the speeds. For 250000 the line is first set to 38400 with the raw settings,
    // then to 250000.
    if (applied && !standard) applied = SerialTtySetCustomRate(mFd, baud);
    // Pseudo-terminals have no modem lines; that is not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(mFd, TIOCMBIC, &lines);
    return applied;
}

int32_t tSerialTty::Read(uint8_t* buffer, int32_t size)
{
    if (mFd < 0) return -1;
    for (;;) {
        const ssize_t n = read(mFd, buffer, static_cast<size_t>(size));
        if (n > 0) return static_cast<int32_t>(n);
        if (n == 0) return 0;  // VMIN 0: nothing waiting
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        return -1;
    }
}

int32_t tSerialTty::Write(const uint8_t* bytes, int32_t count)
{
    if (mFd < 0) return -1;
    if (count <= 0) return 0;
    for (;;) {
        // The host may take less than count: if it takes 60 of 100 bytes, 60 is returned and the
        // caller must offer the other 40 again.
        const ssize_t n = write(mFd, bytes, static_cast<size_t>(count));
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        return -1;
    }
}

int32_t tSerialTty::OutputPending() const
{
    int pending = 0;
    if (mFd < 0 || ioctl(mFd, TIOCOUTQ, &pending) != 0 || pending < 0) return 0;
    return pending;
}

int tSerialTty::Wait(bool watchLine, bool wantWrite, int timeoutMs)
{
    pollfd fds[2] = {};
    fds[0].fd = mWakeFd;
    fds[0].events = POLLIN;
    // poll skips a negative descriptor, so an unwatched or closed line leaves just the wake event
    // and the time-out.
    fds[1].fd = watchLine ? mFd : -1;
    fds[1].events = static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0));
    const int n = poll(fds, 2, timeoutMs);
    if (n <= 0) return 0;
    int result = 0;
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        // Reading sets the counter back to zero, so several Wake calls before this point give one
        // kWoken.
        while (read(mWakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        result |= kWoken;
    }
    if (fds[1].revents & POLLIN) result |= kReadable;
    if (fds[1].revents & POLLOUT) result |= kWritable;
    // poll reports these conditions even though events does not ask for them.
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) result |= kHangUp;
    return result;
}

void tSerialTty::Wake()
{
    const uint64_t one = 1;
    // Any failure but EINTR ends the loop; EAGAIN means the counter is full, so a wake is already
    // pending.
    while (write(mWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}
