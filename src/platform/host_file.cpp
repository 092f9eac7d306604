/*
 * Owns one descriptor of a regular file and moves data at explicit offsets. Both ways of opening
 * pass through OpenFlags, which closes the earlier file first and keeps the new descriptor only
 * after checking its type. The other operations fail while nothing is open, and calls interrupted
 * by a signal are repeated, except for close.
 */
#include "platform/host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

tHostFile::~tHostFile()
{
    // Closes directly, because a virtual call from a destructor would not reach a derived class's
    // Close.
    if (mFd >= 0) ::close(mFd);
}

bool tHostFile::Open(const char* path, bool create)
{
    return OpenFlags(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0));
}

bool tHostFile::CreateNew(const char* path)
{
    // O_EXCL together with O_CREAT makes the host test and create in one step, so two callers
    // cannot both succeed.
    return OpenFlags(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL);
}

bool tHostFile::OpenFlags(const char* path, int flags)
{
    Close();
    if (path == nullptr || path[0] == '\0') return false;
    int fd;
    do {
        fd = ::open(path, flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // Folders opened for writing are refused by the host already; this test turns away devices and
    // FIFOs.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    mFd = fd;
    return true;
}

void tHostFile::Close()
{
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
}

int64_t tHostFile::Size() const
{
    if (mFd < 0) return -1;
    struct stat st {};
    if (::fstat(mFd, &st) != 0) return -1;
    return st.st_size;
}

bool tHostFile::ReadAt(int64_t offset, void* buffer, int32_t n)
{
    if (mFd < 0 || n < 0 || offset < 0) return false;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(mFd, p + done, static_cast<size_t>(n - done), offset + done);
        if (got < 0 && errno == EINTR) continue;
        // End of file counts as failure here, and the buffer may then be partly filled: 20 bytes
        // wanted at offset 90 of a 100-byte file store 10 and answer false.
        if (got <= 0) return false;
        done += static_cast<int32_t>(got);
    }
    return true;
}

bool tHostFile::WriteAt(int64_t offset, const void* buffer, int32_t n)
{
    if (mFd < 0 || n < 0 || offset < 0) return false;
    const auto* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(mFd, p + done, static_cast<size_t>(n - done), offset + done);
        if (put < 0 && errno == EINTR) continue;
        // Bytes put down before the failure stay in the file; nothing is rolled back.
        if (put <= 0) return false;
        done += static_cast<int32_t>(put);
    }
    return true;
}

bool tHostFile::Sync()
{
    if (mFd < 0) return false;
    int rc;
    do {
        // Flushes the data and the metadata needed to read it back, such as a changed size, but
        // not the timestamps.
        rc = ::fdatasync(mFd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool tHostFile::Truncate(int64_t size)
{
    if (mFd < 0 || size < 0) return false;
    int rc;
    do {
        rc = ::ftruncate(mFd, size);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}
