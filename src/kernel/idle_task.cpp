#include "kernel/idle_task.h"

#include <atomic>

#include "kernel/kernel_internal.h"
#include "kernel/kernel_lock.h"
#include "kernel/task.h"

namespace {

constexpr uint32_t kIdleMask = 1;
constexpr int32_t kIdleRequestPassMs = 50;
constexpr int32_t kIdleRestMs = 1000;

std::atomic<uint8_t> gIdleRequest{0};
std::atomic<uint8_t> gIdleRan{0};
std::atomic<const tTask*> gIdleSelf{nullptr};
constinit tEventFlags gIdleFlags{kIdleMask};
std::atomic<int32_t> gTimedWork{0};

}  // namespace

void IdleTask(int32_t /*arg*/)
{
    gIdleSelf.store(TaskSelf());
    for (;;) {
        const bool request = gIdleRequest.load() != 0;
        if (request) EventFlagsSet(gIdleFlags, kIdleMask);
        gIdleRan.store(1);
        TaskHostSleep(request ? kIdleRequestPassMs : kIdleRestMs);
    }
}

void IdleNoteRunning(const tTask* task)
{
    if (task != nullptr && task == gIdleSelf.load(std::memory_order_relaxed)) {
        gIdleRan.store(1, std::memory_order_relaxed);
    }
}

void IdleSetRequest(bool on)
{
    gIdleRequest.store(on ? 1 : 0);
}

bool IdleRequested()
{
    return gIdleRequest.load() != 0;
}

tEventFlags& IdleEventFlags()
{
    return gIdleFlags;
}

bool IdleTakeRanFlag()
{
    return gIdleRan.exchange(0) != 0;
}

bool IdleHasProcessor()
{
    tKernelLockGuard lock;
    // Before the Idle task first runs (or with no kernel running tasks at
    // all) only a processor with no task on it and none ready counts: a task
    // busy since the start keeps the Idle task from ever having run.
    const tTask* self = gIdleSelf.load();
    return gTimedWork.load() == 0 && gKernel.running.load(std::memory_order_relaxed) == self && gKernel.ready.first == nullptr &&
           gKernel.interruptNesting == 0;
}

void IdleTimedWorkBegin()
{
    gTimedWork.fetch_add(1);
}

void IdleTimedWorkEnd()
{
    gTimedWork.fetch_sub(1);
}
