// The key server's entry in the task table: an init-only server.
#pragma once

#include "kernel/init_server.h"

// Makes the key server's mailbox, forwards it to the start-up task's shared
// mailbox and registers service 12; every mail that reaches the key server
// is dropped (it takes no requests).
void KeyServerTask(tInitServerSetup* setup);
