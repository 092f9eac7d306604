/*
 * Forwards a server's mailbox before registering it, so that clients finding the service already
 * reach the shared one.
 */
#include "kernel/init_server.h"

#include "kernel/service_registry.h"

void InitServerAttach(tInitServerSetup* setup, tMailbox& own, int32_t service, tMailHandler handler)
{
    MailboxSetForward(own, setup->sharedMailbox);
    (void)RegisterService(service, kServicePriority, own.Handle());
    setup->slot = own.Handle().slot;
    setup->handler = handler;
}
