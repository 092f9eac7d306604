// Test support for the storage device tests: a FAT volume device of any kind
// over an image in memory (all file operations are the real ones), a drive
// slot fixture, and small helpers around mtools and sfdisk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shared_ref.h"
#include "storage/fat_volume_device.h"
#include "storage/support/fat_test_support.h"

class tMemoryVolumeDevice final : public tFatVolumeDevice {
public:
    tMemoryVolumeDevice(std::vector<uint8_t> bytes, int32_t deviceKind, int16_t drive);

    std::vector<uint8_t> image;
    bool present = true;
    int64_t sectorWrites = 0;

    bool IsMediaPresent() override { return present; }
    int32_t GetMediaSerial() override { return present ? 7 : -1; }
    void GetSectorCount(uint32_t& count) override;
    int32_t GetMaxReadSectors() override { return 64; }
    int32_t GetMaxWriteSectors() override { return 64; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) override;
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) override;
};

// Puts a new memory volume device into its drive slot and mounts it.
tSharedRef<tMemoryVolumeDevice> MountMemoryVolume(std::vector<uint8_t> image, int32_t kind, int16_t drive);
// Empties a drive slot (the device closes its FAT drive as it goes).
void EmptyDrive(int16_t drive);

// The file names a device lists, as GetFileName gives them, sorted.
std::vector<std::string> ListedNames(tStorageDevice& device);
// Index of the listed file whose name is `name`, -1 when none.
int16_t FindListed(tStorageDevice& device, const std::string& name);
// Reads a whole file of a device through OpenFile/ReadBlock/CloseFile.
std::vector<uint8_t> ReadWholeFile(tStorageDevice& device, int16_t file);
// Writes a whole file through CreateFile, AppendBlock, WriteBlock and
// CloseWrite, as the file writer does. Answers CreateFile's status.
int32_t WriteWholeFile(tStorageDevice& device, const std::string& name, int32_t fileKind,
                       const std::vector<uint8_t>& bytes, int16_t* fileOut = nullptr);

std::string Text(const tString& text);

// mtools on a volume inside an image file at a byte offset.
std::string MtoolsImage(const std::string& path, uint64_t offset);
// The names of a folder ("::/" for the root) as mdir -b lists them.
std::vector<std::string> MtoolsNames(const std::string& path, uint64_t offset, const std::string& folder);
// A file's bytes copied out with mcopy; empty on failure.
std::vector<uint8_t> MtoolsRead(const tTempDir& dir, const std::string& image, uint64_t offset,
                                const std::string& file);

// A partition as sfdisk -d gives it.
struct tPartitionLine {
    uint64_t start = 0;
    uint64_t size = 0;
    int type = 0;
    bool bootable = false;
};
std::vector<tPartitionLine> SfdiskPartitions(const std::string& image);
