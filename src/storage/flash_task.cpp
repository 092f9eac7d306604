#include "storage/flash_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void FlashTask(int32_t /*arg*/)
{
    RunStandInServer(kServiceFlash);
}
