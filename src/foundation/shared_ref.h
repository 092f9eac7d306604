// Shared references: counted pointers to heap blocks.
//
// A counted block (heap.h) has a 32-bit count word 8 bytes in front of its
// pointer. The word is -1 while the block has no holder and each holder
// subtracts 1, so a block held k times has -1 - k. The release that brings
// the word back to -1 calls the deleter that the releasing code names.
//
// Blocks outside the heap region (static data, null) are never counted:
// RefAddRef and RefRelease pass over them.
//
// Both count operations are atomic read-modify-writes, so a host thread may
// add a reference while another releases one; the deleter runs exactly once,
// on the release that returns the word to -1.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/heap.h"
#include "kernel/kernel_lock.h"

// Called with the block pointer once its last holder has let go. It destroys
// the contents and frees the block.
using tRefDeleter = void (*)(void* block);

// Adds one holder to block: one atomic decrement of its count word. Takes no
// lock; may be called from any thread. Does nothing for null or a pointer
// outside the heap region.
void RefAddRef(const void* block);

// Drops one holder of block. The caller must have entered the kernel lock;
// RefRelease leaves it in every case (once). When the count word is back at
// -1, the lock is left first and then deleter(block) is called, so the
// deleter may take locks, free memory and release further references. Does
// nothing but leave the lock for null or a pointer outside the heap region.
void RefRelease(const void* block, tRefDeleter deleter);

// The count word of a counted block (-1 - holders); 0 for null or a pointer
// outside the heap region.
[[nodiscard]] int32_t RefCountWord(const void* block);

// Deleter for blocks of T made by tSharedRef<T>::New or ::NewArray: runs the
// destructor of the one object (virtual when T's is) or of every array
// element in order, then frees the block. An empty array runs no destructor.
template <class T>
void RefDeleteObjects(void* block)
{
    T* objects = static_cast<T*>(block);
    if constexpr (!std::is_trivially_destructible_v<T>) {
        const int32_t count = MemElementCount(block);
        if (count < 0) {
            objects->~T();
        } else {
            for (int32_t i = 0; i < count; ++i) objects[i].~T();
        }
    }
    MemFree(block);
}

// Deleter for a block holding one object with a virtual destructor, or an
// array of such objects.
template <class T>
void ReleasePolymorphic(void* block)
{
    static_assert(std::has_virtual_destructor_v<T>, "ReleasePolymorphic needs a virtual destructor");
    RefDeleteObjects<T>(block);
}

// Which deleter tSharedRef<T> names when it lets go of a block. Specialise
// for a type whose blocks need something else.
template <class T>
struct tRefDeleterFor {
    static void Delete(void* block) { RefDeleteObjects<T>(block); }
};

// A counted pointer to a heap block of T (one object or an array), or null.
// It holds one count of its block. The held pointer must be the block
// pointer itself: classes held through a base reference use single
// inheritance, and the base must have a virtual destructor.
//
// Copying adds a holder without the kernel lock; releasing and assigning
// enter the kernel lock (assignment: add the new block, store it, release
// the old one, which leaves the lock).
template <class T>
class tSharedRef {
public:
    tSharedRef() noexcept = default;
    tSharedRef(std::nullptr_t) noexcept {}

    // Becomes a holder of block (adds a reference; a fresh block from MemAlloc
    // goes from -1 to -2).
    explicit tSharedRef(T* block) : mPtr(block) { RefAddRef(mPtr); }

    tSharedRef(const tSharedRef& other) : mPtr(other.mPtr) { RefAddRef(mPtr); }
    tSharedRef(tSharedRef&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}

    template <class U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*> && std::has_virtual_destructor_v<T>)
    tSharedRef(const tSharedRef<U>& other) : mPtr(Upcast(other.Get()))
    {
        RefAddRef(mPtr);
    }

    template <class U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*> && std::has_virtual_destructor_v<T>)
    tSharedRef(tSharedRef<U>&& other) noexcept : mPtr(Upcast(other.Detach()))
    {
    }

    ~tSharedRef() { Reset(); }

    tSharedRef& operator=(const tSharedRef& other)
    {
        Assign(other.mPtr);
        return *this;
    }

    tSharedRef& operator=(tSharedRef&& other) noexcept
    {
        if (this != &other) {
            KernelLock();
            T* old = std::exchange(mPtr, std::exchange(other.mPtr, nullptr));
            RefRelease(old, &tRefDeleterFor<T>::Delete);
        }
        return *this;
    }

    tSharedRef& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Reference assignment: hold block instead of the current one.
    void Assign(T* block)
    {
        KernelLock();
        if (block == mPtr) {
            KernelUnlock();
            return;
        }
        RefAddRef(block);
        T* old = std::exchange(mPtr, block);
        RefRelease(old, &tRefDeleterFor<T>::Delete);
    }

    // Lets go of the block; the ref becomes null.
    void Reset()
    {
        if (mPtr == nullptr) return;
        KernelLock();
        T* old = std::exchange(mPtr, nullptr);
        RefRelease(old, &tRefDeleterFor<T>::Delete);
    }

    // Gives up the held pointer without releasing it: the caller now owns
    // that count.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(mPtr, nullptr); }

    [[nodiscard]] T* Get() const noexcept { return mPtr; }
    T* operator->() const noexcept { return mPtr; }
    T& operator*() const noexcept { return *mPtr; }
    // Element i of an array block (address = pointer + i x sizeof(T)).
    T& operator[](int32_t i) const noexcept { return mPtr[i]; }
    T* At(int32_t i) const noexcept { return mPtr + i; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }

    // Number of elements: 0 for null, 1 for a single object (or a block
    // outside the heap), the element count of an array block.
    [[nodiscard]] int32_t Count() const noexcept
    {
        if (mPtr == nullptr) return 0;
        if (!MemInRegion(mPtr)) return 1;
        const int32_t n = MemElementCount(mPtr);
        return n < 0 ? 1 : n;
    }

    friend bool operator==(const tSharedRef& a, const tSharedRef& b) noexcept { return a.mPtr == b.mPtr; }
    friend bool operator==(const tSharedRef& a, std::nullptr_t) noexcept { return a.mPtr == nullptr; }
    friend bool operator==(const tSharedRef& a, const T* b) noexcept { return a.mPtr == b; }

    // Makes one T in a new counted block and holds it; null when the heap is
    // exhausted.
    template <class... A>
    [[nodiscard]] static tSharedRef New(A&&... args)
    {
        static_assert(alignof(T) <= 8, "heap blocks are 8-byte aligned");
        void* block = MemAlloc(static_cast<uint32_t>(sizeof(T)));
        if (block == nullptr) return {};
        return tSharedRef(::new (block) T(std::forward<A>(args)...));
    }

    // Makes an array block of n value-initialised T (zeros for plain values)
    // and holds it; null when the heap is exhausted or n is negative.
    [[nodiscard]] static tSharedRef NewArray(int32_t n)
    {
        static_assert(alignof(T) <= 8, "heap blocks are 8-byte aligned");
        void* block = MemAllocArray(n, static_cast<uint32_t>(sizeof(T)));
        if (block == nullptr) return {};
        T* elements = static_cast<T*>(block);
        for (int32_t i = 0; i < n; ++i) ::new (static_cast<void*>(elements + i)) T();
        return tSharedRef(elements);
    }

    // Deleter of blocks of plain values: frees the block.
    static void Free(void* block) { MemFree(block); }

private:
    template <class U>
    static T* Upcast(U* p)
    {
        T* t = p;
        assert(static_cast<void*>(t) == static_cast<void*>(p) && "held pointer must be the block pointer");
        return t;
    }

    T* mPtr = nullptr;
};

// Root for heap objects that are held through a reference by code that does
// not know their type (subscription objects, counted-handle objects).
class tHeapObject {
public:
    virtual ~tHeapObject() = default;
};

// Deleter for arrays whose elements are references: releases each element's
// reference in order (one element for a block without an element count),
// then frees the block.
template <class U>
void RefPtrArrayDeleter(void* block)
{
    RefDeleteObjects<tSharedRef<U>>(block);
}

// Deleter for arrays of references to byte buffers.
inline void CountedBufferArrayDeleter(void* block)
{
    RefPtrArrayDeleter<unsigned char>(block);
}
