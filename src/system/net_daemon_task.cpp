#include "system/net_daemon_task.h"

#include "kernel/stand_in_server.h"

void NetDaemonTask(int32_t /*arg*/)
{
    RunStandInServer(0);
}
