#include "ui/services/group_manager.h"

#include <array>

#include "foundation/group_manager_requests.h"
#include "foundation/string.h"
#include "host/emulator_control.h"
#include "kernel/debug_log.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"

namespace {

void OnRunStartupSequence(tSharedRef<tMail>& /*mail*/)
{
    tGroupManager::The().SetPoweredUp(true);
}

void OnShutdown(tSharedRef<tMail>& /*mail*/)
{
    LogMessage("GM: shutdown");
    RequestEmulatorExit();
}

constexpr std::array<tMailHandler, kGroupManagerRequestCount> kRequests = [] {
    std::array<tMailHandler, kGroupManagerRequestCount> table{};
    table[kGmRunStartupSequence] = OnRunStartupSequence;
    table[kGmShutdown] = OnShutdown;
    return table;
}();

constexpr tServerTables kTables{kServiceGroupManager, kRequests, {}};

}  // namespace

tGroupManager& tGroupManager::The()
{
    static auto* instance = new tGroupManager;  // lives for the run, never destroyed under the tasks
    return *instance;
}

void tGroupManager::ShowStatusBox(const tString& text)
{
    tMutexGuard lock(mStatusMutex);
    if (mStatusShown) return;
    mStatusShown = true;
    mStatusText = text;
}

void tGroupManager::HideStatusBox(const tString& text)
{
    tMutexGuard lock(mStatusMutex);
    if (mStatusShown && mStatusText == text) {
        mStatusShown = false;
        mStatusText = tString();
    }
}

bool tGroupManager::StatusBoxShown(tString* text)
{
    tMutexGuard lock(mStatusMutex);
    if (text != nullptr) *text = mStatusText;
    return mStatusShown;
}

void SetTestMode(int32_t mode)
{
    tGroupManager::The().SetRunMode(mode);
}

const tServerTables& GroupManagerTables()
{
    return kTables;
}

void GroupManagerTask(int32_t /*arg*/)
{
    auto* mailbox = new tMailbox;  // kept for the run
    (void)RegisterService(kServiceGroupManager, kServicePriority, mailbox->Handle());
    LogMessage("GM: started");
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        if (MailboxGet(*mailbox, mail) != eMailStatus::kOk) continue;
        (void)ServerDispatch(kTables, mail);
    }
}

void ShowStatusBox(const tString& text)
{
    tGroupManager::The().ShowStatusBox(text);
}

void HideStatusBox(const tString& text)
{
    tGroupManager::The().HideStatusBox(text);
}
