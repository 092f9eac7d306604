// The FAT volume formatter: geometry, the choice of FAT type and size, and
// the sectors of a new volume (boot sector, FSInfo, FATs, root directory and
// the partition table of the partitioned form).
#include "storage/fat_format.h"

#include <cstring>

#include "kernel/task.h"
#include "platform/host_clock.h"
#include "storage/drive_devices.h"
#include "storage/fat_internal.h"
#include "storage/fat_volume_device.h"
#include "storage/storage_device.h"

namespace {

// Turns a device's kind and block count into a FAT volume, planning first and writing second.
// FatPlanFormat fills a tFatFormatPlan without touching the medium, trying candidate types until
// the cluster count and the type agree. FatWritePlan then puts that plan out through a
// tFatSectorSink, so the same writing code serves devices and other targets. The plan is the only
// state passed between the two halves, and it must come from a successful planning call. The pc_
// entry points hold the drive manager mutex throughout and translate the outcome into gFatError.
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kRootSectors = kRootEntries * 32 / kFatSectorSize;  // 32
constexpr uint32_t kFat12Limit = 4085;   // fewer clusters: FAT12
constexpr uint32_t kFat16Limit = 65525;  // fewer clusters: FAT16
constexpr char kVolumeLabel[] = "ZUDERI     ";
constexpr char kOemName[] = "MSDOS5.0";
// Boot code of our own for the sectors a PC would run: it stops the
// processor (cli; hlt; jmp back to hlt). None of it is ever executed here.
constexpr uint8_t kNoBootStub[] = {0xFA, 0xF4, 0xEB, 0xFD};

// Sectors per cluster by total sectors T: the first row whose bound is not
// below T; the last row has no bound.
struct tClusterRow {
    uint32_t upTo;
    uint32_t sectorsPerCluster;
};
// The last bound is the largest 32-bit value, so the lookup in FatPlanFormat finds a row for every
// sector total and sectorsPerCluster, a divisor later on, cannot stay 0.
constexpr tClusterRow kClusterRows[] = {
    {16384, 8}, {32768, 8}, {262144, 8}, {524288, 8}, {1048576, 16}, {2097152, 32}, {4194304, 64}, {0xFFFFFFFF, 64},
};

const uint8_t gZeroSectors[128 * kFatSectorSize] = {};

uint32_t FatBits(int32_t type) { return type == 12 ? 12 : type == 16 ? 16 : 32; }

// Counts over the whole FAT rather than per sector, because FAT12 entries may straddle a sector
// boundary: 12 sectors hold 12 * 4096 / 12 = 4096 entries, not 12 * 341 = 4092.
uint64_t FatEntries(int32_t type, uint32_t sectorsPerFat)
{
    return uint64_t(sectorsPerFat) * kFatSectorSize * 8 / FatBits(type);
}

int32_t TypeOfClusterCount(uint64_t clusters)
{
    return clusters < kFat12Limit ? 12 : clusters < kFat16Limit ? 16 : 32;
}

uint32_t CeilDivide(uint64_t a, uint64_t b) { return uint32_t((a + b - 1) / b); }

// The FAT size the estimate gives for a type: N / 341, N / 256 or N / 128,
// rounded up.
uint32_t EstimatedFatSize(int32_t type, uint32_t estimate)
{
    // Whole entries per 512-byte sector: 4096 bits divided by 12, 16 or 32.
    const uint32_t perSector = type == 12 ? 341 : type == 16 ? 256 : 128;
    const uint32_t f = CeilDivide(estimate, perSector);
    return f == 0 ? 1 : f;
}

// Must run before any overhead is summed, since the sums read reservedSectors from the plan.
void FillLayout(tFatFormatPlan& plan, int32_t type)
{
    plan.fatType = type;
    plan.reservedSectors = type == 32 ? 32 : 1;
    plan.rootEntries = type == 32 ? 0 : kRootEntries;
}

// The volume as one type over `space` sectors with the estimate's FAT size,
// grown while the FAT cannot describe every cluster. True when the count of
// clusters it then has belongs to that type.
bool TryType(int32_t type, uint32_t space, uint32_t estimate, tFatFormatPlan& plan)
{
    FillLayout(plan, type);
    const uint32_t rootSectors = type == 32 ? 0 : kRootSectors;
    uint32_t f = EstimatedFatSize(type, estimate);
    for (;;) {
        const uint64_t overhead = uint64_t(plan.reservedSectors) + 2ull * f + rootSectors;
        // Keeps the unsigned subtraction below from wrapping, and also ends the loop if the
        // growing FATs use up the space.
        if (space <= overhead) return false;
        const uint64_t clusters = (space - overhead) / plan.sectorsPerCluster;
        // Entries 0 and 1 belong to no cluster, hence the 2 extra. Each step of f costs two
        // sectors, one per FAT copy, so the cluster count has to be worked out again.
        if (clusters + 2 > FatEntries(type, f)) {
            ++f;
            continue;
        }
        if (clusters < 2 || TypeOfClusterCount(clusters) != type) return false;
        plan.sectorsPerFat = f;
        plan.clusters = uint32_t(clusters);
        plan.volumeSectors = space;
        return true;
    }
}

// The largest volume of a type that fits in `space`: `clusters` clusters and
// no more sectors than they need.
bool CapType(int32_t type, uint32_t clusters, uint32_t space, tFatFormatPlan& plan)
{
    FillLayout(plan, type);
    const uint32_t rootSectors = type == 32 ? 0 : kRootSectors;
    // Here the cluster count is fixed, so the FAT size follows directly: 4084 clusters of FAT12
    // need 4086 * 12 bits, which rounds up to 12 sectors.
    const uint32_t f = CeilDivide((uint64_t(clusters) + 2) * FatBits(type), uint64_t(kFatSectorSize) * 8);
    const uint64_t used = uint64_t(plan.reservedSectors) + 2ull * f + rootSectors +
                          uint64_t(clusters) * plan.sectorsPerCluster;
    if (used > space) return false;
    plan.sectorsPerFat = f;
    plan.clusters = clusters;
    plan.volumeSectors = uint32_t(used);
    return true;
}

void Store16(uint8_t* p, uint32_t v) { FatStore16(p, v); }
void Store32(uint8_t* p, uint32_t v) { FatStore32(p, v); }

void BuildBootSector(const tFatFormatPlan& plan, uint32_t hidden, uint32_t serial, uint8_t* b)
{
    std::memset(b, 0, kFatSectorSize);
    const bool fat32 = plan.fatType == 32;
    // A short jump over the parameter block. Its target is the offset plus 2, so 0x58 reaches byte
    // 90 and 0x3C byte 62, where the stub is copied below; the two must change together.
    b[0] = 0xEB;
    b[1] = fat32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, kOemName, 8);
    std::memcpy(b + (fat32 ? 90 : 62), kNoBootStub, sizeof kNoBootStub);
    Store16(b + 11, kFatSectorSize);
    b[13] = uint8_t(plan.sectorsPerCluster);
    Store16(b + 14, plan.reservedSectors);
    b[16] = 2;
    Store16(b + 17, plan.rootEntries);
    // Just one of the two total fields is filled; the other stays 0 from the memset, which tells a
    // reader to use its partner.
    if (plan.volumeSectors <= 65535)
        Store16(b + 19, plan.volumeSectors);
    else
        Store32(b + 32, plan.volumeSectors);
    b[21] = 0xF8;
    Store16(b + 24, plan.sectorsPerTrack);
    Store16(b + 26, plan.heads);
    Store32(b + 28, hidden);
    if (fat32) {
        // A zero 16-bit FAT size sends readers to the 32-bit field at offset 36. From that offset
        // on, the FAT32 layout differs from the FAT12/16 one.
        Store16(b + 22, 0);
        Store32(b + 36, plan.sectorsPerFat);
        Store16(b + 40, 0);
        Store16(b + 42, 0);
        // The root directory starts at cluster 2, whose FAT entry FatWritePlan marks as the end of
        // a chain.
        Store32(b + 44, 2);
        // FSInfo is in sector 1 and the backup boot sector in sector 6, matching the positions
        // FatWritePlan writes to.
        Store16(b + 48, 1);
        Store16(b + 50, 6);
        b[64] = 0x80;
        b[66] = 0x29;
        Store32(b + 67, serial);
        std::memcpy(b + 71, kVolumeLabel, 11);
        std::memcpy(b + 82, "FAT32   ", 8);
    } else {
        Store16(b + 22, plan.sectorsPerFat);
        b[36] = 0x80;
        b[38] = 0x29;
        Store32(b + 39, serial);
        std::memcpy(b + 43, kVolumeLabel, 11);
        std::memcpy(b + 54, plan.fatType == 12 ? "FAT12   " : "FAT16   ", 8);
    }
    Store16(b + 510, 0xAA55);
}

void BuildPartitionTable(const tFatFormatPlan& plan, uint8_t* b)
{
    std::memset(b, 0, kFatSectorSize);
    std::memcpy(b, kNoBootStub, sizeof kNoBootStub);
    uint8_t* e = b + 446;
    e[0] = 0x80;
    e[1] = 1;  // start head
    e[2] = 1;  // start sector
    e[3] = 0;  // start cylinder
    e[4] = plan.spaceSectors > 65535 ? 0x06 : plan.fatType == 16 ? 0x04 : 0x01;
    // The space leaves out the last cylinder, so the partition ends in the one before it, counted
    // from 0. With 512 cylinders of 64 sectors it starts at 32 and holds 32672, ending right
    // before sector 32704 = 511 * 64, in cylinder 510.
    const uint32_t endCylinder = plan.cylinders >= 2 ? plan.cylinders - 2 : 0;
    e[5] = uint8_t(plan.heads - 1);
    e[6] = uint8_t((plan.sectorsPerTrack & 0x3F) | (((endCylinder >> 8) & 3) << 6));
    e[7] = uint8_t(endCylinder & 0xFF);
    Store32(e + 8, plan.sectorsPerTrack);
    // The partition covers the whole space, even when the volume inside it was capped to fewer
    // sectors.
    Store32(e + 12, plan.spaceSectors);
    Store16(b + 510, 0xAA55);
}

// Goes in pieces of at most 128 sectors, with a preemption point after each so that other tasks
// can run during a long clear. A count of 0 succeeds without writing.
bool WriteZeros(tFatSectorSink& sink, uint32_t first, uint32_t count)
{
    constexpr uint32_t kPiece = sizeof gZeroSectors / kFatSectorSize;
    while (count > 0) {
        const uint32_t piece = count < kPiece ? count : kPiece;
        if (!sink.WriteSectors(first, gZeroSectors, piece)) return false;
        first += piece;
        count -= piece;
        KernelPreemptionPoint();
    }
    return true;
}

// Writes through a FAT volume device's own sector operations.
class tDeviceSink final : public tFatSectorSink {
public:
    explicit tDeviceSink(tFatVolumeDevice& device) : mDevice(device) {}
    bool WriteSectors(uint32_t first, const uint8_t* data, uint32_t count) override
    {
        // A device that reports no positive limit is written one sector at a time; a piece of 0
        // would never finish the loop.
        const int32_t most = mDevice.GetMaxWriteSectors() > 0 ? mDevice.GetMaxWriteSectors() : 1;
        while (count > 0) {
            const uint32_t piece = count < uint32_t(most) ? count : uint32_t(most);
            // A short write counts as a failure, and pieces already written stay on the medium.
            if (mDevice.WriteSectors(first, data, int32_t(piece), 1) != int32_t(piece)) return false;
            first += piece;
            data += size_t(piece) * kFatSectorSize;
            count -= piece;
        }
        return true;
    }

private:
    tFatVolumeDevice& mDevice;
};

}  // namespace

// Blocks beyond the last whole cylinder are dropped by the division: 4096 is 16 * 256 and 64 is 2
// * 32. A medium smaller than one cylinder yields 0 cylinders and fails.
bool FatFormatGeometry(int32_t kind, uint32_t blockCount, uint32_t& heads, uint32_t& sectorsPerTrack,
                       uint32_t& cylinders)
{
    switch (kind) {
        case kDeviceRawDrive:
            heads = 16;
            sectorsPerTrack = 256;
            cylinders = blockCount / 4096;
            break;
        case kDeviceMemoryCard:
        case kDeviceDiskImage:
            heads = 2;
            sectorsPerTrack = 32;
            cylinders = blockCount / 64;
            break;
        default:
            return false;
    }
    return heads != 0 && sectorsPerTrack != 0 && cylinders != 0;
}

bool FatPlanFormat(int32_t kind, uint32_t blockCount, bool allowFat32, tFatFormatPlan& plan)
{
    plan = tFatFormatPlan{};
    if (!FatFormatGeometry(kind, blockCount, plan.heads, plan.sectorsPerTrack, plan.cylinders)) return false;
    const uint64_t total = uint64_t(plan.cylinders) * plan.heads * plan.sectorsPerTrack;
    // One track in front, where the partitioned form keeps its table, and one cylinder at the end:
    // 96 sectors for a card, 4352 for a raw drive. Both forms give up this room.
    const uint64_t skipped = uint64_t(plan.heads + 1) * plan.sectorsPerTrack;
    if (total > 0xFFFFFFFFull || total <= skipped) return false;
    plan.totalSectors = uint32_t(total);
    plan.spaceSectors = uint32_t(total - skipped);
    for (const tClusterRow& row : kClusterRows) {
        if (row.upTo >= plan.totalSectors) {
            plan.sectorsPerCluster = row.sectorsPerCluster;
            break;
        }
    }
    const uint32_t space = plan.spaceSectors;
    // Guards the subtraction in the estimate against wrapping.
    if (space <= 1 + kRootSectors) return false;
    // The estimate takes one reserved sector and the fixed root directory for
    // every type, FAT32 included.
    const uint32_t estimate = (space - 1 - kRootSectors) / plan.sectorsPerCluster;
    // The estimate still counts the FATs' own sectors as cluster room, so it runs higher than the
    // real count. This is just a starting guess; TryType decides from the real count.
    int32_t first = estimate <= 4087 + 12 * 2 ? 12 : estimate <= 65528 ? 16 : 32;
    if (!allowFat32 && first == 32) first = 16;

    tFatFormatPlan attempt = plan;
    if (TryType(first, space, estimate, attempt)) {
        plan = attempt;
        return true;
    }
    // The estimate's type does not match the cluster count the volume would
    // really have: take the neighbouring type when it fits.
    const int32_t neighbours[2] = {first == 12 ? 16 : first == 16 ? 12 : 16, first == 16 && allowFat32 ? 32 : 0};
    for (int32_t type : neighbours) {
        attempt = plan;
        if (type != 0 && TryType(type, space, estimate, attempt)) {
            plan = attempt;
            return true;
        }
    }
    // Neither describes this size: use a little less of the medium.
    attempt = plan;
    // With 8-sector clusters and a space of 32740, FAT12 would get 4085 clusters, one too many,
    // and FAT16 only 4084, one too few. The cap then takes FAT12 with 4084 clusters in 57 + 32672
    // = 32729 sectors. The FAT16 branch also serves partitioned media too large for that type.
    const bool capped = first == 12 ? CapType(12, kFat12Limit - 1, space, attempt)
                                    : CapType(16, kFat16Limit - 1, space, attempt);
    if (!capped) return false;
    plan = attempt;
    return true;
}

// The order matters: the clearing pass covers the sectors after the boot sector, so the FSInfo,
// backup and first FAT sectors must follow it or they would be wiped. Any failed write ends the
// work at once, leaving a partly written volume.
int FatWritePlan(tFatSectorSink& sink, const tFatFormatPlan& plan, bool partitioned, uint32_t firstSector,
                 uint32_t hidden)
{
    uint8_t sector[kFatSectorSize];
    const uint32_t volume = firstSector + (partitioned ? plan.sectorsPerTrack : 0);
    const bool fat32 = plan.fatType == 32;
    const uint32_t f = plan.sectorsPerFat;

    if (partitioned) {
        BuildPartitionTable(plan, sector);
        if (!sink.WriteSectors(firstSector, sector, 1)) return 0;
    }

    // Both FATs and the root directory (FAT32: also the reserved sectors and
    // the sectors after the root directory's cluster) start out zero.
    uint32_t zeroCount = fat32 ? 2 * f + plan.sectorsPerCluster + 64 : 2 * f + kRootSectors;
    // Keeps the clearing inside a small volume; the 1 is the boot sector, which the pass skips.
    if (zeroCount > plan.volumeSectors - 1) zeroCount = plan.volumeSectors - 1;
    if (!WriteZeros(sink, volume + 1, zeroCount)) return 0;

    const uint32_t serial = uint32_t(HostMonotonicMs());
    uint8_t boot[kFatSectorSize];
    BuildBootSector(plan, hidden, serial, boot);
    if (!sink.WriteSectors(volume, boot, 1)) return 0;

    if (fat32) {
        // Sectors 6, 7 and 8 repeat sectors 0, 1 and 2 as the backup set.
        if (!sink.WriteSectors(volume + 6, boot, 1)) return 0;
        std::memset(sector, 0, sizeof sector);
        Store32(sector, 0x41615252);
        Store32(sector + 484, 0x61417272);
        // All ones in the free count and the next-free hint mean unknown, so a reader has to work
        // them out from the FAT.
        Store32(sector + 488, 0xFFFFFFFF);
        Store32(sector + 492, 0xFFFFFFFF);
        Store16(sector + 510, 0xAA55);
        if (!sink.WriteSectors(volume + 1, sector, 1) || !sink.WriteSectors(volume + 7, sector, 1)) return 0;
        std::memset(sector, 0, sizeof sector);
        Store16(sector + 510, 0xAA55);
        if (!sink.WriteSectors(volume + 2, sector, 1) || !sink.WriteSectors(volume + 8, sector, 1)) return 0;
        // The buffer still holds the 0xAA55 signature from the step before; only its first bytes
        // change.
        std::memcpy(sector, kNoBootStub, sizeof kNoBootStub);
        if (!sink.WriteSectors(volume + 12, sector, 1)) return 0;
    }

    std::memset(sector, 0, sizeof sector);
    // Entries 0 and 1 are reserved: the first carries the media byte 0xF8, the same as in the boot
    // sector, and the second an end mark. FAT12 packs both into three bytes, FAT16 takes four.
    sector[0] = 0xF8;
    sector[1] = 0xFF;
    sector[2] = 0xFF;
    if (plan.fatType == 16) sector[3] = 0xFF;
    if (fat32) {
        sector[3] = 0x0F;
        Store32(sector + 4, 0x0FFFFFFF);
        // Entry 2 ends the root directory's chain, making it one cluster long, which the clearing
        // pass has already zeroed.
        Store32(sector + 8, 0x0FFFFFFF);
    }
    const uint32_t fatStart = volume + plan.reservedSectors;
    if (!sink.WriteSectors(fatStart, sector, 1) || !sink.WriteSectors(fatStart + f, sector, 1)) return 0;
    return 1;
}

int FatFormatDevice(tFatVolumeDevice& device, bool partitioned, uint32_t minimumHidden)
{
    tFatFormatPlan plan;
    if (!FatPlanFormat(device.kind, device.blockCount, !partitioned, plan)) return 0;
    tDeviceSink sink(device);
    // The partitioned form ignores minimumHidden, as its volume really starts one track in.
    const uint32_t hidden = partitioned ? plan.sectorsPerTrack
                                        : (minimumHidden > plan.sectorsPerTrack ? minimumHidden : plan.sectorsPerTrack);
    return FatWritePlan(sink, plan, partitioned, 0, hidden);
}

int pc_format(int drive, uint32_t minimumHidden)
{
    // Declared first so that it is destroyed last: the device reference is dropped while the mutex
    // is still held.
    tFatCall call;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    // A drive without a device and a device that is not a FAT volume both end as kFatBadDrive.
    auto* fat = device ? dynamic_cast<tFatVolumeDevice*>(device.Get()) : nullptr;
    if (fat == nullptr) {
        gFatError = kFatBadDrive;
        return 0;
    }
    const int result = FatFormatDevice(*fat, false, minimumHidden);
    // Every failure becomes kFatNoSpace, whether no plan fitted or a sector write failed.
    gFatError = result == 1 ? kFatOk : kFatNoSpace;
    return result;
}

int pc_format_partitioned(int drive)
{
    tFatCall call;
    // The range must be checked before the number indexes gFatDrives below.
    if (drive < 0 || drive >= kFatDriveCount) {
        gFatError = kFatBadDrive;
        return 0;
    }
    // Happens before the media check, so the drive is forgotten even when the call then returns
    // kFatNoMedia.
    FatForgetDrive(&gFatDrives[drive]);
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    auto* fat = device ? dynamic_cast<tFatVolumeDevice*>(device.Get()) : nullptr;
    if (fat == nullptr || !fat->mounted) {
        gFatError = kFatNoMedia;
        return 0;
    }
    const int result = FatFormatDevice(*fat, true, 0);
    gFatError = result == 1 ? kFatOk : kFatNoSpace;
    return result;
}
