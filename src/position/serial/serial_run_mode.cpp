#include "position/serial/serial_run_mode.h"

#include <atomic>

namespace {

std::atomic<int32_t> gRunMode{0};

}  // namespace

void SerialServerSetRunMode(int32_t mode)
{
    gRunMode.store(mode);
}

int32_t SerialServerRunMode()
{
    return gRunMode.load();
}
