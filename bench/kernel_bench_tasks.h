// Tasks for the kernel benchmarks: a task whose body is a plain function.
#pragma once

#include <cstdint>

#include "kernel/task.h"

struct tBenchTask : tTask {
    void (*body)() = nullptr;
};

inline void BenchTaskEntry(int32_t /*arg*/)
{
    static_cast<tBenchTask*>(TaskSelf())->body();
}

// Starts body as a task of the given priority. Never freed: tasks cannot be.
inline void StartBenchTask(const char* name, uint8_t priority, void (*body)())
{
    auto* task = new tBenchTask;
    task->body = body;
    if (TaskCreate(task, priority, BenchTaskEntry, nullptr, 0, name)) TaskMakeReady(task);
}
