// The flash cache: blocks of flash kept in heap memory. The heap asks it to
// give memory back when an allocation cannot be met.
#pragma once

class tFlashCache {
public:
    // Releases one cached flash block (or shrinks the cache by one step) and
    // returns true when something was freed, false when nothing is left to
    // free. Called by MemAlloc with the kernel lock held.
    bool FreeSomeMemory();

    // Replaces what FreeSomeMemory does (null restores the default, which
    // frees nothing). Lets a test stand in for the cache.
    using tFreeHook = bool (*)();
    void SetFreeHook(tFreeHook hook);

private:
    tFreeHook mFreeHook = nullptr;
};

// The one flash cache.
tFlashCache& FlashCache();
