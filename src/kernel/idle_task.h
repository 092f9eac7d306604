// The Idle task: the lowest row of the task table, which keeps the processor
// when no other task is ready, and the signals it gives.
//
//   - the idle request: while the Tests service has it set, every pass of
//     the Idle task sets the idle event flags (mask 1), which wakes the task
//     that waits for an idle moment;
//   - the idle-ran flag: set on every pass; the event generator's load
//     estimate reads and clears it.
#pragma once

#include <cstdint>

#include "kernel/sync.h"

// Task entry. Forever: signal a pending idle request, set the idle-ran flag,
// then sleep 50 ms on the host while staying the running task (any task made
// ready takes over at once).
[[noreturn]] void IdleTask(int32_t arg);

void IdleSetRequest(bool on);
[[nodiscard]] bool IdleRequested();
[[nodiscard]] tEventFlags& IdleEventFlags();

// Reads the idle-ran flag and clears it.
[[nodiscard]] bool IdleTakeRanFlag();
