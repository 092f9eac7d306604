#include "kernel/component_server.h"

#include "kernel/mail.h"
#include "kernel/service_registry.h"

void ComponentServerTask(int32_t /*arg*/)
{
    // Kept for the run (tasks never end), and never destroyed under the task.
    auto* mailbox = new tMailbox;
    (void)RegisterService(kServiceComponentServer, kServicePriority, mailbox->Handle());
    // Requests 0..13 and notifications 10000..10003 are defined, but none of
    // them does anything: the server takes every mail and lets it go.
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        (void)MailboxGet(*mailbox, mail);
    }
}
