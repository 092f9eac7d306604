#include "kernel/kernel_lock.h"

#include <atomic>
#include <cstdint>

#include "kernel/kernel_internal.h"
#include "platform/host_thread.h"

namespace {

constinit tHostLock gLock;
// The owner's host thread id (0: free). Read without the lock only to ask
// "is it me", which no other thread can make true or false for us.
std::atomic<uint32_t> gOwner{0};
int32_t gNesting = 0;

}  // namespace

void KernelLock()
{
    const uint32_t me = HostThreadId();
    if (gOwner.load(std::memory_order_relaxed) == me) {
        ++gNesting;
        return;
    }
    gLock.Lock();
    gOwner.store(me, std::memory_order_relaxed);
    gNesting = 1;
    KernelAfterOuterLock();
}

void KernelUnlock()
{
    if (gOwner.load(std::memory_order_relaxed) != HostThreadId()) return;  // not held: nothing to leave
    if (--gNesting == 0) {
        gOwner.store(0, std::memory_order_relaxed);
        gLock.Unlock();
    }
}

bool KernelLockHeld()
{
    return gOwner.load(std::memory_order_relaxed) == HostThreadId();
}

int32_t KernelLockNesting()
{
    return KernelLockHeld() ? gNesting : 0;
}

int32_t KernelLockReleaseAll()
{
    const int32_t nesting = gNesting;
    gNesting = 0;
    gOwner.store(0, std::memory_order_relaxed);
    gLock.Unlock();
    return nesting;
}

void KernelLockReacquire(int32_t nesting)
{
    gLock.Lock();
    gOwner.store(HostThreadId(), std::memory_order_relaxed);
    gNesting = nesting;
}
