// The reader/writer lock over the map database's library list and what is
// built from it (libraries, feature enable tables, layer table).
//
// Readers (map queries, searches, page look-ups) run in their own tasks and
// only count themselves in and out under the lock's mutex; they never hold
// the mutex while they read. The one writer (a map reload or category scan
// in the Database task) takes the mutex, waits until the active readers have
// left and keeps the mutex for the whole change, so that a reader arriving
// meanwhile blocks until the change is complete and then sees the new list.
//
// The writer's wait: the last reader to leave wakes a waiting writer through
// a mail to the writer's own wait mailbox. A mail stays queued until it is
// taken, so a wake that comes between the writer letting go of the mutex and
// starting to wait is not lost (event flags drop a set nobody waits for, and
// the writer would then wait for ever).
//
// The writer must not be a task that is itself reading.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/mail.h"
#include "kernel/sync.h"

struct tLibraryListLock {
    int32_t readers = 0;         // active readers
    int32_t writersWaiting = 0;  // writers waiting for the readers to leave
    tMailboxHandle writerBox;    // where a waiting writer is woken
    tMutex mutex;
};

[[nodiscard]] tLibraryListLock& LibraryListLock();

// Reader side: count in (waits while a writer holds the list), count out.
void LibraryListReadBegin();
void LibraryListReadEnd();

// Writer side: takes the mutex and waits until no reader is active; the
// mutex stays held until LibraryListWriteEnd.
void LibraryListWriteBegin();
void LibraryListWriteEnd();

// A read of the library list for the guard's lifetime.
class tLibraryListReadGuard {
public:
    tLibraryListReadGuard() { LibraryListReadBegin(); }
    ~tLibraryListReadGuard() { LibraryListReadEnd(); }
    tLibraryListReadGuard(const tLibraryListReadGuard&) = delete;
    tLibraryListReadGuard& operator=(const tLibraryListReadGuard&) = delete;
};

// The longest time (microseconds) a writer held the list, for the
// load benchmark; ResetLibraryListWriteHold starts counting afresh.
[[nodiscard]] int64_t LibraryListLongestWriteHoldUs();
void ResetLibraryListWriteHold();
