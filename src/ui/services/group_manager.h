// The GroupManager (service 11) as far as it exists so far: its state object
// with the run mode and the powered-up flag, the status box, and its task,
// which serves the request mails of foundation/group_manager_requests.h.
//
// The task handles:
//   0  the power-up sequence: so far it only marks the unit powered up;
//   19 shut down: ends the emulator (RequestEmulatorExit); the program's end
//      then saves the user data and ends the process.
// Every other request is taken and released.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/string.h"
#include "kernel/server_dispatch.h"
#include "kernel/sync.h"

// Factory test run modes (from the command line).
enum eRunMode : int32_t {
    kRunModeNormal = 0,
    kRunModeTest = 1,     // "TEST"
    kRunModeLcdTest = 2,  // "LCDTEST"
    kRunModeTuning = 3,   // "TUNINGTEST"
};

class tGroupManager {
public:
    [[nodiscard]] static tGroupManager& The();

    void SetRunMode(int32_t mode) { mRunMode.store(mode); }
    [[nodiscard]] int32_t RunMode() const { return mRunMode.load(); }

    // Set by the power-up sequence; until then alarms are neither sounded
    // nor shown.
    void SetPoweredUp(bool on) { mPoweredUp.store(on); }
    [[nodiscard]] bool PoweredUp() const { return mPoweredUp.load(); }

    // The status box at the lower right of the screen: shown unless one is
    // shown; hidden when its text is the one given. Tasks only.
    void ShowStatusBox(const tString& text);
    void HideStatusBox(const tString& text);
    [[nodiscard]] bool StatusBoxShown(tString* text = nullptr);

private:
    std::atomic<int32_t> mRunMode{kRunModeNormal};
    std::atomic<bool> mPoweredUp{false};
    tMutex mStatusMutex;
    bool mStatusShown = false;
    tString mStatusText;
};

// Stores the run mode (0 normal, 1 "TEST", 2 "LCDTEST", 3 "TUNINGTEST").
// Called by the program's entry before the kernel starts.
void SetTestMode(int32_t mode);

// The GroupManager's request table (25 entries, ids 0..24) as data.
[[nodiscard]] const tServerTables& GroupManagerTables();

// Task entry (from the task table): registers service 11 and serves its
// mailbox for ever.
void GroupManagerTask(int32_t arg);
