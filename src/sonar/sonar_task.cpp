#include "sonar/sonar_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void SonarTask(int32_t /*arg*/)
{
    RunStandInServer(kServiceSonar);
}
