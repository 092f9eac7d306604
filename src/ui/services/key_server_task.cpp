/*
 * Attaches a mailbox, made on the first call and then reused, with a handler that ignores its
 * mail.
 */
#include "ui/services/key_server_task.h"

#include "kernel/service_registry.h"

namespace {

void KeyServerHandler(tSharedRef<tMail>& /*mail*/) {}

}  // namespace

void KeyServerTask(tInitServerSetup* setup)
{
    static tMailbox* mailbox = nullptr;  // kept for the run
    if (mailbox == nullptr) mailbox = new tMailbox;
    InitServerAttach(setup, *mailbox, kServiceKeyServer, KeyServerHandler);
}
