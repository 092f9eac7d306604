// The Flash task (service 8): receives the storage requests of
// tDriveManagerClient, answers the quick ones itself and queues the long
// ones as jobs for the FlashProgrammer task.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"

// Task entry (from the task table).
void FlashTask(int32_t arg);

// The start-up scan: the file system set up and every drive with media
// mounted and catalogued.
void FlashStartUpScan();

// Handles one mail of the Flash task's mailbox.
void FlashHandleRequest(const tSharedRef<tMail>& mail);
