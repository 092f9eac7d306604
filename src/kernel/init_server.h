// The task table's rows and the contract of init-only servers.
//
// Start-up walks a table of rows in order. A row with a task entry becomes a
// task of its own. A row with a set-up function is an init-only server: the
// function runs once, in the start-up task, and from then on the start-up
// task receives the server's mail on one shared mailbox and runs the
// server's handler, at the start-up task's priority.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "kernel/server_dispatch.h"
#include "kernel/task.h"

// What start-up hands an init-only server's set-up function: the shared
// mailbox's handle, and where the server writes its own mailbox's slot
// (preset -1) and its mail handler.
struct tInitServerSetup {
    tMailboxHandle sharedMailbox;
    int16_t slot = -1;
    tMailHandler handler = nullptr;
};

using tInitServerEntry = void (*)(tInitServerSetup* setup);

// One row of the task table. Exactly one of taskEntry and setUp is set:
// taskEntry for a task of its own (priority 0..255, higher runs first;
// stackSize in bytes as the unit gives it, rounded up by the kernel for the
// host), setUp for an init-only server (priority and stack size 0).
struct tTaskTableRow {
    uint32_t priority;
    tTaskEntry taskEntry;
    tInitServerEntry setUp;
    uint32_t stackSize;
    const char* name;
};

// What every init-only server's set-up function does with the mailbox it
// keeps for the rest of the run: forwards it to the shared mailbox,
// registers it under service (priority 128, so clients address the server's
// own mailbox), and writes its slot and handler into setup. Mail sent to
// the server then reaches the shared mailbox with the server's slot as its
// addressed slot. Runs in the start-up task.
void InitServerAttach(tInitServerSetup* setup, tMailbox& own, int32_t service, tMailHandler handler);
