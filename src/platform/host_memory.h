// Host address space for the firmware heap: reserve a range once, then make
// parts of it usable as the heap grows.
#pragma once

#include <cstddef>

// Reserves bytes of address space, inaccessible and without backing memory.
// Returns the page-aligned start, or null when the host refuses.
[[nodiscard]] void* HostMemoryReserve(std::size_t bytes);

// Makes [address, address + bytes) of a reserved range readable and
// writable. The range is widened to whole host pages. False when the host
// refuses (the memory must then not be used).
[[nodiscard]] bool HostMemoryCommit(void* address, std::size_t bytes);

// Gives a reserved range back to the host. False when the host refuses.
bool HostMemoryRelease(void* address, std::size_t bytes);

// The host page size in bytes (asked once, then kept).
[[nodiscard]] std::size_t HostMemoryPageSize();
