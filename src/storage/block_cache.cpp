/*
 * Serves file reads from a hashed table of shared 512-byte lines and gives memory back when the
 * heap runs short. ReadCachedLine looks in one bucket, and on a miss reserves the front slot,
 * fills a buffer from the device and attaches it only if the read succeeded. FreeSomeMemory evicts
 * lines round the table from mCursor and finally shrinks the table. It can run in the middle of a
 * lookup, so mBusy and mBusyFill name the buckets it must leave alone.
 */
#include "storage/block_cache.h"

#include <cstring>
#include <utility>

#include "foundation/heap.h"
#include "kernel/kernel_lock.h"
#include "storage/flash_cache.h"

namespace {

constexpr int32_t kLineBlockBytes = tBlockCache::kLineSize + 4;  // a line and the count word

// The item goes in as 16 unsigned bits, so a negative one cannot disturb the drive bits. Drive 1,
// item 5 gives 536870912 + 5 = 536870917. Only the low three bits of the drive survive the shift,
// so drives 0 to 7 stay distinct.
int32_t Tag(int16_t drive, int16_t item) { return int32_t((uint32_t(uint16_t(drive)) << 29) + uint16_t(item)); }

// Fills one line from transfer units of at most a line each; what a failed
// read leaves is zero. False when any read failed.
bool FillLine(uint8_t* data, int32_t offset, int32_t unit, tCacheFill fill, int16_t item, tStorageDevice* device)
{
    constexpr int32_t kLine = tBlockCache::kLineSize;
    // The unit must be positive or the loop would not end; callers replace other values with
    // kLineSize. The last unit is cut to fit: units of 200 copy 200, 200 and 112 bytes.
    for (int32_t at = 0; at < kLine; at += unit) {
        const uint8_t* bytes = fill(item, offset + at, device);
        if (bytes == nullptr) {
            std::memset(data + at, 0, size_t(kLine - at));
            return false;
        }
        std::memcpy(data + at, bytes, size_t(unit < kLine - at ? unit : kLine - at));
    }
    return true;
}

}  // namespace

tBlockCache::tBlockCache() { BuildTable(); }

tBlockCache::~tBlockCache() = default;

void tBlockCache::BuildTable()
{
    mTable = nullptr;  // the old lines go back to the heap before the new table is taken
    mTable = tSharedRef<tBucket>::NewArray(int32_t(1) << mBits);
    // A smaller table could otherwise leave the cursor beyond its last bucket.
    mCursor = 0;
}

int32_t tBlockCache::LineCount() const
{
    int32_t lines = 0;
    if (!mTable) return 0;
    for (int32_t b = 0; b < (int32_t(1) << mBits); ++b) lines += mTable[b].count;
    return lines;
}

// Undoes the front-slot reservation of a failed miss. A line that was pushed out of a full bucket
// by that reservation does not come back.
void tBlockCache::RemoveFirst(tBucket& bucket)
{
    for (int32_t i = 0; i + 1 < bucket.count; ++i) bucket.slots[i] = std::move(bucket.slots[i + 1]);
    if (bucket.count > 0) {
        bucket.slots[bucket.count - 1] = tLine{};
        --bucket.count;
    }
}

tSharedRef<uint8_t> tBlockCache::NewLineBuffer()
{
    // Once the heap is three quarters full, lines are made from the memory
    // of evicted lines rather than from fresh heap.
    if (int64_t(MemBytesInUse()) >= int64_t(kHeapRegionSize) / 4 * 3) {
        // Held only while lines are evicted. The buckets in use are already marked busy, so the
        // eviction passes over them.
        tKernelLockGuard lock;
        bool freed = true;
        while (freed && MemFitSlack(kLineBlockBytes) >= 100) freed = FreeSomeMemory();
    }
    return tSharedRef<uint8_t>::NewArray(kLineSize);
}

tSharedRef<uint8_t> tBlockCache::ReadCachedLine(int16_t drive, int32_t offset, int16_t transferUnit, tCacheFill fill,
                                               int16_t item, tStorageDevice* device, bool& ok)
{
    ok = true;
    const int32_t line = offset / kLineSize;
    const int32_t tag = Tag(drive, item);
    const int32_t buckets = int32_t(1) << mBits;

    if (!mTable) {
        // No table (the heap could not give one back): read without caching.
        tSharedRef<uint8_t> data = tSharedRef<uint8_t>::NewArray(kLineSize);
        if (!data) {
            ok = false;
            return {};
        }
        const int32_t unit = transferUnit > 0 ? transferUnit : kLineSize;
        if (unit <= kLineSize) {
            ok = FillLine(data.Get(), offset, unit, fill, item, device);
        } else {
            const int32_t start = offset / unit * unit;
            const uint8_t* bytes = fill(item, start, device);
            if (bytes == nullptr) {
                ok = false;
                std::memset(data.Get(), 0, kLineSize);
            } else {
                std::memcpy(data.Get(), bytes + (offset - start), kLineSize);
            }
        }
        return data;
    }

    const int32_t b = line % buckets;
    // From here until the mark is cleared, FreeSomeMemory neither evicts from this bucket nor
    // rebuilds the table, which keeps the reference below and the bucket count valid.
    mBusy = int16_t(b);
    tBucket& bucket = mTable[b];

    for (int32_t i = 0; i < bucket.count; ++i) {
        if (bucket.slots[i].line == line && bucket.slots[i].tag == tag) {
            // The hit goes to the front and the lines before it move down one place: A B C with a
            // hit on C becomes C A B.
            tLine hit = std::move(bucket.slots[i]);
            for (int32_t j = i; j > 0; --j) bucket.slots[j] = std::move(bucket.slots[j - 1]);
            bucket.slots[0] = std::move(hit);
            mBusy = -1;
            return bucket.slots[0].data;
        }
    }

    // Miss: everything moves down one place; the least recently used line
    // falls off a full bucket.
    if (bucket.count < kWays) ++bucket.count;
    for (int32_t j = bucket.count - 1; j > 0; --j) bucket.slots[j] = std::move(bucket.slots[j - 1]);
    // The slot carries its name before it has data, so each failing path below must call
    // RemoveFirst, or a later lookup would hit an entry without bytes.
    bucket.slots[0] = tLine{line, tag, {}};

    tSharedRef<uint8_t> data = NewLineBuffer();
    if (!data) {
        RemoveFirst(bucket);
        mBusy = -1;
        ok = false;
        return {};
    }

    const int32_t unit = transferUnit > 0 ? transferUnit : kLineSize;
    if (unit <= kLineSize) {
        ok = FillLine(data.Get(), offset, unit, fill, item, device);
        if (ok)
            bucket.slots[0].data = data;
        else
            RemoveFirst(bucket);
    } else {
        const int32_t start = offset / unit * unit;
        const uint8_t* bytes = fill(item, start, device);
        if (bytes == nullptr) {
            std::memset(data.Get(), 0, kLineSize);
            ok = false;
            RemoveFirst(bucket);
        } else {
            for (int32_t piece = 0; piece < unit / kLineSize; ++piece) {
                const int32_t pieceLine = start / kLineSize + piece;
                if (pieceLine == line) {
                    std::memcpy(data.Get(), bytes + piece * kLineSize, kLineSize);
                    bucket.slots[0].data = data;
                    continue;
                }
                const int32_t pb = pieceLine % buckets;
                if (pb == b) continue;  // a tiny table: the requested line keeps this bucket
                // NewLineBuffer below may evict lines, so this second bucket needs its own mark
                // while it is searched and changed.
                mBusyFill = int16_t(pb);
                tBucket& other = mTable[pb];
                bool present = false;
                for (int32_t i = 0; i < other.count && !present; ++i)
                    present = other.slots[i].line == pieceLine && other.slots[i].tag == tag;
                if (!present) {
                    tSharedRef<uint8_t> pieceData = NewLineBuffer();
                    // Without memory the neighbour is simply not cached; the requested line and ok
                    // are unaffected.
                    if (pieceData) {
                        std::memcpy(pieceData.Get(), bytes + piece * kLineSize, kLineSize);
                        // Neighbours enter at the least recently used end and in a full bucket
                        // replace only the last line, so they do not push out lines that were
                        // really asked for.
                        const int32_t slot = other.count < kWays ? other.count++ : kWays - 1;
                        other.slots[slot] = tLine{pieceLine, tag, std::move(pieceData)};
                    }
                }
                mBusyFill = -1;
            }
        }
    }
    mBusy = -1;
    mBusyFill = -1;
    return data;
}

void tBlockCache::DiscardLine(int16_t, int32_t offset, int16_t)
{
    // A negative offset would give a negative bucket index.
    if (!mTable || offset < 0) return;
    tBucket& bucket = mTable[(offset / kLineSize) % (int32_t(1) << mBits)];
    // Only the cache's references go; a caller still holding one of these lines keeps its bytes.
    for (int32_t i = 0; i < bucket.count; ++i) bucket.slots[i] = tLine{};
    bucket.count = 0;
}

void tBlockCache::ClearCache()
{
    tKernelLockGuard lock;
    BuildTable();
}

bool tBlockCache::FreeSomeMemory()
{
    // The table is also null while BuildTable is allocating a new one, when the heap may call back
    // into this method.
    if (!mTable) return false;
    const int32_t buckets = int32_t(1) << mBits;
    for (int32_t visited = 0; visited < buckets; ++visited) {
        const int32_t b = mCursor;
        // Advanced even past skipped buckets, so successive calls spread evictions over the table.
        mCursor = (mCursor + 1) % buckets;
        if (b == mBusy || b == mBusyFill) continue;
        tBucket& bucket = mTable[b];
        if (bucket.count == 0) continue;
        --bucket.count;
        bucket.slots[bucket.count] = tLine{};
        return true;
    }
    // Halving replaces the whole table, so it must wait until no lookup is using a bucket. Nothing
    // in the class raises mBits again, so a shrunken table stays small.
    if (mBusy == -1 && mBusyFill == -1 && mBits > kMinimumBits) {
        --mBits;
        BuildTable();
        return true;
    }
    return false;
}

namespace {

// Until this is set, FreeFromDriveCache answers false and does not enter the initialiser of
// DriveBlockCache.
bool gCacheBuilt = false;

bool FreeFromDriveCache() { return gCacheBuilt && DriveBlockCache().FreeSomeMemory(); }

}  // namespace

tBlockCache& DriveBlockCache()
{
    // Never destroyed: the heap may call it until the very end of the run.
    static tBlockCache* cache = [] {
        tBlockCache* instance = new tBlockCache;
        // Set before the hook is installed, so the first call through it already finds the cache
        // usable.
        gCacheBuilt = true;
        FlashCache().SetFreeHook(&FreeFromDriveCache);
        return instance;
    }();
    return *cache;
}
