// The program's run mode as the serial server sees it: handed on by the
// GroupManager when the mode is set, before the tasks start.
#pragma once

#include <cstdint>

void SerialServerSetRunMode(int32_t mode);
[[nodiscard]] int32_t SerialServerRunMode();

// The mode of serial port 1: 1 makes it the service port, on which the
// event generator speaks the service link instead of NMEA 0183 (set by the
// emulator's command line before the tasks start; 0 otherwise).
void SetServicePortMode(int32_t mode);
[[nodiscard]] int32_t GetServicePortMode();
