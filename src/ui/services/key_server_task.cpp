#include "ui/services/key_server_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void KeyServerTask(tInitServerSetup* setup)
{
    StandInServerSetUp(setup, kServiceKeyServer);
}
