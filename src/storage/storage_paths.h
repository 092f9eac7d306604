// Host names the storage devices derive their files from, and the choices
// that say which host media they present.
//
// The flash-image name is the stem: the program's path with ".fl0" for its
// extension, kept for the program's life. Its folder holds the background-map
// file and the "Maps0" map folder; the internal flash image is that name
// followed by "am" and the instance digit, and a disk image is that name with
// its last character replaced by the instance digit.
//
// Cards: drives 0 and 1 are the first two partitions of one medium. By
// default that medium is the card image file "DriveImage.bin" in the flash
// image's folder, created (with two formatted partitions) the first time a
// drive looks for it, and writable. A host block device is used instead only
// when one is named here; it is only ever read.
//
// Set these before the drive list is made. Paths use '/'.
#pragma once

#include <cstdint>

// The flash-image name. Until SetFlashImageName is called: the running
// executable's path with ".fl0" for its extension.
const char* FlashImageName();
void SetFlashImageName(const char* name);

// The folder of the flash-image name, up to and including its last '/'.
void FlashImageFolder(char* out, int32_t size);

// The folder of the running program, with a trailing '/' ("./" when the host
// does not say). The build puts the shipped maps there: the world background
// map beside the program and the demo card's files in its "DemoCard" folder.
void ProgramFolder(char* out, int32_t size);

// The card image file of the drive images. Empty (the default) means
// "DriveImage.bin" in the flash image's folder.
void SetCardImagePath(const char* path);
// The card image path in use.
void CardImagePath(char* out, int32_t size);
// Size of a card image made on first use, in 512-byte sectors (64 MB by
// default).
void SetCardImageSectors(uint32_t sectors);
uint32_t CardImageSectors();

// A host block device (for example a card reader's "/dev/sdX") that the
// drive images read instead of the card image; empty (the default) for none.
void SetCardRawDevice(const char* path);
const char* CardRawDevice();

// The folder the map directory devices after the first present as the
// removable drive; empty (the default) lets them look for a mounted
// removable drive.
void SetRemovableMapFolder(const char* path);
const char* RemovableMapFolder();

// The emulated model's skin flag as the storage devices see it: with it set
// the background map file is hidden unless the map source is 3 or 4.
void SetStorageSkinFlag(bool on);
bool StorageSkinFlag();
