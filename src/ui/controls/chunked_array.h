// A growable array of elements kept in chunks of 128 that are allocated on
// first use: element i lives in chunk i >> 7 at position i & 127. Growing
// copies only the table of chunk slots, never the elements, so element
// addresses stay put while the array grows.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/shared_ref.h"

inline constexpr int32_t kChunkShift = 7;
inline constexpr int32_t kChunkSize = 1 << kChunkShift;

template <class T>
class tChunkedArray {
public:
    [[nodiscard]] int32_t Count() const { return mCount; }
    [[nodiscard]] int32_t Capacity() const { return mCapacity; }

    // Element i, its chunk allocated when missing; null for an index outside
    // the slot table or when the heap is exhausted.
    T* At(int32_t i)
    {
        if (i < 0 || (i >> kChunkShift) >= mCapacity) return nullptr;
        tSharedRef<T>& chunk = mSlots[i >> kChunkShift];
        if (!chunk) {
            chunk = tSharedRef<T>::NewArray(kChunkSize);
            if (!chunk) return nullptr;
        }
        return chunk.Get() + (i & (kChunkSize - 1));
    }
    // Element i when it is in use (i below Count), else null.
    T* Get(int32_t i) { return i >= 0 && i < mCount ? At(i) : nullptr; }
    const T* Get(int32_t i) const { return const_cast<tChunkedArray*>(this)->Get(i); }

    // Copies value to the end. False when the heap is exhausted (nothing
    // changes then).
    bool Append(const T& value)
    {
        T* slot = Grow();
        if (slot == nullptr) return false;
        *slot = value;
        ++mCount;
        return true;
    }

    // Stores value at p (0..Count; outside that it is appended) and moves
    // the elements from p on up by one, last first.
    bool Insert(int32_t p, const T& value)
    {
        if (p < 0 || p >= mCount) return Append(value);
        if (Grow() == nullptr) return false;
        ++mCount;
        // Chunk by chunk from the end: within a chunk the elements shift as
        // one block; the first element of each chunk takes the last one of
        // the chunk before it.
        for (int32_t i = mCount - 1; i > p;) {
            const int32_t chunkStart = i & ~(kChunkSize - 1);
            const int32_t from = chunkStart > p ? chunkStart : p + 1;
            T* base = At(chunkStart);
            for (int32_t k = i; k > from; --k) base[k - chunkStart] = std::move(base[k - 1 - chunkStart]);
            *At(from) = std::move(*At(from - 1));
            i = from - 1;
        }
        *At(p) = value;
        return true;
    }

    // Releases every chunk and the slot table.
    void Clear()
    {
        mSlots.Reset();
        mCapacity = 0;
        mCount = 0;
    }

private:
    // The slot for element Count, growing the slot table to c + c / 2 + 1
    // slots (c = Count >> 7) when needed.
    T* Grow()
    {
        const int32_t c = mCount >> kChunkShift;
        if (c >= mCapacity) {
            const int32_t capacity = c + c / 2 + 1;
            tSharedRef<tSharedRef<T>> slots = tSharedRef<tSharedRef<T>>::NewArray(capacity);
            if (!slots) return nullptr;
            for (int32_t k = 0; k < mCapacity; ++k) slots[k] = std::move(mSlots[k]);
            mSlots = std::move(slots);
            mCapacity = capacity;
        }
        return At(mCount);
    }

    int32_t mCapacity = 0;
    int32_t mCount = 0;
    tSharedRef<tSharedRef<T>> mSlots;
};
