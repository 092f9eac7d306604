// Countdowns of periodic steps that may be run late: a task that sleeps
// through steps with nothing to do catches up on its countdowns when it next
// runs, and tells from them when it must run next.
#pragma once

#include <cstdint>

// An action every n steps: it runs when the countdown is found at 0 and the
// countdown is then n - 1. Steps counted without running the step (elapsed
// above 1) count the countdown down first; an action they passed over runs
// once now.
inline bool Every(int32_t& countdown, uint32_t elapsed, int32_t n)
{
    if (elapsed > 1) {
        const int64_t left = static_cast<int64_t>(countdown) - static_cast<int64_t>(elapsed - 1);
        countdown = left > 0 ? static_cast<int32_t>(left) : 0;
    }
    if (countdown == 0) {
        countdown = n - 1;
        return true;
    }
    --countdown;
    return false;
}

// Steps from now until the action of countdown runs (1: the next step).
[[nodiscard]] inline uint32_t StepsUntilDue(int32_t countdown)
{
    return countdown > 0 ? static_cast<uint32_t>(countdown) + 1 : 1u;
}
