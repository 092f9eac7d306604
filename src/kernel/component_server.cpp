#include "kernel/component_server.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void ComponentServerTask(int32_t /*arg*/)
{
    // Requests 0..13 and notifications 10000..10003 are defined, but none of
    // them does anything: the server takes every mail and lets it go.
    RunStandInServer(kServiceComponentServer);
}
