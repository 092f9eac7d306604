// A FAT card image (the unit's own two-volume card-image format) in a host
// folder, with files put onto drive 1's volume by mcopy and mounted, for the
// raster tests and the raster benchmark. Header-only and free of the test
// framework so that the benchmark can include it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/shared_ref.h"
#include "storage/block_cache.h"
#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_device.h"
#include "storage/storage_paths.h"

using tCardFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Empties every drive slot and forgets the catalogue and cached sectors.
inline void EmptyRasterDrives()
{
    TheDriveManager().Reset();
    for (int16_t d = 0; d < kDriveSlots; ++d) SetDriveDevice(d, nullptr);
    ResetStorageDeviceInstances();
    DriveBlockCache().ClearCache();
}

// Makes folder/card.bin, copies the files onto drive 1's volume in order and
// mounts it as drive 1. The device, or null with error set.
inline tSharedRef<tStorageDevice> MountRasterCard(const std::string& folder, const tCardFiles& files,
                                                  std::string& error)
{
    const std::string image = folder + "/card.bin";
    std::remove(image.c_str());
    if (!CreateCardImage(image.c_str(), kCardImageMinimumSectors)) {
        error = "no card image at " + image;
        return nullptr;
    }
    SetCardImagePath(image.c_str());
    SetCardImageSectors(kCardImageMinimumSectors);
    SetCardRawDevice("");
    EmptyRasterDrives();
    // Where the drive's volume starts: mount the empty card once, then take
    // the device down again so that it reads the files mcopy adds.
    tSharedRef<tStorageDevice> drive = CreateStorageDevice(1, 1);
    const auto* device = dynamic_cast<const tDriveImageDevice*>(drive.Get());
    if (device == nullptr) {
        error = "drive 1 is no card-image volume";
        return nullptr;
    }
    SetDriveDevice(1, drive);
    TheDriveManager().CheckMediaChange();
    const uint64_t first = device->sectorOffset;
    EmptyRasterDrives();
    drive = CreateStorageDevice(1, 1);
    const std::string target = image + "@@" + std::to_string(first * 512);
    for (const auto& [name, bytes] : files) {
        const std::string source = folder + "/" + name;
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string command =
            "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + target + "' '" + source + "' '::/" + name + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            error = "failed: " + command;
            return nullptr;
        }
    }
    SetDriveDevice(1, drive);
    TheDriveManager().CheckMediaChange();
    if (drive->mounted != 1) {
        error = "the card did not mount";
        return nullptr;
    }
    return drive;
}

// Takes the card down and forgets the image path.
inline void UnmountRasterCard()
{
    EmptyRasterDrives();
    SetCardImagePath("");
    ResetStorageDeviceInstances();
}
