// The kernel lock: the one recursive lock that stands for "interrupts off".
//
// It guards reference counts, the heap, mailbox queues and registry, the task
// lists and the other short critical sections named in their headers. It is
// recursive: a thread that holds it may enter it again and must leave it as
// often as it entered. It works from the first call, before start-up.
//
// Entering it from outside is also a switch point (task.h): a task that an
// interrupt has asked to give way hands over there, before it touches any
// guarded state. Hold it briefly; never wait for a task while holding it, and
// never enter it while holding a host lock of your own.
#pragma once

void KernelLock();
void KernelUnlock();

// True when the calling host thread holds the kernel lock.
[[nodiscard]] bool KernelLockHeld();

// RAII guard for the kernel lock.
class tKernelLockGuard {
public:
    tKernelLockGuard() { KernelLock(); }
    ~tKernelLockGuard() { KernelUnlock(); }
    tKernelLockGuard(const tKernelLockGuard&) = delete;
    tKernelLockGuard& operator=(const tKernelLockGuard&) = delete;
};
