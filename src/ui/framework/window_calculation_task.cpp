/*
 * Runs the pages' long calculations in one endless task: the setters put a counted reference into
 * a slot and set the wake flag, and each round copies the slots under the lock and calculates from
 * the copies.
 */
#include "ui/framework/window_calculation_task.h"

tWindowCalculation& tWindowCalculation::The()
{
    static tWindowCalculation instance;
    return instance;
}

void tWindowCalculation::SetPageCalculation(const tSharedRef<tCalculation>& calculation)
{
    {
        tMutexGuard guard(lock);
        pageCalculation = calculation;
    }
    // Set after the guard's scope has ended, so the woken task finds the new reference in its slot
    // and does not have to wait for this caller to leave the lock.
    EventFlagsSet(wake, 1);
}

void tWindowCalculation::SetMapCalculation(int32_t window, const tSharedRef<tCalculation>& calculation)
{
    if (window < 0 || window >= kMapCalculationSlots) return;
    {
        tMutexGuard guard(lock);
        mapCalculations[window] = calculation;
    }
    EventFlagsSet(wake, 1);
}

void tWindowCalculation::RunRound()
{
    tSharedRef<tCalculation> page;
    tSharedRef<tCalculation> maps[kMapCalculationSlots];
    MutexLock(lock);
    page = pageCalculation;
    for (int32_t n = 0; n < kMapCalculationSlots; ++n) maps[n] = mapCalculations[n];
    MutexUnlock(lock);

    if (page) page->Calculate();
    for (auto& map : maps) {
        if (map) map->Calculate();
    }
    // The copies go here: a calculation whose owner dropped it meanwhile is
    // destroyed now.
}

void WindowCalculationTask(int32_t /*arg*/)
{
    tWindowCalculation& calculation = tWindowCalculation::The();
    for (;;) {
        EventFlagsWait(calculation.wake);
        calculation.RunRound();
    }
}
