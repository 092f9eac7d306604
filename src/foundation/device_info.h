// A data source with its live values; also the element of the NMEA 2000
// device list.
#pragma once

#include <cstdint>

#include "foundation/data_item.h"
#include "foundation/string.h"

// Device instances above this count as not configured.
inline constexpr uint8_t kMaxDeviceInstance = 252;

struct tDeviceInfo {
    tDataSourceId source;                // {-1, 255}
    tString name{"Unknown Device"};
    tDataItemStore values;               // empty
    uint32_t lastHeard = 0;              // host millisecond tick
    uint16_t productCode = 0;
    uint8_t deviceInstance = 255;        // not configured
    int32_t listValue = 7;               // kept for the device list; no meaning here
    uint8_t flags[2] = {0, 0};

    // Destroying a device releases its store, then its name (members are
    // destroyed in reverse order).
};
