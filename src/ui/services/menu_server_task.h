// The menu server's task entry. The menu server has no requests: its state
// is used by direct calls (menu_server.h). The entry only registers service
// 14 so that watchers (the GroupManager) learn that the menus are ready.
#pragma once

#include "kernel/init_server.h"

// Set-up function (from the task table): makes the server's mailbox and
// registers service 14 with it; hands back no slot and no handler.
void MenuServerTask(tInitServerSetup* setup);
