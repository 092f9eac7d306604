#include "plotter/plotter_drawing_task.h"

#include "kernel/stand_in_server.h"

void PlotterDrawingTask(int32_t /*arg*/)
{
    RunStandInServer(0);
}
