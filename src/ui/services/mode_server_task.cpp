#include "ui/services/mode_server_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void ModeServerTask(tInitServerSetup* setup)
{
    // The mailbox is never read: every mail that reaches it is let go.
    StandInServerSetUp(setup, kServiceModeServer);
}
