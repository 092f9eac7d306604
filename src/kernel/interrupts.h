// Emulated interrupts: host threads (tick, window, serial readers) enter the
// firmware only between InterruptEnter and InterruptExit. A task made ready
// inside runs when the outermost emulated interrupt is left.
#pragma once

void InterruptEnter();
void InterruptExit();
