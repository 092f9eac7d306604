// Coverage builds (-DUNITSIM_COVERAGE=ON) count which lines the program ran.
// The counts are written at a normal exit, which the program's _exit skips:
// HostWriteCoverage writes them first. It does nothing in other builds.
#pragma once

#if defined(UNITSIM_COVERAGE)
extern "C" void __gcov_dump(void);
inline void HostWriteCoverage()
{
    __gcov_dump();
}
#else
inline void HostWriteCoverage() {}
#endif
