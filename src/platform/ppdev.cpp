/*
 * Opens a ppdev node, locks it, claims the port and hands the descriptor to an object that
 * releases both when destroyed. Until that object exists, PpdevOpen itself undoes the finished
 * steps on failure.
 */
#include "platform/ppdev.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

class tPpdevPort final : public tParallelPortIo {
public:
    explicit tPpdevPort(int fd) : mFd(fd) {}
    ~tPpdevPort() override
    {
        // The claim is given back while the descriptor and its lock are still held, so the next
        // opener that gets the lock finds the port unclaimed.
        ioctl(mFd, PPRELEASE);
        close(mFd);  // also drops the lock
    }

    void WriteData(uint8_t value) override
    {
        unsigned char v = value;
        ioctl(mFd, PPWDATA, &v);
    }

    uint8_t ReadStatus() override
    {
        unsigned char v = 0;
        ioctl(mFd, PPRSTATUS, &v);
        return v;
    }

private:
    int mFd;
};

}  // namespace

int PpdevOpen(const char* devicePath, std::unique_ptr<tParallelPortIo>* out)
{
    out->reset();
    if (devicePath == nullptr) return kPpdevCannotOpen;
    const int fd = open(devicePath, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kPpdevCannotOpen;
    // The lock comes before the claim: claiming a port another process holds
    // would wait until that process lets it go.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may overwrite errno.
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? kPpdevInUse : kPpdevCannotOpen;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        close(fd);
        return kPpdevCannotOpen;
    }
    out->reset(new (std::nothrow) tPpdevPort(fd));
    // Without an object no destructor will run, so claim and descriptor are given up by hand.
    if (!*out) {
        ioctl(fd, PPRELEASE);
        close(fd);
        return kPpdevCannotOpen;
    }
    return kPpdevOk;
}
