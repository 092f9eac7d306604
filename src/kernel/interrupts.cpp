/*
 * Brackets emulated interrupts by holding the kernel lock from entry to exit and counting their
 * nesting; the outermost exit decides which task runs next.
 */
#include "kernel/interrupts.h"

#include "kernel/debug_log.h"
#include "kernel/kernel_internal.h"
#include "kernel/kernel_lock.h"

void InterruptEnter()
{
    KernelLock();
    tTask* running = gKernel.running.load(std::memory_order_relaxed);
    CpuStatsCharge(running != nullptr ? running->id : 0);
    ++gKernel.interruptNesting;
    gKernel.slice = false;
}

void InterruptExit()
{
    if (!KernelLockHeld() || gKernel.interruptNesting <= 0) {
        LogMessage("Interrupt exit without entry");
        return;
    }
    tTask* start = nullptr;
    if (--gKernel.interruptNesting == 0) {
        // Decided after the count has reached 0, since KernelDecideFromOutside does nothing while
        // an interrupt is in progress.
        start = KernelDecideFromOutside(gKernel.slice);
        CpuStatsCharge(0);
    }
    KernelUnlock();
    if (start != nullptr) start->gate.Open();
    // A task that bracketed work as an interrupt gives way right here.
    KernelPreemptionPoint();
}

int16_t InterruptNesting()
{
    tKernelLockGuard lock;
    return gKernel.interruptNesting;
}
