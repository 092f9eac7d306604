// The least server of a subsystem that is not built yet: it registers its
// mailbox under its service number, takes every mail and releases it. The
// task entries of such subsystems call these, so that the task table runs
// whole and clients find every service; the subsystem's real entry takes
// the stand-in's place.
#pragma once

#include <cstdint>

#include "kernel/init_server.h"

// For a task of its own: makes the task's mailbox, registers it under
// service (none for 0), then waits for mail and releases it, for ever.
[[noreturn]] void RunStandInServer(int32_t service);

// For an init-only server: makes the server's mailbox (kept for the run) and
// attaches it as InitServerAttach does, with a handler that only lets the
// mail go.
void StandInServerSetUp(tInitServerSetup* setup, int32_t service);
