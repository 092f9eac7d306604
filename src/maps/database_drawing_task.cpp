/*
 * Hands the task over to RunStandInServer with 0, ignoring its argument.
 */
#include "maps/database_drawing_task.h"

#include "kernel/stand_in_server.h"

void DatabaseDrawingTask(int32_t /*arg*/)
{
    RunStandInServer(0);
}
