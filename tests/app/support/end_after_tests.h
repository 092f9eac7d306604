// For tests that start the whole firmware in their own process: the program
// ends the way unitsim itself ends (_exit after the results are written),
// since the firmware's tasks keep running and must not meet the static
// objects that a normal exit would destroy.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/coverage_dump.h"

inline void EndProcessAfterTests()
{
    class tQuickExit final : public ::testing::EmptyTestEventListener {
        void OnTestProgramEnd(const ::testing::UnitTest& unit) override
        {
            std::fflush(stdout);
            std::fflush(stderr);
            HostWriteCoverage();
            _exit(unit.Passed() ? 0 : 1);
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new tQuickExit);
}

// The firmware's tasks keep running to the end of the process, so a test
// that starts them runs only as the one test of its process: true when the
// run selected no other test.
inline bool RunsAsTheOnlyTest()
{
    return ::testing::UnitTest::GetInstance()->test_to_run_count() == 1;
}
