#include "storage/flash_programmer_task.h"

#include "kernel/stand_in_server.h"

void FlashProgrammerTask(int32_t /*arg*/)
{
    RunStandInServer(0);
}
