// Self-tests of drive A: from the test pages: a scratch file written and read
// back, and the installed files checked against the CRC list kept on the
// drive ("A:\HDVInfo0.hdv": u32 product class 18, then records of u32 name
// length (at most 260), the name, u32 CRC). Both hold DriveManagerMutex for
// their whole run and log their duration.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/string.h"

inline constexpr uint32_t kHdvProductClass = 18;
inline constexpr int32_t kHdvNameLimit = 260;

// 0 passed, 1 failed.
int32_t DriveReadWriteSelfTest(int32_t unused);

// 0 passed, 1 a check failed, 2 wrong product class; failure lines are
// appended to the list.
int32_t HdvFileSelfTest(tGrowList<tString>& failures);

// CRC-32 of a file's first and last 512 bytes (the whole file when it is no
// longer) compared with the expected value.
bool FileCrcCheck(const char* path, uint32_t expected);

// The same CRC of a file's bytes held in memory: what the CRC list holds
// for it.
[[nodiscard]] uint32_t HdvFileCrc(const uint8_t* bytes, int64_t size);
