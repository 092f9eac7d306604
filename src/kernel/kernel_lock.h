// The kernel lock: the one recursive lock that stands for "interrupts off".
//
// It guards reference counts, the heap, mailbox queues and registry, the task
// lists and the other short critical sections named in their headers. It is
// recursive: a thread that holds it may enter it again and must leave it as
// often as it entered. Hold it briefly; never wait for a task while holding it.
#pragma once

void KernelLock();
void KernelUnlock();

// True when the calling host thread holds the kernel lock.
bool KernelLockHeld();

// RAII guard for the kernel lock.
class tKernelLockGuard {
public:
    tKernelLockGuard() { KernelLock(); }
    ~tKernelLockGuard() { KernelUnlock(); }
    tKernelLockGuard(const tKernelLockGuard&) = delete;
    tKernelLockGuard& operator=(const tKernelLockGuard&) = delete;
};
