#include "kernel/service_registry.h"

#include <new>

#include "foundation/containers.h"
#include "kernel/kernel_lock.h"
#include "kernel/sync.h"

namespace {

struct tServiceEntry {
    tServiceEntry(uint8_t priority, tMailboxHandle handle, const tServiceData& data)
        : priority(priority), handle(handle), data(data)
    {
    }

    uint8_t priority;
    tMailboxHandle handle;
    tServiceData data;
    tServiceEntry* next = nullptr;
};

// Entries are heap blocks that are never released (no server unregisters), so
// the lists link them directly. They are linked under the registry's mutex
// and, since clients read the first entries under the kernel lock only,
// inside the kernel lock as well.
struct tServiceList {
    int16_t count = 0;
    tServiceEntry* first = nullptr;
};

struct tServiceRegistry {
    tMutex mutex{0, "ServiceRegistry"};
    tServiceList lists[kServiceNumbers];
    // The watcher lists come from the heap, so they are made on first use
    // (under the mutex) and kept for the rest of the run.
    tSubscriptionList* registrationWatchers = nullptr;
    tSubscriptionList* availabilityWatchers = nullptr;
};

// Trivially destructible: nothing of it is torn down while task threads may
// still use it at process end.
constinit tServiceRegistry gServices;

alignas(tSubscriptionList) unsigned char gRegistrationStorage[sizeof(tSubscriptionList)];
alignas(tSubscriptionList) unsigned char gAvailabilityStorage[sizeof(tSubscriptionList)];

// Called with the registry's mutex held.
void MakeWatcherLists()
{
    if (gServices.registrationWatchers != nullptr) return;
    gServices.registrationWatchers = ::new (gRegistrationStorage) tSubscriptionList(kServiceWatchers);
    gServices.availabilityWatchers = ::new (gAvailabilityStorage) tSubscriptionList(kServiceWatchers);
}

bool ValidNumber(int32_t number)
{
    return number >= 0 && number < kServiceNumbers;
}

void PostNotice(tMailboxHandle to, int16_t id, int32_t number, tMailboxHandle handle, const tServiceData& data)
{
    tSharedRef<tMail> notice(tSharedRef<tServiceNoticeMail>::New(id, number, handle, data));
    if (notice) (void)MailboxSend(to, notice, kMailCallTimeoutMs);
}

void NotifyWatchers(const tSubscriptionList& watchers, int16_t id, int32_t number, tMailboxHandle handle,
                    const tServiceData& data)
{
    for (int32_t i = 0; i < watchers.Count(); ++i) {
        if (watchers.At(i).eventId == number) PostNotice(watchers.At(i).subscriber, id, number, handle, data);
    }
}

// Copies the first entry of a list; false when it has none. Called with the
// registry's mutex held.
bool FirstEntry(int32_t number, tMailboxHandle* handle, tServiceData* data)
{
    tKernelLockGuard lock;
    const tServiceEntry* first = gServices.lists[number].first;
    if (first == nullptr) return false;
    *handle = first->handle;
    *data = first->data;
    return true;
}

void AddWatcher(tSubscriptionList* tServiceRegistry::*which, int16_t noticeId, int32_t number,
                tMailboxHandle watcher)
{
    if (!ValidNumber(number)) return;
    tMailboxHandle handle;
    tServiceData data;
    MutexLock(gServices.mutex);
    MakeWatcherLists();
    const bool registered = FirstEntry(number, &handle, &data);
    (void)(gServices.*which)->Add(number, watcher, nullptr);
    MutexUnlock(gServices.mutex);
    if (registered) PostNotice(watcher, noticeId, number, handle, data);
}

}  // namespace

int32_t RegisterService(int32_t number, uint8_t priority, tMailboxHandle handle, const tServiceData& data)
{
    if (!ValidNumber(number)) return 1;
    // Held for the rest of the run.
    tServiceEntry* fresh = tSharedRef<tServiceEntry>::New(priority, handle, data).Detach();

    MutexLock(gServices.mutex);
    MakeWatcherLists();
    tServiceList& list = gServices.lists[number];
    const tServiceEntry* oldFirst;
    {
        tKernelLockGuard lock;
        oldFirst = list.first;
        bool known = false;
        for (const tServiceEntry* e = list.first; e != nullptr; e = e->next) {
            known = known || MailboxHandleEquals(e->handle, handle);
        }
        if (!known && fresh != nullptr) {
            tServiceEntry** link = &list.first;
            while (*link != nullptr && (*link)->priority > priority) link = &(*link)->next;
            fresh->next = *link;
            *link = fresh;
            fresh = nullptr;
            ++list.count;
        }
    }
    if (fresh != nullptr) {
        // Already registered: give the unused entry back.
        KernelLock();
        RefRelease(fresh, &tRefDeleterFor<tServiceEntry>::Delete);
    }
    NotifyWatchers(*gServices.registrationWatchers, kServiceRegisteredId, number, handle, data);
    tMailboxHandle firstHandle;
    tServiceData firstData;
    if (FirstEntry(number, &firstHandle, &firstData) && list.first != oldFirst) {
        NotifyWatchers(*gServices.availabilityWatchers, kServiceAvailableId, number, firstHandle, firstData);
    }
    MutexUnlock(gServices.mutex);
    return 0;
}

void WatchService(int32_t number, tMailboxHandle watcher)
{
    AddWatcher(&tServiceRegistry::availabilityWatchers, kServiceAvailableId, number, watcher);
}

void WatchServiceRegistrations(int32_t number, tMailboxHandle watcher)
{
    AddWatcher(&tServiceRegistry::registrationWatchers, kServiceRegisteredId, number, watcher);
}

int32_t LookupService(int32_t number, tMailboxHandle* handle, tServiceData* data)
{
    if (!ValidNumber(number)) {
        *handle = kMailboxNone;
        *data = {};
        return 1;
    }
    MutexLock(gServices.mutex);
    const bool found = FirstEntry(number, handle, data);
    MutexUnlock(gServices.mutex);
    if (!found) *handle = kMailboxNone;
    return found ? 0 : 1;
}

int32_t ServiceEntryCount(int32_t number)
{
    if (!ValidNumber(number)) return 0;
    MutexLock(gServices.mutex);
    const int32_t count = gServices.lists[number].count;
    MutexUnlock(gServices.mutex);
    return count;
}

tMailboxHandle ServiceFirstHandle(int32_t number)
{
    if (!ValidNumber(number)) return kMailboxNone;
    tKernelLockGuard lock;
    const tServiceEntry* first = gServices.lists[number].first;
    return first != nullptr ? first->handle : kMailboxNone;
}
