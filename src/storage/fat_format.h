// The FAT volume formatter's planning and writing, for pc_format,
// pc_format_partitioned and the card images made on first use.
//
// A new volume's FAT type always agrees with the cluster count the volume
// really has (fewer than 4085 clusters FAT12, fewer than 65525 FAT16, else
// FAT32), which is how every reader, ours included, tells the type. Where the
// first estimate of the count lands in a band that neither neighbouring type
// can describe, the volume is made a little smaller than the space it has.
#pragma once

#include <cstdint>

class tFatVolumeDevice;

struct tFatFormatPlan {
    uint32_t heads = 0;            // H
    uint32_t sectorsPerTrack = 0;  // S
    uint32_t cylinders = 0;        // C
    uint32_t totalSectors = 0;     // T = C x H x S
    uint32_t spaceSectors = 0;     // T - (H + 1) x S: the volume's room (and a partition's size)
    uint32_t volumeSectors = 0;    // sectors the volume uses (its boot-sector total), <= spaceSectors
    uint32_t sectorsPerCluster = 0;
    uint32_t rootEntries = 0;      // 512 (FAT12/16), 0 (FAT32)
    uint32_t reservedSectors = 0;  // 1 (FAT12/16), 32 (FAT32)
    uint32_t sectorsPerFat = 0;    // F
    uint32_t clusters = 0;         // data clusters of the new volume
    int32_t fatType = 0;           // 12, 16 or 32
};

// Geometry of a device kind for a medium of blockCount sectors; false for a
// kind without one or a zero value.
bool FatFormatGeometry(int32_t kind, uint32_t blockCount, uint32_t& heads, uint32_t& sectorsPerTrack,
                       uint32_t& cylinders);

// Plans a volume for a device kind and size. Without allowFat32 (the
// partitioned form) the type is FAT12 or FAT16, and a medium too large for
// FAT16 gets the largest FAT16 volume. False when the medium is too small.
bool FatPlanFormat(int32_t kind, uint32_t blockCount, bool allowFat32, tFatFormatPlan& plan);

// Writes a new volume onto the device through its sector operations: from
// sector 0 (partitioned false; hidden sectors = max(minimumHidden, S)), or a
// partition table in sector 0 and the volume from sector S. The serial number
// is the host's millisecond count. 1 on success, 0 when there is no plan or a
// write failed (the sectors written stay). Runs under the drive manager mutex.
int FatFormatDevice(tFatVolumeDevice& device, bool partitioned, uint32_t minimumHidden);

// Where a plan is written: whole 512-byte sectors at absolute sector numbers.
class tFatSectorSink {
public:
    virtual bool WriteSectors(uint32_t first, const uint8_t* data, uint32_t count) = 0;

protected:
    ~tFatSectorSink() = default;
};

// Writes a planned volume whose first sector is firstSector of the sink
// (partitioned false), or a partition table at firstSector and the volume
// one track later. hidden is the boot sector's hidden-sectors value. 1 on
// success, 0 when a write failed.
int FatWritePlan(tFatSectorSink& sink, const tFatFormatPlan& plan, bool partitioned, uint32_t firstSector,
                 uint32_t hidden);
