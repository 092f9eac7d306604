/*
 * Keeps subscribers in the first mCount slots of an array allocated once by the constructor. Add
 * writes behind them, and Remove and RemoveAll both go through RemoveAt, so the used slots stay
 * contiguous. None of these methods takes a lock.
 */
#include "foundation/containers.h"

tSubscriptionList::tSubscriptionList(int16_t capacity)
    : mEntries(tSharedRef<tSubscription>::NewArray(capacity > 0 ? capacity : 0))
{
    // A failed allocation leaves the capacity at 0, so Add then returns false before touching the
    // array.
    mCapacity = mEntries ? static_cast<int16_t>(mEntries.Count()) : int16_t{0};
}

bool tSubscriptionList::Add(int32_t eventId, tMailboxHandle subscriber, tSharedRef<tHeapObject> object)
{
    if (mCount >= mCapacity) return false;  // object is released on return
    tSubscription& entry = mEntries[mCount];
    entry.eventId = eventId;
    entry.subscriber = subscriber;
    entry.object = std::move(object);
    ++mCount;
    return true;
}

bool tSubscriptionList::AddAll(tMailboxHandle subscriber)
{
    return Add(kEveryEvent, subscriber, nullptr);
}

void tSubscriptionList::RemoveAt(int32_t& index)
{
    if (index < 0 || index >= mCount) return;
    --mCount;
    if (index != mCount) {
        tSubscription& hole = mEntries[index];
        const tSubscription& last = mEntries[mCount];
        hole.eventId = last.eventId;
        hole.subscriber = last.subscriber;
        hole.object = last.object;
    }
    // Without this the vacated slot would keep its reference until a later Add overwrote it.
    mEntries[mCount].object.Reset();
    --index;
}

bool tSubscriptionList::Remove(int32_t eventId, tMailboxHandle subscriber)
{
    for (int32_t i = 0; i < mCount; ++i) {
        const tSubscription& entry = mEntries[i];
        if (entry.eventId == eventId && MailboxHandleEquals(entry.subscriber, subscriber)) {
            RemoveAt(i);
            return true;
        }
    }
    return false;
}

bool tSubscriptionList::RemoveAllEvents(tMailboxHandle subscriber)
{
    return Remove(kEveryEvent, subscriber);
}

void tSubscriptionList::RemoveAll()
{
    while (mCount > 0) {
        // RemoveAt decrements its argument, so each pass needs a fresh 0; reusing -1 would remove
        // nothing and loop forever.
        int32_t first = 0;
        RemoveAt(first);
    }
}
