// A host parallel port through the Linux ppdev driver (/dev/parportN): the
// data register written and the status register read, one byte at a time.
//
// The port is held exclusively: an advisory lock (flock) on the device node
// keeps a second program, or a second opening in this one, off the port, and
// the port is claimed from the kernel's parallel-port layer while open.
// Opening needs read and write access to the device node (on Debian, the
// "lp" group).
#pragma once

#include <cstdint>
#include <memory>

// The two registers of a parallel port that the card adapter uses.
class tParallelPortIo {
public:
    virtual ~tParallelPortIo() = default;
    virtual void WriteData(uint8_t value) = 0;
    virtual uint8_t ReadStatus() = 0;
};

// Results of PpdevOpen.
inline constexpr int kPpdevOk = 0;
inline constexpr int kPpdevInUse = 2;        // locked by another opening
inline constexpr int kPpdevCannotOpen = 3;   // no such port, no access, or not a parallel port

// Opens devicePath and claims the port. kPpdevOk with the port in *out, or
// one of the codes above.
int PpdevOpen(const char* devicePath, std::unique_ptr<tParallelPortIo>* out);
