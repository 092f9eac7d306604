// The Plotter task (service 17): routes layer requests and answers, takes
// the layer requests of its own layers for PlotterDrawing, and follows
// drive changes for the raster charts.
#pragma once

#include <cstdint>

#include "kernel/mail.h"

// Task entry (from the task table).
void PlotterTask(int32_t arg);

// Handles one mail as the Plotter task does (service 17 ids 9 to 11, the
// drive manager's drive change); others are ignored.
void PlotterHandleMail(tSharedRef<tMail>& mail);
