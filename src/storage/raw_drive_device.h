// FAT volume devices whose sectors come from a host medium:
//   - tRawHostDrive (kind 7): the base of a hard-disk-like drive addressed in
//     512-byte sectors, with a partition offset, an identification block and
//     a look-ahead sector cache that the LookAheadCache task fills;
//   - tDriveImageDevice (kind 7): one partition (entry `instance` of the
//     medium's partition table) of the card medium. The medium is the card
//     image file (storage_paths.h), made with two formatted partitions the
//     first time a drive looks for it and written in place; or, only when
//     one is configured, a host block device, which is only ever read.
//   - tDiskImageDevice (kind 2): an 8 MB FAT volume kept in a host file
//     beside the program (the flash-image name ending in the instance digit).
//
// The look-ahead cache is one for all raw host drives: 2048 lines of 512
// bytes, a sector living in line (sector mod 2048), tagged with its sector
// number on the medium.
#pragma once

#include <cstdint>

#include "platform/host_dir.h"
#include "platform/host_file.h"
#include "storage/fat_volume_device.h"

class tRawHostDrive : public tFatVolumeDevice {
public:
    tRawHostDrive(int16_t instance, int16_t driveNumber);
    ~tRawHostDrive() override;

    // Under the drive mutex: makes the look-ahead cache the first time,
    // opens the medium, mounts the FAT volume, then sends the drive IDLE.
    void Mount() override;
    // Sends the drive SLEEP and to standby.
    void Flush() override;
    // As the FAT volume's Format, but the whole medium becomes one volume
    // (pc_format) with the sector offset as its hidden sectors.
    int32_t Format(const tString& label) override;
    // The emulated model's skin flag.
    bool IsMediaPresent() override;
    // The XOR of the identification block's serial-number words; never -1.
    int32_t GetMediaSerial() override;
    void GetCardInfo(tCardIdentification& card) override;
    void GetSectorCount(uint32_t& count) override;
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) override;
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) override;

    // What a concrete drive supplies.
    virtual void OpenMedia() = 0;
    // Whether the medium OpenMedia found is there even when it holds no
    // whole sector: such a medium is a card without a volume, not a missing
    // one.
    [[nodiscard]] virtual bool MediumThere() const { return false; }
    // Reads or writes sectors of the medium (absolute sector numbers).
    virtual bool RawReadSectors(uint32_t first, int32_t count, uint8_t* destination) = 0;
    virtual bool RawWriteSectors(uint32_t first, int32_t count, const uint8_t* data) = 0;
    virtual void Standby(int32_t /*value*/) {}
    virtual void AtaCommand(uint8_t /*command*/, uint8_t /*device*/, uint8_t /*address0*/, uint8_t /*address1*/,
                            uint8_t /*address2*/, uint8_t /*sectorCount*/, uint8_t /*feature*/)
    {
    }

    uint8_t identification[512] = {};  // ATA IDENTIFY DEVICE answer (zero unless a drive fills it)
    int32_t instanceNumber = 0;
    uint32_t sectorCount = 0;   // sectors of the volume
    uint32_t sectorOffset = 0;  // first sector of the volume on the medium
};

// Switches the look-ahead cache on or off (the drive self-tests run with it
// off).
void SetLookAheadEnabled(bool enabled);
// Forgets every cached sector.
void ClearLookAheadCache();
// The LookAheadCache task: waits for a read to aim it, then reads ahead.
void LookAheadCacheTask(int32_t argument);
// The look-ahead steps one wake-up runs (what the task does between waits).
void RunLookAheadSteps();
// Inspection: the sector number a line holds (-1 none), and the request.
int32_t LookAheadLineTag(int32_t line);
void LookAheadRequest(int32_t& nextSector, int32_t& toGo, const tRawHostDrive*& device);

class tDriveImageDevice : public tRawHostDrive {
public:
    tDriveImageDevice(int16_t instance, int16_t driveNumber);
    ~tDriveImageDevice() override;

    // A configured host device must exist; the card image must exist, or
    // not have been looked for yet (it is then made).
    bool IsMediaPresent() override;
    // Identifies the medium now at the configured path: its host identity,
    // its partition table and the volume's boot sector (not its label). A
    // card image swapped on the host gives another number; -1 when none is
    // there.
    int32_t GetMediaSerial() override;
    void Flush() override;
    int32_t GetMaxReadSectors() override { return 256; }
    int32_t GetMaxWriteSectors() override { return 256; }

    void OpenMedia() override;
    // The card image file opened (an empty one too); a host device never
    // counts without sectors.
    [[nodiscard]] bool MediumThere() const override { return mImageFileOption && mMedium.IsOpen(); }
    bool RawReadSectors(uint32_t first, int32_t count, uint8_t* destination) override;
    bool RawWriteSectors(uint32_t first, int32_t count, const uint8_t* data) override;

    // The volume can be written: a card image file, and a view of the medium
    // that no other drive can have (a partition of its own, or the whole of
    // an unpartitioned medium for instance 0).
    [[nodiscard]] bool IsWritable() const override { return mWritable; }

private:
    bool MediumPath(char* out, int32_t size) const;

    tHostMedium mMedium;
    uint8_t mImageFileOption = 1;  // the card image file (0: the configured host device)
    bool mCreateTried = false;
    bool mWritable = false;
};

class tDiskImageDevice final : public tFatVolumeDevice {
public:
    static constexpr uint32_t kSectors = 16384;

    tDiskImageDevice(int16_t instance, int16_t driveNumber);

    // Opens (or creates) the image file, then mounts the FAT volume.
    void Mount() override;
    void Flush() override;
    bool IsMediaPresent() override { return instance < 3; }
    int32_t GetMediaSerial() override { return 0; }
    void GetSectorCount(uint32_t& count) override;
    int32_t GetMaxReadSectors() override { return 256; }
    int32_t GetMaxWriteSectors() override { return 256; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) override;
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) override;

private:
    tHostFile mImage;
};
