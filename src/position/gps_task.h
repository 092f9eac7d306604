// The GPS service (service 9) until its subsystem is built: an init-only server that
// registers its mailbox and lets every mail go.
#pragma once

#include "kernel/init_server.h"

// Set-up function (from the task table).
void GpsTask(tInitServerSetup* setup);
