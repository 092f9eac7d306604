// File streams: tFileStream reads a catalogued file and tFileWriter creates
// or appends to one, both through the binary stream calls every reader and
// writer of the program uses on memory. Files are addressed by their
// catalogue file id (drive_manager.h); every device call takes
// DriveManagerMutex for its own duration only.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "storage/storage_device.h"

class tFileStream final : public tBufferedStream {
public:
    // Bytes handed out once the file has ended or a read failed: reads past
    // the end deliver zeros.
    static constexpr int32_t kZeroBlockSize = 50;

    tFileStream();
    ~tFileStream() override;

    // Refills from the block after the buffer, keeping unread bytes in front.
    bool Underflow() override;
    // A file stream does not write.
    bool Overflow() override { return false; }

    // Opens a catalogued file; nothing is read yet. Reads go through the
    // block cache when `cached` and the device allows it.
    bool Open(int32_t fileId, bool cached);
    // Opens the first catalogued file of the drive with exactly that name.
    bool OpenByName(int16_t drive, const tString& name, bool cached);
    // Reads the caller's bytes as if they were a file.
    void OpenMemory(tSharedRef<uint8_t> bytes, int32_t length);
    // Moves to a byte offset (see the source for the cases).
    void Seek(int32_t offset);
    void Close();

    [[nodiscard]] bool IsClosed() const { return mDevice == nullptr && !mMemoryMode; }
    [[nodiscard]] int32_t GetDeviceKind() const { return mDevice == nullptr ? -1 : mDevice->kind; }
    [[nodiscard]] int32_t FileId() const { return mFileId; }
    [[nodiscard]] int32_t FileLength() const { return mFileLength; }
    // File offset of the next byte read.
    [[nodiscard]] int32_t Position() const { return mBlockStart + ReadPosition(); }

private:
    bool StillOurs() const;
    void SetEmpty(int32_t blockStart);
    void HandOutZeros();

    tSharedRef<uint8_t> mBuffer;
    int32_t mBlockStart = 0;
    int32_t mFileLength = 0;
    int32_t mFileId = -1;
    int16_t mItem = -1;
    bool mCached = false;
    bool mMemoryMode = false;
    tSharedRef<tStorageDevice> mDevice;
};

// Finds a file by drive and name; true with its id.
bool LookUpFileByName(int16_t drive, const tString& name, int32_t& fileId);

class tFileWriter final : public tBufferedStream {
public:
    static constexpr int32_t kSpareBytes = 8;
    static constexpr int32_t kScratchBytes = 50;

    tFileWriter();
    ~tFileWriter() override;

    bool Underflow() override { return false; }
    // Writes the full block to the device and appends a block to the file.
    bool Overflow() override;

    // Creates a file (entry marked being written). 0, or the status of the
    // drive manager's CreateCatalogFile with item -1.
    int32_t Create(int16_t drive, const tString& path, int32_t time, uint16_t attributes, int32_t kind,
                   int32_t expectedLength, int16_t& item);
    // Opens an existing file for appending after its last byte.
    bool OpenAppend(int32_t fileId);
    // Appends to or replaces (erasing first) the named file, or creates it.
    bool Open(int16_t drive, const tString& name, int32_t time, uint16_t attributes, int32_t kind, bool append);
    // Writes what is buffered and sets the file's length. True when the
    // writer was open on its file and no block was refused up to the close.
    bool Close();
    // Close, then append to the same file again.
    void Reopen();

    // 0 open for writing, 1 closed or failed.
    [[nodiscard]] int32_t State() const { return mState; }
    [[nodiscard]] int32_t FileId() const { return mFileId; }
    [[nodiscard]] int16_t Item() const { return mItem; }

private:
    bool StillOurs() const;
    void HandOutScratch();

    int32_t mState = 1;
    tSharedRef<uint8_t> mBuffer;
    int32_t mBufferStart = 0;
    int32_t mFileId = -1;
    int16_t mItem = -1;
    tSharedRef<tStorageDevice> mDevice;
    int32_t mBlockSize = 0;
};
