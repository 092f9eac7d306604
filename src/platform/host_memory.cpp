/*
 * Manages address space with anonymous private mappings: a range is first mapped without access,
 * then opened piece by piece through mprotect.
 */
#include "platform/host_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void* HostMemoryReserve(std::size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool HostMemoryCommit(void* address, std::size_t bytes)
{
    if (bytes == 0) return true;
    const std::uintptr_t page = HostMemoryPageSize();
    // The masks need a page size that is a power of two. With 4096-byte pages, address 0x1800 and
    // 0x1000 bytes give 0x1000 to 0x3000, two pages.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(address) + bytes + page - 1) & ~(page - 1);
    return mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) == 0;
}

bool HostMemoryRelease(void* address, std::size_t bytes)
{
    return munmap(address, bytes) == 0;
}

std::size_t HostMemoryPageSize()
{
    static const std::size_t size = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
    }();
    return size;
}
