// The places the user navigated to last, newest first, as the Find Recent
// page offers them again. Every user loads the list from the user-data store,
// changes it and saves it back at once; nothing keeps it in memory between
// uses.
//
// Stored form, record group 102, entry 0: count (i16, at most 20), then count
// entries of name (text) and position (i32 y, i32 x). No header precedes them.
#pragma once

#include <cstdint>

#include "foundation/streams.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

inline constexpr int32_t kRecentFindsGroup = 102;
inline constexpr int32_t kRecentFindsMax = 20;

// One destination (elsewhere called tRecentFind).
struct tNameSlot {
    tString name;
    tMercatorPoint position;
};

class tRecentFindsList {
public:
    [[nodiscard]] int32_t Count() const { return mCount; }
    [[nodiscard]] int32_t Capacity() const { return mCapacity; }

    // Entry i; the list grows to i + 1 entries when i lies beyond the count
    // (the capacity to i + i/2 + 2 when needed). Null only when memory ran
    // out or i is negative.
    tNameSlot* At(int32_t i);
    // Entry i of the count (no growing); i must lie in 0..count-1.
    [[nodiscard]] const tNameSlot& operator[](int32_t i) const { return mSlots[i]; }

    // Adds a destination at the front: an entry with the same position and
    // exactly the same name moves to the front instead; otherwise, with 20 or
    // more entries, the last one is dropped first.
    void AddToFront(const tMercatorPoint& position, const tString& name);
    // Removes the first entry with that position and exactly that name.
    void Remove(const tMercatorPoint& position, const tString& name);

    bool InsertAt(const tNameSlot& entry, int32_t i);
    void RemoveAt(int32_t i);
    // Moves entry from to index to; the entries between shift one place.
    void Move(int32_t from, int32_t to);
    bool Reserve(int32_t n);
    void Clear() { mCount = 0; }

    // Stream form (see the top of the file). Reading replaces the contents
    // with at most 20 entries; damaged data (cut short, a bad text count)
    // leaves the list empty, and nothing past the data's end is read.
    void Write(tBufferedStream& out) const;
    void Read(tBufferedStream& in);

private:
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    tSharedRef<tNameSlot> mSlots;
};

// Record (102, 0) into list; a missing record leaves the list as it was.
void LoadRecentFinds(tRecentFindsList& list);
// The list as record (102, 0); the store's status is not looked at.
void SaveRecentFinds(const tRecentFindsList& list);
