// The task kernel: lists, switches, delays, temporary priorities and CPU
// statistics. See task.h for how switches are carried out on the host.
#include "kernel/task.h"

#include <cstring>

#include "kernel/debug_log.h"
#include "kernel/idle_task.h"
#include "kernel/kernel_internal.h"
#include "kernel/kernel_lock.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

constinit tKernelState gKernel;

namespace {

thread_local tTask* tSelf = nullptr;

// ---- CPU statistics ----------------------------------------------------------

struct tCpuStats {
    bool on = false;
    int64_t lastCharge = 0;
    int64_t lastSnapshot = 0;
    uint32_t window[kTaskNameSlots] = {};
    uint32_t snapshot[kTaskNameSlots] = {};
    tHostClock* clock = nullptr;
};

constinit tCpuStats gStats;

int64_t StatsNow()
{
    return gStats.clock != nullptr ? gStats.clock->NowMs() : HostMonotonicMs();
}

// ---- switching ----------------------------------------------------------------

bool IsRunningTask(const tTask* self)
{
    return self != nullptr && self == gKernel.running.load(std::memory_order_relaxed) &&
           gKernel.interruptNesting == 0;
}

void SetRunning(tTask* task)
{
    if (task != nullptr) task->state = eTaskState::kRunning;
    gKernel.running.store(task, std::memory_order_relaxed);
    IdleNoteRunning(task);
}

tTask* PopFirstReady()
{
    tTask* first = gKernel.ready.first;
    if (first != nullptr) TaskListRemove(first);
    return first;
}

// The running task goes back to the ready list behind its equals and `next`
// (ready or in no list) becomes the running task.
void PreemptRunning(tTask* next)
{
    tTask* outgoing = gKernel.running.load(std::memory_order_relaxed);
    if (outgoing != nullptr) {
        outgoing->state = eTaskState::kReady;
        TaskListInsertByPriority(gKernel.ready, outgoing);
    }
    if (next->list != nullptr) TaskListRemove(next);
    SetRunning(next);
}

// The thread to let go now that `task` (possibly null) has been made the
// running task. A task parked in TaskHostSleep has nothing to do before its
// sleep ends: its thread sleeps on to its deadline and then finds itself
// running, so handing the processor back to it costs no host wake-up.
// Decided under the kernel lock, which guards hostSleeping.
tTask* ThreadToRelease(tTask* task)
{
    return task != nullptr && !task->hostSleeping ? task : nullptr;
}

// Carried out on the outgoing task's own thread after the kernel has made
// `next` (possibly null: nothing to run) the running task. Leaves the kernel
// lock, lets the next thread go and waits at its own gate until some later
// switch lets it go again; then takes the lock back.
void SwitchAway(tTask* self, tTask* next)
{
    tTask* release = ThreadToRelease(next);
    const int32_t nesting = KernelLockReleaseAll();
    if (release != nullptr) release->gate.Open();
    self->gate.Wait();
    KernelLockReacquire(nesting);
}

// Decides a preemption that an interrupt or a host thread asked the running
// task for, now that the task stands at a switch point. Returns the task to
// hand over to (already made running), or null to go on.
tTask* DecidePendingPreemption(tTask* self)
{
    const bool slice = self->sliceRequested;
    self->sliceRequested = false;
    if (!IsRunningTask(self)) return nullptr;
    tTask* first = gKernel.ready.first;
    if (first == nullptr) return nullptr;
    if (first->priority > self->priority || (first->priority == self->priority && slice)) {
        CpuStatsCharge(self->id);
        PreemptRunning(first);
        return first;
    }
    return nullptr;
}

// Acts on pending requests to give way until none is left.
void TakePendingPreemption(tTask* self)
{
    while (self->preemptRequested.exchange(false, std::memory_order_relaxed)) {
        tTask* next = DecidePendingPreemption(self);
        if (next != nullptr) SwitchAway(self, next);
    }
}

// The running task stops (it is already in the list it waits in) and the
// first ready task, if any, runs. Returns with the lock once the task runs
// again.
void SwitchToFirstReady(tTask* self)
{
    tTask* next = PopFirstReady();
    SetRunning(next);
    CpuStatsCharge(self->id);
    SwitchAway(self, next);
    TakePendingPreemption(self);
}

// When the caller is the running task and `candidate` (ready or in no list)
// outranks it, switches to it and returns true once the caller runs again.
bool PreemptSelfFor(tTask* candidate, bool charge = true)
{
    tTask* self = tSelf;
    if (!IsRunningTask(self) || candidate == nullptr || candidate->priority <= self->priority) return false;
    if (charge) CpuStatsCharge(self->id);
    PreemptRunning(candidate);
    SwitchAway(self, candidate);
    TakePendingPreemption(self);
    return true;
}

// Leaves the lock once and then lets the task go (opening its gate outside
// the lock saves the woken thread a collision on it).
void UnlockAndStart(tTask* start)
{
    KernelUnlock();
    if (start != nullptr) start->gate.Open();
}

void TaskExit()
{
    KernelLock();
    tTask* self = tSelf;
    self->state = eTaskState::kTerminated;
    if (self->list != nullptr) TaskListRemove(self);
    tTask* next = nullptr;
    if (gKernel.running.load(std::memory_order_relaxed) == self) {
        next = PopFirstReady();
        SetRunning(next);
        next = ThreadToRelease(next);
    }
    KernelLockReleaseAll();
    if (next != nullptr) next->gate.Open();
}

void TaskThreadMain(void* arg)
{
    tTask* self = static_cast<tTask*>(arg);
    tSelf = self;
    self->gate.Wait();
    KernelPreemptionPoint();
    self->entry(0);
    TaskExit();
}

void RaisedListRemove(tTask* task)
{
    for (tTask** link = &gKernel.raisedFirst; *link != nullptr; link = &(*link)->raisedNext) {
        if (*link == task) {
            *link = task->raisedNext;
            break;
        }
    }
    task->raisedNext = nullptr;
    task->raised = false;
}

void RaisedListAppend(tTask* task)
{
    tTask** link = &gKernel.raisedFirst;
    while (*link != nullptr) link = &(*link)->raisedNext;
    *link = task;
    task->raisedNext = nullptr;
    task->raised = true;
}

}  // namespace

// ---- lists ------------------------------------------------------------------

void TaskListInsertByPriority(tTaskList& list, tTask* task)
{
    tTask* at = list.first;
    while (at != nullptr && task->priority <= at->priority) at = at->next;
    task->next = at;
    task->previous = at != nullptr ? at->previous : list.last;
    if (task->previous != nullptr) {
        task->previous->next = task;
    } else {
        list.first = task;
    }
    if (at != nullptr) {
        at->previous = task;
    } else {
        list.last = task;
    }
    task->list = &list;
    ++list.count;
}

void TaskListRemove(tTask* task)
{
    tTaskList* list = task->list;
    if (list == nullptr) return;
    if (task->previous != nullptr) {
        task->previous->next = task->next;
    } else {
        list->first = task->next;
    }
    if (task->next != nullptr) {
        task->next->previous = task->previous;
    } else {
        list->last = task->previous;
    }
    task->next = nullptr;
    task->previous = nullptr;
    task->list = nullptr;
    --list->count;
}

void TaskReinsertByPriority(tTask* task)
{
    tTaskList* list = task->list;
    if (list == nullptr) return;
    TaskListRemove(task);
    TaskListInsertByPriority(*list, task);
}

void TaskReadyFromWaiting(tTask* task)
{
    TaskListRemove(task);
    task->state = eTaskState::kReady;
    TaskListInsertByPriority(gKernel.ready, task);
}

// ---- the kernel's internal entry points ---------------------------------------

tTask* KernelRunningCaller()
{
    tTask* self = tSelf;
    return IsRunningTask(self) ? self : nullptr;
}

void KernelAfterOuterLock()
{
    tTask* self = tSelf;
    if (self != nullptr && self->preemptRequested.load(std::memory_order_relaxed)) TakePendingPreemption(self);
}

tTask* KernelDecideFromOutside(bool slice)
{
    if (gKernel.interruptNesting != 0) return nullptr;
    tTask* running = gKernel.running.load(std::memory_order_relaxed);
    if (running == nullptr) {
        tTask* next = PopFirstReady();
        SetRunning(next);
        return ThreadToRelease(next);
    }
    tTask* first = gKernel.ready.first;
    if (first == nullptr) return nullptr;
    if (first->priority > running->priority || (first->priority == running->priority && slice)) {
        if (running->hostSleeping) {
            // Parked in TaskHostSleep, so the switch can be made right here.
            PreemptRunning(first);
            return ThreadToRelease(first);
        }
        running->sliceRequested = running->sliceRequested || slice;
        running->preemptRequested.store(true, std::memory_order_relaxed);
    }
    return nullptr;
}

bool TaskBlockLocked(eWaitReason reason)
{
    tTask* self = tSelf;
    if (!IsRunningTask(self)) {
        LogMessage("Wait outside a task refused");
        return false;
    }
    self->waitReason = reason;
    self->state = eTaskState::kWaiting;
    TaskListInsertByPriority(gKernel.waiting, self);
    SwitchToFirstReady(self);
    return true;
}

void CpuStatsCharge(uint32_t id)
{
    if (!gStats.on) return;
    const int64_t now = StatsNow();
    if (id < kTaskNameSlots) {
        gStats.window[id] += static_cast<uint32_t>((now - gStats.lastCharge) * 1000);
        if (gStats.window[id] == 0) gStats.window[id] = 1;
    }
    if (now - gStats.lastSnapshot > 1000) {
        std::memcpy(gStats.snapshot, gStats.window, sizeof gStats.snapshot);
        std::memset(gStats.window, 0, sizeof gStats.window);
        gStats.lastSnapshot = now;
    }
    gStats.lastCharge = now;
}

// ---- public operations ----------------------------------------------------------

bool TaskCreate(tTask* task, uint8_t priority, tTaskEntry entry, void* stackBuffer, uint32_t stackSize,
                const char* name)
{
    task->entry = entry;
    task->name = name;
    task->state = eTaskState::kCreated;
    task->waitReason = eWaitReason::kNone;
    task->priority = task->basePriority = task->normalPriority = priority;
    task->raiseTimeLeft = -1;
    task->heldMutexes = 0;
    task->delayTicks = 0;
    task->next = task->previous = nullptr;
    task->list = nullptr;
    task->waitNext = task->waitPrevious = nullptr;
    task->waitList = nullptr;
    task->raisedNext = nullptr;
    task->raised = false;
    task->sliceRequested = false;
    task->hostSleeping = false;
    task->preemptRequested.store(false, std::memory_order_relaxed);
    const bool misaligned = (reinterpret_cast<uintptr_t>(stackBuffer) & 3) != 0;
    task->stackSize = misaligned && stackSize >= 4 ? stackSize - 4 : stackSize;

    KernelLock();
    if (gKernel.nextId == 1) gKernel.names[0] = "IRQ";
    task->id = gKernel.nextId++;
    if (task->id < kTaskNameSlots) gKernel.names[task->id] = name;
    KernelUnlock();

    if (!HostThreadStart(name, task->stackSize, TaskThreadMain, task)) {
        LogMessage("Task creation failed: %s", name != nullptr ? name : "");
        return false;
    }
    return true;
}

void TaskStartFirst(tTask* task)
{
    KernelLock();
    SetRunning(task);
    KernelUnlock();
    task->gate.Open();
}

void TaskMakeReady(tTask* task)
{
    KernelLock();
    if (PreemptSelfFor(task, /*charge=*/false)) {
        KernelUnlock();
        return;
    }
    task->state = eTaskState::kReady;
    TaskListInsertByPriority(gKernel.ready, task);
    tTask* start = IsRunningTask(tSelf) ? nullptr : KernelDecideFromOutside(false);
    UnlockAndStart(start);
}

void TaskBlock(eWaitReason reason)
{
    (void)TaskBlockLocked(reason);
    KernelUnlock();
}

void TaskWake(tTask* task)
{
    TaskListRemove(task);
    if (PreemptSelfFor(task)) {
        KernelUnlock();
        return;
    }
    task->state = eTaskState::kReady;
    TaskListInsertByPriority(gKernel.ready, task);
    tTask* start = IsRunningTask(tSelf) ? nullptr : KernelDecideFromOutside(false);
    UnlockAndStart(start);
}

void Reschedule()
{
    tTask* start = nullptr;
    if (gKernel.interruptNesting == 0) {
        if (IsRunningTask(tSelf)) {
            (void)PreemptSelfFor(gKernel.ready.first);
        } else {
            start = KernelDecideFromOutside(false);
        }
    }
    UnlockAndStart(start);
}

void TaskSleep(int32_t ms)
{
    KernelLock();
    const uint16_t ticks = static_cast<uint16_t>(ms / 100);
    tTask* self = tSelf;
    if (ticks == 0) {
        Reschedule();
        return;
    }
    if (!IsRunningTask(self)) {
        LogMessage("Wait outside a task refused");
        KernelUnlock();
        return;
    }
    self->state = eTaskState::kDelayed;
    self->delayTicks = ticks;
    TaskListInsertByPriority(gKernel.delayed, self);
    SwitchToFirstReady(self);
    KernelUnlock();
}

void TaskSetPriority(uint8_t priority, int32_t durationMs)
{
    KernelLock();
    tTask* self = tSelf;
    if (!IsRunningTask(self) || priority == self->basePriority) {
        KernelUnlock();
        return;
    }
    self->normalPriority = priority;
    self->raiseTimeLeft = durationMs - 99;
    if (durationMs != -1 && !self->raised) RaisedListAppend(self);
    if (self->heldMutexes == 0) {
        self->priority = priority;
        Reschedule();
        return;
    }
    KernelUnlock();
}

void TaskRestorePriority()
{
    KernelLock();
    tTask* self = tSelf;
    if (IsRunningTask(self)) {
        self->normalPriority = self->basePriority;
        self->raiseTimeLeft = -1;
        if (self->heldMutexes == 0) self->priority = self->basePriority;
        if (self->raised) RaisedListRemove(self);
    }
    KernelUnlock();
}

void KernelTick()
{
    KernelLock();
    for (tTask** link = &gKernel.raisedFirst; *link != nullptr;) {
        tTask* task = *link;
        task->raiseTimeLeft -= 100;
        if (task->raiseTimeLeft >= 0) {
            link = &task->raisedNext;
            continue;
        }
        *link = task->raisedNext;
        task->raisedNext = nullptr;
        task->raised = false;
        task->normalPriority = task->basePriority;
        if (task->heldMutexes == 0) {
            task->priority = task->basePriority;
            TaskReinsertByPriority(task);
        }
    }
    for (tTask* task = gKernel.delayed.first; task != nullptr;) {
        tTask* following = task->next;
        if (--task->delayTicks == 0) {
            TaskListRemove(task);
            task->state = eTaskState::kReady;
            TaskListInsertByPriority(gKernel.ready, task);
        }
        task = following;
    }
    gKernel.slice = true;
    KernelUnlock();
}

void KernelPreemptionPoint()
{
    tTask* self = tSelf;
    if (self != nullptr && self->preemptRequested.load(std::memory_order_relaxed)) {
        KernelLock();
        KernelUnlock();
    }
}

void TaskHostSleep(int32_t ms)
{
    KernelLock();
    tTask* self = tSelf;
    if (!IsRunningTask(self)) {
        KernelUnlock();
        HostSleepMs(ms);
        return;
    }
    self->hostSleeping = true;
    const int64_t deadline = HostMonotonicMs() + ms;
    KernelUnlock();

    // An interrupt that makes another task ready switches to it directly
    // while this thread is parked here. Nobody opens the gate while the task
    // is parked (ThreadToRelease), so the thread sleeps to its deadline even
    // when the task is made running again before then.
    (void)self->gate.WaitUntil(deadline);

    KernelLock();
    self->hostSleeping = false;
    for (;;) {
        if (gKernel.running.load(std::memory_order_relaxed) == self) {
            // Running already: handed back while parked, or never left.
            (void)self->gate.TryPass();
            break;
        }
        // Another task runs: from now on a switch back opens the gate.
        const int32_t nesting = KernelLockReleaseAll();
        self->gate.Wait();
        KernelLockReacquire(nesting);
    }
    TakePendingPreemption(self);
    KernelUnlock();
}

tTask* TaskRunning()
{
    return gKernel.running.load(std::memory_order_relaxed);
}

tTask* TaskSelf()
{
    return tSelf;
}

const char* TaskNameById(uint32_t id)
{
    if (id >= kTaskNameSlots) return nullptr;
    tKernelLockGuard lock;
    return gKernel.names[id];
}

void CreateThreadNameWindow(const char* name)
{
    HostThreadSetName(name);
}

void KernelSetCpuStatistics(bool on)
{
    tKernelLockGuard lock;
    if (on && !gStats.on) {
        gStats.lastCharge = gStats.lastSnapshot = StatsNow();
        std::memset(gStats.window, 0, sizeof gStats.window);
    }
    gStats.on = on;
}

bool KernelCpuStatistics()
{
    tKernelLockGuard lock;
    return gStats.on;
}

void KernelCpuStatisticsSnapshot(uint32_t out[kTaskNameSlots])
{
    tKernelLockGuard lock;
    std::memcpy(out, gStats.snapshot, sizeof gStats.snapshot);
}

void KernelSetStatisticsClock(tHostClock* clock)
{
    tKernelLockGuard lock;
    gStats.clock = clock;
}
