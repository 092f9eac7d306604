// Reads from the running unit's NMEA 2000 bus monitor as a page would: in a
// firmware task, under the EventGenerator core's mutex.
#pragma once

#include <gtest/gtest.h>

#include "events/event_generator.h"
#include "kernel/sync.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "support/task_harness.h"

template <typename Read>
auto MonitorRead(Read read)
{
    decltype(read(tN2kBusMonitor::The())) value{};
    EXPECT_TRUE(InTask([&] {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        value = read(tN2kBusMonitor::The());
    }));
    return value;
}
