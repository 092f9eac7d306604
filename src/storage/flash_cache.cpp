#include "storage/flash_cache.h"

bool tFlashCache::FreeSomeMemory()
{
    // The cache holds no blocks yet, so there is nothing to give back.
    return mFreeHook != nullptr && mFreeHook();
}

void tFlashCache::SetFreeHook(tFreeHook hook)
{
    mFreeHook = hook;
}

tFlashCache& FlashCache()
{
    static tFlashCache cache;
    return cache;
}
