// The ComponentServer task (priority 255): owns service number 1, under which
// the service registry's notices travel. It registers first of all servers
// and drops every mail it receives.
#pragma once

#include <cstdint>

// The task entry (from the task table).
void ComponentServerTask(int32_t arg);
