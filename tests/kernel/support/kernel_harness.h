// Helpers for kernel tests: tasks with closures as bodies, interrupts from
// the test thread, and bounded waits for what the tasks do.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/task.h"
#include "support/task_harness.h"

// An ordered record of what tasks did.
class tEventLog {
public:
    void Add(std::string event);
    [[nodiscard]] std::vector<std::string> Take();
    [[nodiscard]] std::string Joined();  // "a b c"
    [[nodiscard]] size_t Size();

private:
    std::mutex mMutex;
    std::vector<std::string> mEvents;
};

// Counts lines of the debug log ring (over the last kLogRingLines) that start
// with prefix.
int CountLogLines(const std::string& prefix);
