// Kernel internals shared by the kernel's own files. Everything here is called
// with the kernel lock held.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/task.h"

// ---- kernel lock -------------------------------------------------------------

// Leaves the kernel lock completely (whatever the nesting) and returns the
// nesting it had, for KernelLockReacquire.
int32_t KernelLockReleaseAll();

// Takes the kernel lock again with the given nesting, without acting on a
// pending preemption.
void KernelLockReacquire(int32_t nesting);

// Nesting of the kernel lock held by the calling thread (0 when it does not
// hold it).
int32_t KernelLockNesting();

// Called by KernelLock right after the calling thread entered the lock from
// outside: a task that was asked to give way does so here.
void KernelAfterOuterLock();

// ---- scheduler ---------------------------------------------------------------

struct tKernelState {
    std::atomic<tTask*> running{nullptr};
    tTaskList ready;
    tTaskList waiting;
    tTaskList delayed;
    tTask* raisedFirst = nullptr;
    int16_t interruptNesting = 0;
    bool slice = false;
    const char* names[kTaskNameSlots] = {};
    uint32_t nextId = 1;
};

extern tKernelState gKernel;

// The calling thread's task when it is the running task and no interrupt is
// in progress; null for host threads (and interrupts), which cannot wait.
[[nodiscard]] tTask* KernelRunningCaller();

// Inserts by current priority behind equals / removes from whatever kernel
// list holds the task.
void TaskListInsertByPriority(tTaskList& list, tTask* task);
void TaskListRemove(tTask* task);

// Takes a waiting task out of the waiting list and puts it in the ready list
// (state ready); no switch.
void TaskReadyFromWaiting(tTask* task);

// The running task blocks with the reason; returns with the lock held again
// once the task runs. False (nothing done) when the caller is not the running
// task or an interrupt is in progress: a wait is for tasks only.
[[nodiscard]] bool TaskBlockLocked(eWaitReason reason);

// Re-inserts a task whose current priority changed into the kernel list that
// holds it (the running task is in none).
void TaskReinsertByPriority(tTask* task);

// Charges CPU time to a task id (statistics).
void CpuStatsCharge(uint32_t id);

// After tasks were made ready by a host thread or an interrupt: when no task
// runs, makes the first ready task running and returns it (the caller opens
// its gate after leaving the lock); otherwise asks the running task to give
// way when the first ready task outranks it (or equals it and slice is set).
// Does nothing while an interrupt is in progress.
[[nodiscard]] tTask* KernelDecideFromOutside(bool slice);
