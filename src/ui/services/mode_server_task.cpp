#include "ui/services/mode_server_task.h"

#include "kernel/service_registry.h"

void ModeServerTask(tInitServerSetup* setup)
{
    // The mailbox is kept for the run and forwarded to the start-up task's,
    // but no slot or handler goes back to start-up: mail that reaches it is
    // let go unread.
    static tMailbox* const mailbox = new tMailbox;
    MailboxSetForward(*mailbox, setup->sharedMailbox);
    (void)RegisterService(kServiceModeServer, kServicePriority, mailbox->Handle());
}
