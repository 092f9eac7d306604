// For tests that start the whole firmware in their own process and do not
// test its web and file servers: the servers stay off, so that tests running
// side by side do not contend for the servers' ports.
#pragma once

#include "host/tcp_kit.h"

inline void ServersOff()
{
    KitServerAddress(eKitServer::kHttp).enabled = false;
    KitServerAddress(eKitServer::kFtp).enabled = false;
}
