#include "nmea2000/n2k_stack.h"

#include <atomic>

#include "host/can_port.h"
#include "kernel/debug_log.h"

namespace {

std::atomic<uint64_t> gIsoName{0};

}  // namespace

void N2kStackInit(uint32_t first, uint32_t second)
{
    gIsoName.store(static_cast<uint64_t>(second) << 32 | first);
    CanInit();
    uint8_t handle = 0;
    int16_t result = CanOpen(0, kCanModeExtended, &handle);
    if (result == kCanOk) result = CanSetBitTiming(handle, kCanRate250k, 0, 0, 0, 0, 0);
    if (result != kCanOk) LogMessage("N2K: CAN channel not opened (%d)", result);
}

uint64_t N2kIsoName()
{
    return gIsoName.load();
}
