// The drive list: slot n holds the device of drive n. The drive manager
// (drive_manager.h) keeps and fills it; the FAT file system reads and writes
// the device of drive n through these calls.
//
// It also keeps the map-folder texts and the map source, and the two calls a
// device makes into the drive manager (dropping one catalogue entry, checking
// every drive for a media change), which go to the drive manager unless a
// handler has been set in its place.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "storage/storage_device.h"

constexpr int kDriveSlots = 5;
constexpr int kMapFolderCount = 5;

// The device of a drive, or null for an empty slot or a bad number.
tSharedRef<tStorageDevice> DriveDevice(int drive);

// Puts a device into a slot (null empties it). False for a bad number.
bool SetDriveDevice(int drive, tSharedRef<tStorageDevice> device);

// The map-folder texts the FAT drive images are scanned in (folders below a
// volume's root, written with '\' and ending in one; empty for none). Only
// the first is ever filled, from the map source: 1 "maps\shoaline\",
// 2 "maps\lureline\", 3 and 4 "\" (the root), anything else "maps\topo\".
// The map source starts at 0.
tString DriveMapFolder(int index);
void SetDriveMapSource(int32_t mapSource);
int32_t DriveMapSource();
// Sets the texts directly (tests and callers that build their own list).
void SetDriveMapFolder(int index, const tString& folder);

// A device dropped one of its files itself: its catalogue entry goes.
void RemoveCatalogFile(int32_t fileId);
// Every drive is checked for a media change now (a device whose media
// serial changed is mounted again).
void DriveManagerCheckMediaChange();
// Handlers for the two calls above (null: the drive manager's own).
void SetDriveManagerHandlers(void (*removeCatalogFile)(int32_t fileId), void (*checkMediaChange)());
