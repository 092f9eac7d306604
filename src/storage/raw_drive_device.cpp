/*
 * Gives FAT volumes their sectors from a raw medium or an image file, and keeps one sector cache
 * for all raw host drives. ReadSectors answers from the cache where it can, reads the rest through
 * RawReadSectors and aims the look-ahead task at the sectors that follow; WriteSectors goes to the
 * medium first and then updates the cache. OpenMedia decides which part of the medium a drive
 * sees, as sectorOffset and sectorCount, and must run before the FAT mount. The drive mutex guards
 * the medium and the cache mutex the cache; where both are held, the drive mutex is taken first.
 * The disk image device uses neither, only its own file under the kernel lock.
 */
#include "storage/raw_drive_device.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/checksums.h"
#include "kernel/kernel_lock.h"
#include "kernel/sync.h"
#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/fat_internal.h"
#include "storage/storage_paths.h"

namespace {

constexpr int32_t kLines = 2048;
// Sectors one request reads ahead. In steps of 10 that makes 103 steps, the last of them starting
// with 4 to go and still reading 10.
constexpr int32_t kLookAheadSectors = 1024;
constexpr int32_t kLookAheadStep = 10;
constexpr uint32_t kMaxVolumeSectors = 268435456;
constexpr int32_t kMaxTransfer = 256;

// The look-ahead cache of all raw host drives.
struct tLookAheadCache {
    bool made = false;
    bool enabled = true;
    // The absolute medium sector held in each line, -1 for none. Sectors are counted from the
    // start of the medium, so drives on different partitions of it can share the lines.
    int32_t tags[kLines];
    uint8_t lines[kLines][kFatSectorSize];
    // What the task reads next.
    int32_t nextSector = 0;
    // Sectors left of the request; 0 or less means there is nothing to do.
    int32_t toGo = 0;
    // Not owned. The drive's destructor clears it.
    tRawHostDrive* device = nullptr;
    // Filled without the cache mutex; the drive mutex held by RunLookAheadSteps keeps it to one
    // user at a time.
    uint8_t scratch[kLookAheadStep * kFatSectorSize];
    // Counts the writes stored in the cache: a read that began before a
    // write does not store its (older) sectors after it.
    uint32_t writeStamp = 0;
};

// The mutex below is never held while the drive mutex is being taken. Waiting for them in the
// opposite order could deadlock with Mount or a look-ahead step, which take the cache mutex inside
// the drive mutex.
tLookAheadCache gCache;
tMutex gCacheMutex;
tEventFlags gWakeUp(1);
// Serialises the raw medium operations of all raw host drives.
tMutex gDriveMutex;

void MakeCache()
{
    if (gCache.made) return;
    for (int32_t& tag : gCache.tags) tag = -1;
    gCache.made = true;
}

// Replaces whatever request was there, also one of another drive. next counts from the start of
// the drive's own view, without sectorOffset. The caller holds the cache mutex.
void Aim(tRawHostDrive* device, int32_t next)
{
    gCache.nextSector = next;
    gCache.toGo = kLookAheadSectors;
    gCache.device = device;
}

// Stores sectors read from the medium, unless a write came in since the
// read began (stamp). Under the cache mutex.
void StoreRead(uint32_t first, int32_t count, const uint8_t* data, uint32_t stamp)
{
    if (!gCache.made || !gCache.enabled || stamp != gCache.writeStamp) return;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t sector = first + uint32_t(i);
        const int32_t line = int32_t(sector % kLines);
        gCache.tags[line] = int32_t(sector);
        std::memcpy(gCache.lines[line], data + size_t(i) * kFatSectorSize, kFatSectorSize);
    }
}

// Written sectors: cached as written when the cache is on, forgotten when
// it is off so that no older copy outlives the write. Under the cache mutex.
void StoreWrite(uint32_t first, int32_t count, const uint8_t* data)
{
    if (!gCache.made) return;
    // Counted even while the cache is off, so that a read begun before this write cannot store old
    // data once the cache is on again.
    ++gCache.writeStamp;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t sector = first + uint32_t(i);
        const int32_t line = int32_t(sector % kLines);
        if (gCache.enabled) {
            gCache.tags[line] = int32_t(sector);
            std::memcpy(gCache.lines[line], data + size_t(i) * kFatSectorSize, kFatSectorSize);
        } else if (gCache.tags[line] == int32_t(sector)) {
            gCache.tags[line] = -1;
        }
    }
}

// The answer holds only as long as the caller keeps the cache mutex.
bool Cached(uint32_t sector)
{
    return gCache.made && gCache.enabled && gCache.tags[sector % kLines] == int32_t(sector);
}

struct tRun {
    uint32_t first;  // absolute sector
    int32_t count;
    int32_t place;   // sector index in the destination
};

// Reads ahead n sectors from device sector `next` (the task's step).
void ReadAhead(tRawHostDrive* device, int32_t next, int32_t n)
{
    // Even if no two missing sectors were neighbours there would be room, since a step has at most
    // this many sectors.
    tRun runs[kLookAheadStep];
    int32_t runCount = 0;
    uint32_t stamp;
    {
        tMutexGuard cache(gCacheMutex);
        // Taken before the medium is read, so that StoreRead can tell whether a write came in
        // between.
        stamp = gCache.writeStamp;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t sector = uint32_t(next + i) + device->sectorOffset;
            if (Cached(sector)) continue;
            if (runCount > 0 && runs[runCount - 1].first + uint32_t(runs[runCount - 1].count) == sector)
                ++runs[runCount - 1].count;
            else
                runs[runCount++] = tRun{sector, 1, 0};
        }
    }
    for (int32_t r = 0; r < runCount; ++r) {
        // A failed run is just skipped; a later ReadSectors will read those sectors itself and
        // report the failure.
        if (!device->RawReadSectors(runs[r].first, runs[r].count, gCache.scratch)) continue;
        tMutexGuard cache(gCacheMutex);
        StoreRead(runs[r].first, runs[r].count, gCache.scratch, stamp);
    }
}

uint32_t Load32(const uint8_t* p) { return FatLoad32(p); }

// Text of an identification field: the two bytes of each word exchanged,
// trailing blanks cut.
void IdentificationText(const uint8_t* block, int first, int length, char* out)
{
    // length must be even and out needs one byte more than length for the end mark, as with the
    // 40-character model in its 41 bytes. The bytes "BADC" come out as "ABCD".
    for (int i = 0; i < length; i += 2) {
        out[i] = char(block[first + i + 1]);
        out[i + 1] = char(block[first + i]);
    }
    out[length] = '\0';
    for (int i = length - 1; i >= 0 && (out[i] == ' ' || out[i] == '\0'); --i) out[i] = '\0';
}

}  // namespace

// ======================================================================
// Raw host drive
// ======================================================================

tRawHostDrive::tRawHostDrive(int16_t instanceNumberIn, int16_t drive) : tFatVolumeDevice(instanceNumberIn, drive)
{
    kind = kDeviceRawDrive;
    instanceNumber = instanceNumberIn;
    sectorCount = 0;
    // The switch is shared, so making any raw drive turns the cache on again for all of them.
    gCache.enabled = true;
}

tRawHostDrive::~tRawHostDrive()
{
    tMutexGuard drive(gDriveMutex);
    tMutexGuard cache(gCacheMutex);
    // A request left behind would have the look-ahead task use a drive that no longer exists.
    if (gCache.device == this) {
        gCache.device = nullptr;
        gCache.toGo = 0;
    }
}

void tRawHostDrive::Mount()
{
    tMutexGuard drive(gDriveMutex);
    {
        tMutexGuard cache(gCacheMutex);
        // Has to come before OpenMedia, which reads sector 0 through the cache.
        MakeCache();
    }
    OpenMedia();
    tFatVolumeDevice::Mount();
    // A medium without a whole sector (an empty card image file) is in the
    // slot and holds no volume the unit reads, as a blank card does.
    if (mounted == 0 && MediumThere()) mounted = 1;
    AtaCommand(0xE3, 0xA0, 0, 0, 0, 255, 0);
}

void tRawHostDrive::Flush()
{
    tFatVolumeDevice::Flush();
    AtaCommand(0xE6, 0xA0, 0, 0, 0, 0, 0);
    Standby(128);
}

int32_t tRawHostDrive::Format(const tString& label)
{
    if (!mounted) return 1;
    // A volume holding a file of kind 12, a chart, is not formatted.
    for (int16_t i = 0; i < fileCount; ++i)
        if (IsFileValid(i) && GetFileKind(i) == 12) return 3;
    // Handles and the drive's open state refer to the old volume, so they are dropped before the
    // format overwrites it.
    ForgetHandles();
    pc_abort_drive(driveNumber);
    if (pc_format(driveNumber, sectorOffset) != 1) return 6;
    return LabelNewVolume(label);
}

bool tRawHostDrive::IsMediaPresent() { return StorageSkinFlag(); }

int32_t tRawHostDrive::GetMediaSerial()
{
    tMutexGuard drive(gDriveMutex);
    uint32_t serial = 0;
    // Folds bytes 20 to 39 of the identification into one word. A field full of 0xFF gives
    // 0xFFFFFFFF, five being odd; that would be -1, the drive image's answer for no medium, so it
    // becomes 0.
    for (int i = 0; i < 5; ++i) serial ^= Load32(identification + 20 + 4 * i);
    return serial == 0xFFFFFFFFu ? 0 : int32_t(serial);
}

void tRawHostDrive::GetCardInfo(tCardIdentification& card)
{
    const int32_t serial = GetMediaSerial();
    tMutexGuard drive(gDriveMutex);
    char model[41];
    char firmware[9];
    IdentificationText(identification, 54, 40, model);
    IdentificationText(identification, 46, 8, firmware);
    card.productName = tString(model);
    card.manufacturerId = uint32_t(card.productName.ToInt());
    card.hardwareRevision = 0;
    card.firmwareRevision = int16_t(tString(firmware).ToInt());
    card.serialNumber = uint32_t(serial);
    // Month and year are constants, not read from the identification.
    card.manufactureMonth = 1;
    card.manufactureYear = 2004;
    card.cardInfoValid = 1;
}

void tRawHostDrive::GetSectorCount(uint32_t& count)
{
    transferUnit = 512;
    count = sectorCount;
}

// The result points into blockBuffer, which the next read overwrites, so a caller that needs the
// data longer must copy it. Sector numbers count from the start of the drive's view; a range that
// leaves the view gives null.
const uint8_t* tRawHostDrive::ReadSectors(uint32_t first, int32_t count, int32_t)
{
    if (count <= 0 || count > kMaxTransfer || !blockBuffer || uint64_t(first) + uint64_t(count) > sectorCount)
        return nullptr;
    uint8_t* buffer = blockBuffer.Get();
    tRun runs[kMaxTransfer];
    int32_t runCount = 0;
    uint32_t stamp;
    // A read starting at a multiple of 512 renews the look-ahead even when every sector is cached;
    // otherwise only a miss does. Reading 8 cached sectors at 512 aims at 520, while at 504 it
    // leaves the request alone.
    bool aimed = first % 512 == 0;
    {
        tMutexGuard cache(gCacheMutex);
        if (aimed) Aim(this, int32_t(first) + count);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t sector = first + sectorOffset + uint32_t(i);
            // Hits are copied at once, while the mutex keeps the line from being replaced. Misses
            // are gathered into runs: for 4 sectors from 100 with only 102 cached, and no offset,
            // the runs are 100 and 101 at place 0, and 103 at place 3.
            if (Cached(sector)) {
                std::memcpy(buffer + size_t(i) * kFatSectorSize, gCache.lines[sector % kLines], kFatSectorSize);
                continue;
            }
            if (runCount > 0 && runs[runCount - 1].first + uint32_t(runs[runCount - 1].count) == sector)
                ++runs[runCount - 1].count;
            else
                runs[runCount++] = tRun{sector, 1, i};
        }
        if (runCount > 0) {
            Aim(this, int32_t(first) + count);
            aimed = true;
        }
        stamp = gCache.writeStamp;
    }
    // Set after the cache mutex is released, because the woken task needs that mutex first.
    if (aimed) EventFlagsSet(gWakeUp, 1);
    for (int32_t r = 0; r < runCount; ++r) {
        uint8_t* place = buffer + size_t(runs[r].place) * kFatSectorSize;
        // One failed run fails the whole read, even though other parts of the buffer are already
        // filled.
        if (!RawReadSectors(runs[r].first, runs[r].count, place)) return nullptr;
        tMutexGuard cache(gCacheMutex);
        StoreRead(runs[r].first, runs[r].count, place, stamp);
    }
    return buffer;
}

int32_t tRawHostDrive::WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t)
{
    if (count <= 0 || data == nullptr || uint64_t(first) + uint64_t(count) > sectorCount) return 0;
    // The medium comes first: if it refuses the write, the cache keeps what it had and does not
    // show data that was never written.
    if (!RawWriteSectors(first + sectorOffset, count, data)) return 0;
    tMutexGuard cache(gCacheMutex);
    StoreWrite(first + sectorOffset, count, data);
    return count;
}

void SetLookAheadEnabled(bool enabled)
{
    tMutexGuard cache(gCacheMutex);
    // Turning the cache off leaves its lines in place. StoreWrite drops those written meanwhile,
    // so the remaining ones can be used when it is turned on again.
    gCache.enabled = enabled;
}

void ClearLookAheadCache()
{
    tMutexGuard cache(gCacheMutex);
    for (int32_t& tag : gCache.tags) tag = -1;
    // Makes a read now under way fail its stamp test, so it cannot put sectors of the old medium
    // into the emptied cache.
    ++gCache.writeStamp;
}

// Works off the current request step by step and returns when it is used up, has no drive or nears
// the end of the view. The drive mutex is released after each step, which lets other reads of the
// medium in between.
void RunLookAheadSteps()
{
    for (;;) {
        // The drive mutex keeps the device from going away mid-step.
        tMutexGuard drive(gDriveMutex);
        int32_t next, toGo;
        tRawHostDrive* device;
        {
            tMutexGuard cache(gCacheMutex);
            next = gCache.nextSector;
            toGo = gCache.toGo;
            device = gCache.device;
            // The request moves on before the step is read. Done afterwards, this would overwrite
            // a new aim set by ReadSectors in the meantime.
            gCache.nextSector = next + kLookAheadStep;
            gCache.toGo = toGo - kLookAheadStep;
        }
        // A step that would touch or pass the end is left out: with 1000 sectors a step from 989
        // is read, one from 990 is not.
        if (device == nullptr || toGo <= 0 || int64_t(next) + kLookAheadStep >= int64_t(device->sectorCount)) return;
        ReadAhead(device, next, kLookAheadStep);
    }
}

void LookAheadCacheTask(int32_t)
{
    for (;;) {
        EventFlagsWait(gWakeUp);
        RunLookAheadSteps();
    }
}

// Answers -1 alike for a line out of range, an empty line and a cache not yet made.
int32_t LookAheadLineTag(int32_t line)
{
    tMutexGuard cache(gCacheMutex);
    if (line < 0 || line >= kLines || !gCache.made) return -1;
    return gCache.tags[line];
}

void LookAheadRequest(int32_t& nextSector, int32_t& toGo, const tRawHostDrive*& device)
{
    tMutexGuard cache(gCacheMutex);
    nextSector = gCache.nextSector;
    toGo = gCache.toGo;
    device = gCache.device;
}

// ======================================================================
// Drive image
// ======================================================================

tDriveImageDevice::tDriveImageDevice(int16_t instanceNumberIn, int16_t drive) : tRawHostDrive(instanceNumberIn, drive)
{
    blockBuffer = tSharedRef<uint8_t>::NewArray(kMaxTransfer * int32_t(kFatSectorSize) + 4);
    // The choice is made once, here: without a configured raw device the drive works on the card
    // image file.
    mImageFileOption = CardRawDevice()[0] == '\0' ? 1 : 0;
}

tDriveImageDevice::~tDriveImageDevice() = default;

bool tDriveImageDevice::MediumPath(char* out, int32_t size) const
{
    if (mImageFileOption)
        CardImagePath(out, size);
    else
        std::snprintf(out, size_t(size), "%s", CardRawDevice());
    return out[0] != '\0';
}

bool tDriveImageDevice::IsMediaPresent()
{
    char path[PATH_MAX];
    if (!MediumPath(path, sizeof path)) return false;
    // A missing image file still counts as present until OpenMedia has tried to create it; after
    // that only a file that exists does.
    return HostPathExists(path) || (mImageFileOption && !mCreateTried);
}

void tDriveImageDevice::OpenMedia()
{
    tMutexGuard drive(gDriveMutex);
    // Everything is reset first, so that each early return below leaves a drive with no sectors
    // that refuses writes.
    mMedium.Close();
    mWritable = false;
    sectorOffset = 0;
    sectorCount = 0;
    ClearLookAheadCache();

    char path[PATH_MAX];
    if (!MediumPath(path, sizeof path)) return;
    if (mImageFileOption) {
        if (!HostPathExists(path) && !mCreateTried) {
            mCreateTried = true;
            CreateCardImage(path, CardImageSectors());
        }
        // Also set when the file was already there, so an image deleted later is not made anew by
        // this object.
        mCreateTried = true;
        // An image that cannot be opened for writing is still used for reading. A raw device is
        // opened for reading only.
        if (!mMedium.Open(path, true) && !mMedium.Open(path, false)) return;
    } else if (!mMedium.Open(path, false)) {
        return;
    }
    const int64_t size = mMedium.Size();
    // Only whole sectors count: 1000 bytes are 1 sector, 500 bytes are none.
    const uint64_t mediumSectors = size > 0 ? uint64_t(size) / kFatSectorSize : 0;
    sectorCount = mediumSectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(mediumSectors);

    // At this point offset and count describe the whole medium, so this is its absolute sector 0.
    const uint8_t* sector0 = ReadSectors(0, 1, 1);
    bool partitioned = false;
    // True when no other instance may write the same sectors. On a medium without partitions
    // instance 1 sees the whole medium just as instance 0 does, but without this flag, so it can
    // only read.
    bool ownView = false;
    if (sector0 != nullptr) {
        uint8_t table[kFatSectorSize];
        std::memcpy(table, sector0, sizeof table);
        // Partition entries are 16 bytes from byte 446, with the start at 8 and the length at 12
        // within each: entry 1 has them at 470 and 474. The test needs sectorCount to be that of
        // the whole medium, so it must not be used once a partition's count is stored there.
        auto fits = [&](int k, uint32_t& start, uint32_t& count) {
            start = Load32(table + 454 + 16 * k);
            count = Load32(table + 458 + 16 * k);
            return start < sectorCount && count != 0 && uint64_t(start) + count <= sectorCount;
        };
        for (int k = 0; k < 4; ++k) {
            uint32_t start, count;
            partitioned = partitioned || (fits(k, start, count) && start != 0);
        }
        uint32_t start = 0, count = 0;
        if (instanceNumber < 4 && fits(instanceNumber, start, count)) {
            sectorOffset = start;
            sectorCount = count;
            ownView = start != 0;
        } else if (instanceNumber == 1 && sectorCount == 0) {
            sectorOffset = Load32(table + 454);
            sectorCount = Load32(table + 458);
        } else {
            // The whole medium: a view of its own only for the first drive of
            // a medium without partitions.
            ownView = instanceNumber == 0 && !partitioned;
        }
    }
    // A view beyond 268435456 sectors, 128 GiB, is not cut down but given up entirely.
    if (sector0 == nullptr || sectorOffset > kMaxVolumeSectors || sectorCount > kMaxVolumeSectors) {
        sectorOffset = 0;
        sectorCount = 0;
    }
    // Two drives must never both write one volume.
    mWritable = mMedium.IsWritable() && ownView && sectorCount != 0;
}

bool tDriveImageDevice::RawReadSectors(uint32_t first, int32_t count, uint8_t* destination)
{
    // Mount and RunLookAheadSteps may already hold this mutex when they get here, so it has to
    // allow the same task to take it again.
    tMutexGuard drive(gDriveMutex);
    if (!mMedium.IsOpen() || count <= 0) return false;
    const int32_t bytes = count * int32_t(kFatSectorSize);
    const int32_t got = mMedium.ReadAt(int64_t(first) * kFatSectorSize, destination, bytes);
    if (got < 0) return false;
    // Past the end of the medium it reads as zeros.
    if (got < bytes) std::memset(destination + got, 0, size_t(bytes - got));
    return true;
}

bool tDriveImageDevice::RawWriteSectors(uint32_t first, int32_t count, const uint8_t* data)
{
    tMutexGuard drive(gDriveMutex);
    if (!mWritable || count <= 0) return false;
    return mMedium.WriteAt(int64_t(first) * kFatSectorSize, data, count * int32_t(kFatSectorSize));
}

// Builds a number that changes with the file or device at the path, the partition table or the
// volume. It is -1 when the path is missing or cannot be opened.
int32_t tDriveImageDevice::GetMediaSerial()
{
    tMutexGuard drive(gDriveMutex);
    char path[PATH_MAX];
    if (!MediumPath(path, sizeof path)) return -1;
    uint64_t device = 0, inode = 0;
    if (!HostPathIdentity(path, device, inode)) return -1;
    // The path is opened afresh, because mMedium may still hold a file that has since been
    // replaced.
    tHostMedium probe;
    if (!probe.Open(path, false)) return -1;
    uint8_t identity[16];
    FatStore32(identity, uint32_t(device));
    FatStore32(identity + 4, uint32_t(device >> 32));
    FatStore32(identity + 8, uint32_t(inode));
    FatStore32(identity + 12, uint32_t(inode >> 32));
    uint32_t crc = Crc32(identity, sizeof identity, 0, nullptr);
    uint8_t sector[kFatSectorSize] = {};
    // For a partition, sector 0 brings in the partition table. With offset 0 that sector is the
    // boot sector, which is added below anyway.
    if (sectorOffset != 0) {
        probe.ReadAt(0, sector, sizeof sector);
        crc = Crc32(sector, sizeof sector, crc, nullptr);
    }
    // The volume's boot sector without its label fields, which a new label
    // rewrites.
    std::memset(sector, 0, sizeof sector);
    probe.ReadAt(int64_t(sectorOffset) * kFatSectorSize, sector, sizeof sector);
    // The label is at byte 43 on FAT12 and FAT16 and at 71 on FAT32; both places are blanked, so
    // the type need not be known.
    std::memset(sector + 43, 0, 11);
    std::memset(sector + 71, 0, 11);
    crc = Crc32(sector, sizeof sector, crc, nullptr);
    // Clearing the top bit keeps the number from being negative and so from being taken for the -1
    // above.
    return int32_t(crc & 0x7FFFFFFF);
}

void tDriveImageDevice::Flush()
{
    tRawHostDrive::Flush();
    tMutexGuard drive(gDriveMutex);
    // Comes last, so that what the volume's flush has just written is synced too.
    mMedium.Sync();
}

// ======================================================================
// Disk image
// ======================================================================

tDiskImageDevice::tDiskImageDevice(int16_t instanceNumber, int16_t drive) : tFatVolumeDevice(instanceNumber, drive)
{
    kind = kDeviceDiskImage;
}

void tDiskImageDevice::Mount()
{
    // Only instances 0 to 2 have an image, and it stays open across mounts.
    if (!mImage.IsOpen() && instance < 3) {
        char name[PATH_MAX];
        std::snprintf(name, sizeof name, "%s", FlashImageName());
        const size_t n = std::strlen(name);
        // The instance digit replaces the last character of the name and is not added to it: a
        // name ending in "x" ends in "2" for instance 2.
        if (n > 0) name[n - 1] = char('0' + instance);
        KernelLock();
        mImage.Open(name, true);
        KernelUnlock();
    }
    tFatVolumeDevice::Mount();
}

void tDiskImageDevice::Flush()
{
    tFatVolumeDevice::Flush();
    KernelLock();
    if (mImage.IsOpen()) mImage.Sync();
    KernelUnlock();
}

void tDiskImageDevice::GetSectorCount(uint32_t& count)
{
    if (instance > 2) {
        count = blockCount;
        return;
    }
    transferUnit = 512;
    count = kSectors;
    // Made on the first call, large enough for the longest transfer; ReadSectors gives null while
    // there is no buffer.
    if (!blockBuffer) blockBuffer = tSharedRef<uint8_t>::NewArray(kMaxTransfer * int32_t(kFatSectorSize));
}

const uint8_t* tDiskImageDevice::ReadSectors(uint32_t first, int32_t count, int32_t)
{
    if (count <= 0 || count > kMaxTransfer || !blockBuffer || uint64_t(first) + uint64_t(count) > kSectors)
        return nullptr;
    uint8_t* buffer = blockBuffer.Get();
    const int64_t at = int64_t(first) * kFatSectorSize;
    const int32_t bytes = count * int32_t(kFatSectorSize);
    KernelLock();
    const bool open = mImage.IsOpen();
    if (open) {
        // An image shorter than 8 MB reads as zeros past its end.
        std::memset(buffer, 0, size_t(bytes));
        const int64_t size = mImage.Size();
        // With an image of 1000 bytes, reading 2 sectors from sector 1 takes 488 bytes from the
        // file. From sector 2 on n is negative and the zeros stand.
        const int64_t n = size - at < bytes ? size - at : bytes;
        if (n > 0 && !mImage.ReadAt(at, buffer, int32_t(n))) {
            KernelUnlock();
            return nullptr;
        }
    }
    KernelUnlock();
    return open ? buffer : nullptr;
}

int32_t tDiskImageDevice::WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t)
{
    if (count <= 0 || data == nullptr || uint64_t(first) + uint64_t(count) > kSectors) return 0;
    KernelLock();
    const bool ok = mImage.IsOpen() && mImage.WriteAt(int64_t(first) * kFatSectorSize, data,
                                                      count * int32_t(kFatSectorSize));
    KernelUnlock();
    // The answer is the full count or 0, never a part.
    return ok ? count : 0;
}
