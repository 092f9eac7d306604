#include "ui/services/menu_server_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"
#include "ui/services/menu_server.h"

void MenuServerTask(tInitServerSetup* setup)
{
    // The server object exists before any task asks for it.
    (void)tMenuServer::The();
    // A mailbox that lets every mail go, registered as service 14: the
    // registration is the only thing watchers need.
    StandInServerSetUp(setup, kServiceMenuServer);
}
