// Card images: the host file that stands for the unit's memory card. A new
// card image holds a partition table with two partitions, each a formatted
// FAT volume: the first for maps (drive 0, labelled "VENDRASK"), the second
// for the unit's own files (drive 1, labelled "ZUDERI"). The labels and the
// demo files put on it are stamped with the time the card is made. The map
// volume also holds "HDVInfo0.hdv", the list of the demo files installed
// with their CRCs that the factory's hard drive test checks.
#pragma once

#include <cstdint>

// Smallest card image that holds two volumes.
constexpr uint32_t kCardImageMinimumSectors = 32768;

// Makes a new card image of `sectors` 512-byte sectors at path (mode 0600, a
// sparse file). False when the path exists already, the size is below the
// minimum, or the host refuses; a half-made file is removed again.
bool CreateCardImage(const char* path, uint32_t sectors);
