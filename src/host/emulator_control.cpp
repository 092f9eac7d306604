#include "host/emulator_control.h"

#include "foundation/group_manager_requests.h"
#include "host/lcd.h"
#include "kernel/interrupts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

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
    InterruptEnter();
    const bool posted = GroupManagerPostShutdown() == eMailStatus::kOk;
    InterruptExit();
    // Without a GroupManager to power the unit down (none registered, or its
    // queue full) the emulator ends at once rather than staying open.
    if (!posted) RequestEmulatorExit();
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
