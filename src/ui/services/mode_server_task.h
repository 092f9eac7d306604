// The ModeServer's task-table entry (service 13, an init-only server). The
// mode list itself is in mode_server.h.
#pragma once

#include "kernel/init_server.h"

// Makes the server's mailbox, forwards it to the start-up task's mailbox and
// registers service 13 with it; hands back no slot and no handler. The
// server takes no requests: its registration only tells the GroupManager
// that the mode list can be built.
void ModeServerTask(tInitServerSetup* setup);
