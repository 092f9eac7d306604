/*
 * Stores the demo flag before mailing it to the EventGenerator, so a mail that cannot be made or
 * sent does not stop the record from being written.
 */
#include "events/demo_mode.h"

#include "events/event_generator_messages.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "userdata/settings_records.h"

void StoreDemoMode(bool on)
{
    StoreBoolRecord(kDemoModeGroup, on);
    tServiceClient events(kServiceEventGenerator);
    tSharedRef<tMail> mail(tSharedRef<tEgDemoModeMail>::New(static_cast<uint8_t>(on ? 1 : 0)));
    if (mail) (void)MailboxSend(events.GetServerHandle(), mail, kMailCallTimeoutMs);
}

bool LoadDemoMode()
{
    return LoadBoolRecord(kDemoModeGroup, false);
}
