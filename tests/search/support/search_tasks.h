// Helpers of the search tests: the DataSearch and EventGenerator tasks
// started once per process, and a window that counts the events it is
// handed.
#pragma once

#include <atomic>
#include <cstdint>

#include "faces/event_window.h"
#include "support/task_harness.h"

// Starts the DataSearch task (priority 30) once and waits for service 5.
void StartDataSearchTask();
// Starts the EventGenerator task (priority 140) once and waits for service
// 25; with the front end and the relay wired to its mailbox.
void StartEventGeneratorTask();
// True once both tasks wait on empty mailboxes.
[[nodiscard]] bool SearchTasksIdle();

// A window outside the heap that wants every event and counts them.
class tCountingWindow final : public tEventWindow {
public:
    tCountingWindow();   // listed with the event generator
    ~tCountingWindow() override;  // taken off the list
    tMailboxHandle OwnerMailbox() const override { return kMailboxNone; }
    int16_t CountWantedEvent(int32_t event) override { return event >= 0 && event < 45 ? 1 : 0; }
    void BroadcastLocked(int32_t event) override;
    void Release() override {}

    [[nodiscard]] int32_t Count(int32_t event) const { return mCounts[event].load(); }
    void Reset();

private:
    std::atomic<int32_t> mCounts[45] = {};
};
