// The Flash task (service 8) until its subsystem is built: it registers its mailbox and lets every mail go.
#pragma once

#include <cstdint>

// Task entry (from the task table).
void FlashTask(int32_t arg);
