// FAT volume layer: tables, drive mounting, sector transfers and the shared
// sector buffers, FAT entries with their cache, contiguous runs, cluster
// allocation, free space and time stamps.
#include <algorithm>
#include <cstring>

#include "storage/drive_devices.h"
#include "storage/drive_manager_mutex.h"
#include "storage/fat_internal.h"
#include "storage/fat_volume_device.h"

// Entries are indexed by drive number. FatForgetDrive recovers that number by pointer subtraction,
// so a tFatDrive handed to these functions has to be an element of this array, not a copy.
tFatDrive gFatDrives[kFatDriveCount];
tFatOpenFile gFatFiles[kFatOpenFileCount];
tFatNode gFatNodes[kFatNodeCount];
tFatDirCursor gFatCursors[kFatCursorCount];
tFatDirCursor* gFatCurrentDir[kFatDriveCount];
int16_t gFatError;
int16_t gFatDefaultDrive;

namespace {

// Clearing this flag makes the next tFatCall rebuild every table from zero, so it may be cleared
// only when no drive entry is in use.
bool gTablesReady;
tFatSectorBuffer gBuffers[kFatSectorBufferCount];
uint32_t gStampCounter;
// Owner of the buffer used for the partition table and boot sector while
// mounting: it matches no drive, so those sectors are always read anew.
const char gMountOwner = 0;

// Starts at midnight on 1 January 2000 and changes only through pc_set_clock. Between two
// settings, all stamps carry the same moment.
struct tFatClock {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
tFatClock gClock;

const uint8_t gZeroSector[kFatSectorSize] = {};

// Wipes all shared state without writing anything back, so cached FAT changes must have been
// flushed before this runs.
void InitTables()
{
    std::memset(gFatDrives, 0, sizeof gFatDrives);
    std::memset(gBuffers, 0, sizeof gBuffers);
    std::memset(gFatNodes, 0, sizeof gFatNodes);
    std::memset(gFatCursors, 0, sizeof gFatCursors);
    std::memset(gFatCurrentDir, 0, sizeof gFatCurrentDir);
    // A file slot is available when its free flag is set, so zeroing alone is not enough and each
    // slot is marked explicitly.
    for (tFatOpenFile& f : gFatFiles) {
        f = tFatOpenFile{};
        f.free = true;
    }
    gFatError = 0;
    gFatDefaultDrive = 0;
    gStampCounter = 0;
    gTablesReady = true;
}

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
// Zero is excluded separately because it would pass the bit test.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Rounds down, so the result is exact only for powers of two, which Mount checks first. An input
// of 8 gives 3, and both 0 and 1 give 0.
uint32_t Log2(uint32_t v)
{
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The FAT volume device of a drive, held for the length of a transfer. Only
// devices that carry FAT volumes have sector operations.
tSharedRef<tStorageDevice> SectorDevice(int drive, tFatVolumeDevice** fat)
{
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    *fat = device ? dynamic_cast<tFatVolumeDevice*>(device.Get()) : nullptr;
    // The returned reference is what keeps the device alive while *fat is in use. On a sector size
    // mismatch *fat may be set although the reference is empty, so callers test the reference
    // before touching the pointer.
    if (*fat == nullptr || device->transferUnit != static_cast<int16_t>(kFatSectorSize)) return {};
    return device;
}

// True when sectors [absolute, absolute + count) lie on the medium. A damaged
// boot sector or partition table may describe a volume larger than the card;
// its far sectors are refused here rather than asked of the device.
bool OnMedium(const tFatVolumeDevice* fat, uint32_t absolute, uint32_t count)
{
    // A blockCount of 0 gives no limit to compare with, so the request passes. The sum is taken in
    // 64 bits because a sector near 0xFFFFFFFF plus its count would wrap to a small number and
    // appear to fit.
    return fat->blockCount == 0 || uint64_t(absolute) + count <= fat->blockCount;
}

// Splits the transfer into pieces the device accepts and copies each out before asking for the
// next. With a limit of 4, a request for 10 sectors becomes 4, 4 and 2. If the second piece fails,
// the first 4 sectors stay in dest and the other 6 are zeroed, so dest is fully defined even when
// the result is false.
bool DeviceRead(int drive, uint32_t absolute, uint32_t count, uint8_t* dest)
{
    tFatVolumeDevice* fat = nullptr;
    tSharedRef<tStorageDevice> hold = SectorDevice(drive, &fat);
    uint32_t done = 0;
    if (hold && OnMedium(fat, absolute, count)) {
        const int32_t maxPiece = fat->GetMaxReadSectors() > 0 ? fat->GetMaxReadSectors() : 1;
        while (done < count) {
            const uint32_t piece = count - done < uint32_t(maxPiece) ? count - done : uint32_t(maxPiece);
            const uint8_t* data = fat->ReadSectors(absolute + done, int32_t(piece), 1);
            if (data == nullptr) break;
            std::memcpy(dest + size_t(done) * kFatSectorSize, data, size_t(piece) * kFatSectorSize);
            done += piece;
        }
    }
    if (done == count) return true;
    std::memset(dest + size_t(done) * kFatSectorSize, 0, size_t(count - done) * kFatSectorSize);
    gFatError = kFatDeviceError;
    return false;
}

// Succeeds only if the device reports the full length of every piece. After a failure the pieces
// before it have already reached the medium, so false does not mean that nothing changed.
bool DeviceWrite(int drive, uint32_t absolute, uint32_t count, const uint8_t* src)
{
    tFatVolumeDevice* fat = nullptr;
    tSharedRef<tStorageDevice> hold = SectorDevice(drive, &fat);
    if (hold && OnMedium(fat, absolute, count)) {
        const int32_t maxPiece = fat->GetMaxWriteSectors() > 0 ? fat->GetMaxWriteSectors() : 1;
        uint32_t done = 0;
        while (done < count) {
            const uint32_t piece = count - done < uint32_t(maxPiece) ? count - done : uint32_t(maxPiece);
            if (fat->WriteSectors(absolute + done, src + size_t(done) * kFatSectorSize, int32_t(piece), 1) !=
                int32_t(piece))
                break;
            done += piece;
        }
        if (done == count) return true;
    }
    gFatError = kFatDeviceError;
    return false;
}

// Volume-relative to absolute sector, checking the whole range lies inside
// the volume.
bool Absolute(const tFatDrive* d, uint32_t sector, uint32_t count, uint32_t* absolute)
{
    // Subtracting from the total avoids the overflow that sector + count could cause. In a volume
    // of 1000 sectors, sector 990 with count 10 passes and count 11 is refused.
    if (count == 0 || sector >= d->totalSectors || count > d->totalSectors - sector) return false;
    *absolute = d->partitioned ? d->volumeFirstSector + sector : sector;
    if (d->partitioned && *absolute + (count - 1) > d->volumeLastSector) return false;
    return true;
}

// Returns a held buffer for the sector: one already caching it, else an unowned one, else the
// least recently stamped one nobody holds; null when all are held. A newly picked buffer comes
// back without an owner, and the caller sets one only once the data is valid. Nothing is written
// back on eviction, so holders must write their changes before releasing.
tFatSectorBuffer* TakeBuffer(const void* owner, uint32_t sector)
{
    for (tFatSectorBuffer& b : gBuffers) {
        if (b.owner == owner && owner != &gMountOwner && b.sector == sector) {
            ++b.useCount;
            b.stamp = ++gStampCounter;
            return &b;
        }
    }
    tFatSectorBuffer* pick = nullptr;
    for (int i = kFatSectorBufferCount - 1; i >= 0 && pick == nullptr; --i)
        if (gBuffers[i].owner == nullptr) pick = &gBuffers[i];
    if (pick == nullptr) {
        for (tFatSectorBuffer& b : gBuffers)
            if (b.useCount == 0 && (pick == nullptr || b.stamp < pick->stamp)) pick = &b;
    }
    if (pick == nullptr) return nullptr;
    pick->owner = nullptr;
    pick->sector = sector;
    pick->useCount = 1;
    pick->stamp = ++gStampCounter;
    return pick;
}

// Finds the FAT sector and byte offset of a cluster's entry. fatType is the number of hex digits
// in an entry: 3, 4 or 8. A FAT12 entry takes one and a half bytes, so with 512-byte sectors
// cluster 341 lies at byte 341 + 170 = 511 and its second byte falls in the next sector.
uint32_t FatSectorOf(const tFatDrive* d, uint32_t cluster, uint32_t* offset)
{
    uint32_t byteOffset;
    if (d->fatType == 3)
        byteOffset = cluster + cluster / 2;
    else if (d->fatType == 4)
        byteOffset = cluster * 2;
    else
        byteOffset = cluster * 4;
    *offset = byteOffset % kFatSectorSize;
    return byteOffset / kFatSectorSize;
}

// Writes the slot to each FAT copy in turn. The dirty flag is cleared only after the last copy
// succeeds, so a failure part-way leaves the slot dirty and a later flush writes all the copies
// again.
bool WriteSlot(tFatDrive* d, int slot)
{
    FatForgetSearchHint(d);
    // Every copy of the FAT is kept equal, however many the volume has.
    for (uint32_t copy = 0; copy < d->numberOfFats; ++copy) {
        const uint32_t sector = d->reservedSectors + copy * d->sectorsPerFat + d->slotSector[slot];
        uint32_t absolute;
        if (!Absolute(d, sector, 1, &absolute) || !DeviceWrite(d->driveNumber, absolute, 1, d->slotData[slot])) {
            gFatError = kFatDeviceError;
            return false;
        }
    }
    d->slotDirty[slot] = false;
    return true;
}

// The FAT cache slot holding FAT sector `fatSector`, loading it if needed.
uint8_t* FatSlot(tFatDrive* d, uint32_t fatSector, int* slotOut)
{
    if (fatSector >= d->sectorsPerFat) return nullptr;
    for (int s = 0; s < 2; ++s) {
        if (d->slotLoaded[s] && d->slotSector[s] == fatSector) {
            // Marking the slot just used as current steers the next load to the other slot. FAT12
            // entries that straddle two sectors depend on this to have both sectors cached
            // together.
            d->currentSlot = s;
            *slotOut = s;
            return d->slotData[s];
        }
    }
    for (int s = 0; s < 2; ++s)
        if (d->slotLoaded[s] && d->slotDirty[s]) (void)WriteSlot(d, s);
    // A change the medium refused (a read-only view) stays in its slot; the
    // other slot goes on serving the rest of the FAT, so that reading the
    // volume does not stop at the first FAT sector not cached.
    int slot = d->slotLoaded[d->currentSlot] ? 1 - d->currentSlot : d->currentSlot;
    if (d->slotLoaded[slot] && d->slotDirty[slot]) slot = 1 - slot;
    if (d->slotLoaded[slot] && d->slotDirty[slot]) return nullptr;
    if (!FatReadSectors(d, d->reservedSectors + fatSector, 1, d->slotData[slot])) {
        // A failed read has already overwritten the slot's data, so the slot must stop claiming
        // its earlier FAT sector.
        d->slotLoaded[slot] = false;
        return nullptr;
    }
    d->slotLoaded[slot] = true;
    d->slotDirty[slot] = false;
    d->slotSector[slot] = fatSector;
    d->currentSlot = slot;
    *slotOut = slot;
    return d->slotData[slot];
}

// Must follow every change to slot data. It also empties the run cache, because remembered runs
// were derived from the FAT contents that have just changed.
void MarkDirty(tFatDrive* d, int slot)
{
    d->slotDirty[slot] = true;
    d->fatDirty = true;
    d->runCount = 0;
    d->runHead = 0;
}

bool AnySlotDirty(const tFatDrive* d) { return d->slotDirty[0] || d->slotDirty[1]; }

// Rereads the sector and replaces only the free count and the next-free hint, leaving its other
// bytes as they are. Both signatures are checked again first; if they are gone, nothing is written
// and the pending update is dropped.
bool WriteFsInfo(tFatDrive* d)
{
    if (d->fsInfoSector == 0 || !d->fsInfoDirty) return true;
    uint8_t sector[kFatSectorSize];
    if (!FatReadSectors(d, d->fsInfoSector, 1, sector)) return false;
    if (FatLoad32(sector) == 0x41615252 && FatLoad32(sector + 484) == 0x61417272) {
        FatStore32(sector + 488, d->freeKnown ? d->freeCount : 0xFFFFFFFF);
        FatStore32(sector + 492, d->nextFree);
        if (!FatWriteSectors(d, d->fsInfoSector, 1, sector)) return false;
    }
    d->fsInfoDirty = false;
    return true;
}

// A volume with no usable FSInfo sector has fsInfoSector 0 and therefore never becomes dirty here.
void NoteFreeChange(tFatDrive* d) { d->fsInfoDirty = d->fsInfoSector != 0; }

// Mounts drive `number` from its device. False with 301.
bool Mount(int number)
{
    tFatDrive* d = &gFatDrives[number];
    std::memset(d, 0, sizeof *d);
    d->useWord = 1;
    d->driveNumber = int16_t(number);
    if (gFatCurrentDir[number] != nullptr) {
        gFatCurrentDir[number] = nullptr;
    }

    // Each failure wipes the entry, which returns useWord to 0, so the next FatCheckDrive starts
    // the mount again from nothing.
    auto fail = [&]() {
        std::memset(d, 0, sizeof *d);
        gFatError = kFatNoMedia;
        return false;
    };

    tFatSectorBuffer* b = TakeBuffer(&gMountOwner, 0);
    if (b == nullptr) return fail();
    uint8_t boot[kFatSectorSize];
    bool ok = DeviceRead(number, 0, 1, b->data);
    std::memcpy(boot, b->data, kFatSectorSize);
    FatReleaseSector(b, true);
    if (!ok || FatLoad16(boot + 510) != 0xAA55) return fail();

    static const uint8_t kFatPartitionTypes[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E};
    // The first entry with a listed type and a nonzero length wins. If none matches, sector 0
    // itself is taken as the boot sector of an unpartitioned medium, using the copy already in
    // boot.
    for (int e = 0; e < 4 && !d->partitioned; ++e) {
        const uint8_t* entry = boot + 446 + 16 * e;
        for (uint8_t type : kFatPartitionTypes) {
            if (entry[4] == type && FatLoad32(entry + 12) != 0) {
                d->volumeFirstSector = FatLoad32(entry + 8);
                d->volumeLastSector = d->volumeFirstSector + FatLoad32(entry + 12) - 1;
                // Catches a 32-bit wrap: a start of 0xFFFFFFF0 with length 0x20 would give a last
                // sector of 0x0F, below the start.
                if (d->volumeLastSector < d->volumeFirstSector) return fail();
                d->partitioned = 1;
                break;
            }
        }
    }
    if (d->partitioned) {
        b = TakeBuffer(&gMountOwner, 0);
        if (b == nullptr) return fail();
        ok = DeviceRead(number, d->volumeFirstSector, 1, b->data);
        std::memcpy(boot, b->data, kFatSectorSize);
        FatReleaseSector(b, true);
        if (!ok) return fail();
    }
    if (FatLoad16(boot + 510) != 0xAA55) return fail();

    // Boot sector fields. Values from the medium are checked before any of
    // them is used as a divisor, a size or a sector number.
    const uint32_t bytesPerSector = FatLoad16(boot + 11);
    const uint32_t sectorsPerCluster = boot[13];
    const uint32_t reserved = FatLoad16(boot + 14);
    const uint32_t fats = boot[16];
    const uint32_t rootEntries = FatLoad16(boot + 17);
    uint32_t total = FatLoad16(boot + 19);
    // A zero in the 16-bit field means the size is in the 32-bit field. The FAT size below works
    // the same way, and there the zero also marks the FAT32 layout.
    if (total == 0) total = FatLoad32(boot + 32);
    uint32_t perFat = FatLoad16(boot + 22);
    const bool bigFat = perFat == 0;
    if (bigFat) perFat = FatLoad32(boot + 36);
    if (bytesPerSector != kFatSectorSize || !IsPowerOfTwo(sectorsPerCluster) || sectorsPerCluster > 128 ||
        reserved == 0 || fats == 0 || fats > 4 || perFat == 0)
        return fail();
    if (d->partitioned && total > d->volumeLastSector - d->volumeFirstSector + 1) return fail();
    // Rounds up to whole sectors. With 512-byte sectors, 100 entries take 3200 bytes and so 7
    // sectors.
    const uint64_t rootSectors = (uint64_t(rootEntries) * 32 + kFatSectorSize - 1) / kFatSectorSize;
    const uint64_t dataStart = uint64_t(reserved) + uint64_t(fats) * perFat + rootSectors;
    // Must come before the subtraction on the next line, which is unsigned and would wrap if the
    // tables filled or exceeded the volume.
    if (dataStart >= total) return fail();
    const uint64_t clusters = (total - dataStart) / sectorsPerCluster;
    if (clusters < 2) return fail();

    d->sectorsPerCluster = sectorsPerCluster;
    d->log2SectorsPerCluster = Log2(sectorsPerCluster);
    d->reservedSectors = reserved;
    d->numberOfFats = fats;
    d->rootEntries = rootEntries;
    d->totalSectors = total;
    d->media = boot[21];
    d->sectorsPerFat = perFat;
    d->sectorsPerTrack = FatLoad16(boot + 24);
    d->heads = FatLoad16(boot + 26);
    d->hiddenSectors = FatLoad32(boot + 28);
    // The cluster count alone decides the type: 4084 clusters make FAT12, 4085 make FAT16 and
    // 65525 make FAT32. The layout test that follows then rejects a boot sector whose FAT size
    // field contradicts a FAT32 count.
    d->fatType = clusters < 4085 ? 3 : clusters < 65525 ? 4 : 8;
    d->bytesPerCluster = sectorsPerCluster * kFatSectorSize;
    d->clusterMask = d->bytesPerCluster - 1;

    if (d->fatType == 8) {
        // FAT32 keeps the root cluster, FSInfo sector and serial in its own
        // boot-sector fields; the 32-bit FAT size is used in full.
        if (!bigFat) return fail();
        d->serial = FatLoad32(boot + 67);
        d->firstDataSector = reserved + fats * perFat;
        d->rootSectors = 0;
        d->rootCluster = FatLoad32(boot + 44);
        const uint32_t fsInfo = FatLoad16(boot + 48);
        d->fsInfoSector = fsInfo != 0 && fsInfo < reserved ? fsInfo : 0;
    } else {
        if (rootEntries == 0) return fail();
        d->serial = FatLoad32(boot + 39);
        d->rootFirstSector = reserved + fats * perFat;
        d->rootSectors = uint32_t(rootSectors);
        d->firstDataSector = d->rootFirstSector + d->rootSectors;
    }
    // Cluster numbers start at 2, so the highest is the cluster count plus 1. For example, 2880
    // sectors with 1 reserved, two 9-sector FATs and 14 root sectors leave 2847 one-sector
    // clusters, numbered 2 to 2848.
    uint64_t highest = (total - d->firstDataSector) / sectorsPerCluster + 1;
    // The highest cluster number each FAT type can store below its reserved
    // values; clusters up there written by other systems stay readable.
    const uint64_t cap = d->fatType == 8 ? 0x0FFFFFF6 : d->fatType == 4 ? 0xFFF6 : 0xFF6;
    if (highest > cap) highest = cap;
    // A FAT too small for the cluster count limits the usable clusters to
    // those it can describe.
    const uint64_t fatBits = d->fatType == 3 ? 12 : d->fatType == 4 ? 16 : 32;
    // Entries are numbered from 0, so the last one is entries - 1. With 512-byte sectors, a
    // one-sector FAT16 table has 256 entries and can describe clusters up to 255.
    const uint64_t entries = uint64_t(perFat) * kFatSectorSize * 8 / fatBits;
    if (highest > entries - 1) highest = entries - 1;
    if (highest < 2) return fail();
    d->highestCluster = uint32_t(highest);
    d->nextFree = 2;
    if (d->fatType == 8 && (d->rootCluster < 2 || d->rootCluster > d->highestCluster)) return fail();

    d->useWord = 0x8001;
    if (d->fsInfoSector != 0) {
        uint8_t info[kFatSectorSize];
        if (!FatReadSectors(d, d->fsInfoSector, 1, info)) return fail();
        if (FatLoad32(info) == 0x41615252 && FatLoad32(info + 484) == 0x61417272) {
            const uint32_t freeCount = FatLoad32(info + 488);
            const uint32_t hint = FatLoad32(info + 492);
            // Clusters 2 to highestCluster number highestCluster - 1, so a larger stored count
            // cannot be right. It is then left unknown, and pc_free_bytes counts when asked.
            if (freeCount != 0xFFFFFFFF && freeCount <= d->highestCluster - 1) {
                d->freeCount = freeCount;
                d->freeKnown = true;
            }
            d->nextFree = hint >= 2 && hint <= d->highestCluster ? hint : 2;
        } else {
            // Without both signatures the sector is not treated as FSInfo, and zeroing the number
            // keeps WriteFsInfo from ever writing to it.
            d->fsInfoSector = 0;
        }
    }
    int slot;
    // Loads the first FAT sector at once, so a volume whose FAT cannot be read fails to mount
    // instead of failing on first use.
    if (FatSlot(d, 0, &slot) == nullptr) return fail();
    return true;
}

}  // namespace

tFatCall::tFatCall()
{
    // The lock comes before the table check so that two threads cannot both initialise. Calls
    // nest, as when pc_close_drive runs pc_release_drive, so the mutex has to allow the same
    // thread to lock it again.
    MutexLock(DriveManagerMutex);
    if (!gTablesReady) InitTables();
}

tFatCall::~tFatCall() { MutexUnlock(DriveManagerMutex); }

bool FatDriveMounted(const tFatDrive* d) { return (d->useWord & 0x8000) != 0; }

// Mounts on demand: a drive not yet mounted is read here if its device reports itself mounted. The
// caller should already be inside a tFatCall, because this reads and fills shared tables.
tFatDrive* FatCheckDrive(int drive)
{
    if (drive < 0 || drive >= kFatDriveCount) {
        gFatError = kFatBadDrive;
        return nullptr;
    }
    tFatDrive* d = &gFatDrives[drive];
    if (FatDriveMounted(d)) return d;
    tSharedRef<tStorageDevice> device = DriveDevice(drive);
    if (!device || !device->mounted) {
        gFatError = kFatNoMedia;
        return nullptr;
    }
    if (!Mount(drive)) return nullptr;
    return d;
}

// Drops everything tied to the drive without writing any of it. Open files, cursors, nodes and
// held buffers are reset even while in use, so pointers to them must not be used afterwards.
void FatForgetDrive(tFatDrive* d)
{
    const int number = int(d - gFatDrives);
    for (tFatOpenFile& f : gFatFiles) {
        if (!f.free && f.drive == d) {
            f = tFatOpenFile{};
            f.free = true;
        }
    }
    for (tFatDirCursor& c : gFatCursors)
        if (c.inUse && c.drive == d) c = tFatDirCursor{};
    for (tFatNode& n : gFatNodes)
        if (n.useCount != 0 && n.drive == d) n = tFatNode{};
    for (tFatSectorBuffer& b : gBuffers) {
        if (b.owner == d) {
            b.owner = nullptr;
            b.useCount = 0;
        }
    }
    gFatCurrentDir[number] = nullptr;
    FatForgetSearchHint(d);
    std::memset(d, 0, sizeof *d);
}

bool FatReadSectors(tFatDrive* d, uint32_t sector, uint32_t count, uint8_t* dest)
{
    uint32_t absolute;
    if (!Absolute(d, sector, count, &absolute)) {
        gFatError = kFatDeviceError;
        return false;
    }
    return DeviceRead(d->driveNumber, absolute, count, dest);
}

// Takes volume-relative sectors, writes straight to the device and then refreshes any buffer that
// caches one of them, so that later FatGetSector calls do not return old contents.
bool FatWriteSectors(tFatDrive* d, uint32_t sector, uint32_t count, const uint8_t* src)
{
    uint32_t absolute;
    if (!Absolute(d, sector, count, &absolute)) {
        gFatError = kFatDeviceError;
        return false;
    }
    FatForgetSearchHint(d);
    if (!DeviceWrite(d->driveNumber, absolute, count, src)) return false;
    // A sector written directly (file data, a zeroed directory cluster) may
    // still sit in a buffer from its earlier life as a directory sector.
    for (tFatSectorBuffer& b : gBuffers) {
        if (b.owner == d && b.sector >= sector && b.sector - sector < count) {
            const uint8_t* fresh = src + size_t(b.sector - sector) * kFatSectorSize;
            // FatWriteSector passes the buffer's own data as the source, and copying a block onto
            // itself with memcpy is not allowed.
            if (fresh != b.data) std::memcpy(b.data, fresh, kFatSectorSize);
        }
    }
    return true;
}

// Each successful call must be paired with a FatReleaseSector, since a held buffer is never chosen
// for eviction. With fresh set, the buffer starts as zeros and the medium is not read, which suits
// a sector about to be filled completely.
tFatSectorBuffer* FatGetSector(tFatDrive* d, uint32_t sector, bool fresh)
{
    for (tFatSectorBuffer& b : gBuffers) {
        if (b.owner == d && b.sector == sector) {
            ++b.useCount;
            b.stamp = ++gStampCounter;
            return &b;
        }
    }
    tFatSectorBuffer* b = TakeBuffer(d, sector);
    if (b == nullptr) return nullptr;
    if (fresh) {
        FatForgetSearchHint(d);
        std::memset(b->data, 0, kFatSectorSize);
    } else if (!FatReadSectors(d, sector, 1, b->data)) {
        b->useCount = 0;
        return nullptr;
    }
    // Ownership is set only after the data is valid. A buffer whose read failed stays unowned, so
    // no later lookup can find it.
    b->owner = d;
    return b;
}

void FatReleaseSector(tFatSectorBuffer* b, bool forget)
{
    if (b == nullptr) return;
    if (b->useCount > 0) --b->useCount;
    // The contents are forgotten only when the last holder lets go, since another holder may still
    // be working with the same sector.
    if (forget && b->useCount == 0) b->owner = nullptr;
}

bool FatWriteSector(tFatDrive* d, tFatSectorBuffer* b)
{
    if (FatWriteSectors(d, b->sector, 1, b->data)) return true;
    // What the buffer holds is no longer what the medium holds.
    b->owner = nullptr;
    return false;
}

// Reads an entry and widens the reserved FAT12 and FAT16 values to their 28-bit form, so callers
// compare against one set of constants: 0xFFF and 0xFFFF both become 0x0FFFFFFF.
bool FatGetEntry(tFatDrive* d, uint32_t cluster, uint32_t* value)
{
    uint32_t offset;
    const uint32_t fatSector = FatSectorOf(d, cluster, &offset);
    int slot;
    uint8_t* data = FatSlot(d, fatSector, &slot);
    if (data == nullptr) return false;
    if (d->fatType == 3) {
        // The low byte is saved before the next sector is requested, because loading that sector
        // may reuse this slot. For cluster 341, low byte 0x51 and next byte 0x03 make 0x0351; the
        // cluster is odd, so shifting right by 4 gives 0x035.
        uint32_t word = data[offset];
        if (offset == kFatSectorSize - 1) {
            uint8_t* next = FatSlot(d, fatSector + 1, &slot);
            if (next == nullptr) return false;
            word |= uint32_t(next[0]) << 8;
        } else {
            word |= uint32_t(data[offset + 1]) << 8;
        }
        uint32_t v = (cluster & 1) ? word >> 4 : word & 0xFFF;
        if (v >= 0xFF7) v |= 0x0FFFF000;
        *value = v;
    } else if (d->fatType == 4) {
        uint32_t v = FatLoad16(data + offset);
        if (v >= 0xFFF7) v |= 0x0FFF0000;
        *value = v;
    } else {
        *value = FatLoad32(data + offset) & 0x0FFFFFFF;
    }
    return true;
}

bool FatSetEntry(tFatDrive* d, uint32_t cluster, uint32_t value)
{
    if (cluster < 2 || cluster > d->highestCluster) return false;
    uint32_t offset;
    const uint32_t fatSector = FatSectorOf(d, cluster, &offset);
    int slot;
    uint8_t* data = FatSlot(d, fatSector, &slot);
    if (data == nullptr) return false;
    if (d->fatType == 3) {
        const uint32_t v = value & 0xFFF;
        const bool odd = (cluster & 1) != 0;
        uint8_t& low = data[offset];
        // Two FAT12 entries share a byte, so the neighbour's half must be kept. Writing 0x035 to
        // odd cluster 341 keeps the low four bits here, sets the high four to 5, and stores 0x03
        // in the following byte.
        low = odd ? uint8_t((low & 0x0F) | ((v << 4) & 0xF0)) : uint8_t(v);
        // Marked before the next sector is requested, so that FatSlot writes this slot out, or
        // keeps it, rather than discarding the change.
        MarkDirty(d, slot);
        uint8_t* high;
        if (offset == kFatSectorSize - 1) {
            uint8_t* next = FatSlot(d, fatSector + 1, &slot);
            if (next == nullptr) return false;
            high = &next[0];
        } else {
            high = &data[offset + 1];
        }
        *high = odd ? uint8_t(v >> 4) : uint8_t((*high & 0xF0) | ((v >> 8) & 0x0F));
        MarkDirty(d, slot);
    } else if (d->fatType == 4) {
        FatStore16(data + offset, value & 0xFFFF);
        MarkDirty(d, slot);
    } else {
        // Only the low 28 bits of the value are stored; the top four bits of the entry are written
        // as zero.
        FatStore32(data + offset, value & 0x0FFFFFFF);
        MarkDirty(d, slot);
    }
    return true;
}

// Writes the FAT slots first and the FSInfo counts last, so the counts are not updated on the
// medium when a FAT write has failed.
bool FatFlushFat(tFatDrive* d)
{
    for (int s = 0; s < 2; ++s)
        if (d->slotLoaded[s] && d->slotDirty[s] && !WriteSlot(d, s)) return false;
    d->fatDirty = false;
    return WriteFsInfo(d);
}

bool FatValidCluster(const tFatDrive* d, uint32_t cluster) { return cluster >= 2 && cluster <= d->highestCluster; }

// Returns 1 with the following cluster, or 1 with *next 0 at the end of the chain. It returns -1
// for an unreadable entry or a link outside the valid range, which includes the bad-cluster mark.
int FatNextCluster(tFatDrive* d, uint32_t cluster, uint32_t* next)
{
    uint32_t v;
    if (!FatValidCluster(d, cluster) || !FatGetEntry(d, cluster, &v)) return -1;
    if (v >= kFatEndOfChain || v == 0) {
        // A free entry inside a chain ends it, as other implementations do.
        *next = 0;
        return 1;
    }
    if (!FatValidCluster(d, v)) return -1;
    *next = v;
    return 1;
}

// Gives in *count how many clusters from `cluster` on are consecutive, up to wanted, and in *after
// where the chain continues, 0 at its end. For a remembered run of 5 from cluster 10 that
// continues at 40, asking at 12 for 2 gives 2 and 14, while asking for 8 gives 3 and 40.
int FatContiguous(tFatDrive* d, uint32_t cluster, uint32_t wanted, uint32_t* count, uint32_t* after)
{
    if (!FatValidCluster(d, cluster)) return -1;
    if (wanted == 0) wanted = 1;
    const bool remember = !AnySlotDirty(d);
    if (remember) {
        // Newest first: from the head to the end of the ring, then from its
        // start (the ring walked in two straight pieces).
        const int firstPiece = std::min(d->runCount, kFatRunCacheSize - d->runHead);
        for (int i = 0; i < d->runCount; ++i) {
            const tFatRun& r = d->runs[i < firstPiece ? d->runHead + i : i - firstPiece];
            if (cluster >= r.first && cluster - r.first < r.length) {
                const uint32_t rest = r.length - (cluster - r.first);
                *count = rest < wanted ? rest : wanted;
                *after = *count == rest ? r.next : cluster + *count;
                return 1;
            }
        }
    }
    // While the FAT is clean the whole run is walked and remembered; while it
    // is dirty only what was asked for.
    uint32_t length = 1;
    uint32_t current = cluster;
    uint32_t next = 0;
    for (;;) {
        if (FatNextCluster(d, current, &next) < 0) return -1;
        if (next != current + 1 || (!remember && length >= wanted)) break;
        ++length;
        current = next;
    }
    if (remember) {
        // Moving the head back one place puts the newest run first and, once the ring is full,
        // overwrites the oldest.
        d->runHead = (d->runHead + kFatRunCacheSize - 1) % kFatRunCacheSize;
        d->runs[d->runHead] = tFatRun{cluster, length, next};
        if (d->runCount < kFatRunCacheSize) ++d->runCount;
    }
    *count = length < wanted ? length : wanted;
    *after = *count == length ? next : cluster + *count;
    return 1;
}

// Returns 1 for a loop, 0 when the chain ends or covers the requested clusters first, and -1 when
// it cannot be followed. With runs A, B, C and C leading back to B, the tortoise moves to B after
// the first step and the hare meets it there on the third.
int FatChainLoops(tFatDrive* d, uint32_t first, uint32_t clusters)
{
    // Brent's cycle search over the starts of the chain's contiguous runs:
    // each start determines the next, so a repeated start is a loop.
    uint32_t tortoise = first;
    uint32_t hare = first;
    uint32_t power = 1;
    uint32_t length = 1;
    uint64_t covered = 0;
    for (;;) {
        uint32_t count;
        uint32_t after;
        if (FatContiguous(d, hare, 0xFFFFFFFF, &count, &after) < 0) return -1;
        covered += count;
        if (covered >= clusters || after == 0) return 0;
        hare = after;
        if (hare == tortoise) return 1;
        if (power == length) {
            tortoise = hare;
            power *= 2;
            length = 0;
        }
        ++length;
    }
}

namespace {

// First free cluster in [from, to], 0 when none (or on a failed read).
uint32_t FindFree(tFatDrive* d, uint32_t from, uint32_t to)
{
    if (from < 2) from = 2;
    if (to > d->highestCluster) to = d->highestCluster;
    for (uint32_t c = from; c <= to; ++c) {
        uint32_t v;
        if (!FatGetEntry(d, c, &v)) return 0;
        if (v == 0) return c;
    }
    return 0;
}

}  // namespace

// Allocates one contiguous run of up to wanted clusters and appends it to `last`, or starts a new
// chain when last is 0. *got may be less than wanted, so callers needing more call again with the
// new end as last. Returns 0 on failure.
uint32_t FatAllocateRun(tFatDrive* d, uint32_t last, uint32_t wanted, uint32_t* got)
{
    *got = 0;
    if (wanted == 0) return 0;
    uint32_t first = 0;
    const uint32_t hint = d->nextFree;
    if (last != 0) {
        // Searching onward from the chain's current end favours a file that stays contiguous. The
        // later searches cover the lower clusters, and the final full pass catches free ones the
        // hint has moved past.
        first = FindFree(d, last, d->highestCluster);
        if (first == 0 && last >= hint) first = FindFree(d, hint, last);
        if (first == 0) first = FindFree(d, 2, hint < last ? hint : last);
        if (first == 0) first = FindFree(d, 2, d->highestCluster);
    } else {
        first = FindFree(d, hint, d->highestCluster);
        if (first == 0) first = FindFree(d, 2, d->highestCluster);
    }
    if (first == 0) {
        // A device error already recorded is kept, so that a failed FAT read inside FindFree is
        // not reported as a full volume.
        if (gFatError != kFatDeviceError) gFatError = kFatNoSpace;
        return 0;
    }
    uint32_t count = 1;
    while (count < wanted && first + count <= d->highestCluster) {
        uint32_t v;
        if (!FatGetEntry(d, first + count, &v)) return 0;
        if (v != 0) break;
        ++count;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = first + i;
        // Each cluster points to the next and the final one gets the end mark. If 21 to 23 are
        // free and 24 is used, a request for 4 links 21 to 22 and 22 to 23, and ends at 23. Only
        // then is `last` pointed at 21, so the old chain never leads into an unfinished run.
        if (!FatSetEntry(d, c, i + 1 < count ? c + 1 : kFatEndMark)) return 0;
    }
    if (last != 0 && !FatSetEntry(d, last, first)) return 0;
    const uint32_t end = first + count - 1;
    if (end < d->highestCluster && end >= d->nextFree) d->nextFree = end + 1;
    if (d->freeKnown) d->freeCount = d->freeCount >= count ? d->freeCount - count : 0;
    NoteFreeChange(d);
    *got = count;
    return first;
}

uint32_t FatAllocateDirCluster(tFatDrive* d, uint32_t last)
{
    const uint32_t c = FindFree(d, 2, d->highestCluster);
    if (c == 0) {
        if (gFatError != kFatDeviceError) gFatError = kFatNoSpace;
        return 0;
    }
    if (!FatSetEntry(d, c, kFatEndMark)) return 0;
    const uint32_t first = FatClusterSector(d, c);
    for (uint32_t s = 0; s < d->sectorsPerCluster; ++s) {
        // The cluster is cleared before it is linked to the directory, because leftover data would
        // otherwise be read as directory entries. On failure its FAT entry is set back to free.
        if (!FatWriteSectors(d, first + s, 1, gZeroSector)) {
            FatSetEntry(d, c, 0);
            return 0;
        }
    }
    if (last != 0 && !FatSetEntry(d, last, c)) {
        FatSetEntry(d, c, 0);
        return 0;
    }
    if (d->freeKnown && d->freeCount > 0) --d->freeCount;
    NoteFreeChange(d);
    return c;
}

// Frees clusters from `first` onward, reading each link before clearing it. A first value outside
// the valid range, such as 0, frees nothing and returns true. If the chain loops back, the
// revisited cluster already reads 0 and the walk stops.
bool FatFreeChain(tFatDrive* d, uint32_t first)
{
    uint32_t c = first;
    uint32_t steps = 0;
    while (FatValidCluster(d, c)) {
        uint32_t v;
        if (!FatGetEntry(d, c, &v)) return false;
        if (v == 0) break;  // already free: the chain was broken here
        if (!FatSetEntry(d, c, 0)) return false;
        // Lowering the hint lets the next allocation find the space just freed.
        if (c < d->nextFree) d->nextFree = c;
        if (d->freeKnown) ++d->freeCount;
        NoteFreeChange(d);
        if (v >= kFatEndOfChain) break;
        if (++steps > d->highestCluster) return false;
        c = v;
    }
    return true;
}

// Cluster 2 is the first in the data area. With firstDataSector 600 and 8 sectors per cluster,
// cluster 5 starts at 600 + 3 * 8 = 624.
uint32_t FatClusterSector(const tFatDrive* d, uint32_t cluster)
{
    return d->firstDataSector + ((cluster - 2) << d->log2SectorsPerCluster);
}

// Accepts any sector of the cluster, not just its first: with the same layout, sector 627 gives 27
// >> 3 = 3, so cluster 5. The sector must not lie before firstDataSector.
uint32_t FatSectorCluster(const tFatDrive* d, uint32_t sector)
{
    return ((sector - d->firstDataSector) >> d->log2SectorsPerCluster) + 2;
}

// Packs the hour from bit 11, the minute from bit 5 and seconds in steps of two. 13:45:30 becomes
// 26624 + 1440 + 15 = 28079, and an odd second is rounded down.
uint16_t FatStampTime() { return uint16_t(gClock.hour * 2048 + gClock.minute * 32 + gClock.second / 2); }

// Years count from 1980 in seven bits, so 2108 would wrap to 1980. 15 March 2024 becomes 44 * 512
// + 3 * 32 + 15 = 22639.
uint16_t FatStampDate() { return uint16_t(((gClock.year - 1980) & 127) * 512 + gClock.month * 32 + gClock.day); }

void pc_set_clock(tDateTime when)
{
    gClock = tFatClock{when.year, when.month, when.day, when.hour, when.minute, when.second};
}

int pc_init(int)
{
    // Constructing the guard does the work here: it sets up the tables if they are not ready.
    tFatCall call;
    return 0;
}

// The functions here do not clear the code on success, so it is meaningful only right after a call
// that reported failure.
int16_t pc_get_error() { return gFatError; }

// The first call may scan the whole FAT when the mount found no usable count; after that,
// allocation and freeing keep the count current. A result of 0 means either a full volume or a
// drive that could not be read.
uint64_t pc_free_bytes(int drive)
{
    tFatCall call;
    tFatDrive* d = FatCheckDrive(drive);
    if (d == nullptr) return 0;
    if (!d->freeKnown) {
        uint32_t count = 0;
        for (uint32_t c = 2; c <= d->highestCluster; ++c) {
            uint32_t v;
            if (!FatGetEntry(d, c, &v)) return 0;
            if (v == 0) ++count;
        }
        d->freeCount = count;
        d->freeKnown = true;
    }
    return uint64_t(d->freeCount) * d->bytesPerCluster;
}

uint32_t pc_cluster_size(int drive)
{
    tFatCall call;
    tFatDrive* d = FatCheckDrive(drive);
    return d == nullptr ? 0 : d->bytesPerCluster;
}

int pc_recount_free(int drive)
{
    {
        tFatCall call;
        tFatDrive* d = FatCheckDrive(drive);
        if (d == nullptr) {
            gFatError = kFatBadDrive;
            return 0;
        }
        // Only FAT32 discards its count, since only there does Mount load one from the medium. On
        // the other types the count came from a scan and has been maintained since.
        if (d->fatType == 8) {
            d->freeKnown = false;
            d->freeCount = 0;
        }
    }
    pc_free_bytes(drive);
    return 1;
}

// Flushes and then forgets the drive. If the flush fails it returns 0 and leaves the drive mounted
// with its changes still cached, so the caller can retry or give them up with pc_abort_drive. A
// drive that was not mounted counts as released.
int pc_release_drive(int drive)
{
    tFatCall call;
    if (drive < 0 || drive >= kFatDriveCount) return 0;
    tFatDrive* d = &gFatDrives[drive];
    if (d->useWord == 0) return 1;
    if (FatDriveMounted(d) && !FatFlushFat(d)) return 0;
    FatForgetDrive(d);
    return 1;
}

// Discards the drive without flushing, so FAT changes still held in the cache are lost.
void pc_abort_drive(int drive)
{
    tFatCall call;
    if (drive < 0 || drive >= kFatDriveCount) return;
    FatForgetDrive(&gFatDrives[drive]);
}

void pc_close_drive(int drive)
{
    bool anyInUse = false;
    {
        tFatCall call;
        pc_release_drive(drive);
        tSharedRef<tStorageDevice> device = DriveDevice(drive);
        // With this cleared, FatCheckDrive refuses to mount the raw drive again until its device
        // is marked mounted once more.
        if (device && device->kind == kDeviceRawDrive) device->mounted = 0;
        for (const tFatDrive& d : gFatDrives) anyInUse = anyInUse || d.useWord != 0;
        // The tables are given up only when no drive is left in use, because rebuilding them would
        // wipe the state of the others.
        if (!anyInUse) gTablesReady = false;
    }
}
