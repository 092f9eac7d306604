// Storage devices that carry a FAT volume: the disk image, the raw host drive
// and its drive image, and the memory cards.
//
// Upward, the device presents the volume's files as the flat, indexed file
// list the drive manager and the file streams expect. The list is built by
// scanning folders when the device is mounted: the whole volume for most
// devices; for drive images (kind 7) drive 0 shows the map folders of the
// drive manager and drive 1 and later show the root and the "Sonar" folder,
// which the mount makes when it is missing. The folders "\Skins\" and
// "\GPSData\" and hidden entries are left out. Every file operation goes
// through the pc_ calls of the FAT file system (fat.h) on drive
// `driveNumber`; FAT handles are opened when a file is first read or
// written and stay open, at most 99 for all devices together.
//
// Downward, subclasses supply five sector operations through which the file
// system reads and writes the medium in 512-byte sectors.
//
// Every operation runs under the drive manager mutex (FindFile and
// RefreshFileLength take it themselves).
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "storage/storage_device.h"

// One file of a FAT volume device's list.
struct tFatFileRecord {
    uint8_t valid = 0;        // the record names a file
    tString path;             // full path on the volume, drive letter first
    tString shownName;        // the name shown when the path cannot spell it (else empty)
    int32_t catalogueId = -1;
    int32_t kind = 0;         // file kind (12 for a chart file)
    int32_t length = 0;       // bytes
    int16_t handle = -1;      // FAT handle while the file is open
    int16_t useCount = 0;     // opens for reading or writing not yet ended
    uint8_t writeFailed = 0;  // a block write came up short
};

class tFatVolumeDevice : public tStorageDevice {
public:
    // Records a rebuilt list allows.
    static constexpr int16_t kListedFiles = 1024;
    // FAT handles all FAT devices may hold together (the file system has 100).
    static constexpr int32_t kHandleLimit = 99;
    // Folder levels a scan goes down at most.
    static constexpr int32_t kScanDepthLimit = 32;

    tFatVolumeDevice(int16_t instance, int16_t driveNumber);
    // Closes the device's FAT drive (when no other device has taken its
    // slot), then releases the records and buffers.
    ~tFatVolumeDevice() override;

    void Mount() override;
    bool IsCacheable() override { return true; }
    // Writes what the file system holds back (files open for writing, the
    // FAT) to the medium.
    void Flush() override;
    bool IsFileValid(int16_t file) override;
    bool FindFile(const tString& name, int16_t& file) override;
    bool RefreshFileLength(int16_t file) override;
    int32_t ValidateFileName(const tString& name) override;
    int32_t GetFileLength(int16_t file) override;
    int16_t GetFileAttributes(int16_t file) override;
    int32_t GetFileKind(int16_t file) override;
    void GetFileName(tString& name, int16_t file) override;
    int32_t GetFileTime(int16_t file) override;
    void GetDeviceName(tString& name) override;
    int32_t Format(const tString& label) override;
    int32_t SetVolumeLabel(const tString& label) override;
    int32_t DeleteFile(int16_t file) override;
    int32_t RenameFile(int16_t file, const tString& newName) override;
    int32_t CreateFile(int32_t catalogueId, const tString& name, int32_t creationTime, int32_t attributes,
                       int32_t fileKind, int32_t declaredLength, int16_t& file) override;
    bool AppendBlock(int16_t file) override;
    int32_t GetBlockSize() override;
    bool OpenFile(int16_t file) override;
    void CloseFile(int16_t file) override;
    bool OpenForWrite(int16_t file) override;
    void CloseWrite(int16_t file, int32_t finalLength) override;
    bool HasCatalogueId(int16_t file, int32_t catalogueId) override;
    void SetCatalogueId(int16_t file, int32_t catalogueId) override;
    int32_t GetCatalogueId(int16_t file) override;
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override;
    void WriteBlock(int16_t file, int32_t offset, const uint8_t* data) override;
    void GetVolumeState(int32_t& state) override;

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

    // Rebuilds the file list from the volume (see the top of this file) and
    // refreshes freeBytes. Run by Mount and by the drive manager's remount.
    void CreateDefaultFolders();

    // FAT handles held by all FAT volume devices together.
    static int32_t OpenFatHandleCount();

    char volumeLabel[30] = {};  // NUL padded
    uint8_t fatInUse = 0;
    tSharedRef<uint8_t> transferBuffer;
    int32_t openHandleCount = 0;

protected:
    // The FAT drive is about to be dropped without closing its files (a
    // remount or a format): the records forget their handles.
    void ForgetHandles();
    // Releases every record (closing open handles with pc_close).
    void ReleaseRecords();
    // Mounts the FAT volume and builds the list (Mount without the sector
    // count step, for subclasses that prepare their medium first).
    void MountVolume();
    // After a format: sets the new volume's label and mounts again. 0, 5 for
    // a refused label, 6 when the label could not be written.
    int32_t LabelNewVolume(const tString& label);

private:
    tFatFileRecord* Record(int16_t file);
    tFatFileRecord* ValidRecord(int16_t file);
    tFatFileRecord* RecordAt(int32_t index);  // grows the array
    int32_t FreeRecordIndex();
    void ScanFolder(const char* folder, bool subFolders);
    void CloseHandle(tFatFileRecord& record);
    bool NamePresent(const tString& name, int16_t except);
    void RecordFileName(const tFatFileRecord& record, tString& name);

    int32_t mRecordCount = 0;
    int32_t mRecordCapacity = 0;
    tSharedRef<tFatFileRecord> mRecords;
};
