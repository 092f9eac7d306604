// The EventGenerator task (service 25): runs the core's timer table and
// periodic step, broadcasts the events other tasks post to it, and receives
// the notifications of the servers it watches.
#pragma once

#include <cstdint>

// The task entry (from the task table): makes the task's mailbox, hands it
// to the core, plugs the core's Tick into the tick's event-timer slot,
// watches the services the core starts up with, registers service 25 and
// then serves the mailbox for ever.
void EventGeneratorTask(int32_t arg);
