/*
 * Counts readers in and out under one mutex and lets a writer keep that mutex for its whole
 * change. LibraryListWriteBegin returns with the mutex locked and LibraryListWriteEnd unlocks it,
 * so the two must be called as a pair. A writer that finds readers active sleeps on its own
 * mailbox until LibraryListReadEnd posts to it.
 */
#include "maps/database/library_list_lock.h"

#include <chrono>

#include "kernel/service_registry.h"

namespace {

// The wake-up a leaving reader posts to a waiting writer.
constexpr int16_t kReadEndId = 1;

std::atomic<int64_t> gLongestHoldUs{0};
std::chrono::steady_clock::time_point gHoldStart;

}  // namespace

tLibraryListLock& LibraryListLock()
{
    static tLibraryListLock lock;
    return lock;
}

void LibraryListReadBegin()
{
    tLibraryListLock& lock = LibraryListLock();
    const tMutexGuard guard(lock.mutex);
    ++lock.readers;
}

void LibraryListReadEnd()
{
    tLibraryListLock& lock = LibraryListLock();
    const tMutexGuard guard(lock.mutex);
    --lock.readers;
    if (lock.readers == 0 && lock.writersWaiting > 0) {
        // Zeroed so that one wait gets one mail; a writer that must wait again counts itself in
        // anew.
        lock.writersWaiting = 0;
        const tSharedRef<tMail> wake = tSharedRef<tMail>::New(kServiceDatabase, kReadEndId);
        if (wake != nullptr) (void)MailboxSend(lock.writerBox, wake, -1);
    }
}

void LibraryListWriteBegin()
{
    tLibraryListLock& lock = LibraryListLock();
    MutexLock(lock.mutex);
    if (lock.readers > 0) {
        // Made only when there is something to wait for: a mailbox takes a
        // registry slot.
        tMailbox box;
        // A new reader can count in before the mutex is retaken, so the count is checked again.
        while (lock.readers > 0) {
            ++lock.writersWaiting;
            // Set before the mutex is let go, so the last reader to leave finds the box.
            lock.writerBox = box.Handle();
            MutexUnlock(lock.mutex);
            if (MailboxWait(box, -1) == eMailStatus::kOk) {
                tSharedRef<tMail> mail;
                (void)MailboxGet(box, mail);
            }
            MutexLock(lock.mutex);
        }
        lock.writerBox = kMailboxNone;
    }
    gHoldStart = std::chrono::steady_clock::now();
}

void LibraryListWriteEnd()
{
    // Measured before unlocking, while no other writer can restart the clock.
    const auto held = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - gHoldStart);
    if (held.count() > gLongestHoldUs.load()) gLongestHoldUs.store(held.count());
    MutexUnlock(LibraryListLock().mutex);
}

int64_t LibraryListLongestWriteHoldUs()
{
    return gLongestHoldUs.load();
}

void ResetLibraryListWriteHold()
{
    gLongestHoldUs.store(0);
}
