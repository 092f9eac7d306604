// Host folders and host media for the storage devices.
//
// tHostDir holds a folder open as a root that names cannot leave: files and
// sub-folders are reached by one plain name at a time relative to the open
// folder, symbolic links are never followed below it, and a name that is not
// a single plain component ("..", separators, control characters) is refused.
// Folder names are matched without regard to case, as on the unit's own
// drives.
//
// tHostMedium is a regular file or a block device read and written at
// explicit offsets in whole transfers. Host block devices are only ever
// opened read-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when name is one plain component: not empty, not "." or "..", no '/'
// or '\\', no control character, at most 255 bytes.
[[nodiscard]] bool HostNameIsPlain(const char* name);

// Equal ignoring the case of ASCII letters.
[[nodiscard]] bool HostNamesEqualIgnoringCase(const char* a, const char* b);

class tHostDir {
public:
    tHostDir() = default;
    ~tHostDir();
    tHostDir(const tHostDir&) = delete;
    tHostDir& operator=(const tHostDir&) = delete;

    // Opens a folder by host path (links in the path itself are followed:
    // the path comes from the program's own configuration). False when it
    // is not a folder.
    bool Open(const char* path);
    // Opens the sub-folder of parent whose name equals name ignoring case;
    // a link is not followed. False when there is none.
    bool OpenChild(const tHostDir& parent, const char* name);
    void Close();
    [[nodiscard]] bool IsOpen() const { return mFd >= 0; }
    // The host path of the folder as opened (no trailing '/').
    [[nodiscard]] const std::string& Path() const { return mPath; }

    // Calls visit(context, name, size) for every regular file of the folder
    // (not for folders, links or devices) in listing order until visit
    // answers false. False when the folder could not be read.
    using tVisit = bool (*)(void* context, const char* name, int64_t size);
    bool ListFiles(tVisit visit, void* context) const;

    // The name of an entry of the folder that equals name ignoring case
    // (a regular file, or a folder when wantFolder). False when none.
    bool FindName(const char* name, bool wantFolder, std::string& actual) const;

    // Opens a regular file of the folder by its exact plain name: read-only,
    // or for reading and writing. With create the file is made (mode 0600)
    // when missing, and with truncate it is emptied. A link is not followed.
    // Answers a descriptor, or -1.
    enum : int { kRead = 0, kReadWrite = 1, kCreate = 2, kTruncate = 4 };
    [[nodiscard]] int OpenFile(const char* name, int how) const;

    // Makes a sub-folder (mode 0700) unless one of that name (ignoring case)
    // exists; the actual name in use is stored in actual. False on failure.
    bool MakeChild(const char* name, std::string& actual) const;

    // Free bytes for an unprivileged writer, and a number that identifies
    // the file system (0 when the host cannot tell).
    bool FreeSpace(uint64_t& bytes) const;
    [[nodiscard]] uint64_t VolumeId() const;

private:
    int mFd = -1;
    std::string mPath;
};

class tHostMedium {
public:
    tHostMedium() = default;
    ~tHostMedium();
    tHostMedium(const tHostMedium&) = delete;
    tHostMedium& operator=(const tHostMedium&) = delete;

    // Opens a regular file or a block device. writable is honoured for
    // regular files only: block devices are always opened read-only. With
    // noFollow a link at the path is refused. False when the host refuses or
    // the path names something else.
    bool Open(const char* path, bool writable, bool noFollow = false);
    // Creates a new regular file (mode 0600) of size bytes (a sparse file);
    // fails when the path exists already. The file is left open for reading
    // and writing.
    bool Create(const char* path, int64_t size);
    void Close();
    [[nodiscard]] bool IsOpen() const { return mFd >= 0; }
    [[nodiscard]] bool IsWritable() const { return mWritable; }
    [[nodiscard]] bool IsBlockDevice() const { return mBlockDevice; }
    // Takes over an open descriptor of a regular file.
    bool Adopt(int fd, bool writable);

    // Size in bytes (the device size for a block device), -1 when unknown.
    [[nodiscard]] int64_t Size() const;

    // Reads up to n bytes at offset; answers the bytes read (fewer at the
    // end of the medium), or -1 on an error.
    int32_t ReadAt(int64_t offset, void* buffer, int32_t n) const;
    // Writes all n bytes at offset; false when the host refused part or the
    // medium is read-only.
    bool WriteAt(int64_t offset, const void* buffer, int32_t n);
    // Forces written data to the storage device.
    bool Sync();

private:
    int mFd = -1;
    bool mWritable = false;
    bool mBlockDevice = false;
};

// Identity of the thing a path names now (device and inode numbers, links
// followed). False when it does not exist.
bool HostPathIdentity(const char* path, uint64_t& device, uint64_t& inode);

// Whether a regular file (or anything) exists at the path.
[[nodiscard]] bool HostPathExists(const char* path);

// Mount points of the file systems that lie on removable block devices
// (those whose /sys/block entry says removable), in the order of the mount
// table. Only reads the host's tables.
std::vector<std::string> HostRemovableMounts();
