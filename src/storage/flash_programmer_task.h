// The FlashProgrammer task until its subsystem is built: it waits on a mailbox of its own for ever.
#pragma once

#include <cstdint>

// Task entry (from the task table).
void FlashProgrammerTask(int32_t arg);
