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
    // Kept for the run: the registry names the mailbox by its handle only.
    static tMailbox* mailboxes[kServiceNumbers] = {};
    if (service < 0 || service >= kServiceNumbers) return;
    if (mailboxes[service] == nullptr) mailboxes[service] = new tMailbox;
    InitServerAttach(setup, *mailboxes[service], service, DropMail);
}
