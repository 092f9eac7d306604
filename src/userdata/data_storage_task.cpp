// The program's store, the DataStorage task (service 6) that loads it at
// start-up, and the Compaction task that reclaims the data file's space.
#include <atomic>
#include <cstdio>
#include <initializer_list>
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

// Null means that TheDataStore falls back to its own static store; DataStoreInstall swaps this
// pointer. The release on the swap pairs with the acquire on the load, so a task that sees the
// pointer also sees the store behind it built.
std::atomic<tDataStore*> gInstalled{nullptr};

// Shared by SetDataFileName and DataFileName; empty means not chosen yet. No lock guards it, so
// the name has to be settled before several tasks ask for it.
std::string& FileName()
{
    static std::string name;
    return name;
}

// Request 146 carries a block that nothing reads.
void HandleBlock(tSharedRef<tMail>& /*mail*/) {}

// One more than the highest request id, so that id 146 indexes the last slot.
constexpr int32_t kRequestIds = 147;
constexpr int32_t kNotificationIds = 122;

const tMailHandler* RequestTable()
{
    static tMailHandler table[kRequestIds] = {};
    // The other slots stay null. Each call stores the same pointer again, so repeating it changes
    // nothing.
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
// The lines of the notice of a damaged data file; each %s is filled in.
constexpr tLanguageText kTextUnreadable = {{"Part of the data file could not be read: %s bytes."}};
// The markers are filled in order: the actual length first, then kDataFileSize.
constexpr tLanguageText kTextCutShort = {{"The data file ends after %s of its %s bytes."}};
constexpr tLanguageText kTextKept = {{"What could be read is loaded. The file as it was is kept as %s."}};
constexpr tLanguageText kTextNotKept = {{"What could be read is loaded. The file could not be copied and is left as it was."}};

// A line of the notice in the UI language, its markers filled in in order.
tString NoticeLine(const tLanguageText& text, int32_t language, std::initializer_list<std::string> values)
{
    std::string line = SlotText(text, language);
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = line.find("%s", from);
        // Surplus values are dropped; with too few values the remaining markers stay in the text.
        if (at == std::string::npos) break;
        line.replace(at, 2, value);
        // The search resumes behind the inserted value, so a "%s" inside a file name is not taken
        // for a marker. With "100" put in at position 25, it goes on from 28.
        from = at + value.size();
    }
    return tString(line.c_str());
}

// Says what of the data file could not be read and where its copy is kept:
// on stderr, in the debug log and as lines of the notice.
void ReportDamage(tDataStore& store, const char* path, tString& notice)
{
    const tDataFileDamage& damage = store.Objects().Damage();
    const std::string& copy = store.KeptCopy();
    std::string what;
    if (damage.unreadable > 0) what = std::to_string(damage.unreadable) + " bytes could not be read";
    if (damage.cutShort) {
        // Both kinds of damage can be present at once; the separator then joins them into one
        // sentence.
        what += (what.empty() ? "it ends after " : ", and it ends after ") + std::to_string(damage.size) + " of its " +
                std::to_string(kDataFileSize) + " bytes";
    }
    const std::string kept = copy.empty() ? "the file could not be copied and is left as it was"
                                          : "the file as it was is kept as " + copy;
    std::fprintf(stderr, "unitsim: the data file %s is damaged: %s; what could be read is loaded; %s\n", path,
                 what.c_str(), kept.c_str());
    // The temporary string behind c_str() lives until the end of the full expression, so the
    // pointer holds for the whole call.
    LogMessage("DS: Damaged data file: %lld bytes unreadable, %lld bytes long; %s",
               static_cast<long long>(damage.unreadable), static_cast<long long>(damage.size),
               copy.empty() ? "no copy kept" : ("kept as " + copy).c_str());

    const int32_t language = LoadLanguage();
    if (damage.unreadable > 0) notice = WithLine(notice, NoticeLine(kTextUnreadable, language, {std::to_string(damage.unreadable)}));
    if (damage.cutShort) {
        notice = WithLine(notice, NoticeLine(kTextCutShort, language, {std::to_string(damage.size), std::to_string(kDataFileSize)}));
    }
    // The copy is named as it stands beside the data file.
    const size_t slash = copy.rfind('/');
    // Without a slash the whole name is used; "/data/a.bak" gives "a.bak".
    const std::string name = slash == std::string::npos ? copy : copy.substr(slash + 1);
    notice = WithLine(notice, copy.empty() ? NoticeLine(kTextNotKept, language, {}) : NoticeLine(kTextKept, language, {name}));
}

}  // namespace

// Returns whether changes can be saved. Damage and an unusable file are independent, so the notice
// may gather lines from both and is raised as a single alarm.
bool StartDataStorage(tDataStore& store, const char* path)
{
    const bool usable = store.StartStore(path);
    tString notice;
    if (store.Objects().Damage().Any()) ReportDamage(store, path, notice);
    if (!usable) {
        std::fprintf(stderr, "unitsim: the data file %s cannot be opened or written; changes will not be saved\n",
                     path);
        LogMessage("DS: Changes will not be saved");
        notice = WithLine(notice, NoticeLine(kTextNotSaved, LoadLanguage(), {}));
    }
    if (!notice.IsEmpty()) RaiseAlarm(kAlarmDataFileNotice, notice);
    return usable;
}

// The static store is constructed on the first call even when another one is installed.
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

// Returns the previously installed pointer, null if there was none, so a caller can put it back.
// Ownership stays with the caller, and the store must outlive its use; null brings the built-in
// store back.
tDataStore* DataStoreInstall(tDataStore* store)
{
    return gInstalled.exchange(store, std::memory_order_acq_rel);
}

// Null or an empty path makes the next DataFileName call derive the name from the executable.
void SetDataFileName(const char* path)
{
    FileName() = path != nullptr ? path : "";
}

// The derived name is kept for later calls. The returned pointer holds only until the name is next
// changed.
const char* DataFileName()
{
    std::string& name = FileName();
    if (name.empty()) {
        char exe[4096];
        // readlink writes no terminating zero, so the string is built from the returned length; on
        // failure a plain relative name is used.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("unitsim");
        const size_t slash = name.rfind('/');
        const size_t dot = name.rfind('.');
        // Only a dot after the last slash starts an extension: "/opt/v1.2/app" keeps its directory
        // and becomes "/opt/v1.2/app.dat", while "/opt/app.bin" becomes "/opt/app.dat".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
        name += ".dat";
    }
    return name.c_str();
}

// Loads the store before registering the service, so by the time the mailbox can be found through
// the registry the load has been tried. The loop never ends, which keeps the mailbox on this stack
// alive.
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
        // A failed or empty get goes back to waiting, so ServerDispatch is never handed a null
        // mail.
        if (MailboxGet(mailbox, mail) != eMailStatus::kOk || !mail) continue;
        (void)ServerDispatch(tables, mail);
    }
}

// One round of CompactionTask: blocks on the wake flags, then compacts whichever store is
// installed at that moment.
void CompactWhenWoken()
{
    EventFlagsWait(CompactionWakeFlags());
    TheDataStore().CompactNow();
}

void CompactionTask(int32_t /*arg*/)
{
    for (;;) CompactWhenWoken();
}

// False means the mutex was not obtained in time and nothing was saved. True means that the save
// was run; its own status is not passed on.
bool DataStoreCommitFromHost(int32_t timeoutMs)
{
    // Fetched once, so the mutex locked, the store saved and the mutex released belong together
    // even if another store is installed meanwhile.
    tDataStore& store = TheDataStore();
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    // The lock is tried before the deadline is checked, so a timeout of 0 still gets one attempt.
    while (!MutexTryLock(store.Mutex())) {
        if (HostMonotonicMs() >= deadline) return false;
        HostSleepMs(1);
    }
    (void)store.SaveAtShutdown();
    MutexUnlock(store.Mutex());
    return true;
}
