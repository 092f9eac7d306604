/*
 * Hands the task's setup to StandInServerSetUp under the Navigation service number.
 */
#include "position/navigation_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void NavigationTask(tInitServerSetup* setup)
{
    StandInServerSetUp(setup, kServiceNavigation);
}
