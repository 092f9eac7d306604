// The task kernel: fixed-priority preemptive tasks on host threads.
//
// Every task runs on a host thread of its own, and exactly one task thread
// executes firmware code at any moment: the running task. The kernel picks
// the highest-priority ready task (first come, first served among equals).
//
// How a switch happens on the host. A host thread can only be stopped safely
// where it holds no host-library lock (malloc, stdio, SDL), so every switch
// is carried out by the outgoing task's own thread, at a switch point:
//   - inside the kernel's own calls: waits, sleeps, mail, mutexes and event
//     flags, TaskMakeReady, Reschedule, and the entry of KernelLock;
//   - at KernelPreemptionPoint, which long loops (drawing, map walks, file
//     system scans) call every few hundred microseconds of work;
//   - during TaskHostSleep (the Idle task's host sleep).
// The decision is made where it belongs: at a wait, at Reschedule, and at
// the end of the outermost emulated interrupt (interrupts.h), including the
// 100 ms time slice between equal priorities. When an interrupt decides that
// the running task must give way, the task is asked to, and it hands over
// at its next switch point, before it touches any state the kernel lock
// guards. Until then it goes on with plain computation only, so the order in
// which tasks act on shared state is the one the decision gives.
//
// Rules for code that runs in tasks:
//   - Call KernelPreemptionPoint in every loop that can run for more than
//     about a millisecond without calling into the kernel.
//   - Never call a kernel operation (and so never allocate from the firmware
//     heap or release a reference) while holding a host lock of your own.
//   - State shared with interrupt handlers is read and written under the
//     kernel lock (interrupt handlers run beside the task's computation).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/host_thread.h"

class tHostClock;

// Task ids 0..24 have a name and CPU statistics; 0 stands for interrupt time.
inline constexpr uint32_t kTaskNameSlots = 25;

enum class eTaskState : uint32_t {
    kCreated = 0,
    kReady = 1,
    kRunning = 2,
    kWaiting = 3,
    kDelayed = 4,
    kTerminated = 5,
};

enum class eWaitReason : uint32_t {
    kNone = 0,
    kMailbox = 1,
    kMutex = 2,
    kEventFlags = 3,
};

// A task's entry; called with the argument 0 on the task's own thread. When it
// returns the task ends (TaskExit).
using tTaskEntry = void (*)(int32_t arg);

struct tTask;
struct tWaitList;

// A list of tasks in descending current priority, first come first served
// among equals, linked through the tasks' own links.
struct tTaskList {
    int16_t count = 0;
    tTask* first = nullptr;
    tTask* last = nullptr;
};

// The task control block. The creator supplies it (from the heap or static
// storage) and never frees it: a task cannot be deleted. All fields belong to
// the kernel and change only under the kernel lock.
struct tTask {
    tTaskEntry entry = nullptr;
    const char* name = nullptr;
    uint32_t stackSize = 0;     // as given (less 4 for a misaligned buffer)
    uint32_t id = 0;            // 1, 2, 3 ... in creation order
    eTaskState state = eTaskState::kCreated;
    eWaitReason waitReason = eWaitReason::kNone;
    uint8_t priority = 0;        // current: the one every decision uses
    uint8_t basePriority = 0;    // as created
    uint8_t normalPriority = 0;  // base, or a temporary one from TaskSetPriority
    int32_t raiseTimeLeft = -1;  // ms left of a temporary priority
    uint32_t heldMutexes = 0;
    uint32_t delayTicks = 0;     // 100 ms ticks left while delayed

    // Kernel list membership (ready, waiting or delayed list).
    tTask* next = nullptr;
    tTask* previous = nullptr;
    tTaskList* list = nullptr;

    // Wait-list membership (mutex or event-flag waiters); a task waits on at
    // most one thing, so the node lives in the task.
    tTask* waitNext = nullptr;
    tTask* waitPrevious = nullptr;
    tWaitList* waitList = nullptr;
    uint8_t waitPriority = 0;  // the priority the node was inserted with

    // Tasks with a temporary priority that runs out.
    tTask* raisedNext = nullptr;
    bool raised = false;

    // Hand-over between host threads.
    tHostGate gate;                            // the thread passes it when it may run
    std::atomic<bool> preemptRequested{false};  // give way at the next switch point
    bool sliceRequested = false;               // ... also to an equal priority
    bool hostSleeping = false;                 // parked in TaskHostSleep
};

// Fills the block and starts the task's host thread, held at its gate until
// the task first runs; the task is in no list yet. stackSize is recorded as
// the task's stack (less 4 when stackBuffer is not 4-aligned); the host stack
// is rounded up to what 64-bit host code needs. The thread is named after the
// task. Returns false (and logs) when the host refuses the thread.
[[nodiscard]] bool TaskCreate(tTask* task, uint8_t priority, tTaskEntry entry, void* stackBuffer, uint32_t stackSize,
                              const char* name);

// Makes a created task the running task and lets its thread go. Used once by
// start-up, before any other task runs.
void TaskStartFirst(tTask* task);

// Makes a created task ready. When the caller is the running task and the new
// task outranks it, the new task runs before this returns. Called without the
// kernel lock.
void TaskMakeReady(tTask* task);

// The running task waits (reason as given) and the first ready task runs.
// Returns when the task has been woken and runs again. Called by the running
// task with the kernel lock held exactly once; leaves it.
void TaskBlock(eWaitReason reason);

// Takes a waiting task out of the waiting list and makes it ready; when the
// caller is the running task and the woken task outranks it, switches to it
// at once. Called with the kernel lock held once; leaves it.
void TaskWake(tTask* task);

// Switches to the first ready task when it outranks the running task and no
// interrupt is in progress. Called with the kernel lock held once; leaves it.
// From a host thread that is not a task it asks the running task to give way
// (as an interrupt's end does).
void Reschedule();

// Delays the running task by ms / 100 kernel ticks (truncated, kept as 16
// bits). With 0 ticks it only yields to a strictly higher ready task. Called
// by tasks without the kernel lock.
void TaskSleep(int32_t ms);

// Gives the running task priority `priority` for durationMs (rounded to
// kernel ticks; -1 = until changed). Nothing changes when priority equals the
// task's base priority. While the task holds a mutex only the priority it
// returns to changes. Called without the kernel lock.
void TaskSetPriority(uint8_t priority, int32_t durationMs);

// Ends the running task's temporary priority at once; no reschedule.
void TaskRestorePriority();

// The 100 ms kernel tick: counts down temporary priorities and delays, makes
// expired delays ready and sets the slice flag. Called inside the tick's
// emulated interrupt (tick.h).
void KernelTick();

// A switch point for long computations: when the running task has been asked
// to give way it hands over here and returns when it runs again. Costs one
// relaxed load otherwise. Does nothing on host threads that are not tasks.
void KernelPreemptionPoint();

// Sleeps the calling task's host thread for ms milliseconds of real time while
// it stays the running task (the Idle task's heartbeat). Any task made ready
// in the meantime takes over at once, as at any switch point. The sleep lasts
// its full time all the same: when the task gets the processor back before
// its deadline, its thread is not woken (a task with nothing to do costs no
// host wake-up); it goes on as the running task once the deadline is reached,
// or as soon as it is made running again after that.
void TaskHostSleep(int32_t ms);

// The running task (the kernel's view), or null while no task is ready.
[[nodiscard]] tTask* TaskRunning();

// The task whose host thread calls, or null on other host threads.
[[nodiscard]] tTask* TaskSelf();

// The name of task id 0..24 (id 0 is "IRQ"), or null.
[[nodiscard]] const char* TaskNameById(uint32_t id);

// Names the calling host thread (host threads that are not tasks: serial
// readers, the wave-output thread).
void CreateThreadNameWindow(const char* name);

// CPU statistics: time charged per task id over windows of a second, in
// microseconds (a task that ran at all shows at least 1). Off at start.
void KernelSetCpuStatistics(bool on);
[[nodiscard]] bool KernelCpuStatistics();
void KernelCpuStatisticsSnapshot(uint32_t out[kTaskNameSlots]);

// The clock the CPU statistics read; null restores the host's monotonic
// clock. For tests.
void KernelSetStatisticsClock(tHostClock* clock);
