// The NMEA 2000 stack's start: what the program's start-up needs of it
// before the first task exists.
#pragma once

#include <cstdint>

// Builds the unit's 64-bit ISO NAME from the two words (both 0 at start-up)
// and opens the stack's CAN channel 0 in 29-bit mode at 250 kbit/s. Neither
// blocks nor uses mail. A missing CAN interface leaves the channel open and
// silent (host/can_port.h); the results are logged.
void N2kStackInit(uint32_t first, uint32_t second);

// The ISO NAME built by N2kStackInit.
[[nodiscard]] uint64_t N2kIsoName();
