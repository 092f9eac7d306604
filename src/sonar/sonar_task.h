// The Sonar task (service 20) until its subsystem is built: it registers its mailbox and lets every mail go.
#pragma once

#include <cstdint>

// Task entry (from the task table).
void SonarTask(int32_t arg);
