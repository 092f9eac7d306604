// Mutexes and event flags: how tasks share service objects and wait for
// conditions. Both keep their waiting tasks in a wait list by priority and run
// every operation under the kernel lock.
#pragma once

#include <cstdint>

struct tTask;

// Tasks waiting on one object, in descending priority (taken when each was
// inserted), first come first served among equals.
struct tWaitList {
    int16_t count = 0;
    tTask* first = nullptr;
    tTask* last = nullptr;
};

// A recursive mutex with one level of priority inheritance: a task that waits
// for it lends the holder its priority (when higher) until the holder lets go.
// Starts free; constant-initialisable, so static mutexes are ready before any
// constructor runs. Destroy it only while nobody waits on it.
class tMutex {
public:
    constexpr tMutex() = default;
    // The number and name identify the mutex in the unit's sources; they are
    // not kept.
    constexpr tMutex(int32_t /*number*/, const char* /*name*/) {}
    tMutex(const tMutex&) = delete;
    tMutex& operator=(const tMutex&) = delete;

    // For checks and diagnostics.
    [[nodiscard]] tTask* Holder() const { return mHolder; }
    [[nodiscard]] int16_t LockCount() const { return mLockCount; }

private:
    friend void MutexLock(tMutex&);
    friend void MutexUnlock(tMutex&);
    friend bool MutexTryLock(tMutex&);

    int16_t mLockCount = 0;  // holds (first and nested) plus waiting tasks
    int16_t mNesting = 0;    // nested holds beyond the first
    tTask* mHolder = nullptr;
    uint8_t mSavedPriority = 0;  // the holder's priority when it took the mutex
    tWaitList mWaiters;
};

// Takes the mutex, waiting as long as needed. Tasks only, without the kernel
// lock held.
void MutexLock(tMutex& mutex);

// Releases one hold. The last hold hands the mutex to the first waiter (which
// runs at once when it outranks the caller) and drops any inherited priority.
// Only the holder may call it.
void MutexUnlock(tMutex& mutex);

// Takes the mutex only when that needs no wait (free, or already held by the
// caller); true when taken. Never changes a priority.
[[nodiscard]] bool MutexTryLock(tMutex& mutex);

// Mutexes held now and at most so far (diagnostic pages).
[[nodiscard]] int16_t MutexHeldCount();
[[nodiscard]] int16_t MutexHeldPeak();

// RAII hold of a tMutex.
class tMutexGuard {
public:
    explicit tMutexGuard(tMutex& mutex) : mMutex(mutex) { MutexLock(mMutex); }
    ~tMutexGuard() { MutexUnlock(mMutex); }
    tMutexGuard(const tMutexGuard&) = delete;
    tMutexGuard& operator=(const tMutexGuard&) = delete;

private:
    tMutex& mMutex;
};

// A group of event flags with a fixed mask: a wait ends when every bit of the
// mask has been set, and the set that completes the mask clears all bits and
// wakes every waiter. A completing set with nobody waiting is lost.
class tEventFlags {
public:
    constexpr explicit tEventFlags(uint32_t mask) : mMask(mask) {}
    tEventFlags(const tEventFlags&) = delete;
    tEventFlags& operator=(const tEventFlags&) = delete;

    [[nodiscard]] uint32_t Mask() const { return mMask; }
    [[nodiscard]] uint32_t Bits() const { return mBits; }

private:
    friend void EventFlagsWait(tEventFlags&);
    friend void EventFlagsSet(tEventFlags&, uint32_t);

    uint32_t mMask;
    uint32_t mBits = 0;
    tWaitList mWaiters;
};

// Waits until the mask is complete (returns at once, clearing the bits, when
// it already is). Tasks only, without the kernel lock held.
void EventFlagsWait(tEventFlags& flags);

// ORs bits in; when the mask is then complete, makes every waiter ready (those
// of higher priority first), clears all bits and reschedules. May be called
// inside an emulated interrupt, where the switch waits for the interrupt's end.
void EventFlagsSet(tEventFlags& flags, uint32_t bits);
