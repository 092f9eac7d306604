#include "kernel_harness.h"

#include <cstring>
#include <utility>

#include "kernel/debug_log.h"
#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

// Keeps every test task reachable for the leak checker; never destroyed.
std::vector<tTestTask*>& AllTasks()
{
    static auto* tasks = new std::vector<tTestTask*>;
    return *tasks;
}

void Trampoline(int32_t /*arg*/)
{
    static_cast<tTestTask*>(TaskSelf())->body();
}

}  // namespace

tTestTask* SpawnTask(const char* name, uint8_t priority, std::function<void()> body, bool start)
{
    auto* task = new tTestTask;
    task->body = std::move(body);
    AllTasks().push_back(task);
    if (!TaskCreate(task, priority, Trampoline, nullptr, 4096, name)) return nullptr;
    if (start) TaskMakeReady(task);
    return task;
}

bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs)
{
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    while (!pred()) {
        if (HostMonotonicMs() > deadline) return false;
        HostSleepMs(1);
    }
    return true;
}

bool WaitForExit(std::initializer_list<tTask*> tasks, int64_t timeoutMs)
{
    return WaitUntil(
        [&] {
            for (tTask* t : tasks) {
                if (StateOf(t) != eTaskState::kTerminated) return false;
            }
            return true;
        },
        timeoutMs);
}

eTaskState StateOf(const tTask* task)
{
    tKernelLockGuard lock;
    return task->state;
}

uint8_t PriorityOf(const tTask* task)
{
    tKernelLockGuard lock;
    return task->priority;
}

void RunInInterrupt(const std::function<void()>& f)
{
    InterruptEnter();
    f();
    InterruptExit();
}

void tEventLog::Add(std::string event)
{
    std::lock_guard lock(mMutex);
    mEvents.push_back(std::move(event));
}

std::vector<std::string> tEventLog::Take()
{
    std::lock_guard lock(mMutex);
    return std::exchange(mEvents, {});
}

std::string tEventLog::Joined()
{
    std::lock_guard lock(mMutex);
    std::string all;
    for (const std::string& e : mEvents) {
        if (!all.empty()) all += ' ';
        all += e;
    }
    return all;
}

size_t tEventLog::Size()
{
    std::lock_guard lock(mMutex);
    return mEvents.size();
}

int CountLogLines(const std::string& prefix)
{
    int count = 0;
    char line[kLogLineBytes];
    for (int i = 0; i < kLogRingLines; ++i) {
        LogRingCopyLine(i, line);
        if (std::strncmp(line, prefix.c_str(), prefix.size()) == 0) ++count;
    }
    return count;
}
