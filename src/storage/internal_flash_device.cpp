/*
 * Serves a fixed table of files out of one flash image file and takes new contents for them in
 * stages. CreateFile picks a table row by file kind and makes a memory buffer for it, AppendBlock
 * and WriteBlock keep within that row's capacity, and CloseWrite copies the buffer to the row's
 * place in the image. Catalogue ids, positions, declared lengths and buffers are arrays indexed by
 * the same row number. UnlockWrites has to come before the write calls; reads need only Mount.
 */
#include "storage/internal_flash_device.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "kernel/kernel_lock.h"
#include "storage/drive_devices.h"
#include "storage/map_file_kinds.h"
#include "storage/storage_paths.h"

// Each file has a place of its own in the image; the ranges do not overlap.
const tInternalFlashDevice::tFlashFile tInternalFlashDevice::kFiles[kFileCount] = {
    {"Boot 1.bt1", 65536, kFileKindBoot1, 32768},
    {"Boot 2.bt2", 0, kFileKindBoot2, 0},
    {"Main Program.laf", 4063232, kFileKindMainProgram, 131072},
    {"User Data.dat", 2097152, kFileKindUserStore, 31457280},
    {"Default Chart.slg", 0, 0, 0},
    {"Background Map.mv7", 16777216, kFileKindBackgroundMap, 4210688},
};

tInternalFlashDevice::tInternalFlashDevice(int16_t instanceNumber, int16_t drive)
    : tFixedFileDevice(instanceNumber, drive)
{
    kind = kDeviceInternalFlash;
    fileCount = kFileCount;
    freeBytes = 2097152;
    mounted = 0;
    volumeReady = 1;
    transferUnit = 512;
    blockCount = 4096;
    blockBuffer = tSharedRef<uint8_t>::NewArray(512);
    for (int32_t& id : mCatalogueIds) id = -1;
}

void tInternalFlashDevice::Mount()
{
    char name[PATH_MAX + 8];
    std::snprintf(name, sizeof name, "%sam%d", FlashImageName(), instance % 10);
    KernelLock();
    // The image stays open across mounts. If it cannot be opened the device still counts as
    // mounted, and ReadBlock answers null.
    if (!mImage.IsOpen()) mImage.Open(name, true);
    KernelUnlock();
    mounted = 1;
}

// Answers the capacity of the row, not the length last written, which is not kept after
// CloseWrite.
int32_t tInternalFlashDevice::GetFileLength(int16_t file) { return IsFileValid(file) ? kFiles[file].capacity : 0; }

int32_t tInternalFlashDevice::GetFileKind(int16_t file) { return IsFileValid(file) ? kFiles[file].kind : 0; }

void tInternalFlashDevice::GetFileName(tString& name, int16_t file)
{
    if (IsFileValid(file))
        name = tString(kFiles[file].name);
    else
        name.Clear();
}

void tInternalFlashDevice::GetDeviceName(tString& name) { name = tString("Internal Flash"); }

int32_t tInternalFlashDevice::UnlockWrites(int32_t code)
{
    if (code != kFlashUnlockCode) return 2;
    mWriteProtected = 0;
    return 0;
}

int32_t tInternalFlashDevice::CreateFile(int32_t catalogueId, const tString&, int32_t, int32_t, int32_t fileKind,
                                         int32_t declaredLength, int16_t& file)
{
    if (mWriteProtected) return 7;
    // The first row of the right kind with enough room wins: kind 8 with 65536 bytes gets Boot 1,
    // with 65537 bytes it gets no row, file becomes -1 and the answer is 7.
    for (int16_t i = 0; i < kFileCount; ++i) {
        file = i;
        const tFlashFile& row = kFiles[i];
        // A file longer than its place could never be closed at its length.
        if (row.kind != fileKind || fileKind == 2 || declaredLength < 0 || declaredLength > row.capacity) continue;
        tSharedRef<uint8_t> buffer = tSharedRef<uint8_t>::NewArray(row.capacity);
        // A row of capacity 0 needs no bytes, so a missing buffer counts as a failure only for the
        // other rows.
        if (!buffer && row.capacity > 0) continue;
        KernelLock();
        mWriteBuffers[i] = std::move(buffer);
        KernelUnlock();
        mWritePositions[i] = 0;
        mDeclaredLengths[i] = declaredLength;
        // The replaced contents leave the catalogue before their id is overwritten here.
        if (mCatalogueIds[i] != -1) RemoveCatalogFile(mCatalogueIds[i]);
        mCatalogueIds[i] = catalogueId;
        return 0;
    }
    file = -1;
    return 7;
}

bool tInternalFlashDevice::AppendBlock(int16_t file)
{
    if (mWriteProtected || !IsFileValid(file)) return false;
    const int32_t next = mWritePositions[file] + kWriteBlockSize;
    // next is where the following block would start, so reaching the capacity means full: Boot 1
    // steps from 0 up to 61440, and the step to 65536 is refused.
    if (next >= kFiles[file].capacity) return false;
    mWritePositions[file] = next;
    return true;
}

void tInternalFlashDevice::WriteBlock(int16_t file, int32_t offset, const uint8_t* data)
{
    if (mWriteProtected || !IsFileValid(file) || data == nullptr || !mWriteBuffers[file]) return;
    // The sum is made in 64 bits so that an offset near the int32 limit cannot wrap and pass the
    // test.
    if (offset < 0 || int64_t(offset) + 512 > kFiles[file].capacity) return;
    std::memcpy(mWriteBuffers[file].Get() + offset, data, 512);
}

void tInternalFlashDevice::CloseWrite(int16_t file, int32_t finalLength)
{
    if (mWriteProtected || !IsFileValid(file)) return;
    const tFlashFile& row = kFiles[file];
    if (mWriteBuffers[file] && finalLength == mDeclaredLengths[file]) {
        const uint8_t* data = mWriteBuffers[file].Get();
        for (int32_t at = 0; at < finalLength; at += 512) {
            // Pieces are whole 512 bytes, cut only at the capacity: a length of 1000 writes 1024
            // bytes. The kernel lock is given up between pieces.
            const int32_t n = row.capacity - at < 512 ? row.capacity - at : 512;
            KernelLock();
            if (mImage.IsOpen()) mImage.WriteAt(row.imageOffset + at, data + at, n);
            KernelUnlock();
        }
    }
    KernelLock();
    mWriteBuffers[file] = nullptr;
    KernelUnlock();
    mDeclaredLengths[file] = 0;
}

bool tInternalFlashDevice::HasCatalogueId(int16_t file, int32_t catalogueId)
{
    return IsFileValid(file) && mCatalogueIds[file] == catalogueId;
}

void tInternalFlashDevice::SetCatalogueId(int16_t file, int32_t catalogueId)
{
    if (IsFileValid(file)) mCatalogueIds[file] = catalogueId;
}

int32_t tInternalFlashDevice::GetCatalogueId(int16_t file) { return IsFileValid(file) ? mCatalogueIds[file] : -1; }

const uint8_t* tInternalFlashDevice::ReadBlock(int16_t file, int32_t offset)
{
    if (!IsFileValid(file) || offset < 0 || offset >= kFiles[file].capacity || !blockBuffer) return nullptr;
    uint8_t* buffer = blockBuffer.Get();
    std::memset(buffer, 0, 512);
    KernelLock();
    const bool open = mImage.IsOpen();
    if (open) {
        // Past the image's end the flash reads as zeros.
        const int64_t at = kFiles[file].imageOffset + offset;
        const int64_t size = mImage.Size();
        // With an image of 33000 bytes, the first block of Boot 1 at 32768 gets 232 bytes and its
        // other 280 stay zero.
        int64_t n = size - at;
        if (n > 512) n = 512;
        if (n > kFiles[file].capacity - offset) n = kFiles[file].capacity - offset;
        if (n > 0) mImage.ReadAt(at, buffer, int32_t(n));
    }
    KernelUnlock();
    return open ? buffer : nullptr;
}
