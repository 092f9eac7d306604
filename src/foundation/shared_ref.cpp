#include "foundation/shared_ref.h"

#include <atomic>

namespace {

std::atomic_ref<int32_t> CountWord(const void* block)
{
    // The word lives in the heap's block header, which is written only
    // through these atomic operations once the block has been handed out.
    void* word = const_cast<char*>(static_cast<const char*>(block)) - kCountedBlockHeader;
    return std::atomic_ref<int32_t>(*static_cast<int32_t*>(word));
}

}  // namespace

void RefAddRef(const void* block)
{
    if (!MemInRegion(block)) return;
    // A new holder needs no ordering: it already sees the object through the
    // reference it copied.
    CountWord(block).fetch_sub(1, std::memory_order_relaxed);
}

void RefRelease(const void* block, tRefDeleter deleter)
{
    if (!MemInRegion(block)) {
        KernelUnlock();
        return;
    }
    // Release so this holder's writes happen before the deleter; acquire so
    // the deleter sees every other holder's writes.
    const int32_t before = CountWord(block).fetch_add(1, std::memory_order_acq_rel);
    KernelUnlock();
    if (before == -2) deleter(const_cast<void*>(block));
}

int32_t RefCountWord(const void* block)
{
    if (!MemInRegion(block)) return 0;
    return CountWord(block).load(std::memory_order_acquire);
}
