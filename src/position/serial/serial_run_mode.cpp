/*
 * Keeps two mode numbers in atomics, so that one task may set them while others read them without
 * a lock.
 */
#include "position/serial/serial_run_mode.h"

#include <atomic>

namespace {

std::atomic<int32_t> gRunMode{0};
std::atomic<int32_t> gServicePortMode{0};

}  // namespace

void SerialServerSetRunMode(int32_t mode)
{
    gRunMode.store(mode);
}

int32_t SerialServerRunMode()
{
    return gRunMode.load();
}

void SetServicePortMode(int32_t mode)
{
    gServicePortMode.store(mode);
}

int32_t GetServicePortMode()
{
    return gServicePortMode.load();
}
