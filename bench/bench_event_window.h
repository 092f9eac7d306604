// A window as the event generator sees one, for broadcast benchmarks: it
// wants one event and counts the hooks it is handed.
#pragma once

#include <cstdint>

#include "faces/event_window.h"
#include "kernel/mail.h"
#include "kernel/sync.h"

class tBenchWindow final : public tEventWindow {
public:
    tBenchWindow(tMailboxHandle owner, int32_t event) : mOwner(owner), mEvent(event) {}
    tMailboxHandle OwnerMailbox() const override { return mOwner; }
    int16_t CountWantedEvent(int32_t event) override
    {
        tMutexGuard guard(mMutex);
        return event == mEvent ? 1 : 0;
    }
    void BroadcastLocked(int32_t /*event*/) override
    {
        tMutexGuard guard(mMutex);
        ++hooks;
    }
    void Release() override {}
    int64_t hooks = 0;

private:
    tMutex mMutex;
    tMailboxHandle mOwner;
    int32_t mEvent;
};
