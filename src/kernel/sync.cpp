#include "kernel/sync.h"

#include "kernel/kernel_internal.h"
#include "kernel/kernel_lock.h"

namespace {

// Mutexes held now and at most so far (diagnostic pages), under the kernel
// lock.
int16_t gMutexesHeld = 0;
int16_t gMutexesHeldPeak = 0;

void CountHeld(int16_t change)
{
    gMutexesHeld = static_cast<int16_t>(gMutexesHeld + change);
    if (gMutexesHeld > gMutexesHeldPeak) gMutexesHeldPeak = gMutexesHeld;
}

void WaitListInsert(tWaitList& list, tTask* task)
{
    task->waitPriority = task->priority;
    tTask* at = list.first;
    while (at != nullptr && task->waitPriority <= at->waitPriority) at = at->waitNext;
    task->waitNext = at;
    task->waitPrevious = at != nullptr ? at->waitPrevious : list.last;
    if (task->waitPrevious != nullptr) {
        task->waitPrevious->waitNext = task;
    } else {
        list.first = task;
    }
    if (at != nullptr) {
        at->waitPrevious = task;
    } else {
        list.last = task;
    }
    task->waitList = &list;
    ++list.count;
}

void WaitListRemove(tTask* task)
{
    tWaitList* list = task->waitList;
    if (list == nullptr) return;
    if (task->waitPrevious != nullptr) {
        task->waitPrevious->waitNext = task->waitNext;
    } else {
        list->first = task->waitNext;
    }
    if (task->waitNext != nullptr) {
        task->waitNext->waitPrevious = task->waitPrevious;
    } else {
        list->last = task->waitPrevious;
    }
    task->waitNext = task->waitPrevious = nullptr;
    task->waitList = nullptr;
    --list->count;
}

// Blocks the running task on a wait list; false (and no wait) when the caller
// may not block.
bool WaitOn(tWaitList& list, eWaitReason reason)
{
    tTask* self = KernelRunningCaller();
    if (self == nullptr) return false;
    WaitListInsert(list, self);
    if (TaskBlockLocked(reason)) return true;
    WaitListRemove(self);
    return false;
}

}  // namespace

void MutexLock(tMutex& mutex)
{
    KernelLock();
    tTask* self = KernelRunningCaller();
    if (++mutex.mLockCount == 1) {
        mutex.mHolder = self;
        mutex.mSavedPriority = self != nullptr ? self->priority : 0;
        if (self != nullptr) ++self->heldMutexes;
        CountHeld(1);
        KernelUnlock();
        return;
    }
    if (mutex.mHolder == self) {
        ++mutex.mNesting;
        KernelUnlock();
        return;
    }
    tTask* holder = mutex.mHolder;
    if (holder != nullptr && self != nullptr && holder->priority < self->priority) {
        holder->priority = self->priority;
        TaskReinsertByPriority(holder);
    }
    if (!WaitOn(mutex.mWaiters, eWaitReason::kMutex)) {
        // Not a task: it cannot wait, so it does not get the mutex either.
        --mutex.mLockCount;
    }
    // When the task runs again MutexUnlock has made it the holder.
    KernelUnlock();
}

void MutexUnlock(tMutex& mutex)
{
    KernelLock();
    // Only the holder unlocks. A host thread whose lock met a task's hold
    // could not wait and did not get the mutex: its unlock must not take the
    // task's hold away (nor hand it to a waiter).
    if (mutex.mLockCount <= 0 || mutex.mHolder != KernelRunningCaller()) {
        KernelUnlock();
        return;
    }
    --mutex.mLockCount;
    if (mutex.mLockCount > 0 && mutex.mNesting > 0) {
        --mutex.mNesting;
        KernelUnlock();
        return;
    }
    tTask* holder = mutex.mHolder;
    if (mutex.mLockCount > 0) {
        // Hand over to the first waiter.
        if (holder != nullptr) {
            --holder->heldMutexes;
            holder->priority = holder->heldMutexes == 0 ? holder->normalPriority : mutex.mSavedPriority;
        }
        tTask* next = mutex.mWaiters.first;
        WaitListRemove(next);
        mutex.mHolder = next;
        ++next->heldMutexes;
        mutex.mSavedPriority = next->priority;
        TaskWake(next);
        return;
    }
    mutex.mHolder = nullptr;
    CountHeld(-1);
    if (holder != nullptr) {
        --holder->heldMutexes;
        if (holder->heldMutexes == 0 && holder->priority != holder->normalPriority) {
            holder->priority = holder->normalPriority;
            Reschedule();
            return;
        }
    }
    KernelUnlock();
}

bool MutexTryLock(tMutex& mutex)
{
    KernelLock();
    tTask* self = KernelRunningCaller();
    bool taken = false;
    if (mutex.mLockCount == 0) {
        mutex.mLockCount = 1;
        mutex.mHolder = self;
        mutex.mSavedPriority = self != nullptr ? self->priority : 0;
        if (self != nullptr) ++self->heldMutexes;
        CountHeld(1);
        taken = true;
    } else if (mutex.mHolder == self) {
        ++mutex.mLockCount;
        ++mutex.mNesting;
        taken = true;
    }
    KernelUnlock();
    return taken;
}

int16_t MutexHeldCount()
{
    KernelLock();
    const int16_t n = gMutexesHeld;
    KernelUnlock();
    return n;
}

int16_t MutexHeldPeak()
{
    KernelLock();
    const int16_t n = gMutexesHeldPeak;
    KernelUnlock();
    return n;
}

void EventFlagsWait(tEventFlags& flags)
{
    KernelLock();
    if ((flags.mBits & flags.mMask) == flags.mMask) {
        flags.mBits = 0;
        KernelUnlock();
        return;
    }
    (void)WaitOn(flags.mWaiters, eWaitReason::kEventFlags);
    KernelUnlock();
}

void EventFlagsSet(tEventFlags& flags, uint32_t bits)
{
    KernelLock();
    flags.mBits |= bits;
    if ((flags.mBits & flags.mMask) != flags.mMask) {
        KernelUnlock();
        return;
    }
    for (tTask* task = flags.mWaiters.last; task != nullptr;) {
        tTask* before = task->waitPrevious;
        WaitListRemove(task);
        TaskReadyFromWaiting(task);
        task = before;
    }
    flags.mBits = 0;
    Reschedule();
}
