#include "position/gps_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void GpsTask(tInitServerSetup* setup)
{
    StandInServerSetUp(setup, kServiceGps);
}
