// Helpers for the event generator's tests: code run in kernel tasks, bounded
// real-time waits, emulated interrupts, mailbox draining, and a window that
// records the events it is handed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_window.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "support/task_harness.h"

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
