#include "host/emulator_control.h"

#include "foundation/group_manager_requests.h"
#include "host/lcd.h"
#include "kernel/interrupts.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// How long a shutdown request waits for a starting firmware's GroupManager.
constexpr int64_t kShutdownWaitMs = 5000;

std::mutex gExitMutex;
std::condition_variable gExitChanged;
std::atomic<bool> gExit{false};
std::atomic<void (*)()> gWakeHook{nullptr};
std::atomic<void (*)()> gRefreshHandler{nullptr};

} // namespace

void RequestEmulatorExit()
{
    {
        std::lock_guard<std::mutex> lock(gExitMutex);
        gExit.store(true);
    }
    gExitChanged.notify_all();
    if (auto hook = gWakeHook.load())
        hook();
}

bool EmulatorExitRequested()
{
    return gExit.load();
}

void EmulatorBeginRun()
{
    std::lock_guard<std::mutex> lock(gExitMutex);
    gExit.store(false);
}

bool EmulatorWaitForExit(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(gExitMutex);
    if (timeoutMs < 0)
        gExitChanged.wait(lock, [] { return gExit.load(); });
    else
        gExitChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [] { return gExit.load(); });
    return gExit.load();
}

void EmulatorSetExitWakeHook(void (*hook)())
{
    gWakeHook.store(hook);
}

void PostShutdownRequest()
{
    // While the firmware is still starting its GroupManager may not have
    // registered yet: the request is tried again for a while. Without a
    // GroupManager to power the unit down (no firmware running, a full queue,
    // or none in time) the emulator ends at once rather than staying open.
    const int64_t deadline = HostMonotonicMs() + kShutdownWaitMs;
    for (;;) {
        InterruptEnter();
        const eMailStatus status = GroupManagerPostShutdown();
        const bool firmwareRunning = TaskRunning() != nullptr;
        InterruptExit();
        if (status == eMailStatus::kOk) return;
        if (status != eMailStatus::kBadHandle || !firmwareRunning || HostMonotonicMs() >= deadline) break;
        HostSleepMs(10);
    }
    RequestEmulatorExit();
}

void EmulatorRequestScreenRefresh()
{
    if (auto handler = gRefreshHandler.load()) {
        handler();
        return;
    }
    std::uint8_t* pixels = nullptr;
    LcdGetFrameBuffer(&pixels);
    LcdPresent(&pixels);
}

void EmulatorSetRefreshHandler(void (*handler)())
{
    gRefreshHandler.store(handler);
}
