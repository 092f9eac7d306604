// Emulated interrupts: host threads (tick, window, serial readers, wave
// output) enter the firmware only between InterruptEnter and InterruptExit.
//
// In between, the calling thread holds the kernel lock, so it may change any
// state the kernel lock guards, post mail (ids below 10000) and set event
// flags; it must not block, sleep, wait for mail or take a tMutex. A task it
// makes ready runs when the outermost interrupt is left: the end of the
// outermost interrupt decides the switch (a strictly higher ready task, or
// an equal one when the 100 ms kernel tick ran inside the interrupt), and the
// running task hands over at its next switch point (task.h).
#pragma once

#include <cstdint>

void InterruptEnter();
void InterruptExit();

// Interrupts entered and not yet left (for the calling thread's checks).
[[nodiscard]] int16_t InterruptNesting();

// RAII bracket for an emulated interrupt.
class tInterruptGuard {
public:
    tInterruptGuard() { InterruptEnter(); }
    ~tInterruptGuard() { InterruptExit(); }
    tInterruptGuard(const tInterruptGuard&) = delete;
    tInterruptGuard& operator=(const tInterruptGuard&) = delete;
};
