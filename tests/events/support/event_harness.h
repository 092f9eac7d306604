// Helpers for the event generator's tests: code run in kernel tasks, bounded
// real-time waits, emulated interrupts, mailbox draining, and a window that
// records the events it is handed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "events/event_generator.h"
#include "events/event_window.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "kernel/task.h"

// A task whose body is a closure. Never freed (tasks cannot be deleted).
struct tBodyTask : tTask {
    std::function<void()> body;
};

// Creates a task and makes it ready.
tBodyTask* SpawnTask(const char* name, uint8_t priority, std::function<void()> body);

// Waits (real time, bounded) until pred holds; false on time-out.
bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs = 5000);

// Waits until every task has ended.
bool WaitForExit(std::initializer_list<tTask*> tasks, int64_t timeoutMs = 5000);

// Runs body in a new task and waits for it to end; false when it did not.
bool InTask(const std::function<void()>& body, uint8_t priority = 40);

[[nodiscard]] eTaskState StateOf(const tTask* task);

// Runs f inside an emulated interrupt on the calling thread.
void RunInInterrupt(const std::function<void()>& f);

// Takes every mail queued in box, in order.
std::vector<tSharedRef<tMail>> Drain(tMailbox& box);

// A window as the window base class behaves towards the event generator: it
// joins the list when opened (with its mutex held) and leaves it when
// deactivated or destroyed; its hook records the events in order.
class tRecordingWindow : public tEventWindow {
public:
    tRecordingWindow(tEventGenerator& core, tMutex& mutex, tMailboxHandle owner, std::vector<int32_t> events);
    ~tRecordingWindow() override;

    // Makes a window in a counted heap block.
    static tSharedRef<tRecordingWindow> Make(tEventGenerator& core, tMutex& mutex, tMailboxHandle owner,
                                             std::vector<int32_t> events);

    void Open();
    void Deactivate();

    tMailboxHandle OwnerMailbox() const override { return mOwner; }
    int16_t CountWantedEvent(int32_t event) override;
    void BroadcastLocked(int32_t event) override;
    void Release() override {}

    // Called with the window's mutex held, once per event handed over.
    std::function<void(int32_t)> onEvent;

    [[nodiscard]] std::vector<int32_t> Received();
    void ClearReceived();

private:
    tEventGenerator& mCore;
    tMutex& mMutex;
    tMailboxHandle mOwner;
    std::vector<int32_t> mEvents;  // under mMutex
    bool mSubscribed = false;      // under mMutex
    std::mutex mReceivedLock;      // host lock: no kernel call inside it
    std::vector<int32_t> mReceived;
};
