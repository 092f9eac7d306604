// The Plotter task (service 17) until its subsystem is built: it registers its mailbox and lets every mail go.
#pragma once

#include <cstdint>

// Task entry (from the task table).
void PlotterTask(int32_t arg);
