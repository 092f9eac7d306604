// The PlotterDrawing task: draws the layer jobs of the Plotter's own layers,
// one at a time in arrival order, at low priority, and answers each.
#pragma once

#include <cstdint>

#include "plotter/plotter.h"

// Task entry (from the task table).
void PlotterDrawingTask(int32_t arg);

// Draws one job and answers it with LayerDrawn (the loop's body).
void DrawLayerJob(tLayerJob& job);

// Posts LayerDrawn {job, layer, 0} to the job's reply mailbox after letting
// go of its surfaces.
void FinishLayerJob(tLayerJob& job);
