// The Tests service (service 22): an init-only server. Its set-up registers
// the service's mailbox, watches for the event generator (whose timers pace
// the history samples) and plugs the supply reading into the tick; its mail
// handler runs the sample timers.
#pragma once

#include "kernel/init_server.h"
#include "kernel/mail.h"

// Set-up function (from the task table).
void TestsTask(tInitServerSetup* setup);

// The service's mail handler: the self-test requests of its clients, the
// event generator's registration notice and its timer expiries; every other
// mail is let go.
void TestsHandleMail(tSharedRef<tMail>& mail);

// The tick's hardware sample: one supply reading of the emulated supply.
void TestsSampleTick(int32_t elapsedMs);
