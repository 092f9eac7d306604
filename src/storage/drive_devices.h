// The drive list: slot n holds the device of drive n. The drive manager fills
// it; the FAT file system reads and writes the device of drive n through it.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "storage/storage_device.h"

constexpr int kDriveSlots = 5;

// The device of a drive, or null for an empty slot or a bad number.
tSharedRef<tStorageDevice> DriveDevice(int drive);

// Puts a device into a slot (null empties it). False for a bad number.
bool SetDriveDevice(int drive, tSharedRef<tStorageDevice> device);
