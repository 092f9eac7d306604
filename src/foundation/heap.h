// The firmware heap: every dynamic block comes from one 52 MB address region
// that the heap reserves from the host on first use and commits as it grows.
//
// Counted blocks (MemAlloc, MemAllocArray) carry an 8-byte header in front of
// the pointer handed out:
//
//     [ count word (i32) ][ element count (i32) ][ user bytes ... ]
//                                                 ^ block pointer (8-aligned)
//
// The count word starts at -1 (no holder); each holder subtracts 1 (see
// shared_ref.h). The element count is -1 for a block that holds one object
// or plain bytes, and the number of elements (never negative) for an array
// block made by MemAllocArray.
//
// Plain blocks (PlainAlloc and friends) carry no header and are not counted
// in the statistics; they serve library code that wants malloc semantics.
//
// Every call enters and leaves the kernel lock itself (the lock is recursive,
// so callers may already hold it). None of them blocks on anything else.
#pragma once

#include <cstdint>

// Bytes of host address space the heap reserves.
inline constexpr uint32_t kHeapRegionSize = 54'525'952;

// Bytes in front of a counted block: count word and element count.
inline constexpr uint32_t kCountedBlockHeader = 8;

// Allocates a counted block of n user bytes (8-byte aligned, contents
// undefined), count word -1, element count -1. Adds the chunk size to the
// bytes in use. When the region is exhausted (or the host refuses to commit
// more memory) it asks the flash cache to free memory and retries for as long
// as that reports progress, then logs and returns null.
[[nodiscard]] void* MemAlloc(uint32_t n);

// Allocates a counted array block for count elements of elementSize bytes
// each: count word -1, element count = count. The block pointer is that of
// the first element. Contents undefined. Null on failure (as MemAlloc), and
// null when count is negative or the byte size does not fit 32 bits.
[[nodiscard]] void* MemAllocArray(int32_t count, uint32_t elementSize);

// Frees a block from MemAlloc or MemAllocArray and subtracts its chunk size
// from the bytes in use. Null and pointers outside the heap region are
// ignored. The region itself is kept for the whole run.
void MemFree(void* block);

// Bytes in use and their peak, counting whole chunk sizes of counted blocks.
[[nodiscard]] int32_t MemBytesInUse();
[[nodiscard]] int32_t MemPeakBytesInUse();

// Without growing the heap: the bytes that the first free chunk able to hold a
// request of n bytes (searched in bin order from the request's own bin up)
// would leave over, or, when none fits, the top chunk's size minus the
// request (negative when even the top is too small).
[[nodiscard]] int32_t MemFitSlack(uint32_t n);

// The region's base and the length committed from it (null and 0 before
// the heap's first use). The committed part only grows; what lies beyond it
// must not be touched. Hold the kernel lock while working on the region.
[[nodiscard]] char* MemCommittedRegion(uint32_t& committed);

// User bytes a counted block can hold (its chunk size less the overheads).
[[nodiscard]] uint32_t MemUsableSize(const void* block);

// True when p points into the heap region. Blocks outside it (static data,
// null) are never counted.
[[nodiscard]] bool MemInRegion(const void* p);

// Element count word of a counted block: -1 for a single object or plain
// bytes, otherwise the number of array elements.
[[nodiscard]] int32_t MemElementCount(const void* block);

// Plain blocks: as malloc, free, realloc and calloc, 8-byte aligned, under
// the kernel lock. They fail with null without asking the flash cache.
[[nodiscard]] void* PlainAlloc(uint32_t n);
void PlainFree(void* p);
[[nodiscard]] void* PlainRealloc(void* p, uint32_t n);
[[nodiscard]] void* PlainCalloc(uint32_t count, uint32_t size);

// Size of the chunk holding plain block p, without its flag bits. Takes no
// lock: the size word of a block in use does not change under its owner.
[[nodiscard]] uint32_t ChunkSize(const void* p);
