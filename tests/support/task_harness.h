// Helpers for tests that run code in kernel tasks: tasks with closures as
// bodies, emulated interrupts from the test thread, bounded real-time waits
// and mailbox draining.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "kernel/mail.h"
#include "kernel/task.h"

// A task whose body is a closure. Never freed (tasks cannot be deleted).
struct tTestTask : tTask {
    std::function<void()> body;
    std::atomic<bool> done{false};  // the body has returned
};

// Creates a task; with start it is also made ready (from the test thread,
// which is not a task: it starts at once when no task runs, else it waits for
// its turn like any task made ready by an interrupt).
tTestTask* SpawnTask(const char* name, uint8_t priority, std::function<void()> body, bool start = true);

// Starts body in a new task and returns at once (for bodies that never end).
void StartTask(const char* name, uint8_t priority, std::function<void()> body);

// Runs body in a new task (priority as given) and waits for it to end; false
// when it did not end within two minutes (a deadlock).
bool InTask(const std::function<void()>& body, uint8_t priority = 40);

// Waits (real time, bounded) until pred holds; false on time-out. The bound
// grows with the build and the machine (test_time.h).
bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs = 5000);

// Waits until every task has ended.
bool WaitForExit(std::initializer_list<tTask*> tasks, int64_t timeoutMs = 5000);

// A task's state and current priority, read under the kernel lock.
[[nodiscard]] eTaskState StateOf(const tTask* task);
[[nodiscard]] uint8_t PriorityOf(const tTask* task);

// Runs f inside an emulated interrupt on the calling (test) thread.
void RunInInterrupt(const std::function<void()>& f);

// Takes every mail queued in box, in order.
std::vector<tSharedRef<tMail>> Drain(tMailbox& box);
