/*
 * Turns the drive manager's mails into alarms, a pop-up, events and stored copy progress.
 * Subscribe asks for the mails, the table sends each kind to a small handler, and the handler
 * passes its fields to the single tCardStatus. The pop-up is first noted as owed and opened by
 * OpenOwedNotice, at once or on a later call, when the GroupManager has powered up. The other
 * fields are shared with callers of StartCopy, CopyProgress and DrivesScanned, so they are used
 * under the event generator's mutex.
 */
#include "events/card_status.h"

#include <array>

#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "foundation/group_manager_requests.h"
#include "kernel/service_registry.h"
#include "sonar/sonar_client.h"
#include "storage/drive_manager.h"
#include "storage/fat.h"
#include "storage/flash_client.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_service.h"
#include "ui/services/group_manager.h"

namespace {

// Drive kinds of the memory cards.
bool IsCardKind(int32_t kind)
{
    return kind >= 2 && kind <= 4;
}

void OnDriveChangeMail(tSharedRef<tMail>& mail)
{
    // The cast gives null for a mail of another type, which is then ignored; the other handlers do
    // the same.
    if (const auto* m = dynamic_cast<const tDriveNotifyMail*>(mail.Get())) tCardStatus::The().OnDriveChange(m->tag);
}

void OnDriveInsertedMail(tSharedRef<tMail>& mail)
{
    if (const auto* m = dynamic_cast<const tDriveNotifyMail*>(mail.Get())) {
        tCardStatus::The().OnDriveInserted(m->tag, m->drive);
    }
}

void OnDriveRemovedMail(tSharedRef<tMail>& mail)
{
    if (const auto* m = dynamic_cast<const tDriveNotifyMail*>(mail.Get())) {
        tCardStatus::The().OnDriveRemoved(m->tag, m->drive);
    }
}

void OnCopyProgressMail(tSharedRef<tMail>& mail)
{
    if (const auto* m = dynamic_cast<const tCopyProgressMail*>(mail.Get())) {
        tCardStatus::The().OnCopyProgress(m->fileId, m->copied, m->total, m->status);
    }
}

// Indexed by notification number; numbers without a handler stay null. The size relies on
// kDriveCopyProgress being the highest, and a larger index would not compile.
constexpr std::array<tMailHandler, kDriveCopyProgress + 1> MakeTable()
{
    std::array<tMailHandler, kDriveCopyProgress + 1> table{};
    table[kDriveNotifyChanged] = OnDriveChangeMail;
    table[kDriveNotifyMounted] = OnDriveInsertedMail;
    table[kDriveNotifyRemoved] = OnDriveRemovedMail;
    table[kDriveCopyProgress] = OnCopyProgressMail;
    return table;
}

constexpr std::array<tMailHandler, kDriveCopyProgress + 1> kTable = MakeTable();
constexpr std::array<tMailHandler, 1> kNone{};
constexpr tServerTables kTables{kServiceFlash, kTable, kNone};

}  // namespace

const tServerTables& CardStatusTables()
{
    return kTables;
}

tCardStatus& tCardStatus::The()
{
    static tCardStatus status;
    return status;
}

void tCardStatus::Subscribe(tMailboxHandle mailbox)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    // Kept because StartCopy names the same mailbox for progress mails, so Subscribe has to come
    // before any copy.
    mMailbox = mailbox;
    tDriveManagerClient drives;
    drives.SubscribeDriveEvents(0, mailbox);
    drives.SubscribeDriveMounts(0, mailbox);
    drives.SubscribeDriveRemovals(0, mailbox);
    // Last, so that the mounts it causes find the subscriptions in place.
    drives.RemountDrives();
}

void tCardStatus::OnDriveChange(uint16_t /*tag*/)
{
    tGroupManagerClient().ApplyDisplaySettings();
    tSonarClient sonar;
    tSonarSourceRecord source;
    sonar.LoadSonarSource(source);
    // The record is stored back just as it was read; with sourceOn set nothing is stored.
    if (source.sourceOn == 0) sonar.StoreSonarSource(source);
    tSearchFrontEnd::The().NavigationChanged();
    tEventGenerator::The().BroadcastEvent(kEventDrivesChanged);
    tMutexGuard guard(tEventGenerator::The().Mutex());
    // Set after the broadcast and under the lock, so DrivesScanned turns true once the first
    // change has been handled.
    mDrivesScanned = true;
}

void tCardStatus::OnDriveInserted(uint16_t /*tag*/, int16_t drive)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    tGroupManagerClient().ApplyDisplaySettings();
    tDriveInfo info;
    // A drive whose information cannot be read counts as absent.
    if (tDriveManagerClient().GetDriveInfo(drive, info) != kDriveOk) return;
    // The raiser runs with the mutex held. A null mRaise means the standard alarm.
    if (IsCardKind(info.kind)) (mRaise != nullptr ? mRaise : RaiseAlarmNoText)(kAlarmCardIn);
    // Not limited to card kinds: a mounted drive of kind 3 without a ready volume gives both alarm
    // and pop-up.
    if (info.mounted != 0 && info.volumeReady == 0) {
        mNoticeOwed = true;
        OpenOwedNotice();
    }
}

void tCardStatus::OpenOwedNotice()
{
    // The exchange comes last, so the debt stays while the GroupManager is not yet up, and of two
    // callers at once only one opens the pop-up. It needs no mutex, as the flag is atomic.
    if (!mNoticeOwed.load() || !tGroupManager::The().PoweredUp() || !mNoticeOwed.exchange(false)) return;
    tGroupManagerClient().OpenPopup(tPopupId{kCardNoticePopupType, kCardNoticePopupId});
}

void tCardStatus::OnDriveRemoved(uint16_t /*tag*/, int16_t /*drive*/)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    tGroupManagerClient().ApplyDisplaySettings();
    // Cleared before the close, so a pop-up still waiting for power-up is not opened for a drive
    // that has gone.
    mNoticeOwed = false;
    tGroupManagerClient().ClosePopup(tPopupId{kCardNoticePopupType, kCardNoticePopupId});
    (mRaise != nullptr ? mRaise : RaiseAlarmNoText)(kAlarmCardOut);
}

void tCardStatus::OnCopyProgress(int32_t tag, int32_t done, int32_t total, int32_t status)
{
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        // Stored before the event, so a listener that calls CopyProgress finds this report or a
        // newer one; the lock is released before the broadcast.
        mCopy = {tag, done, total, status};
    }
    tEventGenerator::The().BroadcastEvent(kEventCopyProgress);
}

int32_t tCardStatus::StartCopy(int32_t fileId, int16_t destination, int32_t& tag)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    // Gives the caller a defined tag if the copy does not start and CopyFile sets none.
    tag = -1;
    return tDriveManagerClient().CopyFile(fileId, destination, mMailbox, tag);
}

tCopyProgress tCardStatus::CopyProgress()
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    return mCopy;
}

bool tCardStatus::DrivesScanned()
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    return mDrivesScanned;
}

void tCardStatus::ResetForTest()
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    mMailbox = tMailboxHandle{};
    mCopy = {};
    mDrivesScanned = false;
    mRaise = nullptr;
    mNoticeOwed = false;
}

// Passing null brings back RaiseAlarmNoText.
void tCardStatus::SetAlarmRaiser(tAlarmRaiser raiser)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    mRaise = raiser;
}

// Tests by opening, so a file that is there but cannot be opened counts as absent, as does a null
// path. The handle is closed at once.
bool FileExists(const char* path)
{
    if (path == nullptr) return false;
    const int handle = pc_open(path, 0, kFatModeReadOnly);
    if (handle < 0) return false;
    pc_close(handle);
    return true;
}
