// Growable lists and the list of event subscribers.
//
// Arrays are tSharedRef array blocks with an element count; each list grows
// by the same rule: when full, to count + count / 2 + 1 elements.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"

// Capacity a full list of count elements grows to.
[[nodiscard]] constexpr int32_t GrowCapacity(int32_t count)
{
    return count + count / 2 + 1;
}

// A growable list: count elements in use of an array of capacity elements.
// Slots beyond count are constructed but unused.
template <class T>
struct tGrowList {
    int32_t count = 0;
    int32_t capacity = 0;
    tSharedRef<T> elements;

    // Appends value, growing the array first when it is full (the elements
    // move to the new array and the old one is released). False when the
    // new array cannot be allocated; the list is then unchanged.
    bool Append(T value)
    {
        if (count >= capacity) {
            const int32_t grown = GrowCapacity(count);
            tSharedRef<T> bigger = tSharedRef<T>::NewArray(grown);
            if (!bigger) return false;
            for (int32_t i = 0; i < count; ++i) bigger[i] = std::move(elements[i]);
            elements = std::move(bigger);
            capacity = grown;
        }
        elements[count] = std::move(value);
        ++count;
        return true;
    }

    T& operator[](int32_t i) const { return elements[i]; }
};

// Appends a record to a list of text-list records (records whose first
// member references an array of strings); the list grows by the common rule.
// The record passed by value is released afterwards.
template <class R>
bool AppendTextListRecord(tGrowList<R>& list, R record)
{
    return list.Append(std::move(record));
}

// One subscriber's interest in one event (or in every event).
struct tSubscription {
    int32_t eventId = 0;
    tMailboxHandle subscriber;
    tSharedRef<tHeapObject> object;  // may be null
};

// The event subscribers of a notifying server: a fixed number of entries
// chosen at construction; the list never grows. Removal does not keep order:
// the last entry fills the hole.
class tSubscriptionList {
public:
    // Event id of an entry that wants every event.
    static constexpr int32_t kEveryEvent = 0x7FFFFFFF;

    // Room for capacity entries (none when the array cannot be allocated).
    explicit tSubscriptionList(int16_t capacity);
    tSubscriptionList(const tSubscriptionList&) = delete;
    tSubscriptionList& operator=(const tSubscriptionList&) = delete;

    // Entry i (0 <= i < Count()).
    [[nodiscard]] tSubscription& At(int32_t i) const { return mEntries[i]; }
    [[nodiscard]] int16_t Count() const { return mCount; }
    [[nodiscard]] int16_t Capacity() const { return mCapacity; }

    // Count = 0; the entries keep their objects until overwritten.
    void Clear() { mCount = 0; }

    // Appends {eventId, subscriber, object}. When the list is full the object
    // reference is released and false returned.
    bool Add(int32_t eventId, tMailboxHandle subscriber, tSharedRef<tHeapObject> object);

    // Appends {kEveryEvent, subscriber, no object}; false when full.
    bool AddAll(tMailboxHandle subscriber);

    // Removes entry index: the last entry moves into its slot, the former
    // last slot lets go of its object, and index is decremented so that an
    // ascending scan goes on with the moved entry. An index outside the list
    // is left alone.
    void RemoveAt(int32_t& index);

    // Removes the first entry of subscriber with eventId; true when found.
    bool Remove(int32_t eventId, tMailboxHandle subscriber);

    // Removes the first every-event entry of subscriber; true when found.
    bool RemoveAllEvents(tMailboxHandle subscriber);

    // Removes entry 0 until the list is empty.
    void RemoveAll();

    // Deleter of the entry array: destroys every entry (releasing its
    // object), then frees the block.
    static void FreeEntries(void* block) { RefDeleteObjects<tSubscription>(block); }

private:
    tSharedRef<tSubscription> mEntries;
    int16_t mCount = 0;
    int16_t mCapacity = 0;
};
