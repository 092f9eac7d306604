#include "ui/framework/window_calculation_task.h"

#include "kernel/stand_in_server.h"

void WindowCalculationTask(int32_t /*arg*/)
{
    RunStandInServer(0);
}
