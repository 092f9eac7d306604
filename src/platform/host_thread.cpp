/*
 * Starts detached pthreads and implements the slow paths of a lock and a gate on Linux futexes. A
 * thread's entry, argument and name travel in a heap record that the starter gives up once
 * creation succeeds. Lock and gate each keep their state in one atomic word, where 2 means that a
 * thread may be asleep, so the waking side makes a system call just for that value. Sleepers
 * recheck the word after each return.
 */
#include "platform/host_thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host_clock.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(UNITSIM_SANITIZE)
// Sanitizer instrumentation enlarges stack frames, so the stacks grow with it.
constexpr std::size_t kStackFactor = 4;
#else
constexpr std::size_t kStackFactor = 1;
#endif

// Linux limits a thread name to 16 bytes with its terminator; pthread_setname_np fails on longer
// names instead of cutting them.
constexpr std::size_t kHostNameMax = 15;

long Futex(std::atomic<int32_t>* word, int op, int32_t value, const timespec* timeout, uint32_t bits)
{
    // The private flag keeps the futex within this process. The kernel compares the word with
    // value before sleeping, so a change made just before the call prevents the sleep.
    return syscall(SYS_futex, reinterpret_cast<int32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout, nullptr,
                   bits);
}

// Sleeps while *word == value, until woken or until the absolute monotonic
// time (null: no limit). Spurious returns are fine: callers loop.
void FutexWait(std::atomic<int32_t>* word, int32_t value, const timespec* deadline)
{
    if (deadline == nullptr) {
        Futex(word, FUTEX_WAIT, value, nullptr, 0);
    } else {
        // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time.
        Futex(word, FUTEX_WAIT_BITSET, value, deadline, FUTEX_BITSET_MATCH_ANY);
    }
}

void FutexWakeOne(std::atomic<int32_t>* word)
{
    Futex(word, FUTEX_WAKE, 1, nullptr, 0);
}

struct tThreadStart {
    tHostThreadEntry entry;
    void* arg;
    char name[kHostNameMax + 1];
};

void* ThreadMain(void* raw)
{
    // The record belongs to this thread now. It is copied and freed before the entry runs, so an
    // entry that never returns does not keep it allocated.
    tThreadStart start = *static_cast<tThreadStart*>(raw);
    delete static_cast<tThreadStart*>(raw);
    HostThreadSetName(start.name);
    start.entry(start.arg);
    return nullptr;
}

// Numbering starts at 1 because 0 in tThreadId means that the thread has no number yet.
std::atomic<uint32_t> gNextThreadId{1};
thread_local uint32_t tThreadId = 0;

}  // namespace

bool HostThreadStart(const char* name, std::size_t stackBytes, tHostThreadEntry entry, void* arg)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t size = stackBytes < kHostMinStackBytes ? kHostMinStackBytes : stackBytes;
    // Scaled first, then rounded up: with factor 1 and 4096-byte pages, 300000 bytes become 74
    // pages, 303104 bytes.
    size = (size * kStackFactor + page - 1) / page * page;

    auto* start = new tThreadStart{entry, arg, {}};
    std::strncpy(start->name, name != nullptr ? name : "", kHostNameMax);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, size);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, ThreadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was created to take over the record, so it is still owned here.
        delete start;
        return false;
    }
    return true;
}

void HostThreadSetName(const char* name)
{
    char cut[kHostNameMax + 1] = {};
    std::strncpy(cut, name != nullptr ? name : "", kHostNameMax);
    pthread_setname_np(pthread_self(), cut);
}

uint32_t HostThreadId()
{
    uint32_t id = tThreadId;
    if (id == 0) {
        // Relaxed order is enough: the number has to be distinct, but it publishes no other data.
        id = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
        tThreadId = id;
    }
    return id;
}

void HostSleepMs(int64_t ms)
{
    if (ms <= 0) return;
    HostMonotonicClock().SleepUntilMs(HostMonotonicMs() + ms);
}

void HostYield()
{
    sched_yield();
}

// ---- tHostLock ---------------------------------------------------------------

void tHostLock::LockSlow()
{
    // Mark the lock contended and sleep until the holder hands it back.
    int32_t c = mWord.exchange(2, std::memory_order_acquire);
    // An old value of 0 means this thread now owns the lock. The word stays 2 even if nobody else
    // sleeps, which costs at most one needless wake but never loses one.
    while (c != 0) {
        FutexWait(&mWord, 2, nullptr);
        c = mWord.exchange(2, std::memory_order_acquire);
    }
}

void tHostLock::WakeOne()
{
    FutexWakeOne(&mWord);
}

void tHostLock::AnnounceAcquire()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(this);
#endif
}

void tHostLock::AnnounceRelease()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(this);
#endif
}

// ---- tHostGate ---------------------------------------------------------------

void tHostGate::Open()
{
    // Announced before the exchange, because the waiter may run on as soon as the word is 1.
    AnnounceRelease();
    if (mWord.exchange(1, std::memory_order_release) == 2) FutexWakeOne(&mWord);
}

bool tHostGate::TryPass()
{
    int32_t expected = 1;
    if (mWord.compare_exchange_strong(expected, 0, std::memory_order_acquire, std::memory_order_relaxed)) {
        AnnounceAcquire();
        return true;
    }
    return false;
}

void tHostGate::Wait()
{
    for (;;) {
        if (TryPass()) return;
        int32_t expected = 0;
        // A failed exchange that finds 1 means the gate opened after TryPass, so try again.
        // Finding 2 is fine: the mark is already set and the thread can sleep.
        if (!mWord.compare_exchange_strong(expected, 2, std::memory_order_relaxed) && expected == 1) continue;
        FutexWait(&mWord, 2, nullptr);
    }
}

bool tHostGate::WaitUntil(int64_t deadlineMs)
{
    // Splits milliseconds into seconds and nanoseconds: 12345 becomes 12 s and 345000000 ns.
    const timespec deadline{static_cast<time_t>(deadlineMs / 1000), static_cast<long>(deadlineMs % 1000) * 1000000L};
    for (;;) {
        if (TryPass()) return true;
        // Checked after TryPass, so an open gate is passed even when the deadline is already over.
        if (HostMonotonicMs() >= deadlineMs) return false;
        int32_t expected = 0;
        if (!mWord.compare_exchange_strong(expected, 2, std::memory_order_relaxed) && expected == 1) continue;
        FutexWait(&mWord, 2, &deadline);
    }
}

void tHostGate::AnnounceAcquire()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(this);
#endif
}

void tHostGate::AnnounceRelease()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(this);
#endif
}
