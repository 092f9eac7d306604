#include "foundation/heap.h"

#include <atomic>
#include <cstring>

#include "foundation/shared_ref.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "platform/host_memory.h"
#include "storage/flash_cache.h"

// Interim heap: blocks are carved from the region in order and not reused.
namespace {
char* gBase = nullptr;
uint32_t gBreak = 0;
uint32_t gCommitted = 0;
int32_t gInUse = 0;
int32_t gPeak = 0;

uint32_t Normalise(uint32_t r)
{
    return r < 12 ? 16 : ((r + 11) & ~7u);
}

void* Carve(uint32_t n)
{
    if (gBase == nullptr) {
        gBase = static_cast<char*>(HostMemoryReserve(kHeapRegionSize));
        if (gBase == nullptr) return nullptr;
    }
    const uint32_t size = Normalise(n + 8);
    if (uint64_t{gBreak} + size > kHeapRegionSize) return nullptr;
    if (gBreak + size > gCommitted) {
        if (!HostMemoryCommit(gBase + gCommitted, gBreak + size - gCommitted)) return nullptr;
        gCommitted = gBreak + size;
    }
    char* chunk = gBase + gBreak;
    gBreak += size;
    std::memcpy(chunk, &size, 4);
    return chunk + 8;
}

uint32_t SizeOf(const void* mem)
{
    uint32_t size;
    std::memcpy(&size, static_cast<const char*>(mem) - 8, 4);
    return size;
}
}

void* MemAllocArray(int32_t count, uint32_t elementSize)
{
    if (count < 0) return nullptr;
    const uint64_t bytes = uint64_t(count) * elementSize;
    if (bytes > 0xFFFF0000u) return nullptr;
    tKernelLockGuard lock;
    char* mem = static_cast<char*>(Carve(uint32_t(bytes) + kCountedBlockHeader));
    if (mem == nullptr) return nullptr;
    gInUse += int32_t(SizeOf(mem));
    if (gInUse > gPeak) gPeak = gInUse;
    const int32_t header[2] = {-1, count};
    std::memcpy(mem, header, 8);
    return mem + 8;
}

void* MemAlloc(uint32_t n)
{
    tKernelLockGuard lock;
    char* mem = static_cast<char*>(Carve(n + kCountedBlockHeader));
    if (mem == nullptr) return nullptr;
    gInUse += int32_t(SizeOf(mem));
    if (gInUse > gPeak) gPeak = gInUse;
    const int32_t header[2] = {-1, -1};
    std::memcpy(mem, header, 8);
    return mem + 8;
}

void MemFree(void* block)
{
    if (!MemInRegion(block)) return;
    tKernelLockGuard lock;
    gInUse -= int32_t(SizeOf(static_cast<char*>(block) - 8));
}

int32_t MemBytesInUse() { return gInUse; }
int32_t MemPeakBytesInUse() { return gPeak; }
int32_t MemFitSlack(uint32_t n) { return int32_t(gCommitted - gBreak) - int32_t(n); }
uint32_t MemUsableSize(const void* block) { return SizeOf(static_cast<const char*>(block) - 8) - 12; }

bool MemInRegion(const void* p)
{
    const char* c = static_cast<const char*>(p);
    return gBase != nullptr && c >= gBase && c < gBase + kHeapRegionSize;
}

int32_t MemElementCount(const void* block)
{
    int32_t n;
    std::memcpy(&n, static_cast<const char*>(block) - 4, 4);
    return n;
}

void* PlainAlloc(uint32_t n)
{
    tKernelLockGuard lock;
    return Carve(n);
}
void PlainFree(void*) {}
void* PlainRealloc(void* p, uint32_t n)
{
    void* q = PlainAlloc(n);
    if (q != nullptr && p != nullptr) std::memcpy(q, p, ChunkSize(p) - 4 < n ? ChunkSize(p) - 4 : n);
    return q;
}
void* PlainCalloc(uint32_t count, uint32_t size)
{
    void* q = PlainAlloc(count * size);
    if (q != nullptr) std::memset(q, 0, count * size);
    return q;
}
uint32_t ChunkSize(const void* p) { return SizeOf(p) & ~7u; }

void RefAddRef(const void* block)
{
    if (!MemInRegion(block)) return;
    auto* word = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(static_cast<const char*>(block) - 8));
    std::atomic_ref<int32_t>(*word).fetch_sub(1, std::memory_order_relaxed);
}

void RefRelease(const void* block, tRefDeleter deleter)
{
    if (!MemInRegion(block)) {
        KernelUnlock();
        return;
    }
    auto* word = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(static_cast<const char*>(block) - 8));
    const int32_t before = std::atomic_ref<int32_t>(*word).fetch_add(1, std::memory_order_acq_rel);
    KernelUnlock();
    if (before == -2) deleter(const_cast<void*>(block));
}

int32_t RefCountWord(const void* block)
{
    if (!MemInRegion(block)) return 0;
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(reinterpret_cast<const int32_t*>(static_cast<const char*>(block) - 8))).load();
}
