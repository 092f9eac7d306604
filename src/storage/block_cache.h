// The block cache: recently read 512-byte lines of files, kept in the
// program heap so that repeated reads of the same file data do not go to the
// device again. Reads reach it through LockedReadBlock (storage_device.h);
// writes through LockedWriteBlocks first discard the lines they touch.
//
// A line is named by its line number (byte offset / 512) and a tag (drive
// number x 2^29 + the file's item index). The table has 2^bits buckets of
// eight lines each, most recently used first; a line's bucket is its line
// number modulo the bucket count, so consecutive lines of a file lie in
// consecutive buckets.
//
// Reads and discards run under DriveManagerMutex. FreeSomeMemory may run in
// any task in the middle of any allocation (the heap calls it when it runs
// out), so the buckets being changed by a lookup are marked busy and skipped.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"

class tStorageDevice;

// Reads one device transfer unit of a file at a byte offset: a pointer to
// the unit's bytes, or null.
using tCacheFill = const uint8_t* (*)(int16_t item, int32_t offset, tStorageDevice* device);

class tBlockCache {
public:
    static constexpr int32_t kLineSize = 512;
    static constexpr int32_t kWays = 8;
    static constexpr int32_t kStartBits = 13;
    static constexpr int32_t kMinimumBits = 3;

    tBlockCache();
    ~tBlockCache();
    tBlockCache(const tBlockCache&) = delete;
    tBlockCache& operator=(const tBlockCache&) = delete;

    // The 512-byte line at `offset` (a multiple of 512) of file `item` on
    // `drive`; a miss fills it through `fill`. `ok` tells whether every
    // byte was read; a failed read answers zeros and caches nothing. The
    // line is shared, not copied. Null only when the heap has no memory.
    tSharedRef<uint8_t> ReadCachedLine(int16_t drive, int32_t offset, int16_t transferUnit, tCacheFill fill,
                                       int16_t item, tStorageDevice* device, bool& ok);

    // Empties the whole bucket of the line holding `offset`, whatever drive
    // and file its lines belong to.
    void DiscardLine(int16_t drive, int32_t offset, int16_t item);

    // Releases every line (the table keeps its size).
    void ClearCache();

    // Gives back one line (the least recently used of the next non-empty
    // bucket), or, when none is left outside the busy buckets, halves the
    // table down to 8 buckets. True when memory was given back.
    bool FreeSomeMemory();

    int32_t TableBits() const { return mBits; }
    // Lines held now (for tests and statistics).
    int32_t LineCount() const;

private:
    struct tLine {
        int32_t line = 0;
        int32_t tag = 0;
        tSharedRef<uint8_t> data;
    };
    struct tBucket {
        tLine slots[kWays];
        int32_t count = 0;
    };

    void BuildTable();
    tSharedRef<uint8_t> NewLineBuffer();
    static void RemoveFirst(tBucket& bucket);

    int32_t mBits = kStartBits;
    tSharedRef<tBucket> mTable;
    int32_t mCursor = 0;
    int16_t mBusy = -1;
    int16_t mBusyFill = -1;
};

// The drive manager's block cache: the one the locked block reads use and
// the heap asks for memory when an allocation fails.
tBlockCache& DriveBlockCache();
