/*
 * Keeps the places in one shared block of slots, with the newest at index 0. Entries 0 to mCount -
 * 1 are valid; slots from there up to mCapacity may still hold old values. AddToFront and Remove
 * find an entry by position and name, then leave the shifting to Move, InsertAt and RemoveAt. A
 * change stays in memory until SaveRecentFinds writes it, so a caller loads, edits and saves in
 * that order.
 */
#include "search/recent_finds.h"

#include <algorithm>

#include "userdata/data_storage_client.h"

tNameSlot* tRecentFindsList::At(int32_t i)
{
    if (i < 0) return nullptr;
    if (i >= mCapacity && !Reserve(i + i / 2 + 2)) return nullptr;
    // Slots between the old count and i join the list with whatever they hold, which after Clear
    // can be earlier entries.
    if (i >= mCount) mCount = i + 1;
    return mSlots.At(i);
}

bool tRecentFindsList::Reserve(int32_t n)
{
    if (n < mCount) n = mCount;
    tSharedRef<tNameSlot> slots = tSharedRef<tNameSlot>::NewArray(n);
    // The old block is still in place here, so running out of memory loses no entry.
    if (!slots && n > 0) return false;
    for (int32_t i = 0; i < mCount; ++i) slots[i] = mSlots[i];
    mSlots = std::move(slots);
    mCapacity = n;
    return true;
}

bool tRecentFindsList::InsertAt(const tNameSlot& entry, int32_t i)
{
    if (i < 0 || i > mCount) return false;
    if (mCount == mCapacity && !Reserve(mCount + mCount / 2 + 1)) return false;
    // Goes from the back so that each slot is copied before it is overwritten; i == mCount shifts
    // nothing and appends.
    for (int32_t k = mCount; k > i; --k) mSlots[k] = mSlots[k - 1];
    mSlots[i] = entry;
    ++mCount;
    return true;
}

void tRecentFindsList::RemoveAt(int32_t i)
{
    if (i < 0 || i >= mCount) return;
    --mCount;
    for (int32_t k = i; k < mCount; ++k) mSlots[k] = mSlots[k + 1];
}

void tRecentFindsList::Move(int32_t from, int32_t to)
{
    if (from < 0 || from >= mCount || to < 0 || to >= mCount || from == to) return;
    // The shift overwrites slot from, so its entry is copied first. Move(3, 0) sends 0, 1, 2 to 1,
    // 2, 3 and puts the copy at 0.
    const tNameSlot kept = mSlots[from];
    if (from > to) {
        for (int32_t k = from; k > to; --k) mSlots[k] = mSlots[k - 1];
    } else {
        for (int32_t k = from; k < to; ++k) mSlots[k] = mSlots[k + 1];
    }
    mSlots[to] = kept;
}

namespace {

bool Same(const tNameSlot& slot, const tMercatorPoint& position, const tString& name)
{
    return slot.position.Equals(position) && slot.name.Equals(name);
}

}  // namespace

void tRecentFindsList::AddToFront(const tMercatorPoint& position, const tString& name)
{
    for (int32_t i = 0; i < mCount; ++i) {
        if (Same(mSlots[i], position, name)) {
            Move(i, 0);
            return;
        }
    }
    // With 20 entries this leaves 19, and the insert brings the count back to 20.
    if (mCount >= kRecentFindsMax) RemoveAt(mCount - 1);
    (void)InsertAt(tNameSlot{name, position}, 0);
}

void tRecentFindsList::Remove(const tMercatorPoint& position, const tString& name)
{
    for (int32_t i = 0; i < mCount; ++i) {
        if (Same(mSlots[i], position, name)) {
            RemoveAt(i);
            return;
        }
    }
}

void tRecentFindsList::Write(tBufferedStream& out) const
{
    const int32_t count = std::min(mCount, kRecentFindsMax);
    out.WriteI16(static_cast<int16_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        out.WriteString(mSlots[i].name);
        out.WriteI32(mSlots[i].position.y).WriteI32(mSlots[i].position.x);
    }
}

void tRecentFindsList::Read(tBufferedStream& in)
{
    int16_t stored = 0;
    in.ReadI16(stored);
    // A failed read counts as 0, and a negative count also ends as an empty list because Clear
    // runs before the test.
    const int32_t count = std::min<int32_t>(in.LastReadOk() ? stored : 0, kRecentFindsMax);
    Clear();
    if (count <= 0) return;
    if (mCapacity < count && !Reserve(count + 1)) return;
    for (int32_t i = 0; i < count; ++i) {
        tNameSlot slot;
        in.ReadString(slot.name);
        in.ReadI32(slot.position.y).ReadI32(slot.position.x);
        // A damaged record (cut short, a bad text count): nothing of it is
        // trusted, and the list falls back to empty.
        if (in.Failed() || in.EndOfData()) {
            Clear();
            return;
        }
        tNameSlot* at = At(i);
        if (at == nullptr) return;
        *at = slot;
    }
}

void LoadRecentFinds(tRecentFindsList& list)
{
    tMemoryStream in;
    if (tDataStorageClient().ReadRecord(kRecentFindsGroup, 0, in) != kStoreOk) return;
    list.Read(in);
}

void SaveRecentFinds(const tRecentFindsList& list)
{
    tMemoryStream out;
    list.Write(out);
    (void)tDataStorageClient().WriteRecord(kRecentFindsGroup, 0, out);
}
