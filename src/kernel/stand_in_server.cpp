#include "kernel/stand_in_server.h"

#include "kernel/service_registry.h"

namespace {

void DropMail(tSharedRef<tMail>& /*mail*/) {}

}  // namespace

void RunStandInServer(int32_t service)
{
    // Kept for the run (tasks never end), and never destroyed under the task.
    auto* mailbox = new tMailbox;
    if (service > 0) (void)RegisterService(service, kServicePriority, mailbox->Handle());
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        (void)MailboxGet(*mailbox, mail);
    }
}

void StandInServerSetUp(tInitServerSetup* setup, int32_t service)
{
    auto* mailbox = new tMailbox;  // kept for the run
    InitServerAttach(setup, *mailbox, service, DropMail);
}
