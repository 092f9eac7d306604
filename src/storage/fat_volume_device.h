// Storage devices that carry a FAT volume: the disk image, the raw host drive
// and its drive image, and the memory cards. Besides the device operations
// they supply five sector operations, through which the FAT file system
// (fat.h) reads and writes the medium in 512-byte sectors.
#pragma once

#include <cstdint>

#include "storage/storage_device.h"

class tFatVolumeDevice : public tStorageDevice {
public:
    using tStorageDevice::tStorageDevice;

    // Sets transferUnit, stores the number of sectors of the medium in
    // `count` (0 when there is none) and sizes the block buffer.
    virtual void GetSectorCount(uint32_t& count) = 0;
    // The most sectors one ReadSectors / WriteSectors call may move.
    virtual int32_t GetMaxReadSectors() = 0;
    virtual int32_t GetMaxWriteSectors() = 0;
    // Reads `count` sectors from absolute sector `first` into the device's
    // block buffer and answers a pointer to them, or null on failure. The
    // file system passes 1 as the flag.
    virtual const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) = 0;
    // Writes `count` sectors; answers the count written (less on failure).
    virtual int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) = 0;
};
