// The program's store, the DataStorage task (service 6) that loads it at
// start-up, and the Compaction task that reclaims the data file's space.
#include <atomic>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/group_manager_requests.h"
#include "foundation/ui_texts.h"
#include "kernel/debug_log.h"
#include "kernel/mail.h"
#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_service.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

std::atomic<tDataStore*> gInstalled{nullptr};

std::string& FileName()
{
    static std::string name;
    return name;
}

// Request 146 carries a block that nothing reads.
void HandleBlock(tSharedRef<tMail>& /*mail*/) {}

constexpr int32_t kRequestIds = 147;
constexpr int32_t kNotificationIds = 122;

const tMailHandler* RequestTable()
{
    static tMailHandler table[kRequestIds] = {};
    table[kDataStorageBlockId] = &HandleBlock;
    return table;
}

const tMailHandler* NotificationTable()
{
    static const tMailHandler table[kNotificationIds] = {};
    return table;
}

// The notice shown when the data file cannot be used, in the UI languages.
constexpr tLanguageText kTextNotSaved = {{"The data file cannot be written. Changes will not be saved."}};

}  // namespace

bool StartDataStorage(tDataStore& store, const char* path)
{
    if (store.StartStore(path)) return true;
    std::fprintf(stderr, "unitsim: the data file %s cannot be opened or written; changes will not be saved\n", path);
    LogMessage("DS: Changes will not be saved");
    RaiseAlarm(kAlarmDataFileNotice, tString(SlotText(kTextNotSaved, LoadLanguage())));
    return false;
}

tDataStore& TheDataStore()
{
    static tDataStore store;
    tDataStore* installed = gInstalled.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : store;
}

tEventFlags& CompactionWakeFlags()
{
    static tEventFlags flags(1);
    return flags;
}

tDataStore* DataStoreInstall(tDataStore* store)
{
    return gInstalled.exchange(store, std::memory_order_acq_rel);
}

void SetDataFileName(const char* path)
{
    FileName() = path != nullptr ? path : "";
}

const char* DataFileName()
{
    std::string& name = FileName();
    if (name.empty()) {
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("unitsim");
        const size_t slash = name.rfind('/');
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
        name += ".dat";
    }
    return name.c_str();
}

void DataStorageTask(int32_t /*arg*/)
{
    tMailbox mailbox;
    (void)StartDataStorage(TheDataStore(), DataFileName());
    (void)RegisterService(kServiceDataStorage, kServicePriority, mailbox.Handle());
    const tServerTables tables{kServiceDataStorage, {RequestTable(), kRequestIds},
                               {NotificationTable(), kNotificationIds}};
    for (;;) {
        if (MailboxWait(mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        if (MailboxGet(mailbox, mail) != eMailStatus::kOk || !mail) continue;
        (void)ServerDispatch(tables, mail);
    }
}

void CompactWhenWoken()
{
    EventFlagsWait(CompactionWakeFlags());
    TheDataStore().CompactNow();
}

void CompactionTask(int32_t /*arg*/)
{
    for (;;) CompactWhenWoken();
}

bool DataStoreCommitFromHost(int32_t timeoutMs)
{
    tDataStore& store = TheDataStore();
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    while (!MutexTryLock(store.Mutex())) {
        if (HostMonotonicMs() >= deadline) return false;
        HostSleepMs(1);
    }
    (void)store.CommitAll();
    MutexUnlock(store.Mutex());
    return true;
}
