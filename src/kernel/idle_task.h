// The Idle task: the lowest row of the task table, which keeps the processor
// when no other task is ready, and the signals it gives.
//
//   - the idle request: while the Tests service has it set, every pass of
//     the Idle task sets the idle event flags (mask 1), which wakes the task
//     that waits for an idle moment;
//   - the idle-ran flag: set whenever the kernel hands the processor to the
//     Idle task (and on every pass); the event generator's load estimate
//     reads and clears it.
// The Idle task's thread wakes only to serve an idle request: it needs no
// host wake-up to show that the processor was idle.
#pragma once

#include <cstdint>

#include "kernel/sync.h"

struct tTask;

// Task entry. Forever: signal a pending idle request, set the idle-ran flag,
// then sleep on the host while staying the running task (any task made ready
// takes over at once): 50 ms while an idle request is set, otherwise a
// second (a request set meanwhile is served from the next pass on).
[[noreturn]] void IdleTask(int32_t arg);

// Called by the kernel for each task it makes the running task: sets the
// idle-ran flag when that task is the Idle task.
void IdleNoteRunning(const tTask* task);

void IdleSetRequest(bool on);
[[nodiscard]] bool IdleRequested();
[[nodiscard]] tEventFlags& IdleEventFlags();

// Reads the idle-ran flag and clears it.
[[nodiscard]] bool IdleTakeRanFlag();

// True when the Idle task has the processor and no other task is ready: every
// task is blocked (on a mailbox, a timer, a lock), so whatever work the last
// interrupt or mail started has been done or is waiting for time to pass.
// False while a task does timed work (below). Before the Idle task first
// runs, true only while no task runs and none is ready (the emulator's test
// frame runs no tasks at all). Called from host threads (the key script);
// takes the kernel lock briefly.
[[nodiscard]] bool IdleHasProcessor();

// Timed work: a task that waits for time to pass in the middle of one piece
// of work (a port test that sends and listens for a while before it shows
// its result) marks it, so that the unit does not count as idle meanwhile.
void IdleTimedWorkBegin();
void IdleTimedWorkEnd();

class tTimedWork {
public:
    tTimedWork() { IdleTimedWorkBegin(); }
    ~tTimedWork() { IdleTimedWorkEnd(); }
    tTimedWork(const tTimedWork&) = delete;
    tTimedWork& operator=(const tTimedWork&) = delete;
};
