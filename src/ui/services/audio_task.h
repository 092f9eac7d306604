// The Audio task (service 3) until sound output is built: it registers its
// mailbox and lets every request go.
#pragma once

#include <cstdint>

// Task entry (from the task table).
void AudioTask(int32_t arg);
