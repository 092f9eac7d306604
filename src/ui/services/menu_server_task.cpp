#include "ui/services/menu_server_task.h"

#include "kernel/service_registry.h"
#include "ui/services/menu_server.h"

void MenuServerTask(tInitServerSetup* /*setup*/)
{
    // The server object exists before any task asks for it.
    (void)tMenuServer::The();
    // The mailbox is kept for the run but never read, and no slot or
    // handler goes back to start-up: the registration is all the watchers
    // (the GroupManager) wait for.
    static tMailbox* const mailbox = new tMailbox;
    (void)RegisterService(kServiceMenuServer, kServicePriority, mailbox->Handle());
}
