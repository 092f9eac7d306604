// Host threads and the two small synchronisation objects the kernel is built
// from: a plain lock and a one-thread gate. Both are single futex words, so
// they can be static objects that are ready before any constructor runs and
// that have no destructor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Host stacks are at least this big. Stack sizes written for a 32-bit unit are
// far too small for 64-bit host code; a host stack only costs address space
// until it is touched.
inline constexpr std::size_t kHostMinStackBytes = 256 * 1024;

using tHostThreadEntry = void (*)(void* arg);

// Starts a detached host thread that runs entry(arg) under the given name (cut
// to the host's 15 characters). stackBytes is rounded up to whole pages and
// to at least kHostMinStackBytes (four times that under the sanitizers).
// Returns false when the host refuses to create the thread. Threads are never
// joined: they end with their entry or with the process.
[[nodiscard]] bool HostThreadStart(const char* name, std::size_t stackBytes, tHostThreadEntry entry, void* arg);

// Names the calling host thread (cut to 15 characters), as debuggers and
// `top -H` show it.
void HostThreadSetName(const char* name);

// A small number that identifies the calling host thread, never 0.
[[nodiscard]] uint32_t HostThreadId();

// Sleeps the calling host thread for ms milliseconds of real time.
void HostSleepMs(int64_t ms);

// Gives the rest of the calling thread's time slice to other host threads.
void HostYield();

// A plain, non-recursive lock. Lock blocks the host thread until the lock is
// free. Must be unlocked by the thread that locked it.
class tHostLock {
public:
    constexpr tHostLock() = default;
    tHostLock(const tHostLock&) = delete;
    tHostLock& operator=(const tHostLock&) = delete;

    void Lock()
    {
        int32_t expected = 0;
        if (!mWord.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            LockSlow();
        AnnounceAcquire();
    }

    void Unlock()
    {
        AnnounceRelease();
        if (mWord.exchange(0, std::memory_order_release) == 2) WakeOne();
    }

private:
    void LockSlow();
    void WakeOne();
    void AnnounceAcquire();
    void AnnounceRelease();

    // 0 free, 1 held, 2 held and somebody may sleep on it.
    std::atomic<int32_t> mWord{0};
};

// A gate that one host thread waits at and any thread may open: a binary
// semaphore. Opening an open gate keeps it open once; a wait passes an open
// gate and closes it behind itself.
class tHostGate {
public:
    constexpr tHostGate() = default;
    tHostGate(const tHostGate&) = delete;
    tHostGate& operator=(const tHostGate&) = delete;

    void Open();

    // Blocks until the gate is open, then closes it.
    void Wait();

    // As Wait, but gives up at deadlineMs on the host's monotonic clock
    // (HostMonotonicMs). True when the gate was passed, false on time-out.
    [[nodiscard]] bool WaitUntil(int64_t deadlineMs);

    // Closes the gate if it is open, without waiting. True when it was open.
    bool TryPass();

private:
    void AnnounceAcquire();
    void AnnounceRelease();

    // 0 closed, 1 open, 2 closed and the waiter may sleep on it.
    std::atomic<int32_t> mWord{0};
};
