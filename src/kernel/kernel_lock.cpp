#include "kernel/kernel_lock.h"

#include <mutex>

namespace {
std::recursive_mutex gKernelMutex;
thread_local int tNesting = 0;
}

void KernelLock()
{
    gKernelMutex.lock();
    ++tNesting;
}

void KernelUnlock()
{
    --tNesting;
    gKernelMutex.unlock();
}

bool KernelLockHeld()
{
    return tNesting > 0;
}
