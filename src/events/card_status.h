// The card status: the event generator's listener of the drive manager. It
// tells the user with a sound and a pop-up when cards come and go, hands file
// copy progress to the file pages (event 29) and starts copies for them.
// Its fields are guarded by the core mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/mail.h"
#include "kernel/server_dispatch.h"

// The events it raises.
inline constexpr int32_t kEventDrivesChanged = 28;
inline constexpr int32_t kEventCopyProgress = 29;
// The unrecognised card pop-up.
inline constexpr int32_t kCardNoticePopupType = 1;
inline constexpr int32_t kCardNoticePopupId = 22;

// The last progress report of a copy: its tag (the new file's id), the
// bytes copied and the file's length, and the job's end status (0 while it
// runs and after a whole copy; 3 the source could not be read, 5 the copy
// could not be written in full).
struct tCopyProgress {
    int32_t tag = 0;
    int32_t done = 0;
    int32_t total = 0;
    int32_t status = 0;
};

class tCardStatus {
public:
    static tCardStatus& The();

    // When the Flash service registers: subscribes mailbox to drive changes
    // (14), insertions (20) and removals (23), then remounts the drives.
    void Subscribe(tMailboxHandle mailbox);
    // 14: the display settings applied, a live sonar source stored again,
    // the map highlights refreshed (event 38), event 28.
    void OnDriveChange(uint16_t tag);
    // 20: the display settings applied; a card drive (kinds 2 to 4) gives
    // alarm 27, and a present drive without a volume the unit reads pop-up
    // (1, 22), once the GroupManager has powered up: the drives mount
    // before it has (a card in its slot at start), and its power-up closes
    // every pop-up asked for before.
    void OnDriveInserted(uint16_t tag, int16_t drive);
    // 23: the display settings applied, pop-up (1, 22) closed (or no longer
    // owed), alarm 28.
    void OnDriveRemoved(uint16_t tag, int16_t drive);
    // Opens pop-up (1, 22) when it is owed and the GroupManager has powered
    // up; the event generator's periodic step asks.
    void OpenOwedNotice();
    // Whether pop-up (1, 22) is owed, read without a lock (a key script's
    // wait for the unit).
    [[nodiscard]] bool NoticeOwed() const { return mNoticeOwed.load(); }
    // 30: kept for the file pages, then event 29.
    void OnCopyProgress(int32_t tag, int32_t done, int32_t total, int32_t status = 0);
    // Asks the drive manager to copy a catalogue file to a drive, with
    // progress to the EventGenerator; the drive manager's status (3 for an
    // unknown file) and the copy's tag.
    int32_t StartCopy(int32_t fileId, int16_t destination, int32_t& tag);

    // The alarm raiser (RaiseAlarmNoText unless replaced; tests record).
    using tAlarmRaiser = void (*)(int32_t row);
    void SetAlarmRaiser(tAlarmRaiser raiser);

    [[nodiscard]] tCopyProgress CopyProgress();
    [[nodiscard]] bool DrivesScanned();
    void ResetForTest();

private:
    tMailboxHandle mMailbox;
    tCopyProgress mCopy;
    bool mDrivesScanned = false;
    tAlarmRaiser mRaise = nullptr;
    std::atomic<bool> mNoticeOwed{false};
};

// Whether a file opens for reading (pc_open, mode 128).
[[nodiscard]] bool FileExists(const char* path);

// The EventGenerator task's table for the drive manager's notifications.
[[nodiscard]] const tServerTables& CardStatusTables();
