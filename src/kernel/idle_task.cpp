#include "kernel/idle_task.h"

#include <atomic>

#include "kernel/task.h"

namespace {

constexpr uint32_t kIdleMask = 1;
constexpr int32_t kIdleSleepMs = 50;

std::atomic<uint8_t> gIdleRequest{0};
std::atomic<uint8_t> gIdleRan{0};
constinit tEventFlags gIdleFlags{kIdleMask};

}  // namespace

void IdleTask(int32_t /*arg*/)
{
    for (;;) {
        if (gIdleRequest.load() != 0) EventFlagsSet(gIdleFlags, kIdleMask);
        gIdleRan.store(1);
        TaskHostSleep(kIdleSleepMs);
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
