#include "ui/services/menu_server_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void MenuServerTask(tInitServerSetup* setup)
{
    StandInServerSetUp(setup, kServiceMenuServer);
}
