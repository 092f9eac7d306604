/*
 * Hands the task over to RunStandInServer under the Database service number.
 */
#include "maps/database_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void DatabaseTask(int32_t /*arg*/)
{
    RunStandInServer(kServiceDatabase);
}
