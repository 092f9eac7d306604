#include "kernel/interrupts.h"

#include "kernel/kernel_lock.h"

// Minimal form until the task kernel decides switches at the outermost exit.
void InterruptEnter()
{
    KernelLock();
}

void InterruptExit()
{
    KernelUnlock();
}
