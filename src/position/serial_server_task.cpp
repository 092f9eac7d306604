/*
 * Hands the task's setup record to StandInServerSetUp under kServiceSerialServer.
 */
#include "position/serial_server_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void SerialServerTask(tInitServerSetup* setup)
{
    StandInServerSetUp(setup, kServiceSerialServer);
}
