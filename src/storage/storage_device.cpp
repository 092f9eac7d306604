/*
 * Makes storage devices by table row, supplies the base class's default answers and wraps device
 * calls in the drive manager mutex. Creation goes from row to kind to a maker function, and each
 * kind keeps its own instance count. Reads can pass through the drive block cache, which calls
 * back into the device on a miss; writes discard the cached lines first, so that later reads fetch
 * the new data. A maker affects only devices created after it is set.
 */
#include "storage/storage_device.h"

#include <cstring>

#include "host/parallel_port.h"
#include "storage/block_cache.h"
#include "storage/drive_manager_mutex.h"
#include "storage/host_file_devices.h"
#include "storage/internal_flash_device.h"
#include "storage/raw_drive_device.h"

namespace {

// Device kind of each row of the device table.
constexpr int32_t kDeviceRows[] = {kDeviceRawDrive, kDeviceRawDrive, kDeviceMapDirectory, kDeviceBackgroundMap};

template <class D>
tSharedRef<tStorageDevice> Make(int16_t instance, int16_t driveNumber)
{
    return tSharedRef<D>::New(instance, driveNumber);
}

// The constructor of each kind; the memory card (kind 3) is the SPI-mode
// card on the parallel-port adapter.
constexpr tStorageDeviceMaker kDefaultMakers[kDeviceKindCount] = {
    &Make<tBackgroundMapDevice>, &Make<tInternalFlashDevice>, &Make<tDiskImageDevice>, &MakeParallelPortCard,
    &Make<tMapDirectoryDevice>,  &Make<tRegistryDevice>,      &Make<tSingleFileDevice>, &Make<tDriveImageDevice>,
};

int16_t gInstances[kDeviceKindCount];
// Starts as a copy of kDefaultMakers, which stays unchanged so that a null maker can bring a
// default back.
tStorageDeviceMaker gMakers[kDeviceKindCount] = {
    kDefaultMakers[0], kDefaultMakers[1], kDefaultMakers[2], kDefaultMakers[3],
    kDefaultMakers[4], kDefaultMakers[5], kDefaultMakers[6], kDefaultMakers[7],
};

}  // namespace

tStorageDevice::tStorageDevice(int16_t instanceNumber, int16_t drive) : instance(instanceNumber), driveNumber(drive) {}

tStorageDevice::~tStorageDevice() = default;

bool tStorageDevice::FindFile(const tString&, int16_t&) { return false; }
bool tStorageDevice::RefreshFileLength(int16_t) { return true; }
int32_t tStorageDevice::ValidateFileName(const tString&) { return 0; }
int32_t tStorageDevice::VolumeCommand(const tString&) { return 4; }
bool tStorageDevice::OpenFile(int16_t) { return true; }
bool tStorageDevice::OpenForWrite(int16_t) { return true; }
int32_t tStorageDevice::UnlockWrites(int32_t) { return 0; }
void tStorageDevice::GetCardInfo(tCardIdentification& card) { card.cardInfoValid = 0; }
void tStorageDevice::GetVolumeState(int32_t& state) { state = kVolumeFixed; }
int16_t tStorageDevice::GetTransferUnit() { return transferUnit; }

tSharedRef<tStorageDevice> CreateStorageDevice(int16_t row, int16_t driveNumber)
{
    if (row < 0 || row >= int16_t(sizeof kDeviceRows / sizeof kDeviceRows[0])) return {};
    const int32_t kind = kDeviceRows[row];
    // Rows 0 and 1 are both kind 7, so after a reset they get instances 0 and 1. The count goes up
    // before the maker runs, so a maker that answers null still uses up a number.
    const int16_t instance = gInstances[kind]++;
    if (gMakers[kind] == nullptr) return {};
    return gMakers[kind](instance, driveNumber);
}

void SetStorageDeviceMaker(int32_t kind, tStorageDeviceMaker maker)
{
    if (kind >= 0 && kind < kDeviceKindCount) gMakers[kind] = maker != nullptr ? maker : kDefaultMakers[kind];
}

tStorageDeviceMaker StorageDeviceMaker(int32_t kind)
{
    return kind >= 0 && kind < kDeviceKindCount ? gMakers[kind] : nullptr;
}

void ResetStorageDeviceInstances() { std::memset(gInstances, 0, sizeof gInstances); }

// LockedReadBlock passes this to the cache as a plain function pointer, with the device as its
// last argument. It takes no lock itself, since LockedReadBlock already holds the mutex.
const uint8_t* CacheMissReadAdapter(int16_t file, int32_t offset, tStorageDevice* device)
{
    return device->ReadBlock(file, offset);
}

int32_t LockedGetFileLength(tStorageDevice* device, int16_t file)
{
    // The lock lasts until the function returns, so the device call completes under the mutex. The
    // other Locked functions work the same way.
    tDriveManagerLock lock;
    return device->GetFileLength(file);
}

bool LockedHasCatalogueId(tStorageDevice* device, int16_t file, int32_t catalogueId)
{
    tDriveManagerLock lock;
    return device->HasCatalogueId(file, catalogueId);
}

bool LockedOpenFile(tStorageDevice* device, int16_t file)
{
    tDriveManagerLock lock;
    return device->OpenFile(file);
}

void LockedCloseFile(tStorageDevice* device, int16_t file)
{
    tDriveManagerLock lock;
    device->CloseFile(file);
}

bool LockedOpenForWrite(tStorageDevice* device, int16_t file)
{
    tDriveManagerLock lock;
    return device->OpenForWrite(file);
}

void LockedCloseWrite(tStorageDevice* device, int16_t file, int32_t finalLength)
{
    tDriveManagerLock lock;
    device->CloseWrite(file, finalLength);
}

int32_t LockedGetBlockSize(tStorageDevice* device)
{
    tDriveManagerLock lock;
    return device->GetBlockSize();
}

int32_t LockedGetCatalogueId(tStorageDevice* device, int16_t file)
{
    tDriveManagerLock lock;
    return device->GetCatalogueId(file);
}

bool LockedAppendBlock(tStorageDevice* device, int16_t file)
{
    tDriveManagerLock lock;
    return device->AppendBlock(file);
}

void LockedFileNotify(tStorageDevice* device, int16_t file)
{
    tDriveManagerLock lock;
    device->FileNotify(file);
}

bool LockedReadBlock(tStorageDevice* device, int16_t file, int32_t offset, const uint8_t* prefix,
                     int16_t prefixLength, tSharedRef<uint8_t>& out, int16_t& outLength, bool useCache)
{
    tDriveManagerLock lock;
    const int32_t unit = useCache ? tBlockCache::kLineSize : device->transferUnit;
    // A unit of 0 would divide by zero below.
    if (unit <= 0 || offset < 0 || prefixLength < 0) return false;
    // Rounds down to the unit: with a unit of 512, offset 1300 gives aligned 1024 and within 276,
    // leaving a tail of 236 bytes. A prefix of 4 bytes then makes an answer of 240.
    const int32_t aligned = offset / unit * unit;
    const int32_t within = offset - aligned;

    tSharedRef<uint8_t> line;
    const uint8_t* block = nullptr;
    if (useCache) {
        bool ok = false;
        line = DriveBlockCache().ReadCachedLine(device->driveNumber, aligned, device->transferUnit,
                                                &CacheMissReadAdapter, file, device, ok);
        if (!ok) return false;
        block = line.Get();
    } else {
        block = device->ReadBlock(file, aligned);
    }
    if (block == nullptr) return false;

    const int32_t tail = unit - within;
    // Only the cache path sets line, so an uncached block is copied even when aligned: it points
    // into the device's own buffer, which the next ReadBlock overwrites.
    if (prefixLength == 0 && within == 0 && line) {
        out = line;
        outLength = int16_t(unit);
        return true;
    }
    const int32_t length = prefixLength + tail;
    tSharedRef<uint8_t> result = tSharedRef<uint8_t>::NewArray(length);
    if (!result) return false;
    if (prefixLength != 0) std::memcpy(result.Get(), prefix, size_t(prefixLength));
    std::memcpy(result.Get() + prefixLength, block + within, size_t(tail));
    out = std::move(result);
    outLength = int16_t(length);
    return true;
}

void LockedWriteBlocks(tStorageDevice* device, int16_t file, int32_t offset, const uint8_t* data, int32_t length)
{
    tDriveManagerLock lock;
    // Runs under the same lock as the writes, so no other Locked read can put the old data back in
    // the cache between the two. The sum is taken in 64 bits so that it cannot overflow: offset
    // 1024 with length 1024 discards the lines at 1024 and 1536.
    for (int64_t at = offset; at < int64_t(offset) + length; at += tBlockCache::kLineSize)
        DriveBlockCache().DiscardLine(device->driveNumber, int32_t(at), file);
    const int32_t unit = device->transferUnit;
    if (unit <= 0) return;
    // WriteBlock takes a full unit from data each time, so length has to be a multiple of the
    // unit.
    while (length > 0) {
        device->WriteBlock(file, offset, data);
        offset += unit;
        data += unit;
        length -= unit;
    }
}
