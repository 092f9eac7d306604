#include "plotter/plotter_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void PlotterTask(int32_t /*arg*/)
{
    RunStandInServer(kServicePlotter);
}
