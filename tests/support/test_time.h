// Deadlines of tests that wait for something to happen in real time. A
// deadline only bounds a wait that fails: a wait ends as soon as its state is
// reached. So deadlines are generous and grow with the build (the sanitizers
// make the unit several times slower) and with the machine (the factor in
// UNITSIM_TEST_TIME_SCALE, and a load above one process a core).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

inline int64_t TestTimeFactor()
{
    static const int64_t fixed = [] {
#if defined(UNITSIM_SANITIZE)
        int64_t f = 4;
#else
        int64_t f = 1;
#endif
        if (const char* env = std::getenv("UNITSIM_TEST_TIME_SCALE")) {
            const long scale = std::strtol(env, nullptr, 10);
            if (scale > 1) f *= std::min(scale, 100L);
        }
        return f;
    }();
    // The load is read at each deadline: it may rise while the tests run.
    int64_t f = fixed;
    double load[1] = {0.0};
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (getloadavg(load, 1) == 1 && cores > 0) {
        const double perCore = load[0] / static_cast<double>(cores);
        if (perCore > 1.0) f *= std::min<int64_t>(4, static_cast<int64_t>(perCore + 0.999));
    }
    return f;
}

// ms on a quiet machine, for this build and machine.
inline int64_t ScaledDeadlineMs(int64_t ms)
{
    return ms * TestTimeFactor();
}
