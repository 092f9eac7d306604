#include "tides/sun_moon_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void SunMoonTask(tInitServerSetup* setup)
{
    StandInServerSetUp(setup, kServiceSunMoon);
}
