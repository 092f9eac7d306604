/*
 * Reaches host folders, files and block devices through descriptors held open by two owning
 * classes. A folder name is first checked to be one plain component, then matched against the real
 * entries, and the entry found is opened relative to the folder's descriptor, so a later rename of
 * the folder's path does not redirect it. Media are read and written at explicit offsets, with
 * interrupted and partial transfers continued. The free functions at the end answer questions
 * about paths and walk from the mount table through /sys to find removable drives.
 */
#include "platform/host_dir.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Works on ASCII alone, whatever the locale; bytes of multi-byte UTF-8 characters pass unchanged,
// so accented letters match only in the same case.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Opens relative to dirFd, or by path alone when dirFd is negative, and starts again when a signal
// interrupts the call. The mode matters only when the flags can create a file.
int OpenRetrying(int dirFd, const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = dirFd >= 0 ? ::openat(dirFd, path, flags, mode) : ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads one small text file of /sys; empty on failure.
std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return text;
    char buffer[256];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    // The count is passed because fread adds no terminator. The line end is then cut off so that
    // callers can compare the bare value.
    text.assign(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Mount-table fields escape blanks and backslashes as \ooo.
std::string UnescapeMountField(const char* field)
{
    std::string out;
    for (const char* p = field; *p != '\0'; ++p) {
        // The tests run left to right and stop at the first mismatch, so a backslash near the end
        // of the field does not lead to a read past the terminator. "\040" gives 0 * 64 + 4 * 8 +
        // 0 = 32, a blank.
        if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7') {
            out.push_back(char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')));
            p += 3;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

// The whole-disk name of a block device name ("sdb1" gives "sdb"), from the
// device's place in /sys.
std::string DiskOfBlockName(const std::string& name)
{
    const std::string sys = "/sys/class/block/" + name;
    char target[PATH_MAX];
    // readlink does not terminate its result, hence the byte kept back for the zero.
    const ssize_t n = ::readlink(sys.c_str(), target, sizeof target - 1);
    if (n <= 0) return name;
    target[n] = '\0';
    struct stat st {};
    // A partition's directory has an entry called "partition"; a whole disk has none and keeps its
    // own name.
    if (::stat((sys + "/partition").c_str(), &st) != 0) return name;
    std::string path(target);
    const size_t last = path.find_last_of('/');
    if (last == std::string::npos || last == 0) return name;
    const size_t before = path.find_last_of('/', last - 1);
    // Takes the component before the last: a target ending in "/block/sdb/sdb1" gives "sdb", the
    // directory of the disk that contains the partition.
    return path.substr(before == std::string::npos ? 0 : before + 1, last - (before == std::string::npos ? 0 : before + 1));
}

}  // namespace

bool HostNameIsPlain(const char* name)
{
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    size_t length = 0;
    for (const char* p = name; *p != '\0'; ++p, ++length) {
        // Without the unsigned type, bytes from 0x80 up could be negative and be refused as
        // control characters.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return length <= 255;
}

bool HostNamesEqualIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // Equal only when both strings ended together: "ab" and "abc" leave the loop with a terminator
    // against 'c'. Neither pointer may be null.
    return *a == *b;
}

// ----- tHostDir -----------------------------------------------------------

tHostDir::~tHostDir() { Close(); }

bool tHostDir::Open(const char* path)
{
    Close();
    if (path == nullptr || path[0] == '\0') return false;
    // O_DIRECTORY makes the host refuse anything that is not a folder, so no type check follows.
    const int fd = OpenRetrying(-1, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    mFd = fd;
    mPath = path;
    while (mPath.size() > 1 && mPath.back() == '/') mPath.pop_back();
    return true;
}

bool tHostDir::OpenChild(const tHostDir& parent, const char* name)
{
    std::string actual;
    if (!parent.FindName(name, true, actual)) return false;
    // The entry may have been replaced since FindName looked at it; the flags make the open itself
    // refuse a link or a non-folder. Until it succeeds, the folder held so far stays open.
    const int fd = OpenRetrying(parent.mFd, actual.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return false;
    Close();
    mFd = fd;
    // A parent of "/" is taken as empty, which gives "/name" and not "//name".
    mPath = (parent.mPath == "/" ? std::string() : parent.mPath) + "/" + actual;
    return true;
}

void tHostDir::Close()
{
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mPath.clear();
}

bool tHostDir::ListFiles(tVisit visit, void* context) const
{
    if (mFd < 0) return false;
    // A second descriptor: the listing moves its position.
    const int fd = OpenRetrying(mFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    // On success the stream owns the descriptor and closedir closes it; only after a failure must
    // it be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Drops "." and ".." and also names that OpenFile would refuse, so a visitor is not
        // offered a file it cannot open.
        if (!HostNameIsPlain(entry->d_name)) continue;
        struct stat st {};
        // An entry that has vanished since it was listed is passed over and does not end the
        // listing.
        if (::fstatat(mFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        // Stopping early is the visitor's choice and still counts as a successful listing.
        if (!visit(context, entry->d_name, int64_t(st.st_size))) break;
    }
    ::closedir(dir);
    return true;
}

// Tries the exact spelling, then searches the listing. If "Data" and "DATA" both exist, asking for
// "DATA" gets that one, while "data" gets whichever is listed first. The argument actual is
// written only on success.
bool tHostDir::FindName(const char* name, bool wantFolder, std::string& actual) const
{
    if (mFd < 0 || !HostNameIsPlain(name)) return false;
    auto kindFits = [&](const char* entryName) {
        struct stat st {};
        // The entry itself is examined, not what it links to, so a link fits neither kind.
        if (::fstatat(mFd, entryName, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        return wantFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    };
    // The exact name first: the common case needs no listing.
    if (kindFits(name)) {
        actual = name;
        return true;
    }
    const int fd = OpenRetrying(mFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (HostNamesEqualIgnoringCase(entry->d_name, name) && HostNameIsPlain(entry->d_name) &&
            kindFits(entry->d_name)) {
            actual = entry->d_name;
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

int tHostDir::OpenFile(const char* name, int how) const
{
    if (mFd < 0 || !HostNameIsPlain(name)) return -1;
    int flags = O_CLOEXEC | O_NOFOLLOW | ((how & kReadWrite) != 0 ? O_RDWR : O_RDONLY);
    if ((how & kCreate) != 0) flags |= O_CREAT;
    if ((how & kTruncate) != 0) flags |= O_TRUNC;
    // O_NONBLOCK keeps a FIFO planted in the folder from hanging the open;
    // the type check below refuses it.
    const int fd = OpenRetrying(mFd, name, flags | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    // The opened descriptor is examined, not the name, so the answer holds for the very file that
    // is returned.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int plain = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was needed for the open alone; it is cleared so that the caller gets an
    // ordinary descriptor, which the caller must close.
    if (plain >= 0) ::fcntl(fd, F_SETFL, plain & ~O_NONBLOCK);
    return fd;
}

bool tHostDir::MakeChild(const char* name, std::string& actual) const
{
    if (mFd < 0 || !HostNameIsPlain(name)) return false;
    // A folder that differs only in case is reused, so "Logs" serves a request for "logs" and no
    // second folder appears.
    if (FindName(name, true, actual)) return true;
    // An existing entry is not yet a failure: another process may have just made the folder. The
    // look-up below decides, and answers false if the entry is a file or a link.
    if (::mkdirat(mFd, name, 0700) != 0 && errno != EEXIST) return false;
    return FindName(name, true, actual);
}

bool tHostDir::FreeSpace(uint64_t& bytes) const
{
    struct statvfs vfs {};
    if (mFd < 0 || ::fstatvfs(mFd, &vfs) != 0) return false;
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000.
    bytes = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
    return true;
}

uint64_t tHostDir::VolumeId() const
{
    if (mFd < 0) return 0;
    struct statvfs vfs {};
    struct stat st {};
    uint64_t id = 0;
    if (::fstatvfs(mFd, &vfs) == 0) id = uint64_t(vfs.f_fsid);
    // Both sources are combined, and if one call fails the other still supplies the number.
    // Unsigned overflow in the product simply wraps.
    if (::fstat(mFd, &st) == 0) id ^= uint64_t(st.st_dev) * 0x9E3779B97F4A7C15ull;
    return id;
}

// ----- tHostMedium --------------------------------------------------------

tHostMedium::~tHostMedium() { Close(); }

// Checks the type before opening, because opening a FIFO or a device can block or have effects of
// its own. Whatever was open is closed first, so a failure leaves the medium closed.
bool tHostMedium::Open(const char* path, bool writable, bool noFollow)
{
    Close();
    if (path == nullptr || path[0] == '\0') return false;
    struct stat st {};
    // With noFollow a link is reported as a link, which the type test below refuses.
    if ((noFollow ? ::lstat(path, &st) : ::stat(path, &st)) != 0) return false;
    const bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode)) return false;
    const bool write = writable && !block;
    int flags = O_CLOEXEC | (write ? O_RDWR : O_RDONLY);
    if (noFollow) flags |= O_NOFOLLOW;
    const int fd = OpenRetrying(-1, path, flags, 0);
    if (fd < 0) return false;
    struct stat opened {};
    // The path may name something else by now, so the type is taken again from the descriptor.
    if (::fstat(fd, &opened) != 0 || (!S_ISREG(opened.st_mode) && !S_ISBLK(opened.st_mode))) {
        ::close(fd);
        return false;
    }
    mFd = fd;
    mWritable = write;
    mBlockDevice = S_ISBLK(opened.st_mode);
    return true;
}

bool tHostMedium::Create(const char* path, int64_t size)
{
    Close();
    if (path == nullptr || path[0] == '\0' || size < 0) return false;
    // O_EXCL ensures that the file is a new one made here, so removing it after a failed resize
    // cannot delete existing data.
    const int fd = OpenRetrying(-1, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int rc;
    do {
        // Sets the length without writing data; the unwritten range reads as zeros.
        rc = ::ftruncate(fd, size);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        ::unlink(path);
        return false;
    }
    mFd = fd;
    mWritable = true;
    mBlockDevice = false;
    return true;
}

// Ownership passes to the medium, which closes the descriptor later; when false is returned for a
// negative one, the earlier medium is closed all the same. The caller vouches for the file type
// and for write access, as neither is checked.
bool tHostMedium::Adopt(int fd, bool writable)
{
    Close();
    if (fd < 0) return false;
    mFd = fd;
    mWritable = writable;
    mBlockDevice = false;
    return true;
}

void tHostMedium::Close()
{
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mWritable = false;
    mBlockDevice = false;
}

int64_t tHostMedium::Size() const
{
    if (mFd < 0) return -1;
    if (mBlockDevice) {
        uint64_t bytes = 0;
        // fstat gives no useful size for a block device, so the driver is asked.
        if (::ioctl(mFd, BLKGETSIZE64, &bytes) != 0) return -1;
        return int64_t(bytes);
    }
    struct stat st {};
    if (::fstat(mFd, &st) != 0) return -1;
    return st.st_size;
}

int32_t tHostMedium::ReadAt(int64_t offset, void* buffer, int32_t n) const
{
    if (mFd < 0 || n < 0 || offset < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < n) {
        // pread takes its own offset and leaves the descriptor's position alone. Reading 20 bytes
        // at offset 90 of a 100-byte file gets 10, then 0, and answers 10; an error after a
        // partial read answers -1, not the count so far.
        const ssize_t got = ::pread(mFd, p + done, size_t(n - done), offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += int32_t(got);
    }
    return done;
}

bool tHostMedium::WriteAt(int64_t offset, const void* buffer, int32_t n)
{
    if (mFd < 0 || !mWritable || n < 0 || offset < 0) return false;
    const auto* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(mFd, p + done, size_t(n - done), offset + done);
        if (put < 0 && errno == EINTR) continue;
        // A result of zero is treated as a failure, since repeating it could loop for ever.
        // Earlier parts of the transfer may already be written.
        if (put <= 0) return false;
        done += int32_t(put);
    }
    return true;
}

bool tHostMedium::Sync()
{
    if (mFd < 0) return false;
    // Nothing can have been written through a read-only medium, so there is nothing to flush.
    if (!mWritable) return true;
    int rc;
    do {
        rc = ::fdatasync(mFd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// ----- paths and drives ---------------------------------------------------

bool HostPathIdentity(const char* path, uint64_t& device, uint64_t& inode)
{
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0) return false;
    // For a block device node st_dev tells only which file system holds the node, so the number of
    // the device it stands for is mixed in.
    device = uint64_t(st.st_dev) ^ (S_ISBLK(st.st_mode) ? uint64_t(st.st_rdev) << 1 : 0);
    inode = uint64_t(st.st_ino);
    return true;
}

bool HostPathExists(const char* path)
{
    struct stat st {};
    // Links are followed, so a link whose target is missing counts as absent.
    return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0;
}

std::vector<std::string> HostRemovableMounts()
{
    std::vector<std::string> mounts;
    FILE* table = std::fopen("/proc/self/mounts", "re");
    if (table == nullptr) return mounts;
    char line[4096];
    while (std::fgets(line, sizeof line, table) != nullptr) {
        char* save = nullptr;
        // strtok_r cuts the line in place. Blanks inside a path are still escaped here, so the
        // fields must be split before they are unescaped.
        const char* device = ::strtok_r(line, " \t\n", &save);
        const char* mountPoint = ::strtok_r(nullptr, " \t\n", &save);
        if (device == nullptr || mountPoint == nullptr) continue;
        // Passes over file systems with no device node behind them, such as proc and tmpfs.
        if (std::strncmp(device, "/dev/", 5) != 0) continue;
        std::string name = UnescapeMountField(device + 5);
        if (name.find('/') != std::string::npos) {
            // /dev/disk/by-... and mapper names: resolve to the kernel name.
            char resolved[PATH_MAX];
            const std::string full = "/dev/" + name;
            if (::realpath(full.c_str(), resolved) == nullptr) continue;
            const char* slash = std::strrchr(resolved, '/');
            name = slash != nullptr ? slash + 1 : resolved;
        }
        const std::string disk = DiskOfBlockName(name);
        // The removable flag belongs to the whole disk, not to its partitions, hence the step from
        // "sdb1" to "sdb". A flag that cannot be read gives an empty text, and the mount is left
        // out.
        if (ReadSmallFile("/sys/block/" + disk + "/removable") != "1") continue;
        mounts.push_back(UnescapeMountField(mountPoint));
    }
    std::fclose(table);
    return mounts;
}
