// The WindowCalculation task: runs page calculations that are too long for
// event handling (the route editing page's route, the map pages' pictures)
// at a low priority, outside every window lock.
//
// Producers store a counted reference to their calculation in their slot
// under the lock and set bit 0 of the wake flags; the task, once woken,
// takes references of its own to every filled slot under the lock and runs
// them after leaving it. A page may therefore replace or clear its slot
// while its previous calculation still runs: the running copy stays alive
// through the task's reference. Each wake runs every filled slot once; the
// task never clears a slot (a page whose work must not repeat clears its
// own). A wake set while a round is running is lost, but the slot is not:
// it runs at the next wake.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/sync.h"

// A calculation handed to the task.
class tCalculation : public tHeapObject {
public:
    virtual void Calculate() = 0;
};

inline constexpr int32_t kMapCalculationSlots = 5;

class tWindowCalculation {
public:
    tWindowCalculation() = default;
    tWindowCalculation(const tWindowCalculation&) = delete;
    tWindowCalculation& operator=(const tWindowCalculation&) = delete;

    // The system's one instance.
    static tWindowCalculation& The();

    // Store (or clear, with an empty reference) the route page's calculation
    // or the map calculation of screen window 0..4 (others are ignored), then
    // wake the task.
    void SetPageCalculation(const tSharedRef<tCalculation>& calculation);
    void SetMapCalculation(int32_t window, const tSharedRef<tCalculation>& calculation);

    // One round: copies the filled slots under the lock, runs the page
    // calculation and then the map calculations in slot order outside it,
    // and releases the copies.
    void RunRound();

    tEventFlags wake{1};
    tMutex lock{0, "WindowCalculation"};
    tSharedRef<tCalculation> pageCalculation;
    tSharedRef<tCalculation> mapCalculations[kMapCalculationSlots];
};

// Task entry (from the task table): waits for bit 0 of the wake flags and
// runs a round, for ever.
void WindowCalculationTask(int32_t arg);
