/*
 * Hands the task over to RunStandInServer with 0 and ignores the task's own argument.
 */
#include "maps/look_ahead_cache_task.h"

#include "kernel/stand_in_server.h"

void LookAheadCacheTask(int32_t /*arg*/)
{
    RunStandInServer(0);
}
