// The Alarms server (service 2), an init-only server: its mail is served by
// the start-up task through the shared mailbox. So far it handles the one
// mail the alarm list needs: an expired duration timer of the event
// generator (service 25, id 0), which clears the alarm of that raise.
#pragma once

#include "kernel/init_server.h"

// The server's mail handler.
void AlarmsHandleMail(tSharedRef<tMail>& mail);

// Set-up function (from the task table): makes the server's mailbox,
// attaches it to the shared mailbox under service 2 and tells the alarm
// state where its timers report.
void AlarmsTask(tInitServerSetup* setup);
