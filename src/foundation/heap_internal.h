// Inspection and fault-injection points of the heap, for tests and the
// system test pages. Not for ordinary firmware code.
#pragma once

#include <cstddef>
#include <cstdint>

// What a walk over every chunk of the heap found.
struct tHeapWalk {
    bool consistent = false;   // every check passed
    uint32_t committed = 0;    // committed length of the region, header included
    uint32_t chunks = 0;       // chunks below the top
    uint32_t usedBytes = 0;    // sum of the sizes of chunks in use (counted and plain)
    uint32_t freeBytes = 0;    // sum of the sizes of free chunks (top excluded)
    uint32_t freeChunks = 0;
    uint32_t topSize = 0;
};

// Walks the heap under the kernel lock and checks its structure: chunk sizes
// and in-use bits agree with their neighbours, no two free chunks touch, each
// free chunk has a matching footer and sits in the right bin exactly once,
// every bin list is doubly linked, and the bin-group map covers every
// non-empty bin.
[[nodiscard]] tHeapWalk HeapWalk();

// Replaces the host commit call used when the heap grows (null restores
// the host's). Lets a test make the host refuse memory.
using tHeapCommitFunction = bool (*)(void* address, std::size_t bytes);
void HeapSetCommitFunction(tHeapCommitFunction commit);
