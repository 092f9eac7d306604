// Storage devices: every store of files the unit can reach is an object of a
// class derived from tStorageDevice. A device presents a flat list of files,
// addressed by a 16-bit file index from 0 to fileCount - 1, with block reads
// and writes, media detection and a few volume operations.
//
// Devices live on the heap and are shared through tSharedRef; the last
// release destroys a device through its virtual destructor. Device calls run
// in the calling task under the drive manager mutex (drive_manager_mutex.h);
// the Locked* functions below take it themselves.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"

// Device kind codes.
enum : int32_t {
    kDeviceBackgroundMap = 0,  // background-map file device ("ROM")
    kDeviceInternalFlash = 1,
    kDeviceDiskImage = 2,
    kDeviceMemoryCard = 3,
    kDeviceMapDirectory = 4,
    kDeviceRegistry = 5,
    kDeviceSingleFile = 6,
    kDeviceRawDrive = 7,       // raw host drive and drive image
    kDeviceKindCount = 8,
};

// Volume states answered by GetVolumeState.
enum : int32_t {
    kVolumeNoMedia = 0,
    kVolumeFixed = 1,
    kVolumeUnusable = 2,
    kVolumeMounted = 3,
};

// The card identification part of the drive information record, which
// GetCardInfo fills.
struct tCardIdentification {
    uint8_t cardInfoValid = 0;  // 1 when the rest is filled
    uint32_t manufacturerId = 0;
    tString productName;
    int16_t hardwareRevision = 0;
    int16_t firmwareRevision = 0;
    uint32_t serialNumber = 0;
    int16_t manufactureMonth = 0;
    int16_t manufactureYear = 0;
};

class tStorageDevice {
public:
    // Sets fileCount, freeBytes, transferUnit and the flags to 0 and leaves
    // blockBuffer empty; the subclass sets kind, fileCount, transferUnit,
    // blockCount and the flags and allocates blockBuffer.
    tStorageDevice(int16_t instance, int16_t driveNumber);
    // Releases blockBuffer.
    virtual ~tStorageDevice();

    tStorageDevice(const tStorageDevice&) = delete;
    tStorageDevice& operator=(const tStorageDevice&) = delete;

    // Sets `mounted` when the media is usable and builds the file list.
    virtual void Mount() = 0;
    // Reads may go through the block cache.
    virtual bool IsCacheable() = 0;
    // Writes back pending data (before power-off).
    virtual void Flush() {}
    // Forgets the media after a media change.
    virtual void Unmount() {}

    // File operations. An index outside 0..fileCount-1 answers the empty
    // value (0, false, -1, an empty text or null) unless a device says
    // otherwise. Statuses are 0 for success.
    virtual bool IsFileValid(int16_t file) = 0;
    virtual bool FindFile(const tString& name, int16_t& file);
    virtual bool RefreshFileLength(int16_t file);
    // 0 acceptable, 2 holds a refused character.
    virtual int32_t ValidateFileName(const tString& name);
    virtual int32_t GetFileLength(int16_t file) = 0;
    virtual int16_t GetFileAttributes(int16_t file) = 0;
    virtual int32_t GetFileKind(int16_t file) = 0;
    virtual void GetFileName(tString& name, int16_t file) = 0;
    // Modification time in seconds since 1 January 2000, 0 when unknown.
    virtual int32_t GetFileTime(int16_t file) = 0;
    virtual void GetDeviceName(tString& name) = 0;
    virtual int32_t Format(const tString& label) = 0;
    // Every device of the system answers 4.
    virtual int32_t VolumeCommand(const tString& text);
    virtual int32_t SetVolumeLabel(const tString& label) = 0;
    virtual int32_t DeleteFile(int16_t file) = 0;
    virtual int32_t RenameFile(int16_t file, const tString& newName) = 0;
    // Out index -1 on failure: 7 cannot create, 4 no usable volume, 5 refused
    // name, 2 file table full.
    virtual int32_t CreateFile(int32_t catalogueId, const tString& name, int32_t creationTime, int32_t attributes,
                               int32_t fileKind, int32_t declaredLength, int16_t& file) = 0;
    // The file grew by one file block.
    virtual bool AppendBlock(int16_t file) = 0;
    // Bytes of one file block (the size of a writer's buffer).
    virtual int32_t GetBlockSize() = 0;
    virtual bool OpenFile(int16_t file);
    virtual void CloseFile(int16_t /*file*/) {}
    virtual bool OpenForWrite(int16_t file);
    virtual void CloseWrite(int16_t /*file*/, int32_t /*finalLength*/) {}
    virtual void FileNotify(int16_t /*file*/) {}
    virtual bool HasCatalogueId(int16_t file, int32_t catalogueId) = 0;
    virtual void SetCatalogueId(int16_t file, int32_t catalogueId) = 0;
    virtual int32_t GetCatalogueId(int16_t file) = 0;
    // 0 unlocked, 2 wrong code; only the internal flash acts on it.
    virtual int32_t UnlockWrites(int32_t code);
    // Pointer to transferUnit bytes in blockBuffer (valid until the next
    // ReadBlock of this device), or null.
    virtual const uint8_t* ReadBlock(int16_t file, int32_t offset) = 0;
    // Writes transferUnit bytes.
    virtual void WriteBlock(int16_t file, int32_t offset, const uint8_t* data) = 0;
    // One step of media detection while not mounted.
    virtual void PollMedia() {}
    virtual bool IsMediaPresent() = 0;
    // A number identifying the present media, -1 for none; a change asks the
    // drive manager to mount the device again.
    virtual int32_t GetMediaSerial() = 0;
    // Fills the card identification part of the drive information; the
    // base marks it not valid.
    virtual void GetCardInfo(tCardIdentification& card);
    // kVolumeNoMedia .. kVolumeMounted.
    virtual void GetVolumeState(int32_t& state);
    virtual int16_t GetTransferUnit();
    // Whether the media takes writes (a read-only card or image does not).
    [[nodiscard]] virtual bool IsWritable() const { return true; }

    int16_t fileCount = 0;
    uint64_t freeBytes = 0;
    int16_t instance = 0;
    uint32_t blockCount = 0;      // capacity in transfer units
    int16_t transferUnit = 0;     // bytes moved by one ReadBlock or WriteBlock
    int16_t driveNumber = 0;
    uint8_t mounted = 0;
    uint8_t volumeReady = 0;
    tSharedRef<uint8_t> blockBuffer;
    int32_t kind = -1;
};

// Makes the device of a row of the device table {7, 7, 4, 0} for a drive
// number: rows 0 and 1 drive images, row 2 the host map directory, row 3 the
// background-map file device. Each kind counts its own instances from 0.
// Null for a row outside 0..3 or when the heap cannot supply the object.
tSharedRef<tStorageDevice> CreateStorageDevice(int16_t row, int16_t driveNumber);

// The constructor of one device kind, as CreateStorageDevice calls it. Each
// kind starts with its device class's constructor (kind 3: the memory card on
// the parallel-port adapter, MakeParallelPortCard); a maker set here stands in
// for it (null restores it). The result may be null.
using tStorageDeviceMaker = tSharedRef<tStorageDevice> (*)(int16_t instance, int16_t driveNumber);
void SetStorageDeviceMaker(int32_t kind, tStorageDeviceMaker maker);
// The maker in use for a kind; null for a kind outside 0..7.
[[nodiscard]] tStorageDeviceMaker StorageDeviceMaker(int32_t kind);
// Forgets every kind's instance count (tests and a fresh drive list).
void ResetStorageDeviceInstances();

// The read function handed to the block cache: the device's ReadBlock.
const uint8_t* CacheMissReadAdapter(int16_t file, int32_t offset, tStorageDevice* device);

// Locked operations: each takes the drive manager mutex around the device
// call of the same name.
int32_t LockedGetFileLength(tStorageDevice* device, int16_t file);
bool LockedHasCatalogueId(tStorageDevice* device, int16_t file, int32_t catalogueId);
bool LockedOpenFile(tStorageDevice* device, int16_t file);
void LockedCloseFile(tStorageDevice* device, int16_t file);
bool LockedOpenForWrite(tStorageDevice* device, int16_t file);
void LockedCloseWrite(tStorageDevice* device, int16_t file, int32_t finalLength);
int32_t LockedGetBlockSize(tStorageDevice* device);
int32_t LockedGetCatalogueId(tStorageDevice* device, int16_t file);
bool LockedAppendBlock(tStorageDevice* device, int16_t file);
void LockedFileNotify(tStorageDevice* device, int16_t file);

// Reads the unit holding `offset` (the cache's 512-byte line with useCache,
// else the device's transfer unit) and answers the bytes from `offset` to the
// unit's end, preceded by `prefixLength` bytes of `prefix`. The answer is a
// new buffer, or the cache's own shared line for an aligned read without a
// prefix. False (outputs unchanged) when nothing could be read or the offset
// is negative.
bool LockedReadBlock(tStorageDevice* device, int16_t file, int32_t offset, const uint8_t* prefix,
                     int16_t prefixLength, tSharedRef<uint8_t>& out, int16_t& outLength, bool useCache);

// Discards the cached lines of the range, then writes it unit by unit with
// WriteBlock. Callers hand whole units.
void LockedWriteBlocks(tStorageDevice* device, int16_t file, int32_t offset, const uint8_t* data, int32_t length);
