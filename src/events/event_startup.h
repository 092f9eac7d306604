// The core's own work in the periodic step (storage alarm, supply reading,
// operating time, load check) and what the start-up leaves for tests to see.
#pragma once

#include <cstdint>

class tEventGenerator;

struct tCoreStartup {
    // The core's work of one periodic step, under the core mutex: every 2001
    // steps (the first after 2001) the storage-space alarm check (alarm 26
    // once per crossing), every 201 steps from the first the supply reading
    // into data item 33 and the operating-time count + 1, and every 10 steps
    // from the first the load check: the idle task ran since the last check
    // (score - 20 while above 0) or not (score + 1 while below 80). True when
    // the check ran and the score is below 40: the caller broadcasts event
    // 42 once it has let the mutex go.
    static bool StepWork(tEventGenerator& core, uint32_t step);
    // The step by which the step must run again for the load check.
    static uint32_t NextWorkStep(tEventGenerator& core, uint32_t step);
    // Reads and clears the idle task's ran flag (IdleTakeRanFlag unless
    // replaced; tests drive it).
    static inline bool (*idleRan)() = nullptr;
};

// The event broadcast after a load check that found the unit idle.
inline constexpr int32_t kEventIdle = 42;

// How often the power-up sound was played since the start (tests).
[[nodiscard]] int32_t PowerUpSoundCount();
