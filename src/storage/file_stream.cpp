/*
 * Reads and writes catalogued files through a one-block memory buffer, fetching or storing a block
 * when the buffered stream base calls Underflow or Overflow. Both stream classes hold a device
 * reference, an item number and a catalogue id, and check that id again before later device calls.
 * File offsets are the buffer's start offset plus the position inside it, so the two must change
 * together. Once its file is lost, the reader delivers zeros and the writer takes bytes into a
 * scratch buffer.
 */
#include "storage/file_stream.h"

#include <algorithm>
#include <cstring>

#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"

// ---- tFileStream ----

tFileStream::tFileStream() : tBufferedStream(true) {}

tFileStream::~tFileStream()
{
    Close();
}

// The item number is only a place in the device's list, so the id comparison shows whether that
// entry still carries the file that was opened.
bool tFileStream::StillOurs() const
{
    return mDevice != nullptr && LockedHasCatalogueId(mDevice.Get(), mItem, mFileId);
}

// Leaves a window of no bytes at the offset, so the next Underflow starts loading exactly there.
void tFileStream::SetEmpty(int32_t blockStart)
{
    mBuffer = {};
    SetBuffer(nullptr, 0);
    mBlockStart = blockStart;
}

void tFileStream::HandOutZeros()
{
    mBuffer = tSharedRef<uint8_t>::NewArray(kZeroBlockSize);
    if (mBuffer == nullptr) {
        SetBuffer(nullptr, 0);
        return;
    }
    std::memset(mBuffer.Get(), 0, kZeroBlockSize);
    SetBuffer(mBuffer.Get(), kZeroBlockSize);
}

bool tFileStream::Open(int32_t fileId, bool cached)
{
    Close();
    int16_t drive = -1;
    int16_t item = -1;
    if (TheDriveManager().LocateFile(fileId, drive, item) < 0) return false;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (device == nullptr || !LockedOpenFile(device.Get(), item)) return false;
    // Members are set only after the device has opened the item, so Close never ends an open that
    // failed.
    mDevice = device;
    mFileId = fileId;
    mItem = item;
    mFileLength = LockedGetFileLength(device.Get(), item);
    mCached = cached && device->IsCacheable();
    SetEmpty(0);
    return true;
}

bool tFileStream::OpenByName(int16_t drive, const tString& name, bool cached)
{
    Close();
    tDriveManager& manager = TheDriveManager();
    int16_t count = 0;
    manager.GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        if (manager.GetCatalogFile(n, file) != kDriveOk) continue;
        // The first match decides: if it cannot be opened, no later entry of that name is tried.
        if (file.drive == drive && file.name == name) return Open(file.fileId, cached);
    }
    return false;
}

void tFileStream::OpenMemory(tSharedRef<uint8_t> bytes, int32_t length)
{
    Close();
    mBuffer = std::move(bytes);
    // Null bytes count as length 0, as does a negative length. With no device set, Underflow goes
    // straight to zeros after the last byte.
    length = mBuffer == nullptr ? 0 : std::max(length, 0);
    SetBuffer(mBuffer.Get(), length);
    mBlockStart = 0;
    mFileLength = length;
    mMemoryMode = true;
}

void tFileStream::Seek(int32_t offset)
{
    // Inside the window only the read position moves: with mBlockStart 1024 and capacity 512,
    // offset 1100 gives position 76.
    if (offset >= mBlockStart && offset < mBlockStart + Capacity()) {
        SetPositions(offset - mBlockStart, WritePosition());
        return;
    }
    // Memory bytes cannot be reloaded, so a target outside them, their exact length included,
    // closes the stream.
    if (mMemoryMode || mDevice == nullptr || !StillOurs()) {
        Close();
        SetEmpty(offset);
        return;
    }
    if (offset >= mFileLength || offset < 0) {
        SetEmpty(offset);
        return;
    }
    tSharedRef<uint8_t> block;
    int16_t length = 0;
    if (!LockedReadBlock(mDevice.Get(), mItem, offset, nullptr, 0, block, length, mCached)) {
        Close();
        SetEmpty(offset);
        return;
    }
    mBuffer = block;
    mBlockStart = offset;
    // The window is cut at the end of the file: length 700, offset 512 and a 512-byte block leave
    // 188 readable bytes.
    SetBuffer(mBuffer.Get(), std::min<int32_t>(length, mFileLength - offset));
}

bool tFileStream::Underflow()
{
    const int32_t consumed = ReadPosition();
    const int32_t end = mBlockStart + Capacity();
    // The start moves past the consumed bytes before the buffer is replaced, so Position carries
    // on into the zeros.
    if (mDevice == nullptr || end >= mFileLength || !StillOurs()) {
        mBlockStart += consumed;
        HandOutZeros();
        return false;
    }
    // The bytes not yet read go in front of the next block, so that a value
    // straddling two blocks reads in one piece.
    const int32_t keep = Capacity() - consumed;
    // The unread bytes passed below lie in mBuffer, so the old buffer must stay held until the
    // call has returned.
    tSharedRef<uint8_t> block;
    int16_t length = 0;
    if (!LockedReadBlock(mDevice.Get(), mItem, end, Data() + consumed, static_cast<int16_t>(keep), block, length,
                         mCached)) {
        mBlockStart += consumed;
        Close();
        HandOutZeros();
        return false;
    }
    mBuffer = block;
    mBlockStart += consumed;
    // The window now starts at the kept bytes. With 508 of 512 bytes read from offset 0, four are
    // kept, the device reads from 512 and mBlockStart becomes 508.
    SetBuffer(mBuffer.Get(), std::min<int32_t>(length, mFileLength - mBlockStart));
    return true;
}

void tFileStream::Close()
{
    // The device is told only while the entry is still this file; this must come before mDevice is
    // dropped. A second Close finds no device and does nothing here.
    if (StillOurs()) LockedCloseFile(mDevice.Get(), mItem);
    mBuffer = {};
    SetBuffer(nullptr, 0);
    mDevice = {};
    mMemoryMode = false;
    mFileId = -1;
}

// The file is really opened and then closed by the stream's destructor, so one the device cannot
// open counts as not found.
bool LookUpFileByName(int16_t drive, const tString& name, int32_t& fileId)
{
    tFileStream stream;
    if (!stream.OpenByName(drive, name, true)) return false;
    fileId = stream.FileId();
    return true;
}

// ---- tFileWriter ----

tFileWriter::tFileWriter() : tBufferedStream(false) {}

tFileWriter::~tFileWriter()
{
    Close();
}

bool tFileWriter::StillOurs() const
{
    return mDevice != nullptr && LockedHasCatalogueId(mDevice.Get(), mItem, mFileId);
}

// Lets callers go on writing without checking each call: the bytes reach no device, and state 1 is
// the sign of it.
void tFileWriter::HandOutScratch()
{
    mBuffer = tSharedRef<uint8_t>::NewArray(kScratchBytes);
    SetBuffer(mBuffer.Get(), mBuffer == nullptr ? 0 : kScratchBytes);
    mState = 1;
}

int32_t tFileWriter::Create(int16_t drive, const tString& path, int32_t time, uint16_t attributes, int32_t kind,
                            int32_t expectedLength, int16_t& item)
{
    Close();
    int32_t status = TheDriveManager().CreateCatalogFile(drive, path, time, attributes, kind, expectedLength, item);
    if (status != kDriveOk) {
        mState = 1;
        item = -1;
        return status;
    }
    mDevice = DriveDevice(drive);
    mItem = item;
    mBlockSize = mDevice == nullptr ? 0 : LockedGetBlockSize(mDevice.Get());
    mFileId = mDevice == nullptr ? -1 : LockedGetCatalogueId(mDevice.Get(), item);
    // The spare bytes let an eight-byte value begin before the block's end and still be stored in
    // one piece.
    mBuffer = mBlockSize > 0 ? tSharedRef<uint8_t>::NewArray(mBlockSize + kSpareBytes) : tSharedRef<uint8_t>();
    if (mBuffer == nullptr) {
        // No room to write: the empty file is closed again.
        if (mDevice != nullptr) LockedCloseWrite(mDevice.Get(), item, 0);
        TheDriveManager().SetFileBeingWritten(mFileId, 0);
        mDevice = {};
        mState = 1;
        return kDriveNotMounted;
    }
    SetBuffer(mBuffer.Get(), mBlockSize + kSpareBytes);
    mBufferStart = 0;
    mState = 0;
    return kDriveOk;
}

bool tFileWriter::OpenAppend(int32_t fileId)
{
    Close();
    tDriveManager& manager = TheDriveManager();
    int16_t drive = -1;
    int16_t item = -1;
    if (manager.LocateFile(fileId, drive, item) < 0) return false;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    // A file already marked as being written is refused, which keeps it to one writer at a time.
    if (device == nullptr || manager.IsFileBeingWritten(fileId) || !LockedOpenForWrite(device.Get(), item)) {
        mState = 1;
        return false;
    }
    manager.SetFileBeingWritten(fileId, 1);
    const int32_t blockSize = LockedGetBlockSize(device.Get());
    const int32_t length = LockedGetFileLength(device.Get(), item);
    tSharedRef<uint8_t> buffer =
        blockSize > 0 ? tSharedRef<uint8_t>::NewArray(blockSize + kSpareBytes) : tSharedRef<uint8_t>();
    // With length 1300 and 512-byte blocks, partial is 276 and writing resumes at position 276 of
    // the block starting at 1024.
    const int32_t partial = blockSize > 0 ? length % blockSize : 0;
    bool ok = buffer != nullptr && length >= 0;
    // The partial last block is read back so that its bytes are written
    // again with the new ones.
    for (int32_t at = 0; ok && at < partial;) {
        tSharedRef<uint8_t> part;
        int16_t got = 0;
        // A read may return fewer bytes than asked for, hence the loop; an empty one counts as
        // failure, or the loop would not end.
        if (!LockedReadBlock(device.Get(), item, length - partial + at, nullptr, 0, part, got, true) || got <= 0) {
            ok = false;
            break;
        }
        const int32_t take = std::min<int32_t>(got, partial - at);
        std::memcpy(buffer.Get() + at, part.Get(), static_cast<size_t>(take));
        at += take;
    }
    if (!ok) {
        // The members are not set yet, so Close could not undo this open; the local device and the
        // mark are released here.
        LockedCloseWrite(device.Get(), item, -1);
        manager.SetFileBeingWritten(fileId, 0);
        mState = 1;
        return false;
    }
    mDevice = device;
    mFileId = fileId;
    mItem = item;
    mBlockSize = blockSize;
    mBuffer = buffer;
    SetBuffer(mBuffer.Get(), blockSize + kSpareBytes);
    SetPositions(0, partial);
    mBufferStart = length - partial;
    mState = 0;
    return true;
}

bool tFileWriter::Overflow()
{
    if (mState != 0 || !StillOurs()) {
        HandOutScratch();
        return true;
    }
    LockedWriteBlocks(mDevice.Get(), mItem, mBufferStart, mBuffer.Get(), mBlockSize);
    if (LockedAppendBlock(mDevice.Get(), mItem)) {
        // Bytes past the block open the next one: position 516 with 512-byte blocks moves four
        // bytes to the front.
        const int32_t spare = WritePosition() - mBlockSize;
        mBufferStart += mBlockSize;
        if (spare > 0) std::memmove(mBuffer.Get(), mBuffer.Get() + mBlockSize, static_cast<size_t>(spare));
        SetPositions(0, std::max(spare, 0));
        return true;
    }
    // The device refused the block: the file ends with it and the rest is
    // dropped.
    SetPositions(0, mBlockSize);
    // The position was set to exactly one block, so Close counts that block in the length and does
    // not call back into Overflow.
    Close();
    HandOutScratch();
    return true;
}

bool tFileWriter::Close()
{
    bool complete = false;
    if (mState == 0 && StillOurs()) {
        // Taken before the padding below can move the position. At 513 in a 520-byte buffer, eight
        // more bytes do not fit, so Overflow runs; the length still counts 513.
        const int32_t finalLength = mBufferStart + WritePosition();
        // A value in the spare bytes: eight more bytes make the base hand the
        // full block to Overflow first.
        if (WritePosition() > mBlockSize) WriteDouble(0.0);
        // A refused block closed the writer inside Overflow already.
        if (mState == 0) {
            if (WritePosition() > 0) {
                // The device is given whole blocks, so the unused tail is zeroed; finalLength
                // leaves it out.
                std::memset(mBuffer.Get() + WritePosition(), 0, static_cast<size_t>(mBlockSize - WritePosition()));
                LockedWriteBlocks(mDevice.Get(), mItem, mBufferStart, mBuffer.Get(), mBlockSize);
            }
            LockedCloseWrite(mDevice.Get(), mItem, finalLength);
            TheDriveManager().SetFileBeingWritten(mFileId, 0);
            complete = true;
        }
    } else if (mDevice != nullptr && mFileId >= 0) {
        // The entry is no longer this writer's or writing has failed, so only the catalogue mark
        // is cleared.
        TheDriveManager().SetFileBeingWritten(mFileId, 0);
    }
    mBuffer = {};
    SetBuffer(nullptr, 0);
    mDevice = {};
    mBufferStart = 0;
    mState = 1;
    return complete;
}

// The result of OpenAppend is not passed on; State() is 0 afterwards only if the file was opened
// again.
void tFileWriter::Reopen()
{
    const int32_t fileId = mFileId;
    Close();
    OpenAppend(fileId);
}

bool tFileWriter::Open(int16_t drive, const tString& name, int32_t time, uint16_t attributes, int32_t kind,
                       bool append)
{
    int32_t fileId = -1;
    if (LookUpFileByName(drive, name, fileId)) {
        if (append) return OpenAppend(fileId);
        tDriveManagerClient client;
        // A failed erase stops here, before a second file of the same name could be created.
        if (client.EraseFile(fileId) != kDriveOk) return false;
    }
    int16_t item = -1;
    return Create(drive, name, time, attributes, kind, 0, item) == kDriveOk;
}
