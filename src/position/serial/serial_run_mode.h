// The program's run mode as the serial server sees it: handed on by the
// GroupManager when the mode is set, before the tasks start.
#pragma once

#include <cstdint>

void SerialServerSetRunMode(int32_t mode);
[[nodiscard]] int32_t SerialServerRunMode();
