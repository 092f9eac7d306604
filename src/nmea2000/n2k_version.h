// The unit's software version and the image id of its own program, as the
// version page shows them, the product information carries them and the
// update over the bus checks them.
#pragma once

#include <cstdint>

inline constexpr int16_t kUnitSoftwareVersion[3] = {1, 2, 0};
inline constexpr int16_t kUnitModelVersion[3] = {1, 0, 0};
inline constexpr uint16_t kUnitImageId = 56;
