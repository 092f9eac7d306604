#include "system/tests_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void TestsTask(tInitServerSetup* setup)
{
    StandInServerSetUp(setup, kServiceTests);
}
