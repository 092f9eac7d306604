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

// A task whose body is a closure. Never freed (tasks cannot be deleted).
struct tTestTask : tTask {
    std::function<void()> body;
};

// Creates a task; with start it is also made ready (from the test thread,
// which is not a task: it starts at once when no task runs, else it waits for
// its turn like any task made ready by an interrupt).
tTestTask* SpawnTask(const char* name, uint8_t priority, std::function<void()> body, bool start = true);

// Waits (real time, bounded) until pred holds; false on time-out.
bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs = 5000);

// Waits until every task has ended.
bool WaitForExit(std::initializer_list<tTask*> tasks, int64_t timeoutMs = 5000);

// A task's state and current priority, read under the kernel lock.
[[nodiscard]] eTaskState StateOf(const tTask* task);
[[nodiscard]] uint8_t PriorityOf(const tTask* task);

// Runs f inside an emulated interrupt on the calling (test) thread.
void RunInInterrupt(const std::function<void()>& f);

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
