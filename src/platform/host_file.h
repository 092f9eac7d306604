// A host file opened for reading and writing at explicit offsets, for files
// the firmware keeps beside the program (the user-data file). Every transfer
// is whole or reported as failed: short reads and writes are continued, and a
// transfer that cannot be completed answers false.
//
// The operations are virtual so that tests can stand in a file that fails or
// loses writes on purpose.
#pragma once

#include <cstdint>

class tHostFile {
public:
    tHostFile() = default;
    virtual ~tHostFile();
    tHostFile(const tHostFile&) = delete;
    tHostFile& operator=(const tHostFile&) = delete;

    // Opens path for reading and writing, creating it (mode 0600) when create
    // is set and it does not exist. Symbolic links are not followed. Closes
    // what was open first. False (and closed) when the host refuses.
    virtual bool Open(const char* path, bool create);
    // Makes path as a new empty file (mode 0600) and opens it; false when
    // anything stands at path already or the host refuses.
    bool CreateNew(const char* path);
    virtual void Close();
    [[nodiscard]] virtual bool IsOpen() const { return mFd >= 0; }

    // Size in bytes, or -1 when not open or the host cannot tell.
    [[nodiscard]] virtual int64_t Size() const;

    // Reads exactly n bytes at offset into buffer; false when fewer could be
    // read (end of file or an error).
    virtual bool ReadAt(int64_t offset, void* buffer, int32_t n);

    // Writes exactly n bytes at offset; false when the host refused part.
    virtual bool WriteAt(int64_t offset, const void* buffer, int32_t n);

    // Forces written data to the storage device (fdatasync); false when the
    // host reports an error, in which case written data may be lost.
    virtual bool Sync();

    // Sets the file's size (extends with zeros or cuts).
    virtual bool Truncate(int64_t size);

private:
    // Opens path with the open(2) flags given (mode 0600 when created); only
    // a regular file is kept open.
    bool OpenFlags(const char* path, int flags);

    int mFd = -1;
};
