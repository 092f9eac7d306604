// The firmware heap: a boundary-tag allocator with 128 size bins inside one
// reserved address region.
//
// Chunks are addressed by 32-bit offsets from the region base, so the links
// of a free chunk take 4 bytes each, as does every size word, and the smallest
// chunk is 16 bytes on any host. A chunk at offset c:
//
//     c + 0   size of the previous chunk (only valid while that one is free)
//     c + 4   size of this chunk | kPrevInUse
//     c + 8   user area (8-byte aligned); when free: forward link
//     c + 12  when free: back link
//     c + S   next chunk (its first word is this chunk's footer when free)
//
// The first kHeapStart bytes of the region hold the bin headers. Each bin is
// a circular list through a header laid out like a chunk, so unlinking never
// needs a special case. Small bins (below 512 bytes) hold one size each; the
// larger bins hold ranges kept sorted by size. A 32-bit map marks groups of
// four bins that may hold chunks. The remainder of the last split is kept
// apart as the preferred victim for the next small request.
//
// The region grows only at its end and is never given back: the bins and
// blocks point into it for the whole run.
#include "foundation/heap.h"

#include <atomic>
#include <cstring>

#include "foundation/heap_internal.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "platform/host_memory.h"
#include "storage/flash_cache.h"

namespace {

constexpr uint32_t kSizeWord = 4;
constexpr uint32_t kMinChunk = 16;
constexpr uint32_t kAlignMask = 7;
constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kSizeBits = 3;          // in-use and mapped flags
constexpr uint32_t kBinCount = 128;
constexpr uint32_t kBinGroupWidth = 4;
constexpr uint32_t kSmallLimit = 512;      // sizes below this have exact bins
constexpr uint32_t kLastRemainderBin = 1;
constexpr uint32_t kBinHeaders = 8;        // offset of bin 0's links
constexpr uint32_t kHeapStart = kBinHeaders + kBinCount * 8;
static_assert((kHeapStart & kAlignMask) == 0);

std::atomic<char*> gRegion{nullptr};
char* gBase = nullptr;            // gRegion once reserved; used under the lock
uint32_t gBreak = 0;              // committed length from the base
uint32_t gTop = 0;                // offset of the top chunk; 0 before the first growth
uint32_t gBinGroups = 0;          // bit g: bins 4g..4g+3 may hold chunks
std::atomic<int32_t> gBytesInUse{0};
std::atomic<int32_t> gPeakBytesInUse{0};
tHeapCommitFunction gCommit = nullptr;

// ---- raw words -------------------------------------------------------------

uint32_t Word(uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, gBase + offset, sizeof v);
    return v;
}

void SetWord(uint32_t offset, uint32_t v)
{
    std::memcpy(gBase + offset, &v, sizeof v);
}

uint32_t Head(uint32_t c) { return Word(c + 4); }
void SetHead(uint32_t c, uint32_t v) { SetWord(c + 4, v); }
uint32_t SizeOf(uint32_t c) { return Head(c) & ~kSizeBits; }
uint32_t PrevSize(uint32_t c) { return Word(c); }
void SetFoot(uint32_t c, uint32_t size) { SetWord(c + size, size); }
uint32_t Fd(uint32_t c) { return Word(c + 8); }
uint32_t Bk(uint32_t c) { return Word(c + 12); }
void SetFd(uint32_t c, uint32_t v) { SetWord(c + 8, v); }
void SetBk(uint32_t c, uint32_t v) { SetWord(c + 12, v); }
bool InUseAt(uint32_t c, uint32_t size) { return (Head(c + size) & kPrevInUse) != 0; }
void SetInUseAt(uint32_t c, uint32_t size) { SetHead(c + size, Head(c + size) | kPrevInUse); }

uint32_t MemOf(uint32_t c) { return c + 2 * kSizeWord; }
uint32_t ChunkOf(const void* mem)
{
    return static_cast<uint32_t>(static_cast<const char*>(mem) - gBase) - 2 * kSizeWord;
}

// ---- bins ------------------------------------------------------------------

uint32_t BinAt(uint32_t i) { return kBinHeaders + 8 * i - 8; }
uint32_t First(uint32_t bin) { return Fd(bin); }
uint32_t Last(uint32_t bin) { return Bk(bin); }
uint32_t GroupBit(uint32_t index) { return 1u << (index / kBinGroupWidth); }

uint32_t BinIndex(uint32_t size)
{
    const uint32_t s = size >> 9;
    if (s == 0) return size >> 3;
    if (s <= 4) return 56 + (size >> 6);
    if (s <= 20) return 91 + (size >> 9);
    if (s <= 84) return 110 + (size >> 12);
    if (s <= 340) return 119 + (size >> 15);
    if (s <= 1364) return 124 + (size >> 18);
    return 126;
}

// A request of r user bytes becomes a chunk of at least r + 4 bytes, rounded
// up to 8, and never below the smallest chunk.
uint32_t NormaliseRequest(uint32_t r)
{
    if (r + kSizeWord + kAlignMask < kMinChunk) return kMinChunk;
    return (r + kSizeWord + kAlignMask) & ~kAlignMask;
}

// Requests this large can never be met (and would overflow the arithmetic).
bool RequestTooLarge(uint32_t r)
{
    return r >= kHeapRegionSize;
}

void Unlink(uint32_t c)
{
    const uint32_t fd = Fd(c);
    const uint32_t bk = Bk(c);
    SetFd(bk, fd);
    SetBk(fd, bk);
}

// Puts free chunk c of the given size into its bin (large bins sorted,
// biggest first).
void FrontLink(uint32_t c, uint32_t size)
{
    uint32_t bk;
    uint32_t fd;
    if (size < kSmallLimit) {
        const uint32_t index = size >> 3;
        gBinGroups |= GroupBit(index);
        bk = BinAt(index);
        fd = Fd(bk);
    } else {
        const uint32_t index = BinIndex(size);
        bk = BinAt(index);
        fd = Fd(bk);
        if (fd == bk) {
            gBinGroups |= GroupBit(index);
        } else {
            while (fd != bk && size < SizeOf(fd)) fd = Fd(fd);
            bk = Bk(fd);
        }
    }
    SetBk(c, bk);
    SetFd(c, fd);
    SetBk(fd, c);
    SetFd(bk, c);
}

uint32_t LastRemainder() { return Fd(BinAt(kLastRemainderBin)); }

void SetLastRemainder(uint32_t c)
{
    const uint32_t lr = BinAt(kLastRemainderBin);
    SetFd(lr, c);
    SetBk(lr, c);
    SetFd(c, lr);
    SetBk(c, lr);
}

void ClearLastRemainder()
{
    const uint32_t lr = BinAt(kLastRemainderBin);
    SetFd(lr, lr);
    SetBk(lr, lr);
}

// ---- region ----------------------------------------------------------------

bool Commit(void* address, std::size_t bytes)
{
    return gCommit != nullptr ? gCommit(address, bytes) : HostMemoryCommit(address, bytes);
}

bool ReserveRegion()
{
    char* base = static_cast<char*>(HostMemoryReserve(kHeapRegionSize));
    if (base == nullptr) return false;
    if (!Commit(base, kHeapStart)) {
        HostMemoryRelease(base, kHeapRegionSize);
        return false;
    }
    gBase = base;
    for (uint32_t i = 0; i < kBinCount; ++i) {
        SetFd(BinAt(i), BinAt(i));
        SetBk(BinAt(i), BinAt(i));
    }
    gBreak = kHeapStart;
    gRegion.store(base, std::memory_order_release);
    return true;
}

// Commits asked more bytes at the break. Fails when the region would be
// passed or the host refuses the memory. Gives the old break.
bool GrowRegion(uint32_t asked, uint32_t* oldBreak)
{
    if (gBase == nullptr && !ReserveRegion()) return false;
    if (uint64_t{gBreak} + asked > kHeapRegionSize) return false;
    if (!Commit(gBase + gBreak, asked)) return false;
    *oldBreak = gBreak;
    gBreak += asked;
    return true;
}

// Makes the top chunk big enough for nb bytes plus a smallest chunk, if the
// region allows.
void ExtendTop(uint32_t nb)
{
    uint32_t asked = nb + kMinChunk;
    if (gTop != 0) {
        const uint32_t page = static_cast<uint32_t>(HostMemoryPageSize());
        asked = (asked + page - 1) & ~(page - 1);
    }
    uint32_t oldBreak = 0;
    if (!GrowRegion(asked, &oldBreak)) return;
    if (gTop == 0) {
        // Nothing lies in front of the first top, so it never merges backwards.
        gTop = oldBreak;
        SetHead(gTop, asked | kPrevInUse);
    } else {
        // The region grows only at its end, so new space always continues
        // the old top.
        SetHead(gTop, (SizeOf(gTop) + asked) | kPrevInUse);
    }
}

// Splits nb bytes off the front of free chunk victim (already unlinked) and
// keeps the rest as the last remainder.
void* SplitVictim(uint32_t victim, uint32_t size, uint32_t nb)
{
    const uint32_t remainder = victim + nb;
    const uint32_t rest = size - nb;
    SetHead(victim, nb | kPrevInUse);
    SetLastRemainder(remainder);
    SetHead(remainder, rest | kPrevInUse);
    SetFoot(remainder, rest);
    return gBase + MemOf(victim);
}

void* TakeWhole(uint32_t victim, uint32_t size)
{
    SetInUseAt(victim, size);
    return gBase + MemOf(victim);
}

// Allocates a chunk for r bytes; null when neither the bins nor the region
// can supply it. Kernel lock held.
void* ChunkAlloc(uint32_t r)
{
    if (RequestTooLarge(r)) return nullptr;
    const uint32_t nb = NormaliseRequest(r);
    uint32_t index;

    if (gBase != nullptr) {
        if (nb < kSmallLimit - 8) {
            // Exact bin, or the next one (its chunks leave less than a chunk).
            index = nb >> 3;
            uint32_t bin = BinAt(index);
            uint32_t victim = Last(bin);
            if (victim == bin) {
                bin += 8;
                victim = Last(bin);
            }
            if (victim != bin) {
                Unlink(victim);
                return TakeWhole(victim, SizeOf(victim));
            }
            index += 2;
        } else {
            index = BinIndex(nb);
            const uint32_t bin = BinAt(index);
            bool tooBig = false;
            for (uint32_t victim = Last(bin); victim != bin; victim = Bk(victim)) {
                const uint32_t size = SizeOf(victim);
                if (size >= nb + kMinChunk) {
                    tooBig = true;  // split it in the group search below
                    break;
                }
                if (size >= nb) {
                    Unlink(victim);
                    return TakeWhole(victim, size);
                }
            }
            if (!tooBig) ++index;
        }

        // The last remainder.
        const uint32_t lrBin = BinAt(kLastRemainderBin);
        const uint32_t lr = LastRemainder();
        if (lr != lrBin) {
            const uint32_t size = SizeOf(lr);
            if (size >= nb + kMinChunk) return SplitVictim(lr, size, nb);
            ClearLastRemainder();
            if (size >= nb) return TakeWhole(lr, size);
            FrontLink(lr, size);
        }

        // Larger bins, group by group.
        if (index < kBinCount) {
            uint32_t group = GroupBit(index);
            if (group <= gBinGroups) {
                if ((group & gBinGroups) == 0) {
                    index = (index & ~(kBinGroupWidth - 1)) + kBinGroupWidth;
                    group <<= 1;
                    while ((group & gBinGroups) == 0) {
                        index += kBinGroupWidth;
                        group <<= 1;
                    }
                }
                for (;;) {
                    uint32_t start = index;
                    uint32_t q = BinAt(index);
                    uint32_t bin = q;
                    do {
                        for (uint32_t victim = Last(bin); victim != bin; victim = Bk(victim)) {
                            const uint32_t size = SizeOf(victim);
                            if (size >= nb + kMinChunk) {
                                Unlink(victim);
                                return SplitVictim(victim, size, nb);
                            }
                            if (size >= nb) {
                                Unlink(victim);
                                return TakeWhole(victim, size);
                            }
                        }
                        bin += 8;
                    } while ((++index & (kBinGroupWidth - 1)) != 0);

                    // The group turned out empty up to here: clear its bit when
                    // every bin of it is empty.
                    for (;;) {
                        if ((start & (kBinGroupWidth - 1)) == 0) {
                            gBinGroups &= ~group;
                            break;
                        }
                        --start;
                        q -= 8;
                        if (First(q) != q) break;
                    }

                    group <<= 1;
                    if (group == 0 || group > gBinGroups) break;
                    while ((group & gBinGroups) == 0) {
                        index += kBinGroupWidth;
                        group <<= 1;
                    }
                }
            }
        }
    }

    // The top chunk.
    if (gTop == 0 || SizeOf(gTop) < nb + kMinChunk) {
        ExtendTop(nb);
        if (gTop == 0 || SizeOf(gTop) < nb + kMinChunk) return nullptr;
    }
    const uint32_t victim = gTop;
    const uint32_t rest = SizeOf(gTop) - nb;
    SetHead(victim, nb | kPrevInUse);
    gTop = victim + nb;
    SetHead(gTop, rest | kPrevInUse);
    return gBase + MemOf(victim);
}

// Frees the chunk whose user area is mem. Kernel lock held.
void ChunkFree(void* mem)
{
    uint32_t c = ChunkOf(mem);
    const uint32_t head = Head(c);
    uint32_t size = head & ~kSizeBits;
    const uint32_t next = c + size;
    const uint32_t nextSize = SizeOf(next);

    if (next == gTop) {
        size += nextSize;
        if ((head & kPrevInUse) == 0) {
            const uint32_t prevSize = PrevSize(c);
            c -= prevSize;
            size += prevSize;
            Unlink(c);
        }
        SetHead(c, size | kPrevInUse);
        gTop = c;
        return;
    }

    SetHead(next, nextSize);  // clears the next chunk's "previous in use"
    bool isLastRemainder = false;
    const uint32_t lrBin = BinAt(kLastRemainderBin);
    if ((head & kPrevInUse) == 0) {
        const uint32_t prevSize = PrevSize(c);
        c -= prevSize;
        size += prevSize;
        if (Fd(c) == lrBin) {
            isLastRemainder = true;
        } else {
            Unlink(c);
        }
    }
    if (!InUseAt(next, nextSize)) {
        size += nextSize;
        if (!isLastRemainder && Fd(next) == lrBin) {
            isLastRemainder = true;
            SetLastRemainder(c);
        } else {
            Unlink(next);
        }
    }
    SetHead(c, size | kPrevInUse);
    SetFoot(c, size);
    if (!isLastRemainder) FrontLink(c, size);
}

// Resizes the chunk of mem to hold r bytes in place when it can: shrinking,
// or growing into a free neighbour behind it or the top. Kernel lock held.
bool ChunkResizeInPlace(void* mem, uint32_t r)
{
    const uint32_t nb = NormaliseRequest(r);
    const uint32_t c = ChunkOf(mem);
    uint32_t size = SizeOf(c);
    if (size < nb) {
        const uint32_t next = c + size;
        const uint32_t nextSize = SizeOf(next);
        if (next == gTop) {
            if (size + nextSize < nb + kMinChunk) return false;
            SetHead(c, nb | (Head(c) & kPrevInUse));
            gTop = c + nb;
            SetHead(gTop, (size + nextSize - nb) | kPrevInUse);
            return true;
        }
        if (InUseAt(next, nextSize) || size + nextSize < nb) return false;
        if (Fd(next) == BinAt(kLastRemainderBin)) {
            ClearLastRemainder();
        } else {
            Unlink(next);
        }
        size += nextSize;
        SetHead(c, size | (Head(c) & kPrevInUse));
        SetInUseAt(c, size);
    }
    if (size >= nb + kMinChunk) {
        // Give the tail back as a chunk of its own.
        SetHead(c, nb | (Head(c) & kPrevInUse));
        const uint32_t tail = c + nb;
        SetHead(tail, (size - nb) | kPrevInUse);
        SetInUseAt(tail, size - nb);
        ChunkFree(gBase + MemOf(tail));
    }
    return true;
}

void RaiseBytesInUse(int32_t size)
{
    const int32_t now = gBytesInUse.load(std::memory_order_relaxed) + size;
    gBytesInUse.store(now, std::memory_order_relaxed);
    if (now > gPeakBytesInUse.load(std::memory_order_relaxed)) {
        gPeakBytesInUse.store(now, std::memory_order_relaxed);
    }
}

}  // namespace

// ---- counted blocks -----------------------------------------------------------

namespace {

// Allocates a counted block of bytes user bytes with the given element count
// word (-1 for a single object).
void* CountedAlloc(uint64_t bytes, int32_t count)
{
    // A request past the region can never be met; it fails like any other.
    const uint32_t request =
        bytes >= kHeapRegionSize ? kHeapRegionSize : static_cast<uint32_t>(bytes) + kCountedBlockHeader;

    tKernelLockGuard lock;
    void* mem = ChunkAlloc(request);
    while (mem == nullptr) {
        LogMessage("malloc failure --> Flash.Cache.FreeSomeMemory()");
        if (!FlashCache().FreeSomeMemory()) {
            LogMessage("malloc failure --> returning 0!!");
            return nullptr;
        }
        mem = ChunkAlloc(request);
    }
    RaiseBytesInUse(static_cast<int32_t>(SizeOf(ChunkOf(mem))));
    const int32_t header[2] = {-1, count};
    std::memcpy(mem, header, sizeof header);
    return static_cast<char*>(mem) + kCountedBlockHeader;
}

}  // namespace

void* MemAlloc(uint32_t n)
{
    return CountedAlloc(n, -1);
}

void* MemAllocArray(int32_t count, uint32_t elementSize)
{
    if (count < 0) return nullptr;
    return CountedAlloc(uint64_t(count) * elementSize, count);
}

void MemFree(void* block)
{
    if (!MemInRegion(block)) return;
    tKernelLockGuard lock;
    void* mem = static_cast<char*>(block) - kCountedBlockHeader;
    const uint32_t size = SizeOf(ChunkOf(mem));
    gBytesInUse.store(gBytesInUse.load(std::memory_order_relaxed) - static_cast<int32_t>(size),
                      std::memory_order_relaxed);
    ChunkFree(mem);
}

int32_t MemBytesInUse()
{
    return gBytesInUse.load(std::memory_order_relaxed);
}

int32_t MemPeakBytesInUse()
{
    return gPeakBytesInUse.load(std::memory_order_relaxed);
}

int32_t MemFitSlack(uint32_t n)
{
    tKernelLockGuard lock;
    const int64_t topSize = gTop == 0 ? 0 : SizeOf(gTop);
    if (RequestTooLarge(n)) return static_cast<int32_t>(topSize - n > INT32_MIN ? topSize - n : INT32_MIN);
    const uint32_t nb = NormaliseRequest(n);
    if (gBase != nullptr) {
        for (uint32_t index = nb < kSmallLimit ? nb >> 3 : BinIndex(nb); index < kBinCount; ++index) {
            if ((gBinGroups & GroupBit(index)) == 0) {
                index |= kBinGroupWidth - 1;  // skip the rest of an unmarked group
                continue;
            }
            const uint32_t bin = BinAt(index);
            for (uint32_t c = Last(bin); c != bin; c = Bk(c)) {
                const uint32_t size = SizeOf(c);
                if (size >= nb) return static_cast<int32_t>(size - nb);
            }
        }
    }
    return static_cast<int32_t>(topSize - nb);
}

uint32_t MemUsableSize(const void* block)
{
    const void* mem = static_cast<const char*>(block) - kCountedBlockHeader;
    tKernelLockGuard lock;
    return SizeOf(ChunkOf(mem)) - kSizeWord - kCountedBlockHeader;
}

char* MemCommittedRegion(uint32_t& committed)
{
    tKernelLockGuard lock;
    committed = gBase != nullptr ? gBreak : 0;
    return gBase;
}

bool MemInRegion(const void* p)
{
    const char* base = gRegion.load(std::memory_order_acquire);
    const char* c = static_cast<const char*>(p);
    return base != nullptr && c >= base + kHeapStart && c < base + kHeapRegionSize;
}

int32_t MemElementCount(const void* block)
{
    int32_t n;
    std::memcpy(&n, static_cast<const char*>(block) - 4, sizeof n);
    return n;
}

// ---- plain blocks -------------------------------------------------------------

void* PlainAlloc(uint32_t n)
{
    tKernelLockGuard lock;
    return ChunkAlloc(n);
}

void PlainFree(void* p)
{
    if (!MemInRegion(p)) return;
    tKernelLockGuard lock;
    ChunkFree(p);
}

void* PlainRealloc(void* p, uint32_t n)
{
    if (p == nullptr) return PlainAlloc(n);
    if (!MemInRegion(p) || RequestTooLarge(n)) return nullptr;
    tKernelLockGuard lock;
    if (ChunkResizeInPlace(p, n)) return p;
    void* moved = ChunkAlloc(n);
    if (moved == nullptr) return nullptr;
    const uint32_t oldUsable = SizeOf(ChunkOf(p)) - kSizeWord;
    std::memcpy(moved, p, oldUsable < n ? oldUsable : n);
    ChunkFree(p);
    return moved;
}

void* PlainCalloc(uint32_t count, uint32_t size)
{
    const uint64_t bytes = uint64_t{count} * size;
    if (bytes >= kHeapRegionSize) return nullptr;
    void* p = PlainAlloc(static_cast<uint32_t>(bytes));
    if (p != nullptr) std::memset(p, 0, bytes);
    return p;
}

uint32_t ChunkSize(const void* p)
{
    uint32_t head;
    std::memcpy(&head, static_cast<const char*>(p) - kSizeWord, sizeof head);
    return head & ~kSizeBits;
}

// ---- inspection ---------------------------------------------------------------

tHeapWalk HeapWalk()
{
    tKernelLockGuard lock;
    tHeapWalk walk;
    walk.committed = gBreak;
    if (gBase == nullptr) {
        walk.consistent = true;
        return walk;
    }
    bool ok = true;
    const uint32_t lrBin = BinAt(kLastRemainderBin);
    const uint32_t lr = LastRemainder();

    // Every bin list: doubly linked, members free and of the bin's sizes.
    uint32_t binned = 0;
    for (uint32_t index = 1; index < kBinCount; ++index) {
        const uint32_t bin = BinAt(index);
        uint32_t previous = bin;
        uint32_t steps = 0;
        for (uint32_t c = Fd(bin); c != bin && ok; c = Fd(c)) {
            if (c < kHeapStart || c >= gBreak || Bk(c) != previous || ++steps > gBreak / kMinChunk) {
                ok = false;
                break;
            }
            const uint32_t size = SizeOf(c);
            if (index != kLastRemainderBin) {
                ++binned;
                const uint32_t expected = size < kSmallLimit ? size >> 3 : BinIndex(size);
                if (expected != index || (gBinGroups & GroupBit(index)) == 0) ok = false;
                if (index * 8 >= kSmallLimit && previous != bin && SizeOf(previous) < size) ok = false;
            }
            previous = c;
        }
        if (Bk(bin) != previous) ok = false;
    }
    if (lr != lrBin && Fd(lr) != lrBin) ok = false;

    // Every chunk from the start to the top.
    uint32_t c = kHeapStart;
    bool previousInUse = true;
    uint32_t freeListed = 0;
    while (ok && gTop != 0 && c < gTop) {
        const uint32_t head = Head(c);
        const uint32_t size = head & ~kSizeBits;
        if (size < kMinChunk || (size & kAlignMask) != 0 || c + size > gTop) {
            ok = false;
            break;
        }
        if (((head & kPrevInUse) != 0) != previousInUse) ok = false;
        const bool inUse = InUseAt(c, size);
        ++walk.chunks;
        if (inUse) {
            walk.usedBytes += size;
        } else {
            if (!previousInUse) ok = false;  // two free chunks touch
            if (PrevSize(c + size) != size) ok = false;
            walk.freeBytes += size;
            ++walk.freeChunks;
            if (c != lr) ++freeListed;
        }
        previousInUse = inUse;
        c += size;
    }
    if (gTop != 0) {
        if (c != gTop || gTop + SizeOf(gTop) != gBreak) ok = false;
        if (((Head(gTop) & kPrevInUse) != 0) != previousInUse) ok = false;
        walk.topSize = SizeOf(gTop);
    }
    if (freeListed != binned) ok = false;
    walk.consistent = ok;
    return walk;
}

void HeapSetCommitFunction(tHeapCommitFunction commit)
{
    tKernelLockGuard lock;
    gCommit = commit;
}
