// The Database task (service 4) until its subsystem is built: it registers its mailbox and lets every mail go.
#pragma once

#include <cstdint>

// Task entry (from the task table).
void DatabaseTask(int32_t arg);
